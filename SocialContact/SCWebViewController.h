#pragma once
// The community's page screen: one community page (a page of the bundle's
// community set, or of the community server) in a web view, connected to
// the app through the bridge kit, with the native parts its page asks for:
// the reply bar, the topic composer, a reply-count button, a "more" sheet
// (delete, share, report) and usage statistics. Every page runs in its own
// screen: a followed link, or a load of another community page, opens a
// new one. A page from outside the allowed origins gets no bridge.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/QNRoutes.h"
#include "kit/XViewController.h"
#include "platform/sys/Url.h"
#include "platform/ui/WebView.h"

class QNK;
class SCBottomOverViewBase;
namespace ui {
class Button;
struct BarButtonItem;
}  // namespace ui

class SCWebViewController : public XViewController, public ui::WebViewDelegate {
public:
    static constexpr const char* kRoute = routes::kCommunityWeb;
    static constexpr const char* kDeletePath = "/doroz/action/delete/post";

    SCWebViewController();

    void initWithNavigatorURL(const std::string& navigatorURL, const nlohmann::json& query) override;
    // A community server page ("/bbs/name?query") as the bundle's page.
    static sys::Url processURL(const sys::Url& url);
    // Whether the page asked for the reply editor without editing: its
    // "silence" by its integer value ("1" is silent, 0.5 is not).
    static bool silentEditor(const nlohmann::json& data);
    // The reply count a page reports, as the platform reads an int ("7" is
    // 7, 2.5 is 2, -3 is -3, text without a number 0); one past an int's
    // range shows 0, not a wrapped number.
    static int replyCount(const nlohmann::json& data);
    void viewDidLoad() override;
    void setupQNK();
    void showReplyEditor(bool silent);
    void moreButtonAction();
    void showMoreButton();
    // The back button: asks first when the reply bar holds an unsent reply.
    void dismissGuarded();
    void _dismiss();
    void showReplyCount(int count);
    void updateBarButtonItems();
    // The "more" button, then the reply-count button: the ones that exist.
    std::vector<std::shared_ptr<ui::Button>> rightBarButtons() const;
    bool webViewShouldStartLoad(ui::WebView& view, const ui::WebRequest& request) override;
    void webViewDidFinishLoad(ui::WebView& view) override;
    void viewWillDisappear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool autoGenerateBackBarButtonItem() const override { return true; }
    bool hasQNNavigationBar() const override { return true; }
    // The kit bar holds the back button and the page's buttons; the stack's
    // own bar would lie over it.
    bool hideNavigationBar() const override { return true; }
    // The item of the bar the screen shows.
    std::shared_ptr<ui::NavigationItem> barItem() { return hasQNNavigationBar() ? xNavigationItem() : navigationItem(); }
    std::string activity() const;
    static std::shared_ptr<ui::Button> createReplyButton();
    static std::shared_ptr<ui::Button> createMoreButton();

    sys::Url url;
    std::shared_ptr<ui::WebView> webView;
    std::shared_ptr<QNK> qnk;
    std::shared_ptr<SCBottomOverViewBase> contactView;
    nlohmann::json replyData;
    std::shared_ptr<ui::Button> replyButton;
    std::shared_ptr<ui::Button> moreButton;
    double timeStamp = 0;
    bool showDelete = false;
    std::function<void()> deleteAction;
    bool showShare = false;
    std::function<void()> shareAction;

private:
    void openPage(const sys::Url& target);
    void runDelete(const nlohmann::json& data);
    double contentTop() const;
    void layoutWebView();
    std::shared_ptr<ui::View> barButtonsView_;
};
