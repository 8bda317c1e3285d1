// The app launched once per fuzzing process, headless as the `sunfall`
// program runs it: a scratch home, the project's bundle, a virtual clock
// (timers and delays run at once) and every server it may ask on a loopback
// port nothing listens on, so no input reaches the network.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "QNPushServer/QNPushConfig.h"
#include "SocialContact/storage/BLSConfig.h"
#include "ads/QNADManager.h"
#include "ads/QNAdServerURLBuilder.h"
#include "app/QNAppSettings.h"
#include "app/QNAuthServerURL.h"
#include "app/QNServerConfig.h"
#include "app/QNSessionKeys.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Clock.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Application.h"
#include "profile/QNSocialEnterPointManager.h"
#include "shell/QNAppDelegate.h"
#include "shell/QNNavigator.h"
#include "speech/QNNetSpeechEngine.h"
#include "tests/fuzz/AppFuzz.h"

namespace fuzz {

inline constexpr const char* kNowhere = "http://127.0.0.1:1/";

inline void LaunchAppOnce() {
  static const bool launched = [] {
    UseScratchHome();
    sys::Bundle::main().setResourcePath(SUNFALL_FUZZ_RESOURCES);
    sys::Clock::install(std::make_shared<sys::VirtualClock>(std::chrono::system_clock::now()));
    sys::MainLoop::shared().setBackgroundWaitLimit(sys::seconds(1));
    auto& defaults = sys::UserDefaults::standard();
    for (const char* key :
         {QNServerConfig::kProductWebHostKey, QNServerConfig::kDictWebHostKey, QNAppSettings::kStatsLogHostKey,
          QNAppSettings::kCommunityWebHostKey, QNPushConfig::kRegisterBaseURLKey, QNPushConfig::kStatsHostKey,
          BLSConfig::kLbsHostKey, BLSConfig::kUploaderHostKey, QNNetSpeechEngine::kScoringHostKey,
          QNSocialEnterPointManager::kHostKey, QNAuthServerURL::kAccountHostKey})
      defaults.setObject(kNowhere, key);
    for (const char* key :
         {QNADManager::kServerHostKey, QNAdServerURLBuilder::kAdServerHostKey, QNAdServerURLBuilder::kAdTestServerHostKey,
          QNPushConfig::kRealtimeHostKey})
      defaults.setObject("127.0.0.1:1", key);
    // Signed in, so the routes behind the sign-in open too.
    defaults.setObject("7", kQNUserIDKey);
    defaults.setObject("Ada", QNAppDelegate::kUserNameKey);
    defaults.synchronize();
    return ui::Application::applicationMain(QNAppDelegate::create(), nlohmann::json::object(), sys::seconds(15)) == 0;
  }();
  (void)launched;
}

// Lets what an input started run its course on the virtual clock, then
// goes back to the first screen.
inline void SettleAndGoBack() {
  sys::MainLoop::shared().runUntil([] { return false; }, sys::seconds(5));
  if (auto navigator = QNNavigator::navigator()) {
    navigator->popToRootViewController();
    if (auto root = navigator->rootViewController()) root->popToRootViewControllerAnimated(false);
  }
  sys::MainLoop::shared().runUntilIdle();
}

}  // namespace fuzz
