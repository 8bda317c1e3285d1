/*
 * Shows a web page with a toolbar under it and hands its link to the share kit. The opening query
 * fills url, the share text and the picture; viewDidLoad parses url into page_, which refresh can
 * load again, while url itself may later be replaced by a shortened link. A tap on share with a
 * long link goes through shortenURL, whose callback calls share again, and shortenedThisShare_
 * keeps that second pass from shortening once more. The button and shortening callbacks hold the
 * screen weakly and do nothing once it is gone.
 */
#include "profile/QNLessonWebViewController.h"

#include "app/QNURLShortener.h"
#include "kit/ImageHelper.h"
#include "kit/StringAddition.h"
#include "kit/StringIndempotentPercentEscapes.h"
#include "kit/ViewControllerProgressHUD.h"
#include "kit/ViewSizes.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/Url.h"
#include "platform/ui/Image.h"
#include "app/QNLogManager.h"
#include "profile/QNShareKit.h"

using nlohmann::json;

namespace {
constexpr double kToolBarMargin = 12, kToolBarFixedSpace = 20;

}  // namespace

void QNLessonWebViewController::initWithNavigatorURL(const std::string& navigatorURL, const json& query) {
    XViewController::initWithNavigatorURL(navigatorURL, query);
    const std::string link = sys::textField(query, "URL").value_or("");
    // An ad's link comes ready to load; any other is escaped where a URL
    // may not hold its characters (blanks, Chinese text).
    url = query.contains("isAD") ? link : stringByAddingPercentEscapesOnce(link);
    qnImage = sys::textField(query, "QNImage").value_or("");
    qnWords = sys::textField(query, "QNWords").value_or("");
    // Stays unset when the query has no such key, because share tells an unset id from an empty
    // one. A key whose value is not text gives an id that is empty but set.
    if (query.contains("OperationID")) operationID = sys::textField(query, "OperationID").value_or("");
    if (query.contains("Title")) setTitle(sys::textField(query, "Title").value_or(""));
}

std::string QNLessonWebViewController::barTitle() { return navigationItem()->title; }

void QNLessonWebViewController::viewDidLoad() {
    XViewController::viewDidLoad();
    logFlag = false;
    auto root = view();
    const double W = width(*root), H = height(*root);
    std::weak_ptr<QNLessonWebViewController> weak =
        std::static_pointer_cast<QNLessonWebViewController>(shared_from_this());

    // The page starts below the navigation bar, which would hide its top.
    const double bar = qnNavigationBarHeight();
    // In a view 568 high with a bar of 64, the page gets 464 points, from 64 to 528, and the
    // toolbar the last 40.
    webView = std::make_shared<ui::WebView>(ui::Rect(0, bar, W, H - bar - kToolBarHeight));
    webView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    webView->scalesPageToFit = true;
    webView->delegate = std::static_pointer_cast<ui::WebViewDelegate>(
        std::static_pointer_cast<QNLessonWebViewController>(shared_from_this()));
    root->addSubview(webView);

    toolBar = std::make_shared<ui::ImageView>(imageWithColor(ui::Color::white()));
    toolBar->setFrame(ui::Rect(0, H - kToolBarHeight, W, kToolBarHeight));
    toolBar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    toolBar->setUserInteractionEnabled(true);
    root->addSubview(toolBar);

    auto button = [&](const char* image, const char* disabled, void (QNLessonWebViewController::*act)()) {
        auto b = ui::Button::create(ui::ButtonType::Custom);
        b->setImage(ui::Image::imageNamed(image));
        if (disabled) b->setImage(ui::Image::imageNamed(disabled), ui::StateDisabled);
        b->sizeToFit();
        b->setAccessibilityLabel(image);
        b->addTarget(ui::TouchUpInside, [weak, act](ui::Control&) {
            if (auto s = weak.lock()) ((*s).*act)();
        });
        setCenterY(*b, kToolBarHeight / 2);
        toolBar->addSubview(b);
        return b;
    };
    backButton = button("goback", "goback_disable", &QNLessonWebViewController::back);
    forwardButton = button("goforward", "goforward_disable", &QNLessonWebViewController::forward);
    shareButton = button("share", nullptr, &QNLessonWebViewController::share);
    refreshButton = button("refresh", nullptr, &QNLessonWebViewController::refresh);
    // Sharing is offered only with both a text and a picture; with either missing the button is
    // hidden but still laid out.
    shareButton->setHidden(qnWords.empty() || qnImage.empty());
    // back, 20, forward, flexible space, share, 20, refresh.
    setLeft(*backButton, kToolBarMargin);
    setLeft(*forwardButton, right(*backButton) + kToolBarFixedSpace);
    // The right group is placed from the edge inwards: share is measured from refresh, so refresh
    // has to be positioned first.
    setRight(*refreshButton, W - kToolBarMargin);
    setRight(*shareButton, left(*refreshButton) - kToolBarFixedSpace);
    backButton->setEnabled(false);
    forwardButton->setEnabled(false);

    page_ = sys::Url::parse(url);
    if (page_) webView->loadRequest(*page_);
}

void QNLessonWebViewController::webViewDidFinishLoad(ui::WebView& view) {
    backButton->setEnabled(view.canGoBack());
    forwardButton->setEnabled(view.canGoForward());
    // The page's title replaces only an empty title or the stock promotion one. Once a page has
    // supplied another title, pages opened from it leave the bar as it is.
    const std::string shown = barTitle();
    if (shown.empty() || shown == kPromotionTitle) navigationItem()->title = view.title();
    // Only the first finished load of this screen is logged; links followed later and reloads are
    // not.
    if (!logFlag) {
        logFlag = true;
        QNLogManager::logAttributes("HeadCardPV", {{"name", view.url().string()}});
    }
}

void QNLessonWebViewController::back() {
    // The button's enabled state is updated only when a load finishes, so the history is asked
    // again at the tap.
    if (webView->canGoBack()) webView->goBack();
}

void QNLessonWebViewController::forward() {
    if (webView->canGoForward()) webView->goForward();
}

void QNLessonWebViewController::refresh() {
    // A first load that failed left no page to reload: the screen's page is
    // asked for again.
    if (webView->url().empty() && page_) webView->loadRequest(*page_);
    else webView->reload();
}

void QNLessonWebViewController::share() {
    // Returns before the logging below, so a tap that needs shortening is logged once, on the
    // second pass. A link of 120 bytes goes to shortenURL and comes back with the flag set; one of
    // 30 continues at once.
    if (url.size() > QNURLShortener::kMaxShareLinkLength && !shortenedThisShare_) return shortenURL();
    // A short link still over the limit is shared as it is.
    shortenedThisShare_ = false;
    const std::string name = !title().empty() ? title() : url;
    QNLogManager::logAttributes("TipCardShareClick", {{"name", name}});
    QNLogManager::logLabel("MainOpCardShare", operationID);
    if (!operationID) QNLogManager::log("StartupPageShareBtn");

    auto& kit = QNShareKit::shared();
    const std::string link = stringByTrimmingTrailingWhitespaceAndNewlineCharacters(
        stringByTrimmingLeadingWhitespaceAndNewlineCharacters(url));
    const json linkMessage = {{"url", link}, {"title", title()}, {"image", nullptr}};
    kit.setPlatformData(QNShareKit::kQQ, {{"url", link}, {"title", title()}, {"image", nullptr}, {"messageType", 0}});
    kit.setPlatformData(QNShareKit::kQzone, linkMessage);
    for (const char* target : {QNShareKit::kWeChatSession, QNShareKit::kWeChatTimeline}) {
        json data = linkMessage;
        data["messageType"] = 4;
        kit.setPlatformData(target, data);
    }
    kit.setPlatformData(QNShareKit::kSina, {{"text", qnWords + " " + url}});

    QNShareKit::Sheet sheet;
    sheet.text = qnWords;
    sheet.image = QNShareKit::pictureAt(qnImage);
    sheet.targets = {QNShareKit::kSina, QNShareKit::kWeChatTimeline, QNShareKit::kWeChatSession, QNShareKit::kQQ};
    kit.presentSheet(std::move(sheet));
}

void QNLessonWebViewController::shortenURL() {
    // Set before the request, because the callback calls share, which would otherwise start
    // another shortening whenever the short link is still over the limit.
    shortenedThisShare_ = true;
    std::weak_ptr<QNLessonWebViewController> weak =
        std::static_pointer_cast<QNLessonWebViewController>(shared_from_this());
    shortener_ = QNURLShortener::shorten(url, [weak](std::optional<std::string> shortLink) {
        auto s = weak.lock();
        if (!s) return;
        s->shortener_.reset();
        // A failed shortening shares the text and picture without a link.
        s->url = shortLink.value_or("");
        hideLoading(*s, true);
        s->share();
    });
    // Without a task there is no callback to wait for, so the link is dropped and sharing goes on
    // at once; the loading view is shown only while a request is out.
    if (!shortener_) {
        url.clear();
        return share();
    }
    showLoading(*this, true);
}

void QNLessonWebViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    // webView is null when the screen is closed before its view was loaded.
    if (webView) webView->stopLoading();
    XViewController::dismissViewControllerAnimated(animated, std::move(completion));
}
