#pragma once
// Ads loaded ahead of need: one preload queue per ad unit that keeps up to
// three loaded ads, requests one at a time while it holds fewer, backs off
// after failures (0, 1, 1.5, 2.25 ... s; a wait of 300 s or more ends the
// back-off instead) and hands out only ads younger than 15 minutes.
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ads/QNNativeAdRequestTargeting.h"
#include "platform/sys/Error.h"

class QNNativeAd;
class QNNativeAdSource;
class QNNativeAdSourceQueue;

class QNNativeAdSourceQueueDelegate {
public:
    virtual ~QNNativeAdSourceQueueDelegate() = default;
    virtual void adSourceQueueAdIsAvailable(QNNativeAdSourceQueue& queue) = 0;
};

class QNNativeAdSourceDelegate {
public:
    virtual ~QNNativeAdSourceDelegate() = default;
    virtual void adSourceDidFinishRequest(QNNativeAdSource& source) = 0;
};

class QNNativeAdSourceQueue : public std::enable_shared_from_this<QNNativeAdSourceQueue> {
public:
    // The queue stops requesting once it holds more than this many ads.
    static constexpr std::size_t kCacheSizeLimit = 2;
    static constexpr double kMaximumBackoffSeconds = 300;

    static std::shared_ptr<QNNativeAdSourceQueue> create(const std::string& adUnitIdentifier,
                                                         std::optional<QNNativeAdRequestTargeting> targeting);
    ~QNNativeAdSourceQueue();

    std::weak_ptr<QNNativeAdSourceQueueDelegate> delegate;
    bool isAdLoading() const { return isAdLoading_; }
    std::int64_t currentSequence() const { return currentSequence_; }
    unsigned backoffCounter() const { return backoffCounter_; }
    const std::string& adUnitIdentifier() const { return adUnitIdentifier_; }
    std::size_t count() const { return adQueue_.size(); }

    // Takes the oldest ad (null when empty) and lets the queue request again.
    std::shared_ptr<QNNativeAd> dequeueAd();
    // Dequeues until an ad younger than maxAge seconds comes; stale ads are dropped.
    std::shared_ptr<QNNativeAd> dequeueAdWithMaxAge(double maxAge);
    static bool isAdAgeValid(const QNNativeAd& ad, double maxAge);
    void addNativeAd(std::shared_ptr<QNNativeAd> ad) { adQueue_.push_back(std::move(ad)); }
    // Requests when no back-off is under way.
    void loadAds();
    void replenishCache();
    double backoffTime() const;
    // Withdraws scheduled attempts for good: the queue requests no more.
    void cancelRequests();
    // Withdraws scheduled attempts and resets the failure count.
    void resetBackoff();

private:
    QNNativeAdSourceQueue(std::string adUnitIdentifier, std::optional<QNNativeAdRequestTargeting> targeting)
        : adUnitIdentifier_(std::move(adUnitIdentifier)), targeting_(std::move(targeting)) {}
    void requestFinished(const std::shared_ptr<QNNativeAd>& ad, const std::optional<sys::Error>& failure);
    std::string backoffKey() const;

    bool isAdLoading_ = false;
    bool cancelled_ = false;
    std::int64_t currentSequence_ = 0;
    std::deque<std::shared_ptr<QNNativeAd>> adQueue_;
    unsigned backoffCounter_ = 0;
    std::string adUnitIdentifier_;
    std::optional<QNNativeAdRequestTargeting> targeting_;
};

class QNNativeAdSource : public QNNativeAdSourceQueueDelegate, public std::enable_shared_from_this<QNNativeAdSource> {
public:
    // Ads this old (seconds) or older are not handed out.
    static constexpr double kMaximumAdAge = 900;

    static std::shared_ptr<QNNativeAdSource> source(std::weak_ptr<QNNativeAdSourceDelegate> delegate = {});
    ~QNNativeAdSource() override;

    std::weak_ptr<QNNativeAdSourceDelegate> delegate;
    // Starts over for the unit: a new queue, no ads, sequence 0.
    void loadAdsWithAdUnitIdentifier(const std::string& adUnitIdentifier,
                                     std::optional<QNNativeAdRequestTargeting> targeting);
    std::shared_ptr<QNNativeAd> dequeueAdForAdUnitIdentifier(const std::string& adUnitIdentifier);
    void deleteCacheForAdUnitIdentifier(const std::string& adUnitIdentifier);
    std::shared_ptr<QNNativeAdSourceQueue> queueForAdUnitIdentifier(const std::string& adUnitIdentifier) const;

    void adSourceQueueAdIsAvailable(QNNativeAdSourceQueue& queue) override;

private:
    std::map<std::string, std::shared_ptr<QNNativeAdSourceQueue>> adQueueDictionary_;
};
