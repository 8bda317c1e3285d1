/*
 * Sends ad requests over HTTP, turns an answer that still counts into at most one delegate call,
 * and fires tracking URLs without looking at the reply. A load runs from loadURL through the HTTP
 * client to finish; a generation number, raised by cancel, tells finish whether the answer belongs
 * to the current load. The static steps at the end work on a loading flag owned by the calling
 * request object, apart from the communicator's own loading_.
 */
#include "ads/QNAdServerCommunicator.h"

#include <utility>

#include "ads/QNAdLog.h"
#include "ads/QNCoreInstanceProvider.h"

namespace {
constexpr auto kAdRequestTimeout = std::chrono::milliseconds(10000);

void fire(const std::optional<sys::Url>& url, const char* what) {
    QNLogDebug("Tracking %s: %s", what, url ? url->string().c_str() : "(null)");
    if (!url) return;
    sys::HttpClient::shared().send(QNAnalyticsTracker::requestForURL(*url), [](const sys::HttpResponse&) {});
}
}  // namespace

std::shared_ptr<QNAdServerCommunicator> QNAdServerCommunicator::create(
    std::weak_ptr<QNAdServerCommunicatorDelegate> delegate) {
    // The object has to live in a shared_ptr, since loadURL calls shared_from_this; the private
    // constructor rules out make_shared.
    return std::shared_ptr<QNAdServerCommunicator>(new QNAdServerCommunicator(std::move(delegate)));
}

QNAdServerCommunicator::~QNAdServerCommunicator() {
    if (task_) task_->cancel();
}

sys::HttpRequest QNAdServerCommunicator::adRequestForURL(const sys::Url& url) {
    auto request = QNCoreInstanceProvider::sharedProvider().buildConfiguredURLRequestWithURL(url);
    request.timeout = kAdRequestTimeout;
    return request;
}

sys::Error QNAdServerCommunicator::errorForStatusCode(int status) {
    return sys::Error{kErrorDomain, status, "Varno returned status code " + std::to_string(status) + "."};
}

void QNAdServerCommunicator::cancel() {
    loading_ = false;
    // Raised even with no task running, so an answer already on its way to finish no longer
    // matches.
    ++generation_;
    if (auto t = std::exchange(task_, nullptr)) t->cancel();
}

void QNAdServerCommunicator::loadURL(const sys::Url& url) {
    cancel();
    url_ = url;
    loading_ = true;
    // Read after cancel has raised it: the first load runs as 1, a second as 2, and a late answer
    // carrying 1 is dropped.
    auto generation = generation_;
    // The load keeps the communicator alive until it ends.
    auto self = shared_from_this();
    task_ = sys::HttpClient::shared().send(adRequestForURL(url), [self, generation](const sys::HttpResponse& r) {
        self->finish(generation, r);
    });
}

void QNAdServerCommunicator::finish(std::uint64_t generation, const sys::HttpResponse& response) {
    if (generation != generation_) return;  // cancelled or replaced
    // State is cleared before the delegate hears, so that it can start the next load from inside
    // its callback.
    task_.reset();
    loading_ = false;
    auto delegate = delegate_.lock();
    if (response.error) {
        if (delegate) delegate->communicatorDidFailWithError(*response.error);
        return;
    }
    // Statuses below 400 that came without an error go on to the configuration, 204 as well as
    // 200.
    if (response.status >= 400) {
        if (delegate) delegate->communicatorDidFailWithError(errorForStatusCode(response.status));
        return;
    }
    auto configuration = std::make_shared<QNAdConfiguration>(response.headers, response.body);
    if (delegate) delegate->communicatorDidReceiveAdConfiguration(configuration);
}

sys::HttpRequest QNAnalyticsTracker::requestForURL(const sys::Url& url) {
    return QNCoreInstanceProvider::sharedProvider().buildConfiguredURLRequestWithURL(url);
}

void QNAnalyticsTracker::trackImpressionForConfiguration(const QNAdConfiguration& c) {
    fire(c.impressionTrackingURL, "impression");
}

void QNAnalyticsTracker::trackClickForConfiguration(const QNAdConfiguration& c) { fire(c.clickTrackingURL, "click"); }

void QNAdServerCommunicator::loadUnlessLoading(bool& loading, QNAdServerCommunicator& communicator,
                                               const sys::Url& url) {
    if (loading) {
        QNLogWarn("Native ad request is already loading an ad. Wait for previous load to finish.");
        return;
    }
    QNLogInfo("Starting ad request with URL: %s", url.string().c_str());
    loading = true;
    communicator.loadURL(url);
}

bool QNAdServerCommunicator::followFailover(const QNAdConfiguration* configuration, bool& loading,
                                            QNAdServerCommunicator& communicator) {
    auto failover = configuration ? configuration->failoverURLToFollow() : std::nullopt;
    if (!failover) return false;
    // The flag may still be set from the load that brought this configuration; left so,
    // loadUnlessLoading would refuse the failover.
    loading = false;
    loadUnlessLoading(loading, communicator, *failover);
    return true;
}
