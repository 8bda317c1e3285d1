/*
 * Answers per-screen navigation questions by run-time type and closes screens, trying the
 * navigation stack before a modal dismissal. The non-animated close can block by running the main
 * loop until a completion flag clears.
 */
#include "kit/ViewControllerNavigation.h"

#include "platform/sys/Device.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/NavigationController.h"

namespace {
// The cast goes sideways from the screen to its hooks base; the reference returned for such a
// screen lives only as long as the screen.
const XNavigationHooks& hooks(const ui::ViewController& vc) {
    static const auto& defaults = *new XNavigationHooks();
    auto h = dynamic_cast<const XNavigationHooks*>(&vc);
    return h ? *h : defaults;
}
}  // namespace

bool hideNavigationBar(const ui::ViewController& vc) { return hooks(vc).hideNavigationBar(); }
bool autoGenerateBackBarButtonItem(const ui::ViewController& vc) { return hooks(vc).autoGenerateBackBarButtonItem(); }
bool enableDragBack(const ui::ViewController& vc) { return hooks(vc).enableDragBack(); }
unsigned navigationBarStyle(const ui::ViewController& vc) { return hooks(vc).navigationBarStyle(); }

void qnDismissViewControllerAnimated(ui::ViewController& vc, bool animated) {
    auto nav = vc.navigationController();
    if (nav && nav->popViewControllerAnimated(animated)) return;
    vc.dismissViewControllerAnimated(animated, {});
}

void dismiss(ui::ViewController& vc) { qnDismissViewControllerAnimated(vc, true); }

std::shared_ptr<ui::ViewController> qn_parentViewController(const ui::ViewController& vc) {
    auto nav = vc.navigationController();
    if (nav && nav->viewControllers().size() >= 2) return nav->viewControllers().back();
    return vc.presentingViewController();
}

void dismissSynchronously(bool animated, std::function<void()> completion,
                          const std::function<void(bool, std::function<void()>)>& base) {
    if (sys::Device::current().systemVersionNumber() < 8 || animated) {
        base(animated, std::move(completion));
        return;
    }
    // Held on the heap and shared with the callback, because the wait below also ends when the
    // loop returns false, and a later completion must still find the flag alive.
    auto pending = std::make_shared<bool>(true);
    base(false, [pending, completion] {
        // The caller's completion runs before the flag clears, so the flag cannot end the wait too
        // early.
        if (completion) completion();
        *pending = false;
    });
    // Each pass handles what is ready; the completion is posted by the
    // dismissal, so this ends.
    while (*pending)
        if (!sys::MainLoop::shared().runOneSource(std::chrono::hours(1))) break;
}
