#pragma once
// Loads one ad request URL and hands the answer over as a configuration,
// or reports one failure. Runs on the main thread.
#include <cstdint>
#include <memory>
#include <optional>

#include "ads/QNAdConfiguration.h"
#include "platform/sys/Error.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/Url.h"

class QNAdServerCommunicatorDelegate {
public:
    virtual ~QNAdServerCommunicatorDelegate() = default;
    virtual void communicatorDidReceiveAdConfiguration(const std::shared_ptr<QNAdConfiguration>& configuration) = 0;
    virtual void communicatorDidFailWithError(const sys::Error& error) = 0;
};

class QNAdServerCommunicator : public std::enable_shared_from_this<QNAdServerCommunicator> {
public:
    static constexpr const char* kErrorDomain = "a.mirelo.adserver";

    static std::shared_ptr<QNAdServerCommunicator> create(std::weak_ptr<QNAdServerCommunicatorDelegate> delegate);
    ~QNAdServerCommunicator();

    // Cancels a running load first.
    void loadURL(const sys::Url& url);
    // Ends a load with no delegate call.
    void cancel();
    bool loading() const { return loading_; }
    const std::optional<sys::Url>& URL() const { return url_; }
    void setDelegate(std::weak_ptr<QNAdServerCommunicatorDelegate> d) { delegate_ = std::move(d); }

    // The request classes' load step: refused (with a warning) while loading
    // is set; otherwise sets it and loads url.
    static void loadUnlessLoading(bool& loading, QNAdServerCommunicator& communicator, const sys::Url& url);
    // The request classes' failover step: loads the configuration's
    // failover URL when it may be followed; false otherwise.
    static bool followFailover(const QNAdConfiguration* configuration, bool& loading,
                               QNAdServerCommunicator& communicator);

    // The configured GET with a 10 s time-out.
    static sys::HttpRequest adRequestForURL(const sys::Url& url);
    static sys::Error errorForStatusCode(int status);

private:
    explicit QNAdServerCommunicator(std::weak_ptr<QNAdServerCommunicatorDelegate> d) : delegate_(std::move(d)) {}
    void finish(std::uint64_t generation, const sys::HttpResponse& response);

    std::weak_ptr<QNAdServerCommunicatorDelegate> delegate_;
    bool loading_ = false;
    std::optional<sys::Url> url_;
    std::shared_ptr<sys::HttpTask> task_;
    std::uint64_t generation_ = 0;
};

// Fires a configuration's impression and click tracking URLs; replies are
// ignored.
class QNAnalyticsTracker {
public:
    static std::shared_ptr<QNAnalyticsTracker> tracker() { return std::make_shared<QNAnalyticsTracker>(); }
    void trackImpressionForConfiguration(const QNAdConfiguration& configuration);
    void trackClickForConfiguration(const QNAdConfiguration& configuration);
    // The configured GET for a tracking URL.
    static sys::HttpRequest requestForURL(const sys::Url& url);
};
