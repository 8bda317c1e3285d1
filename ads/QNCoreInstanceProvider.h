#pragma once
// Services every part of the ad kit shares: the browser user agent and
// requests configured with it, the carrier information (kept across
// launches), one operation queue and a store of per-kind singletons.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "ads/QNAdvertisingInfo.h"
#include "ads/QNSingletonStore.h"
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

class QNCoreInstanceProvider {
public:
    static constexpr const char* kCarrierInfoKey = "com.mirelo.carrierinfo";
    static constexpr const char* kCarrierNameKey = "carrierName";
    static constexpr const char* kIsoCountryCodeKey = "isoCountryCode";
    static constexpr const char* kMobileCountryCodeKey = "mobileCountryCode";
    static constexpr const char* kMobileNetworkCodeKey = "mobileNetworkCode";

    static QNCoreInstanceProvider& sharedProvider();

    // The one object of type T the provider keeps, made by make on first ask.
    template <class T>
    std::shared_ptr<T> singletonForClass(const std::function<std::shared_ptr<T>()>& make) {
        return singletons_.singletonForClass<T>(make);
    }

    // A GET for url that uses the cookie store and carries "User-Agent".
    sys::HttpRequest buildConfiguredURLRequestWithURL(const sys::Url& url);
    // The platform web view's, fixed by its first use for the life of the
    // process (main thread).
    const std::string& userAgent();
    // Up to four strings under the carrier keys.
    const nlohmann::json& sharedCarrierInfo() const { return carrierInfo_; }
    sys::OperationQueue& sharedOperationQueue();
    // Holds object until the main loop's next pass.
    void keepObjectAliveForCurrentRunLoopIteration(std::shared_ptr<void> object);

    // The kit makes its destination display agents here.
    std::shared_ptr<QNAdDestinationDisplayAgent> buildQNAdDestinationDisplayAgentWithDelegate(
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

private:
    QNCoreInstanceProvider();
    void initializeCarrierInfo();

    QNSingletonStore singletons_;
    std::string userAgent_;
    nlohmann::json carrierInfo_ = nlohmann::json::object();
    std::unique_ptr<sys::OperationQueue> operationQueue_;
    // 0 not yet asked, 1 a Twitter client is installed, 2 none is.
    std::int32_t twitterDeepLinkStatus_ = 0;
};
