/*
 * Runs one multi-ads load from targeting to answer. A start builds the URL, including the creative
 * ids already received, and hands it to the communicator; the configuration that comes back picks
 * a custom event, which turns the body into ads and reports to the request as its delegate.
 * Success and final failure both end in completeMultiAdRequest, the one place that calls the
 * stored handler. The received ids are shared by the whole process and guarded by a mutex, so one
 * request's ads are filtered out of later ones until the list is cleared.
 */
#include "ads/QNMultiAdsRequest.h"

#include <algorithm>

#include "ads/QNAdLog.h"
#include "ads/QNAdServerURLBuilder.h"
#include "ads/QNCoreInstanceProvider.h"
#include "ads/QNCustomEventRegistry.h"
#include "ads/QNJSONReading.h"
#include "ads/QNMultiInstanceProvider.h"
#include "ads/QNNativeAdRequest.h"

QNMultiRecievedData& QNMultiRecievedData::sharedInstance() {
    static auto& data = *new QNMultiRecievedData();
    return data;
}

// Returns a copy made under the lock, so the caller can walk it while other threads add or clear
// ids.
std::vector<std::string> QNMultiRecievedData::receievedIds() const {
    std::lock_guard lock(m_);
    return ids_;
}

bool QNMultiRecievedData::contains(const std::string& id) const {
    std::lock_guard lock(m_);
    return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
}

void QNMultiRecievedData::add(const std::string& id) {
    std::lock_guard lock(m_);
    ids_.push_back(id);
}

void QNMultiRecievedData::clear() {
    std::lock_guard lock(m_);
    ids_.clear();
}

// Replaces the earlier choice instead of adding to it, and silently drops unknown names: {"title",
// "video"} leaves only {"title"}.
void QNMultiAdsRequestTargeting::setDesiredAssets(const std::set<std::string>& assets) {
    static const auto& known =
        *new std::set<std::string>{"title", "text", "iconimage", "mainimage", "ctatext", "starrating"};
    desiredAssets_.clear();
    for (const auto& a : assets)
        if (known.count(a)) desiredAssets_.insert(a);
}

QNVarnoMultiAdsAdapter::QNVarnoMultiAdsAdapter(const nlohmann::json& adProperties) {
    auto& received = QNMultiRecievedData::sharedInstance();
    for (const auto& element : adProperties) {
        std::optional<std::string> id;
        if (element.is_object()) {
            auto it = element.find("creativeid");
            // A string and an integer id end up in the same text form, so 42 and "42" count as the
            // same creative. An id of another type counts as no id.
            if (it != element.end() && it->is_string()) id = it->get<std::string>();
            if (it != element.end() && it->is_number_integer()) id = std::to_string(it->get<long long>());
        }
        // Ids are recorded as the loop goes, so a repeat inside the same response is dropped too:
        // ids 1, 2, 1 keep the first two elements. Elements without an id are kept each time,
        // since there is nothing to compare.
        if (id && received.contains(*id)) continue;
        ads_.push_back(element);
        if (id) received.add(*id);
    }
}

void QNVarnoMultiAdsCustomEvent::requestAdWithCustomEventInfo(const std::optional<nlohmann::json>& info) {
    // The strong pointer keeps the delegate alive through the callbacks below. With the delegate
    // gone there is nobody to answer, and no ids are recorded.
    auto d = delegate.lock();
    if (!d) return;
    // Covers a body that did not parse as well as a top-level object, since only an array can be a
    // list of ads.
    if (!info || !info->is_array()) {
        d->multiCustomEventDidFailToLoadAdsWithError(QNNativeAdError(QNNativeAdErrorInvalidServerResponse));
        return;
    }
    QNVarnoMultiAdsAdapter adapter(*info);
    d->multiCustomEventDidLoadAds(adapter.ads());
}

void QNVarnoMultiAdsCustomEvent::registerKind() {
    QNCustomEventRegistry::shared().addMulti(kQNVarnoMultiAdsCustomEventClass,
                                             [] { return std::make_shared<QNVarnoMultiAdsCustomEvent>(); });
}

std::shared_ptr<QNMultiAdsRequest> QNMultiAdsRequest::requestWithAdUnitIdentifier(const std::string& id,
                                                                                  std::int64_t account) {
    // The communicator takes the request as its delegate, so it can only be built once a
    // shared_ptr owns the request. The constructor is private, which rules out make_shared.
    std::shared_ptr<QNMultiAdsRequest> r(new QNMultiAdsRequest(id, account));
    r->communicator_ = QNCoreInstanceProvider::sharedProvider().buildQNAdServerCommunicatorWithDelegate(r);
    return r;
}

QNMultiAdsRequest::~QNMultiAdsRequest() {
    if (communicator_) {
        // Stops the load and detaches the delegate, so that the communicator, if something else
        // still holds it, does not call into a destroyed request.
        communicator_->cancel();
        communicator_->setDelegate({});
    }
}

void QNMultiAdsRequest::startMultiAdsWithCompletionHandler(Handler handler) {
    if (!handler) return;
    std::vector<std::string> assets;
    std::optional<std::string> keywords;
    std::optional<QNLocation> location;
    if (targeting) {
        keywords = targeting->keywords;
        location = targeting->location;
        assets.assign(targeting->desiredAssets().begin(), targeting->desiredAssets().end());
    }
    url_ = QNAdServerURLBuilder::URLWithAdUnitID(adUnitIdentifier_, keywords, location, "nsv", "1.0.0", false,
                                                 assets, -1, true, account_,
                                                 QNMultiRecievedData::sharedInstance().receievedIds());
    // The stored handler keeps the request alive until it has answered.
    auto self = shared_from_this();
    // This makes a deliberate cycle, request to handler to request. completeMultiAdRequest breaks
    // it by moving the handler out, so each path that ends a load must go through there or the
    // request is never freed.
    completionHandler_ = [self, handler = std::move(handler)](const std::vector<nlohmann::json>& ads,
                                                              const std::optional<sys::Error>& error) {
        handler(ads, error);
    };
    if (!url_) {
        completeMultiAdRequest({}, QNNativeAdError(QNNativeAdErrorInvalidServerResponse, "bad request URL"));
        return;
    }
    loadAdsWithURL(*url_);
}

void QNMultiAdsRequest::loadAdsWithURL(const sys::Url& url) {
    QNAdServerCommunicator::loadUnlessLoading(loading_, *communicator_, url);
}

void QNMultiAdsRequest::communicatorDidReceiveAdConfiguration(const std::shared_ptr<QNAdConfiguration>& c) {
    // Kept because followFailover reads it later, after the custom event has failed or could not
    // be built.
    adConfiguration_ = c;
    if (c->networkType == kQNAdTypeClear) {
        QNLogInfo("No ads found for ad unit: %s", adUnitIdentifier_.c_str());
        completeMultiAdRequest({}, QNNativeAdError(QNNativeAdNoFill));
        return;
    }
    QNLogInfo("Received data from Varno to construct multi ads.\n");
    getMultiAdsWithConfiguration(c);
}

void QNMultiAdsRequest::getMultiAdsWithConfiguration(const std::shared_ptr<QNAdConfiguration>& c) {
    std::string className = c->customEventClass;
    std::optional<nlohmann::json> data = c->customEventClassData;
    if (!className.empty()) QNLogInfo("Looking for custom event class named %s.", className.c_str());
    // A JSON response that names no class is handled by the kit's own event. Its kind must be
    // registered before the build below looks it up by name, and its data is the parsed body, with
    // nulls removed, in place of the configuration's class data.
    if (c->networkType == kQNAdTypeJSON && className.empty()) {
        QNVarnoMultiAdsCustomEvent::registerKind();
        className = kQNVarnoMultiAdsCustomEventClass;
        data = qn_JSONObjectWithData(c->adResponseHTMLString(), true);
    }
    // Held in a member so the event outlives this call if it answers later. It gets only a weak
    // pointer back, so the two do not keep each other alive.
    multiAdsCustomEvent_ =
        QNMultiInstanceProvider::sharedProvider().buildMultiAdsCustomEventFromCustomClass(className, weak_from_this());
    if (multiAdsCustomEvent_) {
        multiAdsCustomEvent_->requestAdWithCustomEventInfo(data);
        return;
    }
    // True from followFailover leaves the answer to the failover load; only without one is the
    // caller told of the failure here.
    if (!followFailover()) completeMultiAdRequest({}, QNNativeAdError(QNNativeAdErrorInvalidServerResponse));
}

bool QNMultiAdsRequest::followFailover() {
    return QNAdServerCommunicator::followFailover(adConfiguration_.get(), loading_, *communicator_);
}

void QNMultiAdsRequest::communicatorDidFailWithError(const sys::Error& error) {
    QNLogDebug("Error: Couldn't retrieve an ad from Varno. Message: %s", error.message.c_str());
    // The caller gets the no-inventory error whatever the cause; the communicator's own message
    // goes only to the log.
    completeMultiAdRequest({}, QNNativeAdError(QNNativeAdErrorNoInventory));
}

void QNMultiAdsRequest::multiCustomEventDidLoadAds(const std::vector<nlohmann::json>& ads) {
    completeMultiAdRequest(ads, std::nullopt);
}

void QNMultiAdsRequest::multiCustomEventDidFailToLoadAdsWithError(const sys::Error& error) {
    // The caller is answered with the event's error: leaving the request
    // loading would refuse every later start and never answer this one.
    if (!followFailover()) completeMultiAdRequest({}, error);
}

void QNMultiAdsRequest::completeMultiAdRequest(const std::vector<nlohmann::json>& ads,
                                               const std::optional<sys::Error>& error) {
    // Cleared before the handler runs, so the handler may start this request again.
    loading_ = false;
    if (error)
        QNLogError("Native ad failed to load with error: %s (%ld)", error->message.c_str(), error->code);
    else
        QNLogInfo("Successfully loaded native ad.");
    // The member is emptied before the call, so a handler answers at most once and one stored by a
    // restart inside it is not wiped. The local copy keeps the request alive until the call
    // returns.
    if (auto handler = std::exchange(completionHandler_, nullptr)) handler(ads, error);
}
