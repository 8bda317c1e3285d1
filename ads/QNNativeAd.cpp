#include "ads/QNNativeAd.h"

#include <atomic>

#include "ads/QNAdHelpers.h"
#include "ads/QNAdLog.h"
#include "ads/QNCoreInstanceProvider.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/Reachability.h"
#include "platform/ui/AlertView.h"

namespace {
std::atomic<std::uint64_t> adCounter{0};
constexpr const char* kOfflineTitle = "温馨提示";
constexpr const char* kOfflineMessage = "网络连接失败,请查看网络是否连接正常！";
}  // namespace

std::shared_ptr<QNNativeAd> QNNativeAd::create(std::shared_ptr<QNNativeAdAdapter> adapter) {
    return std::shared_ptr<QNNativeAd>(new QNNativeAd(std::move(adapter)));
}

QNNativeAd::QNNativeAd(std::shared_ptr<QNNativeAdAdapter> adapter)
    : adapter_(std::move(adapter)), adIdentifier_(std::to_string(adCounter++)), creationDate_(sys::Clock::now()) {}

QNNativeAd::~QNNativeAd() {
    // The view link holds the ad weakly, so it answers null from now on.
    if (timer_) timer_->invalidate();
}

void QNNativeAd::resetAdCounterForTesting() { adCounter = 0; }

std::optional<double> QNNativeAd::starRating() const {
    const auto& p = properties();
    auto it = p.find("starrating");
    if (it == p.end() || !it->is_number()) return std::nullopt;
    double v = it->get<double>();
    if (v < 0 || v > 5) return std::nullopt;
    return v;
}

std::string QNNativeAd::textProperty(const std::string& key) const {
    const auto& p = properties();
    auto it = p.find(key);
    return it != p.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void QNNativeAd::addImpressionTrackers(const std::vector<std::string>& urls) {
    impressionTrackers_.insert(urls.begin(), urls.end());
}

void QNNativeAd::detachFromAssociatedView() {
    adapter_->didDetachFromView(associatedView_.lock());
    associatedView_.reset();
    // A detached ad has nothing to watch: stop polling instead of ticking on
    // with no view until the ad is freed.
    if (timer_) timer_->invalidate();
    timer_.reset();
    firstVisibility_.reset();
}

void QNNativeAd::prepareForDisplayInView(const std::shared_ptr<ui::View>& view) {
    if (auto previous = qn_nativeAd(*view)) previous->detachFromAssociatedView();
    qn_setNativeAd(*view, shared_from_this());
    associatedView_ = view;
    if (auto rendering = std::dynamic_pointer_cast<QNNativeAdRendering>(view)) rendering->layoutAdAssets(*this);
    if (timer_) timer_->invalidate();
    std::weak_ptr<QNNativeAd> weak = weak_from_this();
    timer_ = sys::Timer::schedule(
        sys::seconds(kVisibilityPollSeconds), true,
        [weak](sys::Timer&) {
            if (auto self = weak.lock()) self->tick();
        },
        sys::RunMode::Common);
}

void QNNativeAd::tick() {
    if (hasTrackedImpression_ && timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    auto view = associatedView_.lock();
    bool visible = view && QNViewIsShowing(*view) && QNViewOverlapsWindowByFraction(*view, kVisibleFraction);
    setVisible(visible);
}

void QNNativeAd::setVisible(bool visible) {
    if (!visible) {
        firstVisibility_.reset();
        return;
    }
    auto now = sys::Clock::steady();
    if (!firstVisibility_) {
        firstVisibility_ = now;
        return;
    }
    if (sys::toSeconds(now - *firstVisibility_) >= requiredSecondsForImpression()) {
        firstVisibility_.reset();
        trackImpression();
    }
}

void QNNativeAd::trackMetricForURL(const sys::Url& url) {
    sys::HttpClient::shared().send(QNCoreInstanceProvider::sharedProvider().buildConfiguredURLRequestWithURL(url),
                                   [](const sys::HttpResponse&) {});
}

void QNNativeAd::trackImpression() {
    if (hasTrackedImpression_) {
        QNLogDebug("Impression already tracked.");
        return;
    }
    QNLogDebug("Tracking an impression for %s.", adIdentifier_.c_str());
    hasTrackedImpression_ = true;
    for (const auto& s : impressionTrackers_)
        if (auto url = sys::Url::parse(s)) trackMetricForURL(*url);
}

void QNNativeAd::trackClick() {
    if (hasTrackedClick_) {
        QNLogDebug("Click already tracked.");
        return;
    }
    hasTrackedClick_ = true;
    QNLogDebug("Tracking a click for %s.", adIdentifier_.c_str());
    if (engagementTrackingURL) trackMetricForURL(*engagementTrackingURL);
}

void QNNativeAd::displayContentWithCompletion(QNDisplayCompletion completion) {
    if (!sys::Reachability::shared().connected()) {
        std::make_shared<ui::AlertView>(kOfflineTitle, kOfflineMessage, "OK", std::vector<std::string>{})->show();
        return;
    }
    trackClick();
    if (adapter_->implementsDisplayContent())
        adapter_->displayContentForURL(defaultActionURL(), true, std::move(completion));
    else if (completion)
        completion(true, std::nullopt);
}

bool QNNativeAdUtilsAddURLString(const std::string& url, std::vector<sys::Url>& urls) {
    if (url.empty()) return false;
    auto parsed = sys::Url::parse(url);
    if (!parsed) return false;
    urls.push_back(*parsed);
    return true;
}
