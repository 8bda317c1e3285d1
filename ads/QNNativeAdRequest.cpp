/*
 * Builds the ad server URL from the ad unit and targeting, hands it to the communicator, and turns
 * the returned configuration into a custom event that supplies the ad. The communicator and the
 * custom event report back through the delegate methods, which end in a failover load, a further
 * step or completeAdRequest. Two fields tie this together: loading_ bars a second load, and
 * completion_ holds the latest handler along with a reference to the request itself.
 * completeAdRequest clears both before calling the handler, so a handler may start the same
 * request again.
 */
#include "ads/QNNativeAdRequest.h"

#include <vector>

#include "ads/QNAdLog.h"
#include "ads/QNAdServerURLBuilder.h"
#include "ads/QNCoreInstanceProvider.h"
#include "ads/QNInstanceProvider.h"
#include "ads/QNJSONReading.h"

namespace {
// Started requests that have not answered yet, across the app.
int& outstandingAnswers() {
    static int count = 0;
    return count;
}
}  // namespace

// Two steps are needed because the communicator takes the request as its delegate, and a shared
// pointer to the request does not exist until the constructor has returned.
std::shared_ptr<QNNativeAdRequest> QNNativeAdRequest::requestWithAdUnitIdentifier(const std::string& id) {
    std::shared_ptr<QNNativeAdRequest> r(new QNNativeAdRequest(id));
    r->communicator_ = QNCoreInstanceProvider::sharedProvider().buildQNAdServerCommunicatorWithDelegate(r);
    return r;
}

// A stored completion owns the request, so this runs only when no answer is owed to a handler.
QNNativeAdRequest::~QNNativeAdRequest() {
    if (communicator_) communicator_->cancel();
}

void QNNativeAdRequest::startWithCompletionHandler(Handler handler) { start(-1, std::move(handler)); }

void QNNativeAdRequest::startForAdSequence(std::int64_t sequence, Handler handler) {
    start(sequence, std::move(handler));
}

// Plain starts pass sequence -1. A missing handler returns before any state changes, so nothing is
// counted and nothing will answer.
void QNNativeAdRequest::start(std::int64_t sequence, Handler handler) {
    if (!handler) {
        QNLogWarn("Native Ad Request did not start - requires completion handler block.");
        return;
    }
    std::vector<std::string> assets;
    std::optional<std::string> keywords;
    std::optional<QNLocation> location;
    if (targeting) {
        keywords = targeting->keywords;
        location = targeting->location;
        // No asset choice and an empty one both leave the list empty, so the URL builder cannot
        // tell them apart.
        if (auto& a = targeting->desiredAssets()) assets.assign(a->begin(), a->end());
    }
    // Set even while a load is running, so URL() then shows the latest start's URL and not the one
    // being loaded.
    url_ = QNAdServerURLBuilder::URLWithAdUnitID(adUnitIdentifier_, keywords, location, "nsv", "1.0.0", false,
                                                 assets, sequence);
    // The stored completion keeps the request alive until it has answered.
    auto self = shared_from_this();
    decltype(completion_) completion = [self, handler = std::move(handler)](const std::shared_ptr<QNNativeAd>& ad,
                                                                            const std::optional<sys::Error>& error) {
        handler(self, ad, error);
    };
    // A start while loading only takes the running load's answer over: the
    // earlier handler is dropped, so it is still one answer outstanding.
    if (!std::exchange(completion_, std::move(completion))) ++outstandingAnswers();
    // This path answers before start returns, so callers must have their own state ready before
    // they start a request.
    if (!loading_ && !url_) {
        completeAdRequest(nullptr, QNNativeAdError(QNNativeAdErrorInvalidServerResponse, "bad request URL"));
        return;
    }
    // While loading this is refused with a warning, and the running load
    // answers the handler just stored.
    loadAdWithURL(url_.value_or(sys::Url{}));
}

void QNNativeAdRequest::loadAdWithURL(const sys::Url& url) {
    QNAdServerCommunicator::loadUnlessLoading(loading_, *communicator_, url);
}

void QNNativeAdRequest::communicatorDidReceiveAdConfiguration(const std::shared_ptr<QNAdConfiguration>& c) {
    // A clear answer ends the request as no fill at once, without trying the failover URL.
    if (c->networkType == kQNAdTypeClear) {
        QNLogInfo("No ads found for ad unit: %s", adUnitIdentifier_.c_str());
        completeAdRequest(nullptr, QNNativeAdError(QNNativeAdNoFill));
        return;
    }
    QNLogInfo("Received data from Varno to construct native ad.\n");
    getAdWithConfiguration(c);
}

void QNNativeAdRequest::getAdWithConfiguration(const std::shared_ptr<QNAdConfiguration>& c) {
    QNLogInfo("<QNAdConfiguration: %p>", static_cast<const void*>(c.get()));
    // Stored before the event is built because followFailover and nativeCustomEventDidLoadAd read
    // it later.
    adConfiguration_ = c;
    if (!c->customEventClass.empty()) QNLogInfo("Looking for custom event class named %s.", c->customEventClass.c_str());
    // A JSON answer that names no class is given the built-in one, with the parsed body as its
    // data. A class named by the server takes precedence. The change is made in the shared
    // configuration, so adConfiguration() shows it too.
    if (c->networkType == kQNAdTypeJSON && c->customEventClass.empty()) {
        QNVarnoNativeCustomEvent::registerKind();
        c->customEventClass = kQNVarnoNativeCustomEventClass;
        c->customEventClassData = qn_JSONObjectWithData(c->adResponseHTMLString(), true);
        QNLogInfo("Using custom event class %s with body %s", kQNVarnoNativeCustomEventClass,
                  c->adResponseHTMLString().c_str());
    }
    // The event is given only a weak pointer, since the request owns the event and a strong one
    // would form a cycle.
    nativeCustomEvent_ = QNInstanceProvider::sharedProvider().buildNativeCustomEventFromCustomClass(
        c->customEventClass, weak_from_this());
    if (nativeCustomEvent_) {
        nativeCustomEvent_->requestAdWithCustomEventInfo(c->customEventClassData);
        return;
    }
    if (!followFailover()) completeAdRequest(nullptr, QNNativeAdError(QNNativeAdErrorInvalidServerResponse));
}

bool QNNativeAdRequest::followFailover() {
    return QNAdServerCommunicator::followFailover(adConfiguration_.get(), loading_, *communicator_);
}

// The handler gets a general no-inventory error; the communicator's own message goes only to the
// debug log.
void QNNativeAdRequest::communicatorDidFailWithError(const sys::Error& error) {
    QNLogDebug("Error: Couldn't retrieve an ad from Varno. Message: %s", error.message.c_str());
    completeAdRequest(nullptr, QNNativeAdError(QNNativeAdErrorNoInventory));
}

void QNNativeAdRequest::nativeCustomEventDidLoadAd(const std::shared_ptr<QNNativeAd>& ad) {
    // The event's own engagement URL wins and the configuration only fills a gap, whereas the
    // configuration's impression tracker is added to those the ad already has.
    if (!ad->engagementTrackingURL && adConfiguration_) ad->engagementTrackingURL = adConfiguration_->clickTrackingURL;
    if (adConfiguration_ && adConfiguration_->impressionTrackingURL)
        ad->addImpressionTrackers({adConfiguration_->impressionTrackingURL->string()});
    // An ad that could not report both clicks and impressions is refused, and no failover is tried
    // for it.
    if (ad->engagementTrackingURL && !ad->impressionTrackers().empty())
        completeAdRequest(ad, std::nullopt);
    else
        completeAdRequest(nullptr, QNNativeAdError(QNNativeAdErrorInvalidServerResponse));
}

void QNNativeAdRequest::nativeCustomEventDidFailToLoadAdWithError(const sys::Error& error) {
    if (!followFailover()) completeAdRequest(nullptr, error);
}

void QNNativeAdRequest::completeAdRequest(const std::shared_ptr<QNNativeAd>& ad,
                                          const std::optional<sys::Error>& error) {
    // Cleared before the handler runs; otherwise a start made from inside the handler would be
    // refused as still loading.
    loading_ = false;
    if (error)
        QNLogError("Native ad failed to load with error: %s (%ld)", error->message.c_str(), error->code);
    else
        QNLogInfo("Successfully loaded native ad.");
    // Moving the completion out breaks the cycle between request and completion and stops a second
    // answer. The local copy keeps the request alive until the handler has returned.
    if (auto handler = std::exchange(completion_, nullptr)) {
        --outstandingAnswers();
        handler(ad, error);
    }
}

int QNNativeAdRequest::requestsInFlight() { return outstandingAnswers(); }
