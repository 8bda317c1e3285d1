/*
 * Ties a native ad to the view showing it and decides when its impression and click count.
 * Attaching a view starts a timer whose ticks measure visibility; once the view has stayed visible
 * long enough, setVisible fires the impression trackers, at most once per ad. Click-throughs meet
 * in showContentForURL, which checks the network, tracks the click and hands over to the adapter.
 * Images are loaded through a background queue and the main thread, holding the ad and view weakly
 * and checking that the view still belongs to this ad before setting anything.
 */
#include "ads/QNNativeAd.h"

#include <atomic>

#include "ads/QNAdHelpers.h"
#include "ads/QNAdLog.h"
#include "ads/QNCoreInstanceProvider.h"
#include "ads/QNImageDownloadQueue.h"
#include "ads/QNNativeCache.h"
#include "ads/QNTimer.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/Reachability.h"
#include "platform/ui/AlertView.h"

namespace {
// Atomic, so ads made at the same time on different threads still get different identifiers.
std::atomic<std::uint64_t> adCounter{0};
// The alert tells the user in Chinese that the network connection failed and asks them to check
// it.
constexpr const char* kOfflineTitle = "温馨提示";
constexpr const char* kOfflineMessage = "网络连接失败,请查看网络是否连接正常！";
}  // namespace

std::shared_ptr<QNNativeAd> QNNativeAd::create(std::shared_ptr<QNNativeAdAdapter> adapter) {
    auto ad = std::shared_ptr<QNNativeAd>(new QNNativeAd(std::move(adapter)));
    // The adapter's link back to the ad is weak and needs an owning shared_ptr to exist first, so
    // it is set here and not in the constructor.
    ad->adapter_->setDelegate(ad);
    return ad;
}

QNNativeAd::QNNativeAd(std::shared_ptr<QNNativeAdAdapter> adapter)
    : adapter_(std::move(adapter)),
      adIdentifier_(std::to_string(adCounter++)),
      creationDate_(sys::Clock::now()),
      imageDownloadQueue_(std::make_shared<QNImageDownloadQueue>()) {}

bool QNNativeAd::isPollingVisibility() const { return timer_ && timer_->isValid(); }

std::shared_ptr<ui::ViewController> QNNativeAd::viewControllerForPresentingModalView() {
    auto d = delegate.lock();
    return d ? d->viewControllerForPresentingModalView() : nullptr;
}

QNNativeAd::~QNNativeAd() {
    // The view link holds the ad weakly, so it answers null from now on.
    if (timer_) timer_->invalidate();
}

void QNNativeAd::resetAdCounterForTesting() { adCounter = 0; }

std::optional<double> QNNativeAd::starRating() const {
    const auto& p = properties();
    auto it = p.find("starrating");
    if (it == p.end() || !it->is_number()) return std::nullopt;
    // The range is judged on the single-precision value; the number itself
    // is passed on unchanged.
    const double v = it->get<double>();
    // Rounding lets a value a hair over the limit through: 5.0000001 becomes 5.0f, passes, and is
    // returned as 5.0000001, whereas 5.1 gives nothing.
    const float shown = static_cast<float>(v);
    if (shown < 0 || shown > 5) return std::nullopt;
    return v;
}

std::string QNNativeAd::textProperty(const std::string& key) const {
    const auto& p = properties();
    auto it = p.find(key);
    return it != p.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void QNNativeAd::addImpressionTrackers(const std::vector<std::string>& urls) {
    // The set drops duplicates, so a tracker URL added twice is requested once per impression.
    impressionTrackers_.insert(urls.begin(), urls.end());
}

void QNNativeAd::detachFromAssociatedView() {
    // Told before the link is reset, while the view can still be reached. The pointer is null if
    // the view has already been freed.
    adapter_->didDetachFromView(associatedView_.lock());
    // The poll goes on: with no view the ad counts as not visible until it
    // is attached again or freed.
    associatedView_.reset();
}

void QNNativeAd::prepareForDisplayInView(const std::shared_ptr<ui::View>& view) {
    // The old ad must let go before the new one is recorded, otherwise both would poll the same
    // view and could each count an impression for it. Preparing the same ad again detaches and
    // reattaches it.
    if (auto previous = qn_nativeAd(*view)) previous->detachFromAssociatedView();
    qn_setNativeAd(*view, shared_from_this());
    associatedView_ = view;
    // Only views that can render an ad are laid out, with the adapter told first; another view is
    // just linked and watched.
    if (auto rendering = std::dynamic_pointer_cast<QNNativeAdRendering>(view)) {
        willAttachToView(view);
        rendering->layoutAdAssets(*this);
    }
    if (isThirdPartyHandlingImpressions()) return;
    // Stops the timer of an earlier attachment, so the ad is not polled by two timers at once.
    if (timer_) timer_->invalidate();
    timer_ = QNCoreInstanceProvider::sharedProvider().buildQNTimerWithTimeInterval(
        kVisibilityPollSeconds, shared_from_this(), &QNNativeAd::tick, true);
    // Common modes: the poll goes on while the list scrolls.
    timer_->runLoopMode = sys::RunMode::Common;
    timer_->scheduleNow();
}

void QNNativeAd::tick() {
    // Polling ends on the tick after the impression, not inside setVisible. This tick still runs
    // to its end, and trackImpression's own flag prevents a second count.
    if (hasTrackedImpression_ && timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    auto view = associatedView_.lock();
    // A freed or detached view counts as not visible, and the short-circuit keeps it from being
    // dereferenced.
    bool visible = view && QNViewIsShowing(*view) && QNViewOverlapsWindowByFraction(*view, kVisibleFraction);
    setVisible(visible);
}

void QNNativeAd::setVisible(bool visible) {
    if (!visible) {
        // One poll that finds the view hidden discards the time gathered so far, so the required
        // seconds must be consecutive.
        firstVisibility_.reset();
        return;
    }
    // The steady clock keeps a change of the device's time from stretching or cutting the
    // interval.
    auto now = sys::Clock::steady();
    if (!firstVisibility_) {
        firstVisibility_ = now;
        return;
    }
    // The first visible poll only starts the clock. With 1.0 s required and polls exactly 0.25 s
    // apart, the fifth visible poll in a row, at 1.0 s, tracks the impression.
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
    // Set before anything is sent, so an adapter that reports back from within trackImpression
    // meets the check above and does not fire the trackers twice.
    hasTrackedImpression_ = true;
    for (const auto& s : impressionTrackers_)
        if (auto url = sys::Url::parse(s)) trackMetricForURL(*url);
    // An adapter that counts impressions itself is the one that reports them, so it is not told
    // again. A tracker string that does not parse is skipped without stopping the rest.
    if (!isThirdPartyHandlingImpressions()) adapter_->trackImpression();
}

void QNNativeAd::trackClick() {
    if (hasTrackedClick_) {
        QNLogDebug("Click already tracked.");
        return;
    }
    // Same order as for impressions: the flag goes up first, so later or nested clicks send
    // nothing.
    hasTrackedClick_ = true;
    QNLogDebug("Tracking a click for %s.", adIdentifier_.c_str());
    if (engagementTrackingURL) trackMetricForURL(*engagementTrackingURL);
    if (!isThirdPartyHandlingClicks()) adapter_->trackClick();
}

void QNNativeAd::displayContentWithCompletion(QNDisplayCompletion completion) {
    showContentForURL(defaultActionURL(), viewControllerForPresentingModalView(), std::move(completion));
}

void QNNativeAd::displayContentForURL(const std::optional<sys::Url>& url, QNDisplayCompletion completion) {
    showContentForURL(url, viewControllerForPresentingModalView(), std::move(completion));
}

void QNNativeAd::displayContentFromRootViewController(const std::shared_ptr<ui::ViewController>& root,
                                                      QNDisplayCompletion completion) {
    showContentForURL(defaultActionURL(), root, std::move(completion));
}

void QNNativeAd::displayContentForURL(const std::optional<sys::Url>& url,
                                      const std::shared_ptr<ui::ViewController>& root,
                                      QNDisplayCompletion completion) {
    showContentForURL(url, root, std::move(completion));
}

void QNNativeAd::showContentForURL(const std::optional<sys::Url>& url, const std::shared_ptr<ui::ViewController>& root,
                                   QNDisplayCompletion completion) {
    // The completion is not called on this path, so callers must not rely on it to end a waiting
    // state.
    if (!sys::Reachability::shared().connected()) {
        std::make_shared<ui::AlertView>(kOfflineTitle, kOfflineMessage, "OK", std::vector<std::string>{})->show();
        return;
    }
    // No click is tracked here; an adapter that handles clicks reports them through
    // nativeAdDidClick, which calls trackClick.
    if (isThirdPartyHandlingClicks()) {
        if (completion) completion(true, std::nullopt);
        return;
    }
    // Tracked before showing anything, so the click counts even if the adapter has nothing to
    // present. Opening the ad again still shows the content but does not track twice.
    trackClick();
    if (adapter_->implementsDisplayContent())
        adapter_->displayContentForURL(url, root, std::move(completion));
    else if (completion)
        completion(true, std::nullopt);
}

void QNNativeAd::loadImageIntoImageViewForKey(const std::shared_ptr<ui::ImageView>& view, const std::string& key) {
    std::optional<sys::Url> url;
    const std::string text = textProperty(key);
    // A missing, non-text or unparsable property leaves url empty, and loadImageForURL then only
    // blanks the view.
    if (!text.empty()) url = sys::Url::parse(text);
    loadImageForURL(url, view);
}

bool QNNativeAd::isCurrentAdForImageView(const ui::ImageView& view) const {
    return qn_nativeAd(view).get() == this;
}

void QNNativeAd::safeMainQueueSetImage(std::shared_ptr<ui::Image> image, const std::weak_ptr<ui::ImageView>& view) {
    std::weak_ptr<QNNativeAd> weak = weak_from_this();
    sys::post([weak, image, view] {
        auto self = weak.lock();
        auto v = view.lock();
        if (!self || !v || !image) return;
        // Checked again on the main thread because the view may have been given to another ad
        // since this was posted. A null image was already dropped above, leaving the view as it
        // was.
        if (!self->isCurrentAdForImageView(*v)) {
            QNLogDebug("Cell was recycled. Don't bother setting the image.");
            return;
        }
        v->setImage(image);
    });
}

void QNNativeAd::loadImageForURL(const std::optional<sys::Url>& url, const std::shared_ptr<ui::ImageView>& view) {
    // A reused view must not show the last ad's picture while this one loads. The next line claims
    // the view: if ad B claims it later, the pending steps of ad A see B there and stop.
    view->setImage(nullptr);
    qn_setNativeAd(*view, shared_from_this());
    std::weak_ptr<QNNativeAd> weak = weak_from_this();
    std::weak_ptr<ui::ImageView> weakView = view;
    // Decoding happens away from the main thread, so scrolling lists stay
    // smooth; every step checks that the view still shows this ad.
    sys::DispatchQueue::global(sys::QueuePriority::Background).async([weak, weakView, url] {
        bool current = false;
        // The view's ad is read on the main thread while this background block waits, which is why
        // the lambda can capture the local by reference.
        sys::postSync([&] {
            auto self = weak.lock();
            auto v = weakView.lock();
            current = self && v && self->isCurrentAdForImageView(*v);
        });
        if (!current) {
            QNLogDebug("Cell was recycled. Don't bother rendering the image.");
            return;
        }
        if (!url) return;
        auto cache = QNNativeCache::sharedCache();
        if (auto data = cache->retrieveDataForKey(url->string())) {
            // Cached bytes that do not decode fall through to the download, just like a cache
            // miss.
            if (auto image = ui::Image::imageWithData(*data)) {
                if (auto self = weak.lock()) self->safeMainQueueSetImage(image, weakView);
                return;
            }
        }
        QNLogDebug("Cache miss on %s. Re-downloading...", url->string().c_str());
        // Goes back to the main thread to use the ad's download queue. The captures are weak, so a
        // pending download does not keep the ad or the view alive.
        sys::post([weak, weakView, url] {
            auto self = weak.lock();
            if (!self) return;
            self->imageDownloadQueue_->addDownloadImageURLs({*url}, [weak, weakView, url](const auto& errors) {
                auto ad = weak.lock();
                if (!ad) {
                    QNLogInfo("QNNativeAd deallocated before loadImageForURL:intoImageView: download completion "
                              "block was called");
                    return;
                }
                if (errors) {
                    QNLogDebug("Failed to download %s on cache miss. Giving up for now.", url->string().c_str());
                    return;
                }
                // The completion brings only errors, so the image bytes are read back from the
                // cache; if they are not there, the view stays blank.
                auto data = QNNativeCache::sharedCache()->retrieveDataForKey(url->string());
                if (data) ad->safeMainQueueSetImage(ui::Image::imageWithData(*data), weakView);
            });
        });
    });
}

// On false the list is left unchanged. Duplicates are not filtered, so adding the same URL twice
// stores it twice.
bool QNNativeAdUtilsAddURLString(const std::string& url, std::vector<sys::Url>& urls) {
    if (url.empty()) return false;
    auto parsed = sys::Url::parse(url);
    if (!parsed) return false;
    urls.push_back(*parsed);
    return true;
}
