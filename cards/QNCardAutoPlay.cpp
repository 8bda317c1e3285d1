#include "cards/QNCardAutoPlay.h"

#include <filesystem>

#include "cards/QNCardViewController.h"
#include "kit/XNavigator.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/NavigationController.h"

namespace {
constexpr double kWavHeaderBytes = 44;
constexpr double kBytesPerSecond = 32000;
// A little longer than the sound, as a learner stops after speaking.
constexpr double kTrailingSeconds = 0.3;
constexpr double kStepSeconds = 0.5;
}  // namespace

double QNCardAutoPlay::wavSeconds(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size <= kWavHeaderBytes) return 0;
    return (static_cast<double>(size) - kWavHeaderBytes) / kBytesPerSecond;
}

std::shared_ptr<QNCardViewController> QNCardAutoPlay::topCardScreen() {
    auto navigator = XNavigator::navigator();
    std::shared_ptr<QNCardViewController> found;
    std::shared_ptr<ui::ViewController> layer = navigator ? navigator->rootViewController() : nullptr;
    while (layer) {
        if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(layer)) {
            for (const auto& vc : nav->viewControllers())
                if (auto card = std::dynamic_pointer_cast<QNCardViewController>(vc)) found = card;
        } else if (auto card = std::dynamic_pointer_cast<QNCardViewController>(layer)) {
            found = card;
        }
        layer = layer->presentedViewController();
    }
    return found;
}

bool QNCardAutoPlay::playToEnd(const std::vector<std::string>& recordings, sys::Duration limit) {
    auto screen = topCardScreen();
    if (!screen) return false;
    auto& loop = sys::MainLoop::shared();
    const auto clock = sys::Clock::current();
    const auto end = clock->steadyNow() + limit;
    auto run = [&](double seconds) { loop.runUntil([] { return false; }, sys::seconds(seconds)); };
    size_t answer = 0;
    while (clock->steadyNow() < end) {
        if (screen->endPopover()) return true;
        const auto status = screen->bottomStatus();
        if ((status & QNCardBottomRecord) && screen->recordBtn->enabled()) {
            const double seconds =
                recordings.empty() ? 1.0 : wavSeconds(recordings[answer++ % recordings.size()]);
            screen->recordBtn->tap();
            run(seconds + kTrailingSeconds);
            screen->recordFinishBtn->tap();
        } else if (status & QNCardBottomNext) {
            screen->nextView->nextButton()->tap();
        } else if (status & QNCardBottomVerify) {
            screen->verifyButton->tap();
        }
        run(kStepSeconds);
    }
    return screen->endPopover() != nullptr;
}
