#pragma once
// Services every part of the ad kit shares: the browser user agent and
// requests configured with it, the carrier information (kept across
// launches), one operation queue, a store of per-kind singletons with the
// shared reachability probe and analytics tracker, and the builders of the
// kit's communicators, timers, URL resolvers and destination display agents.
// The kit makes those objects only here, so that a test can swap the shared
// provider for one that builds something else.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "ads/QNAdvertisingInfo.h"
#include "ads/QNConfiguredRequests.h"
#include "ads/QNSharedProvider.h"
#include "ads/QNSingletonStore.h"
#include "ads/QNTimer.h"
#include "platform/sys/HttpRequest.h"
#include "platform/sys/OperationQueue.h"
#include "platform/sys/Url.h"
#include "platform/ui/Gesture.h"

// The ad alert manager, its delegate and its gesture belong to a reporting
// add-on this system does not ship: nothing defines them.
class QNAdAlertManager;
class QNAdAlertManagerDelegate;

class QNAdDestinationDisplayAgent;
class QNAdDestinationDisplayAgentDelegate;
class QNAdServerCommunicator;
class QNAdServerCommunicatorDelegate;
class QNAnalyticsTracker;
class QNReachability;
class QNURLResolver;

// A tweet compose screen class of the platform.
class QNTweetComposeViewControllerClass {
public:
    virtual ~QNTweetComposeViewControllerClass() = default;
    // Whether the device has an account that can send a tweet.
    virtual bool canSendTweet() const = 0;
};

// What twitterAvailabilityOnDevice reports, as bits.
enum QNTwitterAvailability : int {
    QNTwitterAvailabilityNone = 0,
    QNTwitterAvailabilityApp = 1 << 0,     // a Twitter client is installed
    QNTwitterAvailabilityNative = 1 << 1,  // a native Twitter account is present
};

class QNCoreInstanceProvider : public QNConfiguredRequests,
                               public QNSingletonStore,
                               public QNSharedProvider<QNCoreInstanceProvider> {
public:
    static constexpr const char* kCarrierInfoKey = "com.mirelo.carrierinfo";
    static constexpr const char* kCarrierNameKey = "carrierName";
    static constexpr const char* kIsoCountryCodeKey = "isoCountryCode";
    static constexpr const char* kMobileCountryCodeKey = "mobileCountryCode";
    static constexpr const char* kMobileNetworkCodeKey = "mobileNetworkCode";

    virtual ~QNCoreInstanceProvider() = default;

    // Up to four strings under the carrier keys; read on a background queue,
    // updated on the main thread.
    const nlohmann::json& sharedCarrierInfo() const { return carrierInfo_; }
    sys::OperationQueue& sharedOperationQueue();
    // Holds object until the main loop's next pass.
    void keepObjectAliveForCurrentRunLoopIteration(std::shared_ptr<void> object);

    // The one probe of the local Wi-Fi network and the one tracker, each
    // made on first ask and kept in the singleton store.
    virtual std::shared_ptr<QNReachability> sharedQNReachability();
    virtual std::shared_ptr<QNAnalyticsTracker> sharedQNAnalyticsTracker();

    virtual std::shared_ptr<QNAdServerCommunicator> buildQNAdServerCommunicatorWithDelegate(
        std::weak_ptr<QNAdServerCommunicatorDelegate> delegate) const;
    // A timer on no run loop yet that calls selector on target while target
    // lives.
    template <class T>
    std::shared_ptr<QNTimer> buildQNTimerWithTimeInterval(double seconds, const std::shared_ptr<T>& target,
                                                          void (T::*selector)(), bool repeats) const {
        return buildQNTimerWithTimeInterval(seconds, QNTimer::callOnTarget(target, selector), repeats);
    }
    // The same with the call spelt out (it must hold its target weakly).
    virtual std::shared_ptr<QNTimer> buildQNTimerWithTimeInterval(double seconds, std::function<void()> call,
                                                                  bool repeats) const;
    virtual std::shared_ptr<QNURLResolver> buildQNURLResolver() const;
    virtual std::shared_ptr<QNAdDestinationDisplayAgent> buildQNAdDestinationDisplayAgentWithDelegate(
        std::weak_ptr<QNAdDestinationDisplayAgentDelegate> delegate) const;

    // Null: this system has no ad alert manager (see above). The target and
    // its action are the one callback here.
    std::shared_ptr<QNAdAlertManager> buildQNAdAlertManagerWithDelegate(
        const std::weak_ptr<QNAdAlertManagerDelegate>& delegate) const;
    std::shared_ptr<ui::GestureRecognizer> buildQNAdAlertGestureRecognizerWithTarget(
        ui::GestureRecognizer::Action action) const;

    // Takes the carrier's values (an absent one removes its key) and keeps
    // them in the standard user defaults.
    void updateCarrierInfoForCTCarrier(const QNCarrier& carrier);

    // Whether a Twitter client is installed: whether the platform can open
    // its timeline URL, asked once and kept until the check is reset.
    bool isTwitterInstalled();
    void resetTwitterAppInstallCheck();
    // Whether the platform's tweet compose screen can send a tweet.
    bool isNativeTwitterAccountPresent();
    // QNTwitterAvailability bits.
    int twitterAvailabilityOnDevice();
    // The platform's tweet compose screen class, when it has one; this
    // platform has none.
    static std::shared_ptr<const QNTweetComposeViewControllerClass> tweetComposeVCClass();
    static bool deviceHasTwitterIntegration();
    // Test-only: the class tweetComposeVCClass answers (null: none again).
    static void setTweetComposeVCClassForTesting(std::shared_ptr<const QNTweetComposeViewControllerClass> cls);

    // Test-only: a new provider (carrier info re-read from the defaults,
    // singletons and user agent forgotten).
    static void resetForTesting();

protected:
    QNCoreInstanceProvider();

private:
    friend class QNSharedProvider<QNCoreInstanceProvider>;
    static void providerStarted(const std::shared_ptr<QNCoreInstanceProvider>& provider);
    // self: this provider, which the fresh read reaches only while it lives.
    void initializeCarrierInfo(std::weak_ptr<QNCoreInstanceProvider> self);

    nlohmann::json carrierInfo_ = nlohmann::json::object();
    std::unique_ptr<sys::OperationQueue> operationQueue_;
    // 0 not yet asked, 1 a Twitter client is installed, 2 none is.
    std::int32_t twitterDeepLinkStatus_ = 0;
};
