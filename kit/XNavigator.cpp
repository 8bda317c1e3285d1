/*
 * Supplies the shared navigator on demand and unwinds screens through presented layers. Both pops
 * start at the front and work back towards the root, dismissing a layer before going on to the one
 * that presented it. They act on the navigator passed in, which need not be the global one.
 */
#include "kit/XNavigator.h"

#include "kit/XNavigationController.h"

XNavigator::XNavigator() {
    navigationControllerMaker = [] { return XNavigationController::create(); };
}

std::shared_ptr<ui::Navigator> XNavigator::navigator() {
    if (auto n = ui::Navigator::globalNavigator()) return n;
    auto n = std::make_shared<XNavigator>();
    ui::Navigator::setGlobalNavigator(n);
    return n;
}

void XNavigator::popToRootViewController(ui::Navigator& navigator) {
    auto root = navigator.rootViewController();
    // The top is read again on each turn, because dismissing one layer exposes the next.
    for (auto top = navigator.topViewController(); top && top != root; top = navigator.topViewController()) {
        if (top->presentingViewController()) {
            top->dismissViewControllerAnimated(false, {});
        } else if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(top)) {
            nav->popToRootViewControllerAnimated(false);
            break;  // a layer with no presenter is the root's
        } else {
            break;
        }
    }
}

namespace {
std::shared_ptr<ui::ViewController> lowestMatch(const ui::NavigationController& layer,
                                                const std::function<bool(const ui::ViewController&)>& isOfClass) {
    for (const auto& vc : layer.viewControllers())
        if (isOfClass(*vc)) return vc;
    return nullptr;
}
}  // namespace

std::shared_ptr<ui::ViewController> XNavigator::popToViewControllerWithClass(
    ui::Navigator& navigator, const std::function<bool(const ui::ViewController&)>& isOfClass, bool animated) {
    auto layer = navigator.frontNavigationController();
    while (layer) {
        if (auto found = lowestMatch(*layer, isOfClass)) {
            layer->popToViewController(found, animated);
            return found;
        }
        // A presenter that is not a navigation controller ends the walk just as a missing one
        // does.
        auto presenting = std::dynamic_pointer_cast<ui::NavigationController>(layer->presentingViewController());
        if (!presenting) {
            layer->popToRootViewControllerAnimated(animated);
            return nullptr;
        }
        // Dismissal alone reveals a match that is already on top of the presenting stack, so it
        // can carry the animation. For a deeper match this layer goes without animation and the
        // next turn pops to it.
        if (auto found = lowestMatch(*presenting, isOfClass); found && found == presenting->topViewController()) {
            layer->dismissViewControllerAnimated(animated, {});
            return found;
        }
        layer->dismissViewControllerAnimated(false, {});
        layer = presenting;
    }
    return nullptr;
}
