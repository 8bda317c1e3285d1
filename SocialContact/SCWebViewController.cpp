/*
 * Shows a community page in a web view and lets the page drive native parts of the screen. The
 * query's address is mapped to a bundled page where possible, and setupQNK connects the bridge
 * before that page loads. Through the bridge the page sets the title, opens the reply bar or the
 * composer, and adds the delete, share and reply-count buttons; the handlers store their data and
 * actions on the screen, and the buttons use them when tapped. Links and other main-frame loads
 * pass through webViewShouldStartLoad, which opens many of them in a new screen instead of in
 * place.
 */
#include "SocialContact/SCWebViewController.h"

#include <cmath>

#include "SocialContact/SCBottomOverView.h"
#include "SocialContact/SCPageCallback.h"
#include "SocialContact/SCServerConfig.h"
#include "SocialContact/SCTheme.h"
#include "SocialContact/SocialContactHooks.h"
#include "SocialContact/bridge/QNK.h"
#include "SocialContact/bridge/QNKAudioManager.h"
#include "SocialContact/bridge/QNKPageOrigin.h"
#include "SocialContact/SCReportViewController.h"
#include "kit/URLAction.h"
#include "kit/ViewControllerNavigation.h"
#include "kit/ViewControllerProgressHUD.h"
#include "kit/XNavigator.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Clock.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "profile/QNStats.h"

namespace {

using json = nlohmann::json;

// Keeps fractions of a second, which the visit's length in milliseconds needs.
double secondsSince1970() {
    return std::chrono::duration<double>(sys::Clock::now().time_since_epoch()).count();
}

// A page of the bundle's community set, as a file URL with its query.
sys::Url bundlePage(const std::string& nameWithQuery) {
    // "post_detail.html?id=5" is split at the "?": only the name goes into the file path, and
    // "?id=5" is appended to the finished URL. Otherwise the "?" would count as part of the file
    // name.
    const size_t q = nameWithQuery.find('?');
    sys::Url file = sys::Url::fromFilePath(QNKPageOrigin::bundlePageFolder() + "/" + nameWithQuery.substr(0, q));
    if (q == std::string::npos) return file;
    return sys::Url::parse(file.string() + nameWithQuery.substr(q)).value_or(file);
}

// A "URL" of the query: an address, or a path (absolute, or in the bundle).
std::optional<sys::Url> pageAddress(const json& value) {
    if (!value.is_string() || value.get<std::string>().empty()) return std::nullopt;
    const std::string text = value.get<std::string>();
    auto url = sys::Url::parse(text);
    // Anything without a scheme is treated as a path. "pages/a.html?x=1" becomes the file
    // pages/a.html under the resource folder, with "?x=1" put back afterwards.
    if (url && url->isAbsolute()) return url;
    const size_t q = text.find('?');
    const std::string path = text.substr(0, q);
    const std::string full = path.starts_with("/") ? path : sys::Bundle::main().resourcePath() + "/" + path;
    sys::Url file = sys::Url::fromFilePath(full);
    if (q == std::string::npos) return file;
    return sys::Url::parse(file.string() + text.substr(q));
}

}  // namespace

SCWebViewController::SCWebViewController() = default;

void SCWebViewController::initWithNavigatorURL(const std::string& navigatorURL, const json& query) {
    XViewController::initWithNavigatorURL(navigatorURL, query);
    std::optional<sys::Url> address = query.is_object() && query.contains("URL") ? pageAddress(query["URL"]) : std::nullopt;
    // With no usable address the screen shows the detail page of the post named by "id". Encoding
    // keeps an "&" or "#" inside the id from ending the parameter early.
    if (!address) {
        const std::string id = sys::keyText(query, "id", sys::KeyText::AnyValue).value_or("");
        address = bundlePage("post_detail.html?id=" + sys::percentEncode(id));
    }
    url = processURL(*address);
}

// Swaps a community address for the bundled page of the same name: a path ending in "/post_detail"
// with the query "id=5" becomes "post_detail.html?id=5" in the page folder. Other addresses come
// back unchanged.
sys::Url SCWebViewController::processURL(const sys::Url& address) {
    if (!QNKPageOrigin::isCommunityPage(address)) return address;
    // Only a plain page name, as written: nothing that walks out of the page folder.
    const std::string& path = address.encodedPath();
    // For a path without "/", rfind gives npos and npos + 1 wraps to 0, so the whole path is the
    // name.
    std::string name = path.substr(path.rfind('/') + 1);
    if (name.empty() || name.starts_with(".") || name.find_first_of("%\\") != std::string::npos) return address;
    if (name.find('.') == std::string::npos) name += ".html";
    return bundlePage(address.query() ? name + "?" + *address.query() : name);
}

int SCWebViewController::replyCount(const json& data) {
    // A missing or unreadable count is shown as 0.
    const auto* count = sys::field(data, "replyCount");
    return count ? sys::looseIntValue(*count).value_or(0) : 0;
}

bool SCWebViewController::silentEditor(const json& data) {
    const auto* silence = sys::field(data, "silence");
    return silence && sys::looseIntegerValue(*silence).value_or(0) > 0;
}

// The page's name in the statistics. Known pages are matched by file name without their query;
// another page is named by what follows the last "/" of its address, query included, such as
// "other.html?a=1".
std::string SCWebViewController::activity() const {
    static const std::pair<const char*, const char*> kActivities[] = {
        {"activities.html", "activities"}, {"channel_detail.html", "channel_detail"}, {"post_detail.html", "post_detail"},
        {"msg_center.html", "msg_center"}, {"my_posts.html", "my_posts"},           {"my_replies.html", "my_replies"},
        {"ta_uc.html", "ta_uc"}};
    const std::string file = url.lastPathComponent();
    for (const auto& [page, name] : kActivities) {
        if (file == page) return name;
    }
    const std::string text = url.string();
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

double SCWebViewController::contentTop() const { return qnNavigationBar ? qnNavigationBar->frame().maxY() : 0; }

// The page fills the space between the navigation bar and the reply bar. With a height of 600, a
// top of 64 and a bar of 50 it gets 486 points. It has to run again when the reply bar appears.
void SCWebViewController::layoutWebView() {
    const ui::Rect b = view()->bounds();
    const double bottom = contactView ? contactView->bottomBarHeight() : 0;
    webView->setFrame(ui::Rect(0, contentTop(), b.width(), std::max(0.0, b.height() - contentTop() - bottom)));
}

void SCWebViewController::viewDidLoad() {
    XViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::white());
    if (auto back = backButton()) {
        // Existing targets go first, so that a tap cannot close the screen without the question
        // about an unsent reply.
        back->removeAllTargets();
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        back->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
            if (auto self = std::static_pointer_cast<SCWebViewController>(weak.lock())) self->dismissGuarded();
        });
    }
    webView = std::make_shared<ui::WebView>();
    webView->setOpaque(false);
    webView->setBackgroundColor(ui::Color::white());
    webView->bounces = false;
    webView->scalesPageToFit = true;
    view()->addSubview(webView);
    layoutWebView();
    // Comes before loadRequest, so that the delegate and the handlers are in place for the first
    // load.
    setupQNK();
    webView->loadRequest(url);
}

void SCWebViewController::setupQNK() {
    auto self = std::static_pointer_cast<SCWebViewController>(shared_from_this());
    // An outside page gets no bridge: the screen is the view's own delegate.
    if (!QNKPageOrigin::isAllowedPage(url)) {
        webView->delegate = self;
        return;
    }
    // The screen holds the bridge, so the handlers keep only a weak reference to the screen and
    // check it on each call.
    std::weak_ptr<SCWebViewController> weak = self;
    // The function given here sends the data it receives straight back as the answer.
    qnk = QNK::bridgeForWebView(webView, self, [](const json& data, const QNK::ResponseCallback& reply) { reply(data); });
    qnk->setViewController(self);
    qnk->registerHandler("showReplyEditor", [weak](const json& data, const QNK::ResponseCallback&) {
        auto s = weak.lock();
        if (!s) return;
        // Must come first: it creates contactView, which the next lines use without a check.
        s->showReplyEditor(silentEditor(data));
        s->replyData = data;
        s->contactView->setReplyData(data);
        s->contactView->setReplyCallBack([weak](const json&) {
            auto screen = weak.lock();
            if (!screen || !screen->qnk) return;
            // The post id is read when the reply has gone out, so it comes from the latest
            // showReplyEditor data.
            const std::string postId = sys::keyText(screen->replyData, "postId", sys::KeyText::AnyValue).value_or("");
            screen->qnk->callHandler("onReply", {{"postId", postId}, {"code", 1000}});
        });
    });
    qnk->registerHandler("setTitle", [weak](const json& data, const QNK::ResponseCallback& reply) {
        if (auto s = weak.lock()) {
            s->barItem()->title = sys::keyText(data, "title", sys::KeyText::AnyValue).value_or("");
            if (s->qnNavigationBar) s->qnNavigationBar->setNeedsLayout();
        }
        // Sent even when the screen is gone, so the page still gets its answer.
        reply({{"code", 1000}});
    });
    qnk->registerHandler("postEditor", [](const json& data, const QNK::ResponseCallback& reply) {
        // The reply function is stored and only its key travels in the query; the composer fetches
        // it by that key and calls it after a successful post.
        openWithQueryAnimated(routes::kCreateTopic, {{"Callback", SCPageCallback::store(reply)}, {"Info", data}}, true);
    });
    qnk->registerHandler("postReplyInfo", [weak](const json& data, const QNK::ResponseCallback&) {
        auto s = weak.lock();
        // Data without a count is ignored, so a number already shown is not reset to 0.
        if (!s || !data.is_object() || !data.contains("replyCount")) return;
        s->showReplyCount(replyCount(data));
    });
    qnk->registerHandler("showPostDelete", [weak](const json& data, const QNK::ResponseCallback&) {
        auto s = weak.lock();
        if (!s) return;
        // Only stored here and run from the action sheet. A later call replaces the action, so the
        // latest data decides which post is deleted.
        s->deleteAction = [weak, data] {
            if (auto screen = weak.lock()) screen->runDelete(data);
        };
        s->showMoreButton();
        s->showDelete = true;
    });
    // Both names are registered but do nothing, and the page gets no answer to them.
    qnk->registerHandler("showUC", [](const json&, const QNK::ResponseCallback&) {});
    qnk->registerHandler("showUCAction", [](const json&, const QNK::ResponseCallback&) {});
    qnk->registerHandler("doCommunityStatistics", [](const json& data, const QNK::ResponseCallback&) {
        // The whole data object goes along as the action's details; data of another kind is
        // replaced by an empty object.
        QNStats::sharedInstance().logAction(sys::keyText(data, "action", sys::KeyText::AnyValue).value_or(""),
                                            data.is_object() ? data : json::object());
    });
    qnk->registerHandler("share", [weak](const json& data, const QNK::ResponseCallback& reply) {
        auto s = weak.lock();
        if (!s) return;
        s->showMoreButton();
        s->showShare = true;
        // The page's reply function is kept until the user picks the share entry, then passed to
        // the share hook. The hook is looked up at that moment, so one set after this call still
        // counts.
        s->shareAction = [weak, data, reply] {
            auto screen = weak.lock();
            auto share = socialContactHooks().share;
            if (screen && share) share(data, screen, reply);
        };
    });
}

// The bar is created on the first call and kept, so a half-written reply survives further calls. A
// silent call shows the bar without starting to edit.
void SCWebViewController::showReplyEditor(bool silent) {
    if (!contactView) {
        contactView = SCBottomOverViewBase::create<SCBottomOverViewType1>(view()->bounds());
        view()->addSubview(contactView);
        // Shrinks the page by the height of the new bar, which would otherwise cover its end.
        layoutWebView();
    }
    if (!silent) contactView->beginEdit();
}

void SCWebViewController::moreButtonAction() {
    std::vector<std::string> entries;
    // The flags are read on each tap, so the sheet offers what the page has asked for so far.
    // Reporting has no flag of its own and comes with sharing.
    if (showDelete) entries.emplace_back("删除帖子");
    if (showShare) {
        entries.emplace_back("分享");
        entries.emplace_back("举报");
    }
    auto sheet = std::make_shared<ui::AlertView>("请选择", "", "取消", entries, ui::AlertView::Kind::ActionSheet);
    std::weak_ptr<SCWebViewController> weak = std::static_pointer_cast<SCWebViewController>(shared_from_this());
    sheet->onClick = [weak](ui::AlertView& alert, int index) {
        auto s = weak.lock();
        if (!s || index == alert.cancelButtonIndex) return;
        // The entry is recognised by its title because its index shifts with the entries before
        // it.
        const std::string& title = alert.buttons.at(static_cast<size_t>(index));
        if (title == "删除帖子" && s->deleteAction) {
            s->deleteAction();
        } else if (title == "分享" && s->shareAction) {
            s->shareAction();
        } else if (title == "举报") {
            // The route has to be in the navigator's map before it can be opened.
            SCReportViewController::registerRoute();
            // The page's address stands for the post's id here.
            openWithQueryAnimated(SCReportViewController::kRoute, {{"postId", s->url.string()}}, true);
        }
    };
    sheet->show();
}

// Asks first, then sends the delete request, shows the outcome and closes the screen after a
// success. A failure leaves the screen open.
void SCWebViewController::runDelete(const json& data) {
    auto alert = std::make_shared<ui::AlertView>("确认删除", "", "取消", std::vector<std::string>{"删除"});
    std::weak_ptr<SCWebViewController> weak = std::static_pointer_cast<SCWebViewController>(shared_from_this());
    const std::string postId = sys::keyText(data, "postId", sys::KeyText::AnyValue).value_or("");
    alert->onClick = [weak, postId](ui::AlertView& a, int index) {
        auto s = weak.lock();
        if (!s || index == a.cancelButtonIndex) return;
        showLoading(*s, true);
        auto target = sys::Url::parse(SCServerConfig::postHost() + kDeletePath);
        // Handles each outcome in one place, so the loading sign comes down before either hint is
        // shown.
        auto done = [weak](const sys::HttpResponse& r) {
            auto screen = weak.lock();
            if (!screen) return;
            hideLoading(*screen, false);
            const json reply = r.error ? json() : sys::parseJson(r.body);
            // "error" by its integer value; one that has none is no success.
            const auto* error = sys::field(reply, "error");
            // A reply without "error" is not refused, nor is one where it reads as 0. A value with
            // no integer reading gives an empty optional, which differs from 0 and so counts as
            // refused.
            const bool refused = error && sys::looseIntegerValue(*error) != std::optional<int64_t>(0);
            if (r.error || !r.ok() || !reply.is_object() || refused) return showHint(*screen, "删帖失败", 1);
            showHint(*screen, "删除成功", 1);
            // Waits as long as the hint is shown, so that it can be read before the screen closes.
            sys::MainLoop::shared().postAfter(sys::seconds(1), [weak] {
                if (auto again = weak.lock()) again->_dismiss();
            });
        };
        // An address that does not parse takes the same path with a blank response, so the loading
        // sign does not stay up.
        if (!target) return done(sys::HttpResponse{});
        sys::HttpClient::shared().send(sys::HttpRequest::get(*target, {{"id", postId}}), done);
    };
    alert->show();
}

// Called by both the delete and the share handler; the button is made once and then reused.
void SCWebViewController::showMoreButton() {
    if (!moreButton) {
        moreButton = createMoreButton();
        moreButton->sizeToFit();
        std::weak_ptr<SCWebViewController> weak = std::static_pointer_cast<SCWebViewController>(shared_from_this());
        moreButton->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
            if (auto s = weak.lock()) s->moreButtonAction();
        });
    }
    updateBarButtonItems();
}

void SCWebViewController::dismissGuarded() {
    // Asks only when the reply bar exists and holds something unsent; otherwise the screen closes
    // at once.
    if (!contactView || !contactView->edited()) return _dismiss();
    auto alert = std::make_shared<ui::AlertView>("继续操作将舍弃正在编辑的回帖内容，是否继续", "", "取消",
                                                 std::vector<std::string>{"继续"});
    std::weak_ptr<SCWebViewController> weak = std::static_pointer_cast<SCWebViewController>(shared_from_this());
    alert->onClick = [weak](ui::AlertView& a, int index) {
        auto s = weak.lock();
        if (s && index != a.cancelButtonIndex) s->_dismiss();
    };
    alert->show();
}

void SCWebViewController::_dismiss() { dismiss(*this); }

void SCWebViewController::showReplyCount(int count) {
    // Made on the first count; later calls change only the number and the size.
    if (!replyButton) {
        replyButton = createReplyButton();
        std::weak_ptr<SCWebViewController> weak = std::static_pointer_cast<SCWebViewController>(shared_from_this());
        replyButton->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
            auto s = weak.lock();
            if (s && s->qnk) s->qnk->callHandler("goToHotReplies", {{"code", 1000}}, [](const json&) {});
        });
    }
    replyButton->setTitle(std::to_string(count), ui::StateNormal);
    // The size must be settled before updateBarButtonItems, which places the buttons by their
    // frames.
    replyButton->sizeToFit();
    updateBarButtonItems();
}

// The order matters: the more button comes first and so stands at the far right, with the reply
// count to its left.
std::vector<std::shared_ptr<ui::Button>> SCWebViewController::rightBarButtons() const {
    std::vector<std::shared_ptr<ui::Button>> buttons;
    if (moreButton) buttons.push_back(moreButton);
    if (replyButton) buttons.push_back(replyButton);
    return buttons;
}

void SCWebViewController::updateBarButtonItems() {
    // The first button stands rightmost.
    const auto buttons = rightBarButtons();
    // For a more button 30 wide and a reply button 40 wide the holder is 30 + 8 + 40 = 78. The
    // first button then goes to x = 48, and the second to x = 0.
    double width = 0, height = 0;
    for (const auto& b : buttons) {
        width += b->frame().width() + (width > 0 ? 8 : 0);
        height = std::max(height, b->frame().height());
    }
    // A new holder is built each time, because its size depends on which buttons exist and how
    // wide they are now.
    barButtonsView_ = std::make_shared<ui::View>(ui::Rect(0, 0, width, height));
    double right = width;
    for (const auto& b : buttons) {
        b->setFrame(ui::Rect(right - b->frame().width(), (height - b->frame().height()) / 2, b->frame().width(),
                             b->frame().height()));
        right -= b->frame().width() + 8;
        barButtonsView_->addSubview(b);
    }
    barItem()->rightBarButtonItem = buttons.empty() ? nullptr : ui::BarButtonItem::withCustomView(barButtonsView_);
    if (qnNavigationBar) qnNavigationBar->setNeedsLayout();
}

// Opens a further screen of this same kind, where the address goes through processURL again.
void SCWebViewController::openPage(const sys::Url& target) {
    openWithQueryAnimated(kRoute, {{"URL", target.string()}}, true);
}

bool SCWebViewController::webViewShouldStartLoad(ui::WebView&, const ui::WebRequest& request) {
    // The screen's own page may load in place, which covers the first load and a reload.
    if (QNKPageOrigin::canonicalResourceSpecifier(request.url) == QNKPageOrigin::canonicalResourceSpecifier(url))
        return true;
    if (request.url.hasScheme("file") || request.type == ui::WebNavigationType::LinkClicked ||
        QNKPageOrigin::isCommunityPage(request.url)) {
        // Files, tapped links and community pages get a screen of their own. A load of the first
        // or last kind inside a frame, without a tap, falls through to the checks below.
        if (request.mainFrame || request.type == ui::WebNavigationType::LinkClicked) {
            openPage(request.url);
            return false;
        }
    }
    // A frame's own loads stay in the page. A bridged page never turns into
    // a page of another origin in place.
    if (!request.mainFrame || !qnk) return true;
    return QNKPageOrigin::isAllowedPage(request.url);
}

void SCWebViewController::webViewDidFinishLoad(ui::WebView& view) {
    // The document's title only fills a gap, so one already set through the bridge stays.
    if (barItem()->title.empty()) barItem()->title = view.evaluate("document.title");
    if (qnNavigationBar) qnNavigationBar->setNeedsLayout();
}

void SCWebViewController::viewWillDisappear(bool animated) {
    XViewController::viewWillDisappear(animated);
    // Stops a recording that is still playing, as its page is going out of view.
    QNKAudioManager::sharedInstance().stopPlay();
}

void SCWebViewController::viewDidAppear(bool animated) {
    XViewController::viewDidAppear(animated);
    // Set anew on each appearance, so returning from another screen starts a new visit.
    timeStamp = secondsSince1970();
    QNStats::sharedInstance().logAction("comm_shown", {{"community", activity()}});
}

void SCWebViewController::viewDidDisappear(bool animated) {
    XViewController::viewDidDisappear(animated);
    // Both ends of the visit as read, so a short visit never logs a negative time.
    const double milliseconds = std::max(0.0, secondsSince1970() - timeStamp) * 1000;
    QNStats::sharedInstance().logDuration(milliseconds, {{"community", activity()}});
    QNStats::sharedInstance().logAction("community_exsit", {{"community", activity()}});
}

// The picture is the button's background, so the reply count can be drawn over it as the title.
std::shared_ptr<ui::Button> SCWebViewController::createReplyButton() {
    auto button = ui::Button::create(ui::ButtonType::Custom);
    button->setBackgroundImage(SCResourceImage("sc_icon_comment"), ui::StateNormal);
    button->setBackgroundImage(SCResourceImage("sc_icon_comment_h"), ui::StateHighlighted);
    button->setTitleColor(ui::Color::white(), ui::StateNormal);
    button->titleLabel()->setFont(ui::Font::systemFont(12));
    return button;
}

std::shared_ptr<ui::Button> SCWebViewController::createMoreButton() {
    auto button = ui::Button::create(ui::ButtonType::Custom);
    button->setBackgroundImage(SCResourceImage("sc_icon_more"), ui::StateNormal);
    button->setBackgroundImage(SCResourceImage("sc_icon_more_h"), ui::StateHighlighted);
    return button;
}
