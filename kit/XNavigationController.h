#pragma once
// Navigation stacks with drag-back: the learner drags the top screen right
// from the left edge; a screenshot of the screen below slides in behind it
// under a darkening mask, and letting go more than 50 points from the start
// pops the screen. XNavigationController adds the per-screen hooks (bar
// hidden, drag-back allowed) and the synchronous non-animated dismissal.
#include <memory>
#include <vector>

#include "kit/ViewControllerNavigation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"

class KKNavigationController : public ui::NavigationController {
public:
    KKNavigationController();

    // One per push: the stack as it looked just before it.
    std::vector<std::shared_ptr<ui::Image>> screenShotsList;
    bool canDragBack = true;
    bool isMoving = false;
    std::shared_ptr<ui::PanGestureRecognizer> dragBackRecognizer;
    std::shared_ptr<ui::View> backgroundView;

    void loadView() override;
    void pushViewController(const std::shared_ptr<ui::ViewController>& vc, bool animated) override;
    std::shared_ptr<ui::ViewController> popViewControllerAnimated(bool animated) override;
    // An image of the stack's view as it is now.
    std::shared_ptr<ui::Image> capture();
    // Places the sliding view, the mask and the screenshot for a drag of x.
    void moveViewWithX(double x);
    void paningGestureReceive(ui::PanGestureRecognizer& pan);
    bool isBlurryImg(double) const { return true; }
    ~KKNavigationController() override;

    // Read by tests: the screenshot view and mask of the current drag.
    const std::shared_ptr<ui::ImageView>& lastScreenShotView() const { return lastScreenShotView_; }
    const std::shared_ptr<ui::View>& blackMask() const { return blackMask_; }

protected:
    virtual void viewDidLoadKK();

private:
    ui::Point startTouch_;
    double startX_ = -200;
    std::shared_ptr<ui::ImageView> lastScreenShotView_;
    std::shared_ptr<ui::View> blackMask_;
};

class XNavigationController : public KKNavigationController,
                              public ui::NavigationControllerDelegate,
                              public ui::GestureRecognizerDelegate {
public:
    // A stack that is its own delegate.
    static std::shared_ptr<XNavigationController> create();

    void pushViewController(const std::shared_ptr<ui::ViewController>& vc, bool animated) override;
    std::shared_ptr<ui::ViewController> popViewControllerAnimated(bool animated) override;
    std::vector<std::shared_ptr<ui::ViewController>> popToRootViewControllerAnimated(bool animated) override;
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {}) override;
    void navigationControllerDidShow(ui::NavigationController&, const std::shared_ptr<ui::ViewController>& vc,
                                     bool animated) override;
    bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& g, ui::Point locationInView) override;
    void addSubcontroller(const std::shared_ptr<ui::ViewController>& vc, bool animated, int transition) override;

    // Test-only: the next navigator push runs its one-time loop pass again.
    static void resetForTesting();

protected:
    void viewDidLoadKK() override;
};

// Dismisses what the stack presents, without animation and synchronously
// from system 8 on.
void syncDismissViewControllerWithoutAnimation(ui::NavigationController& nav);

class XNavigationBarButton : public ui::Button {
public:
    using ui::Button::Button;
};

// Image at the top, centred; title at the bottom, centred.
class XNavigationBarButtonTabBarStyle : public XNavigationBarButton {
public:
    using XNavigationBarButton::XNavigationBarButton;
    void layoutSubviews() override;
};
