#pragma once
// Screens. A controller loads its root view on first use (loadView, then
// viewDidLoad), is told when it will and did appear or disappear and after
// each layout pass of its root view, can be a child of a container
// (navigation stacks) and can present one controller modally. Transitions
// take effect at once; completions are posted to the main loop.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace ui {

class NavigationController;

// A button on a navigation bar: a custom view, or a title with an action.
struct BarButtonItem {
    std::shared_ptr<View> customView;
    std::string title;
    std::function<void()> action;
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> v) {
        auto item = std::make_shared<BarButtonItem>();
        item->customView = std::move(v);
        return item;
    }
};

// What a navigation bar shows for one screen.
class NavigationItem {
public:
    virtual ~NavigationItem() = default;
    std::string title;
    std::shared_ptr<View> titleView;
    std::shared_ptr<BarButtonItem> leftBarButtonItem;
    std::shared_ptr<BarButtonItem> rightBarButtonItem;
};

enum class StatusBarStyle { Default = 0, LightContent = 1 };
enum class StatusBarAnimation { None = 0, Fade = 1, Slide = 2 };
enum InterfaceOrientationMask : unsigned { OrientationPortrait = 2, OrientationAll = 30 };
enum RectEdge : unsigned { RectEdgeNone = 0, RectEdgeAll = 15 };
// How a presented screen comes and goes (modalTransitionStyle).
enum ModalTransitionStyle : int { ModalTransitionCoverVertical = 0, ModalTransitionCrossDissolve = 2 };

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController() = default;
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The root view, loaded on first use.
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(std::shared_ptr<View> v);

    // Hooks, all empty here.
    virtual void loadView();  // a plain view with the main screen's bounds
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}

    const std::string& title() const { return title_; }
    // Also the title of the navigation item, once there is one.
    virtual void setTitle(const std::string& t);
    // The item a navigation bar shows for this screen (made on first use).
    virtual std::shared_ptr<NavigationItem> navigationItem();

    // Containment.
    std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
    void setParentViewController(std::weak_ptr<ViewController> p) { parent_ = std::move(p); }
    // The nearest navigation stack among the ancestors.
    std::shared_ptr<NavigationController> navigationController() const;
    // The child that appears and disappears with this controller (none here).
    virtual std::shared_ptr<ViewController> childForAppearance() const { return nullptr; }

    // Modal presentation. A controller inside a container presents from the
    // outermost container. The presented controller's view covers the
    // window; completions are posted.
    std::shared_ptr<ViewController> presentingViewController() const;
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    virtual void presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                                       std::function<void()> completion = {});
    // Dismisses what this controller presents, or else this controller from
    // its presenter.
    virtual void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    int modalTransitionStyle = 0;
    int modalPresentationStyle = 0;

    // Appearance: runs the hooks (and those of childForAppearance) once per
    // transition.
    bool isVisible() const { return visible_; }
    void appear(bool animated);
    void disappear(bool animated);

    // Answers the platform reads.
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
    virtual StatusBarAnimation preferredStatusBarUpdateAnimation() const { return StatusBarAnimation::Fade; }
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual unsigned supportedInterfaceOrientations() const { return OrientationAll; }
    unsigned edgesForExtendedLayout = RectEdgeAll;
    bool automaticallyAdjustsScrollViewInsets = true;

private:
    std::shared_ptr<View> view_;
    std::string title_;
    std::shared_ptr<NavigationItem> navigationItem_;
    std::weak_ptr<ViewController> parent_;
    std::weak_ptr<ViewController> presenting_;
    std::shared_ptr<ViewController> presented_;
    bool visible_ = false;
    bool loading_ = false;
};

// The application's status bar style, as the screens last set it.
struct StatusBar {
    static StatusBarStyle style();
    static void setStyle(StatusBarStyle s, bool animated);
};

}  // namespace ui
