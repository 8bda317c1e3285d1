#pragma once
// A stack of screens with a navigation bar. The top screen's view fills the
// stack's view under the bar; pushing and popping take effect at once and
// tell the screens they appear and disappear (when the stack itself is
// shown) and the delegate that a screen was shown. The bar shows the top
// screen's item; its back button pops.
#include <memory>
#include <vector>

#include "platform/ui/Gesture.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"

namespace ui {

class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void navigationControllerDidShow(NavigationController&, const std::shared_ptr<ViewController>&,
                                             bool /*animated*/) {}
};

class NavigationController : public ViewController {
public:
    NavigationController();
    // A stack with its root screen (pushed without animation).
    static std::shared_ptr<NavigationController> createWithRoot(const std::shared_ptr<ViewController>& root);

    void loadView() override;
    void viewDidLayoutSubviews() override;

    virtual void pushViewController(const std::shared_ptr<ViewController>& vc, bool animated);
    // Answers the screen popped, or null when the stack has one screen.
    virtual std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    virtual std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
    virtual std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& vc,
                                                                             bool animated);
    // How the navigator pushes a screen: a push; the transition is not used.
    virtual void addSubcontroller(const std::shared_ptr<ViewController>& vc, bool animated, int /*transition*/) {
        pushViewController(vc, animated);
    }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs, bool animated);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    std::shared_ptr<ViewController> topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    std::shared_ptr<ViewController> childForAppearance() const override { return topViewController(); }

    std::shared_ptr<NavigationBar> navigationBar();
    bool navigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);

    void setDelegate(std::weak_ptr<NavigationControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }
    // The system's own edge-swipe back gesture (only switched on and off here).
    const std::shared_ptr<GestureRecognizer>& interactivePopGestureRecognizer() const { return interactivePop_; }

private:
    // Puts the new top screen's view in place and runs appearance and the
    // delegate's answer.
    void showTop(const std::shared_ptr<ViewController>& old, bool animated);

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    bool barHidden_ = false;
    std::weak_ptr<NavigationControllerDelegate> delegate_;
    std::shared_ptr<GestureRecognizer> interactivePop_ = std::make_shared<GestureRecognizer>();
};

}  // namespace ui
