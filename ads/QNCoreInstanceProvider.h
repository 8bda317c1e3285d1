#pragma once
// Services every part of the ad kit shares: the browser user agent and
// requests configured with it, the carrier information (kept across
// launches), one operation queue and a store of per-kind singletons.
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

class QNCoreInstanceProvider {
public:
    static constexpr const char* kCarrierInfoKey = "com.mirelo.carrierinfo";
    static constexpr const char* kCarrierNameKey = "carrierName";
    static constexpr const char* kIsoCountryCodeKey = "isoCountryCode";
    static constexpr const char* kMobileCountryCodeKey = "mobileCountryCode";
    static constexpr const char* kMobileNetworkCodeKey = "mobileNetworkCode";
    // The web view's user agent is taken from this registered default when
    // there is one (as the platform's web view does).
    static constexpr const char* kUserAgentDefaultsKey = "UserAgent";

    static QNCoreInstanceProvider& sharedProvider();

    // The one object of type T the provider keeps, made by make on first ask.
    template <class T>
    std::shared_ptr<T> singletonForClass(const std::function<std::shared_ptr<T>()>& make) {
        return singletons_.singletonForClass<T>(make);
    }

    // A GET for url that uses the cookie store and carries "User-Agent".
    sys::HttpRequest buildConfiguredURLRequestWithURL(const sys::Url& url);
    // Fixed by its first use for the life of the process.
    const std::string& userAgent();
    // Up to four strings under the carrier keys.
    const nlohmann::json& sharedCarrierInfo() const { return carrierInfo_; }
    sys::OperationQueue& sharedOperationQueue();
    // Holds object until the main loop's next pass.
    void keepObjectAliveForCurrentRunLoopIteration(std::shared_ptr<void> object);

    // Takes the carrier's values (an absent one removes its key) and keeps
    // them in the standard user defaults.
    void updateCarrierInfoForCTCarrier(const QNCarrier& carrier);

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
};
