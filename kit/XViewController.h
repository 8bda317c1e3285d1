#pragma once
// The kit's base screen: made by the navigator from a URL and a query, with
// the kit's own navigation bar when a screen asks for it, a generated back
// button, the status bar answers of every screen and the synchronous
// non-animated dismissal. QNViewController is the app's thin base on it.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/ViewControllerNavigation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

// The kit's own bar; its look comes from the app-wide bar appearance.
class XNavigationBar : public ui::NavigationBar {
public:
    using ui::NavigationBar::NavigationBar;
};

class _QNNavigationBarItem : public ui::NavigationItem {};

// A label that keeps itself centred vertically in its superview.
class _QNNavigationBarLabel : public ui::Label {
public:
    using ui::Label::Label;
    void setFrame(const ui::Rect& frame) override;
};

class XViewController : public ui::ViewController, public XNavigationHooks {
public:
    XViewController() = default;

    // A screen of class T made for the navigator from a URL and a query.
    template <class T>
    static std::shared_ptr<T> createWithNavigatorURL(const std::string& url, const nlohmann::json& query) {
        auto vc = std::make_shared<T>();
        vc->initWithNavigatorURL(url, query);
        return vc;
    }
    // The navigator's entry: keeps the URL and the query. Screens that take
    // parameters override it, call the base and read the query.
    virtual void initWithNavigatorURL(const std::string& url, const nlohmann::json& query);
    const std::string& navigatorURL() const { return navigatorURL_; }
    const nlohmann::json& navigatorQuery() const { return navigatorQuery_; }

    std::shared_ptr<ui::NavigationItem> navigationItem() override;
    std::shared_ptr<ui::NavigationItem> xNavigationItem();
    std::shared_ptr<XNavigationBar> qnNavigationBar;

    void viewDidLoad() override;
    // The back button's image for a state; null gives "nav_back" for normal.
    virtual std::shared_ptr<ui::Image> backButtonImageForState(unsigned state);
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    // 64 from system 7 on, 44 below.
    virtual ui::CGFloat qnNavigationBarHeight() const;
    virtual bool hasQNNavigationBar() const { return false; }
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {}) override;
    ui::StatusBarStyle preferredStatusBarStyle() const override { return ui::StatusBarStyle::Default; }
    ui::StatusBarAnimation preferredStatusBarUpdateAnimation() const override { return ui::StatusBarAnimation::Slide; }
    bool prefersStatusBarHidden() const override { return false; }
    unsigned supportedInterfaceOrientations() const override { return ui::OrientationPortrait; }

    // The generated back button, when there is one.
    std::shared_ptr<ui::Button> backButton() const { return backButton_; }

private:
    std::string navigatorURL_;
    nlohmann::json navigatorQuery_ = nlohmann::json::object();
    std::shared_ptr<_QNNavigationBarItem> navItem_, xNavItem_;
    std::shared_ptr<ui::Button> backButton_;
};

// The app's base screen: no kit bar, system bar hidden.
class QNViewController : public XViewController {
public:
    bool hasQNNavigationBar() const override { return false; }
    bool hideNavigationBar() const override { return true; }
};
