#pragma once
// Fetches one native ad for one ad unit: request URL, server answer, custom
// event, failovers; one load answers once, to the handler of the latest start.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ads/QNAdServerCommunicator.h"
#include "ads/QNNativeAdRequestTargeting.h"
#include "ads/QNVarnoNativeCustomEvent.h"

class QNNativeAdRequest : public QNAdServerCommunicatorDelegate,
                          public QNNativeCustomEventDelegate,
                          public std::enable_shared_from_this<QNNativeAdRequest> {
public:
    using Handler = std::function<void(const std::shared_ptr<QNNativeAdRequest>& request,
                                       const std::shared_ptr<QNNativeAd>& ad, const std::optional<sys::Error>& error)>;

    static std::shared_ptr<QNNativeAdRequest> requestWithAdUnitIdentifier(const std::string& adUnitIdentifier);
    // Requests started and not answered yet (each answers once); tests wait
    // for none before their ad server goes away.
    static int requestsInFlight();
    ~QNNativeAdRequest() override;

    std::optional<QNNativeAdRequestTargeting> targeting;
    const std::string& adUnitIdentifier() const { return adUnitIdentifier_; }
    const std::optional<sys::Url>& URL() const { return url_; }
    bool loading() const { return loading_; }
    const std::shared_ptr<QNAdConfiguration>& adConfiguration() const { return adConfiguration_; }

    void startWithCompletionHandler(Handler handler);
    void startForAdSequence(std::int64_t sequence, Handler handler);

    void communicatorDidReceiveAdConfiguration(const std::shared_ptr<QNAdConfiguration>& configuration) override;
    void communicatorDidFailWithError(const sys::Error& error) override;
    void nativeCustomEventDidLoadAd(const std::shared_ptr<QNNativeAd>& ad) override;
    void nativeCustomEventDidFailToLoadAdWithError(const sys::Error& error) override;

private:
    explicit QNNativeAdRequest(std::string adUnitIdentifier) : adUnitIdentifier_(std::move(adUnitIdentifier)) {}
    void start(std::int64_t sequence, Handler handler);
    void loadAdWithURL(const sys::Url& url);
    void getAdWithConfiguration(const std::shared_ptr<QNAdConfiguration>& configuration);
    // Follows the answer's failover URL when there is one and it may be
    // followed; false otherwise.
    bool followFailover();
    void completeAdRequest(const std::shared_ptr<QNNativeAd>& ad, const std::optional<sys::Error>& error);

    std::string adUnitIdentifier_;
    std::optional<sys::Url> url_;
    std::shared_ptr<QNAdServerCommunicator> communicator_;
    std::function<void(const std::shared_ptr<QNNativeAd>&, const std::optional<sys::Error>&)> completion_;
    std::shared_ptr<QNNativeCustomEvent> nativeCustomEvent_;
    std::shared_ptr<QNAdConfiguration> adConfiguration_;
    bool loading_ = false;
};
