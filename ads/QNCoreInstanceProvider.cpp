#include "ads/QNCoreInstanceProvider.h"

#include "ads/QNAdDestinationDisplayAgent.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/TestReset.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/WebView.h"

namespace {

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
    // Ad requests go out as the platform's browser: ask one what it sends.
    if (userAgent_.empty()) userAgent_ = ui::WebView().evaluate("navigator.userAgent");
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

std::shared_ptr<QNAdDestinationDisplayAgent> QNCoreInstanceProvider::buildQNAdDestinationDisplayAgentWithDelegate(
    std::weak_ptr<QNAdDestinationDisplayAgentDelegate> delegate) const {
    return QNAdDestinationDisplayAgent::agentWithDelegate(std::move(delegate));
}

std::shared_ptr<QNAdAlertManager> QNCoreInstanceProvider::buildQNAdAlertManagerWithDelegate(
    const std::weak_ptr<QNAdAlertManagerDelegate>&) const {
    return nullptr;
}

std::shared_ptr<ui::GestureRecognizer> QNCoreInstanceProvider::buildQNAdAlertGestureRecognizerWithTarget(
    ui::GestureRecognizer::Action) const {
    return nullptr;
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
