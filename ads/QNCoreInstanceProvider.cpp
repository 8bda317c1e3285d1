#include "ads/QNCoreInstanceProvider.h"

#include "platform/sys/DispatchQueue.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/TestReset.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Application.h"

namespace {

// What a browser on the device reports when the web view has been given no
// user agent of its own.
constexpr const char* kBaseUserAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 8_0 like Mac OS X) AppleWebKit/600.1.4 "
    "(KHTML, like Gecko) Mobile/12A365";

constexpr const char* kTwitterTimelineURL = "twitter://timeline";
enum : std::int32_t { kTwitterNotChecked = 0, kTwitterInstalled = 1, kTwitterMissing = 2 };

std::shared_ptr<const QNTweetComposeViewControllerClass>& tweetComposeClassSlot() {
    static std::shared_ptr<const QNTweetComposeViewControllerClass> cls;
    return cls;
}

std::mutex providerMutex;
std::shared_ptr<QNCoreInstanceProvider>& providerSlot() {
    static std::shared_ptr<QNCoreInstanceProvider> p;
    return p;
}

}  // namespace

QNCoreInstanceProvider& QNCoreInstanceProvider::sharedProvider() {
    std::lock_guard lock(providerMutex);
    auto& slot = providerSlot();
    if (!slot) {
        sys::registerResetForTesting("QNCoreInstanceProvider", [] { resetForTesting(); });
        slot.reset(new QNCoreInstanceProvider());
        slot->initializeCarrierInfo();
    }
    return *slot;
}

void QNCoreInstanceProvider::resetForTesting() {
    std::lock_guard lock(providerMutex);
    providerSlot().reset();
    tweetComposeClassSlot().reset();
}

QNCoreInstanceProvider::QNCoreInstanceProvider() = default;

void QNCoreInstanceProvider::initializeCarrierInfo() {
    carrierInfo_ = nlohmann::json::object();
    auto stored = sys::UserDefaults::standard().objectForKey(kCarrierInfoKey);
    if (stored.is_object())
        for (auto& [k, v] : stored.items()) carrierInfo_[k] = v;
    // The fresh read lands later on the main thread, so the first requests
    // of a launch carry the previous launch's values.
    std::weak_ptr<QNCoreInstanceProvider> self = providerSlot();
    sys::DispatchQueue::global().async([self] {
        QNCarrier carrier = QNAdvertisingInfo::current().carrier();
        sys::MainLoop::shared().post([self, carrier] {
            if (auto provider = self.lock()) provider->updateCarrierInfoForCTCarrier(carrier);
        });
    });
}

void QNCoreInstanceProvider::updateCarrierInfoForCTCarrier(const QNCarrier& carrier) {
    auto put = [this](const char* key, const std::optional<std::string>& value) {
        if (value)
            carrierInfo_[key] = *value;
        else
            carrierInfo_.erase(key);
    };
    put(kCarrierNameKey, carrier.carrierName);
    put(kIsoCountryCodeKey, carrier.isoCountryCode);
    put(kMobileCountryCodeKey, carrier.mobileCountryCode);
    put(kMobileNetworkCodeKey, carrier.mobileNetworkCode);
    auto& defaults = sys::UserDefaults::standard();
    defaults.setObject(carrierInfo_, kCarrierInfoKey);
    defaults.synchronize();
}

const std::string& QNCoreInstanceProvider::userAgent() {
    if (userAgent_.empty()) {
        auto registered = sys::UserDefaults::standard().stringForKey(kUserAgentDefaultsKey);
        userAgent_ = registered && !registered->empty() ? *registered : kBaseUserAgent;
    }
    return userAgent_;
}

sys::HttpRequest QNCoreInstanceProvider::buildConfiguredURLRequestWithURL(const sys::Url& url) {
    sys::HttpRequest request(url);
    request.useCookies = true;
    request.headers.set("User-Agent", userAgent());
    return request;
}

sys::OperationQueue& QNCoreInstanceProvider::sharedOperationQueue() {
    if (!operationQueue_) operationQueue_ = std::make_unique<sys::OperationQueue>("QNCoreInstanceProvider");
    return *operationQueue_;
}

void QNCoreInstanceProvider::keepObjectAliveForCurrentRunLoopIteration(std::shared_ptr<void> object) {
    sys::MainLoop::shared().post([object = std::move(object)] {});
}

bool QNCoreInstanceProvider::isTwitterInstalled() {
    if (twitterDeepLinkStatus_ == kTwitterNotChecked) {
        const auto timeline = sys::Url::parse(kTwitterTimelineURL);
        twitterDeepLinkStatus_ = timeline && ui::Application::canOpenURL(*timeline) ? kTwitterInstalled : kTwitterMissing;
    }
    return twitterDeepLinkStatus_ == kTwitterInstalled;
}

void QNCoreInstanceProvider::resetTwitterAppInstallCheck() { twitterDeepLinkStatus_ = kTwitterNotChecked; }

std::shared_ptr<const QNTweetComposeViewControllerClass> QNCoreInstanceProvider::tweetComposeVCClass() {
    return tweetComposeClassSlot();
}

void QNCoreInstanceProvider::setTweetComposeVCClassForTesting(
    std::shared_ptr<const QNTweetComposeViewControllerClass> cls) {
    tweetComposeClassSlot() = std::move(cls);
}

bool QNCoreInstanceProvider::deviceHasTwitterIntegration() { return tweetComposeVCClass() != nullptr; }

bool QNCoreInstanceProvider::isNativeTwitterAccountPresent() {
    auto cls = tweetComposeVCClass();
    return cls && cls->canSendTweet();
}

int QNCoreInstanceProvider::twitterAvailabilityOnDevice() {
    int availability = QNTwitterAvailabilityNone;
    if (isTwitterInstalled()) availability |= QNTwitterAvailabilityApp;
    if (isNativeTwitterAccountPresent()) availability |= QNTwitterAvailabilityNative;
    return availability;
}
