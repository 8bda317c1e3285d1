/*
 * Shows a web page for an ad over a toolbar and leaves the dismissal to a weakly held delegate if
 * there is one. Instances come from create(), since the constructor is private and the callbacks
 * need an owning shared pointer. The web view and spinner exist from then on, but the toolbar and
 * its buttons only after loadView().
 */
#pragma once
// The full-screen browser for ad landing pages: a web view above a toolbar
// with back, forward, refresh, "Open in Safari", Done and a spinner.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/sys/Url.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

class QNAdBrowserController;

// Implemented by whoever presents the browser and wants to control how it goes away.
class QNAdBrowserControllerDelegate {
public:
    virtual ~QNAdBrowserControllerDelegate() = default;
    // The implementer has to take the browser off screen itself: done() does nothing further after
    // this call.
    virtual void dismissBrowserController(QNAdBrowserController& browser, bool animated) = 0;
};

class QNAdBrowserController : public ui::ViewController, public ui::WebViewDelegate {
public:
    static constexpr const char* kOpenInSafari = "Open in Safari";
    static constexpr double kToolbarHeight = 44;

    static std::shared_ptr<QNAdBrowserController> create(const sys::Url& url, std::string htmlString,
                                                         std::weak_ptr<QNAdBrowserControllerDelegate> delegate);
    ~QNAdBrowserController() override;

    // Held weakly, so the browser does not keep its presenter alive.
    std::weak_ptr<QNAdBrowserControllerDelegate> delegate;
    // The address requested last; it equals the one given to create() only until the web view asks
    // for another.
    const sys::Url& URL() const { return url_; }
    const std::string& HTMLString() const { return htmlString_; }
    // Load starts minus finishes and failures.
    std::int32_t webViewLoadCount() const { return webViewLoadCount_; }

    const std::shared_ptr<ui::WebView>& webView() const { return webView_; }
    // The five button getters return null until loadView() has run.
    const std::shared_ptr<ui::Button>& backButton() const { return backButton_; }
    const std::shared_ptr<ui::Button>& forwardButton() const { return forwardButton_; }
    const std::shared_ptr<ui::Button>& refreshButton() const { return refreshButton_; }
    const std::shared_ptr<ui::Button>& safariButton() const { return safariButton_; }
    const std::shared_ptr<ui::Button>& doneButton() const { return doneButton_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& spinner() const { return spinner_; }
    // Null while no sheet is waiting for a choice.
    const std::shared_ptr<ui::AlertView>& actionSheet() const { return actionSheet_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool prefersStatusBarHidden() const override { return true; }

    void back();
    void forward();
    void refresh();
    void safari();
    void done();
    // Closes the sheet without acting on it; does nothing when there is none.
    void dismissActionSheet();

    bool webViewShouldStartLoad(ui::WebView&, const ui::WebRequest& request) override;
    void webViewDidStartLoad(ui::WebView&) override;
    void webViewDidFinishLoad(ui::WebView&) override;
    void webViewDidFailLoad(ui::WebView&, const sys::Error& error) override;

    // 27 × 27 black triangles on a clear ground.
    static std::shared_ptr<ui::Image> backArrowImage();
    static std::shared_ptr<ui::Image> forwardArrowImage();

private:
    QNAdBrowserController() = default;
    void updateNavigationButtons();
    // Takes the button's title rather than its index, and compares it with kOpenInSafari.
    void actionSheetClicked(const std::string& title);

    // Changed by webViewShouldStartLoad(), and read for loading and for opening Safari.
    sys::Url url_;
    std::string htmlString_;
    std::int32_t webViewLoadCount_ = 0;
    std::shared_ptr<ui::WebView> webView_;
    std::shared_ptr<ui::View> toolbar_;
    std::shared_ptr<ui::Button> backButton_, forwardButton_, refreshButton_, safariButton_, doneButton_;
    std::shared_ptr<ui::ActivityIndicatorView> spinner_;
    std::shared_ptr<ui::AlertView> actionSheet_;
};
