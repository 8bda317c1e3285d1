#pragma once
// The operation web page: one web page in the app
// (a promotion, an ad's landing page, a push message's page, any link) with
// back, forward, share and reload below it. Sharing hands the link, a line
// of text and a picture to the share kit, shortening links longer than 50
// characters first.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/QNRoutes.h"
#include "kit/XViewController.h"
#include "platform/sys/HttpClient.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/WebView.h"

class QNLessonWebViewController : public XViewController, public ui::WebViewDelegate {
public:
    static constexpr const char* kRoute = routes::kOperationInfo;
    static constexpr double kToolBarHeight = 40;
    static constexpr const char* kPromotionTitle = "推广";

    void initWithNavigatorURL(const std::string& url, const nlohmann::json& query) override;
    bool hasQNNavigationBar() const override { return false; }
    bool autoGenerateBackBarButtonItem() const override { return true; }

    void viewDidLoad() override;
    // Links open inside the page.
    bool webViewShouldStartLoad(ui::WebView&, const ui::WebRequest&) override { return true; }
    void webViewDidFinishLoad(ui::WebView& view) override;

    void back();
    void forward();
    void refresh();
    // The sheet waits for its picture on the main thread, read as every
    // share picture is (QNSharePicture).
    void share();
    void shortenURL();
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {}) override;

    // The title the navigation bar shows.
    std::string barTitle();

    std::string url, qnImage, qnWords;
    std::optional<std::string> operationID;
    std::shared_ptr<ui::WebView> webView;
    std::shared_ptr<ui::ImageView> toolBar;
    std::shared_ptr<ui::Button> backButton, forwardButton, refreshButton, shareButton;
    bool logFlag = false;

private:
    // The page the screen was opened with: shortening the shared link
    // does not change it.
    std::optional<sys::Url> page_;
    std::shared_ptr<sys::HttpTask> shortener_;
    // One tap on share shortens at most once.
    bool shortenedThisShare_ = false;
};
