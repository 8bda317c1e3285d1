// The web bridge's message queue as a page on the community's origin hands
// it over, through every handler the bridge kit registers (the input is the
// queue: a JSON array of {"handlerName", "data", "callbackId"} messages).
#include <memory>
#include <string>

#include "SocialContact/bridge/QNK.h"
#include "app/QNAppSettings.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "tests/fuzz/AppFuzz.h"

namespace {

struct Page {
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
  std::shared_ptr<ui::ViewController> screen = std::make_shared<ui::ViewController>();
  std::shared_ptr<ui::WebView> webView = std::make_shared<ui::WebView>(ui::Rect(0, 0, 320, 568));
  std::shared_ptr<QNK> kit;

  Page() {
    fuzz::UseScratchHome();
    // The community's origin, where nothing listens: the page's requests fail at once.
    sys::UserDefaults::standard().setObject("http://127.0.0.1:1/", QNAppSettings::kCommunityWebHostKey);
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    screen->view()->addSubview(webView);
    kit = QNK::bridgeForWebView(webView);
    kit->setViewController(screen);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Page page;
  page.kit->jsBridge->receiveQueue(std::string(reinterpret_cast<const char*>(data), size));
  sys::MainLoop::shared().runUntilIdle();
  return 0;
}
