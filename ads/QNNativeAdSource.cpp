/*
 * Keeps a queue of preloaded ads for each ad unit and refills it through one QNNativeAdRequest at
 * a time. Every answer comes to requestFinished, which stores the ad or schedules a retry and then
 * calls loadAds to go on filling. A nonzero backoffCounter_ makes loadAds do nothing, so during a
 * back-off only the timer's direct call to replenishCache gets through. Requests and timers hold
 * the queue alive, so the source must cancel a queue as well as drop it.
 */
#include "ads/QNNativeAdSource.h"

#include <cmath>
#include <cstdint>

#include "ads/QNAdLog.h"
#include "ads/QNNativeAd.h"
#include "ads/QNNativeAdRequest.h"
#include "platform/sys/MainLoop.h"

std::shared_ptr<QNNativeAdSourceQueue> QNNativeAdSourceQueue::create(
    const std::string& adUnitIdentifier, std::optional<QNNativeAdRequestTargeting> targeting) {
    return std::shared_ptr<QNNativeAdSourceQueue>(new QNNativeAdSourceQueue(adUnitIdentifier, std::move(targeting)));
}

QNNativeAdSourceQueue::~QNNativeAdSourceQueue() { sys::MainLoop::shared().cancel(backoffKey()); }

// The address keeps the keys of live queues apart, so cancelling one queue's retry leaves the
// others alone.
std::string QNNativeAdSourceQueue::backoffKey() const {
    char key[64];
    std::snprintf(key, sizeof key, "QNNativeAdSourceQueue.backoff.%p", static_cast<const void*>(this));
    return key;
}

std::shared_ptr<QNNativeAd> QNNativeAdSourceQueue::dequeueAd() {
    std::shared_ptr<QNNativeAd> ad;
    if (!adQueue_.empty()) {
        ad = adQueue_.front();
        adQueue_.pop_front();
    }
    loadAds();
    return ad;
}

// Each ad taken, stale or not, also triggers loadAds. A queue that is empty on entry returns null
// without asking for a load.
std::shared_ptr<QNNativeAd> QNNativeAdSourceQueue::dequeueAdWithMaxAge(double maxAge) {
    while (!adQueue_.empty()) {
        auto ad = dequeueAd();
        if (ad && isAdAgeValid(*ad, maxAge)) return ad;
    }
    return nullptr;
}

// The age is cut to whole seconds before the comparison: with a limit of 900, an ad 899.9 s old
// counts as 899 and passes, while one 900.2 s old counts as 900 and fails. The sign is dropped, so
// a creation date in the future is measured the same way.
bool QNNativeAdSourceQueue::isAdAgeValid(const QNNativeAd& ad, double maxAge) {
    const double interval = std::chrono::duration<double>(ad.creationDate() - sys::Clock::now()).count();
    const auto whole = static_cast<std::int32_t>(std::trunc(interval));
    return std::abs(double(whole)) < maxAge;
}

void QNNativeAdSourceQueue::loadAds() {
    if (backoffCounter_ == 0) replenishCache();
}

// Reads the count of earlier failures: 0 gives no wait, 1 gives 1 s, and 3 gives 1.5 squared, or
// 2.25 s.
double QNNativeAdSourceQueue::backoffTime() const {
    if (backoffCounter_ == 0) return 0;
    return double(std::pow(1.5f, float(backoffCounter_ - 1)));
}

void QNNativeAdSourceQueue::replenishCache() {
    // With two ads held the size test still lets a request through, which is how the queue reaches
    // three.
    if (cancelled_ || adQueue_.size() > kCacheSizeLimit || isAdLoading_) return;
    // Set before the start because a bad URL answers synchronously; set afterwards, it would
    // overwrite the reset in requestFinished and block all later loads.
    isAdLoading_ = true;
    auto request = QNNativeAdRequest::requestWithAdUnitIdentifier(adUnitIdentifier_);
    request->targeting = targeting_;
    // The completion keeps the queue alive until it has run.
    auto self = shared_from_this();
    request->startForAdSequence(currentSequence_, [self](const std::shared_ptr<QNNativeAdRequest>&,
                                                         const std::shared_ptr<QNNativeAd>& ad,
                                                         const std::optional<sys::Error>& error) {
        std::optional<sys::Error> failure;
        // An answer with neither an error nor an ad is treated as a failure, so requestFinished
        // never queues a null ad.
        if (error || !ad) failure = error.value_or(QNNativeAdError(QNNativeAdErrorInvalidServerResponse));
        self->requestFinished(failure ? nullptr : ad, failure);
    });
}

void QNNativeAdSourceQueue::requestFinished(const std::shared_ptr<QNNativeAd>& ad,
                                            const std::optional<sys::Error>& failure) {
    isAdLoading_ = false;
    // A queue its source has let go of takes nothing more.
    if (cancelled_) return;
    if (!failure) {
        backoffCounter_ = 0;
        adQueue_.push_back(ad);
        ++currentSequence_;
        // Tells the delegate only when the queue goes from empty to one ad. The ad is already
        // queued, so the delegate may dequeue it during the call.
        if (adQueue_.size() == 1)
            if (auto d = delegate.lock()) d->adSourceQueueAdIsAvailable(*this);
    } else {
        QNLogDebug("%s", failure->message.c_str());
        // No fill moves on to the next sequence number; other failures retry the same one.
        if (failure->code == QNNativeAdNoFill) ++currentSequence_;
        // Read before the counter goes up, so the first failure retries with a wait of 0. The 16th
        // failure in a row waits about 292 s; the 17th would wait about 438 s and takes the branch
        // that resets the counter.
        const double wait = backoffTime();
        ++backoffCounter_;
        if (wait < kMaximumBackoffSeconds) {
            auto self = shared_from_this();
            sys::MainLoop::shared().postAfter(
                sys::seconds(wait), [self] { self->replenishCache(); }, backoffKey());
            QNLogDebug("Scheduled the backoff to try again in %.1f seconds.", wait);
        } else {
            QNLogDebug("Backoff has timed out");
            backoffCounter_ = 0;
        }
    }
    // After a success this asks for the next ad until the queue is full. After a scheduled retry
    // the counter is nonzero and it does nothing; after a timed-out back-off the counter is 0 and
    // it requests again at once.
    loadAds();
}

// A request already running is not stopped; requestFinished sees the flag and discards its answer.
void QNNativeAdSourceQueue::cancelRequests() {
    cancelled_ = true;
    resetBackoff();
}

void QNNativeAdSourceQueue::resetBackoff() {
    sys::MainLoop::shared().cancel(backoffKey());
    backoffCounter_ = 0;
}

std::shared_ptr<QNNativeAdSource> QNNativeAdSource::source(std::weak_ptr<QNNativeAdSourceDelegate> delegate) {
    auto s = std::make_shared<QNNativeAdSource>();
    s->delegate = std::move(delegate);
    return s;
}

QNNativeAdSource::~QNNativeAdSource() {
    while (!adQueueDictionary_.empty()) deleteCacheForAdUnitIdentifier(adQueueDictionary_.begin()->first);
}

// The source must be owned by a shared pointer, as source() arranges, because shared_from_this is
// used for the delegate.
void QNNativeAdSource::loadAdsWithAdUnitIdentifier(const std::string& adUnitIdentifier,
                                                   std::optional<QNNativeAdRequestTargeting> targeting) {
    deleteCacheForAdUnitIdentifier(adUnitIdentifier);
    auto queue = QNNativeAdSourceQueue::create(adUnitIdentifier, std::move(targeting));
    queue->delegate = std::static_pointer_cast<QNNativeAdSourceQueueDelegate>(shared_from_this());
    adQueueDictionary_[adUnitIdentifier] = queue;
    queue->loadAds();
}

// An ad unit that was never loaded, or was deleted, gives null; no queue is created for it.
std::shared_ptr<QNNativeAd> QNNativeAdSource::dequeueAdForAdUnitIdentifier(const std::string& adUnitIdentifier) {
    auto queue = queueForAdUnitIdentifier(adUnitIdentifier);
    return queue ? queue->dequeueAdWithMaxAge(kMaximumAdAge) : nullptr;
}

std::shared_ptr<QNNativeAdSourceQueue> QNNativeAdSource::queueForAdUnitIdentifier(const std::string& id) const {
    auto it = adQueueDictionary_.find(id);
    return it == adQueueDictionary_.end() ? nullptr : it->second;
}

void QNNativeAdSource::deleteCacheForAdUnitIdentifier(const std::string& adUnitIdentifier) {
    auto it = adQueueDictionary_.find(adUnitIdentifier);
    if (it == adQueueDictionary_.end()) return;
    it->second->delegate.reset();
    it->second->cancelRequests();
    // Must stay the last step: the destructor passes the map entry's own key by reference, and
    // that key dies here.
    adQueueDictionary_.erase(it);
}

// The outer delegate learns that some ad is ready, but not for which ad unit.
void QNNativeAdSource::adSourceQueueAdIsAvailable(QNNativeAdSourceQueue&) {
    if (auto d = delegate.lock()) d->adSourceDidFinishRequest(*this);
}
