/*
 * Starts the shared provider, keeps its carrier values current and builds the kit's service
 * objects. At start the stored carrier values are loaded at once; a background read then hands
 * fresh ones to the main thread, which replaces them and writes them back to the user defaults.
 * The operation queue and the singletons are made on demand, while the build functions keep no
 * reference to what they return. The Twitter checks combine a cached answer about the app with a
 * live one about the account.
 */
#include "ads/QNCoreInstanceProvider.h"

#include "ads/QNAdDestinationDisplayAgent.h"
#include "ads/QNAdServerCommunicator.h"
#include "ads/QNReachability.h"
#include "ads/QNURLResolver.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Shared.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Application.h"

namespace {

constexpr const char* kTwitterTimelineURL = "twitter://timeline";
// kTwitterNotChecked has to stay 0, the value the header gives the status field in a new provider.
enum : std::int32_t { kTwitterNotChecked = 0, kTwitterInstalled = 1, kTwitterMissing = 2 };

// Handing out a reference lets the getter, the test setter and the reset work on the same slot.
std::shared_ptr<const QNTweetComposeViewControllerClass>& tweetComposeClassSlot() {
    static sys::Shared<std::shared_ptr<const QNTweetComposeViewControllerClass>> cls(
        "QNCoreInstanceProvider.tweetComposeClass", [](auto& c) { c.reset(); });
    return *cls;
}

}  // namespace

// This cannot move into the constructor: the background read needs a weak reference, which exists
// only once a shared_ptr owns the provider.
void QNCoreInstanceProvider::providerStarted(const std::shared_ptr<QNCoreInstanceProvider>& provider) {
    provider->initializeCarrierInfo(provider);
}

// The compose class lives outside the provider, so replacing the provider alone would leave a
// class set by an earlier test in place.
void QNCoreInstanceProvider::resetForTesting() {
    QNSharedProvider::resetForTesting();
    tweetComposeClassSlot().reset();
}

QNCoreInstanceProvider::QNCoreInstanceProvider() = default;

void QNCoreInstanceProvider::initializeCarrierInfo(std::weak_ptr<QNCoreInstanceProvider> self) {
    carrierInfo_ = nlohmann::json::object();
    auto stored = sys::UserDefaults::standard().objectForKey(kCarrierInfoKey);
    // Anything but an object, such as null when nothing is stored, is ignored. carrierInfo_ thus
    // remains a JSON object, which the erase by key in updateCarrierInfoForCTCarrier relies on.
    if (stored.is_object())
        for (auto& [k, v] : stored.items()) carrierInfo_[k] = v;
    // The fresh read lands later on the main thread, so the first requests
    // of a launch carry the previous launch's values.
    sys::DispatchQueue::global().async([self] {
        QNCarrier carrier = QNAdvertisingInfo::current().carrier();
        // carrierInfo_ has no lock, so the background task only reads the carrier and leaves the
        // change to the main loop. If the provider is gone by then, the values are dropped and
        // nothing is saved.
        sys::MainLoop::shared().post([self, carrier] {
            if (auto provider = self.lock()) provider->updateCarrierInfoForCTCarrier(carrier);
        });
    });
}

void QNCoreInstanceProvider::updateCarrierInfoForCTCarrier(const QNCarrier& carrier) {
    // Erasing keeps an old launch's value from outliving its source. With carrierName "A" and
    // isoCountryCode "de" stored, a read that finds only the name "B" leaves just carrierName "B".
    // An empty string counts as present and is stored.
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
    // The whole object is written, so a key erased above also leaves the stored copy and does not
    // return at the next launch.
    defaults.setObject(carrierInfo_, kCarrierInfoKey);
    defaults.synchronize();
}

sys::OperationQueue& QNCoreInstanceProvider::sharedOperationQueue() {
    // Check and creation take no lock, so first calls must not overlap on two threads. The
    // provider owns the queue; the reference must not outlive it.
    if (!operationQueue_) operationQueue_ = std::make_unique<sys::OperationQueue>("QNCoreInstanceProvider");
    return *operationQueue_;
}

void QNCoreInstanceProvider::keepObjectAliveForCurrentRunLoopIteration(std::shared_ptr<void> object) {
    // The posted closure does nothing when run; its capture holds the reference until the loop
    // discards it. An object can so give up its last other reference inside its own callback
    // without being destroyed midway.
    sys::MainLoop::shared().post([object = std::move(object)] {});
}

std::shared_ptr<QNReachability> QNCoreInstanceProvider::sharedQNReachability() {
    return singletonForClass<QNReachability>([] { return QNReachability::reachabilityForLocalWiFi(); });
}

std::shared_ptr<QNAnalyticsTracker> QNCoreInstanceProvider::sharedQNAnalyticsTracker() {
    return singletonForClass<QNAnalyticsTracker>([] { return QNAnalyticsTracker::tracker(); });
}

std::shared_ptr<QNAdServerCommunicator> QNCoreInstanceProvider::buildQNAdServerCommunicatorWithDelegate(
    std::weak_ptr<QNAdServerCommunicatorDelegate> delegate) const {
    return QNAdServerCommunicator::create(std::move(delegate));
}

// The header's target-and-selector template ends here too, so overriding this one function covers
// timers requested either way.
std::shared_ptr<QNTimer> QNCoreInstanceProvider::buildQNTimerWithTimeInterval(double seconds,
                                                                              std::function<void()> call,
                                                                              bool repeats) const {
    return QNTimer::create(seconds, std::move(call), repeats);
}

std::shared_ptr<QNURLResolver> QNCoreInstanceProvider::buildQNURLResolver() const { return QNURLResolver::resolver(); }

std::shared_ptr<QNAdDestinationDisplayAgent> QNCoreInstanceProvider::buildQNAdDestinationDisplayAgentWithDelegate(
    std::weak_ptr<QNAdDestinationDisplayAgentDelegate> delegate) const {
    return QNAdDestinationDisplayAgent::agentWithDelegate(std::move(delegate));
}

// Callers must expect null here and from the gesture builder below. A null shared_ptr needs no
// definition of its type, so the bare declaration is enough.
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
        // A URL that fails to parse counts as missing, and the test before the dereference guards
        // that case. A client installed after the first call goes unnoticed until
        // resetTwitterAppInstallCheck.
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

// Stricter than deviceHasTwitterIntegration, which needs only the class. The account is asked
// about on each call, so one added later shows up without a reset.
bool QNCoreInstanceProvider::isNativeTwitterAccountPresent() {
    auto cls = tweetComposeVCClass();
    return cls && cls->canSendTweet();
}

// Test the result with a bit mask, not for equality: app and account together give 1 | 2 = 3, the
// account alone 2.
int QNCoreInstanceProvider::twitterAvailabilityOnDevice() {
    int availability = QNTwitterAvailabilityNone;
    if (isTwitterInstalled()) availability |= QNTwitterAvailabilityApp;
    if (isNativeTwitterAccountPresent()) availability |= QNTwitterAvailabilityNative;
    return availability;
}
