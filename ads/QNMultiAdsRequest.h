#pragma once
// Several ads in one request, handed back as plain ad property
// dictionaries, leaving out ads whose creative id this process already
// received.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ads/QNAdServerCommunicator.h"
#include "ads/QNNativeAdRequestTargeting.h"
#include "platform/sys/Error.h"

inline constexpr const char* kQNVarnoMultiAdsCustomEventClass = "QNVarnoMultiAdsCustomEvent";

// The creative ids received so far in this process.
class QNMultiRecievedData {
public:
    static QNMultiRecievedData& sharedInstance();
    std::vector<std::string> receievedIds() const;
    bool contains(const std::string& id) const;
    void add(const std::string& id);
    void clear();

private:
    mutable std::mutex m_;
    std::vector<std::string> ids_;
};

struct QNMultiAdsRequestTargeting {
    std::optional<std::string> keywords;
    std::optional<QNLocation> location;
    // Only the known asset names are kept.
    void setDesiredAssets(const std::set<std::string>& assets);
    const std::set<std::string>& desiredAssets() const { return desiredAssets_; }

private:
    std::set<std::string> desiredAssets_;
};

class QNMultiCustomEventDelegate {
public:
    virtual ~QNMultiCustomEventDelegate() = default;
    virtual void multiCustomEventDidLoadAds(const std::vector<nlohmann::json>& ads) = 0;
    virtual void multiCustomEventDidFailToLoadAdsWithError(const sys::Error& error) = 0;
};

class QNMultiAdsCustomEvent {
public:
    virtual ~QNMultiAdsCustomEvent() = default;
    std::weak_ptr<QNMultiCustomEventDelegate> delegate;
    virtual void requestAdWithCustomEventInfo(const std::optional<nlohmann::json>&) {}
};

// The kit's own network: the body is an array of ad dictionaries.
class QNVarnoMultiAdsCustomEvent : public QNMultiAdsCustomEvent {
public:
    void requestAdWithCustomEventInfo(const std::optional<nlohmann::json>& info) override;
    static void registerKind();
};

// Keeps the elements in order, dropping those whose "creativeid" was
// received before and recording the new ids.
class QNVarnoMultiAdsAdapter {
public:
    explicit QNVarnoMultiAdsAdapter(const nlohmann::json& adProperties);
    const std::vector<nlohmann::json>& ads() const { return ads_; }

private:
    std::vector<nlohmann::json> ads_;
};

class QNMultiAdsRequest : public QNAdServerCommunicatorDelegate,
                          public QNMultiCustomEventDelegate,
                          public std::enable_shared_from_this<QNMultiAdsRequest> {
public:
    using Handler = std::function<void(const std::vector<nlohmann::json>& ads, const std::optional<sys::Error>& error)>;

    static std::shared_ptr<QNMultiAdsRequest> requestWithAdUnitIdentifier(const std::string& adUnitIdentifier,
                                                                          std::int64_t account);
    ~QNMultiAdsRequest() override;

    std::optional<QNMultiAdsRequestTargeting> targeting;
    const std::string& adUnitIdentifier() const { return adUnitIdentifier_; }
    std::int64_t account() const { return account_; }
    const std::optional<sys::Url>& URL() const { return url_; }
    bool loading() const { return loading_; }

    // Nothing without a handler. A start while loading keeps the newer
    // handler, which the running load answers.
    void startMultiAdsWithCompletionHandler(Handler handler);

    void communicatorDidReceiveAdConfiguration(const std::shared_ptr<QNAdConfiguration>& configuration) override;
    void communicatorDidFailWithError(const sys::Error& error) override;
    void multiCustomEventDidLoadAds(const std::vector<nlohmann::json>& ads) override;
    void multiCustomEventDidFailToLoadAdsWithError(const sys::Error& error) override;

private:
    QNMultiAdsRequest(std::string id, std::int64_t account) : adUnitIdentifier_(std::move(id)), account_(account) {}
    void loadAdsWithURL(const sys::Url& url);
    void getMultiAdsWithConfiguration(const std::shared_ptr<QNAdConfiguration>& configuration);
    bool followFailover();
    void completeMultiAdRequest(const std::vector<nlohmann::json>& ads, const std::optional<sys::Error>& error);

    std::string adUnitIdentifier_;
    std::int64_t account_;
    std::optional<sys::Url> url_;
    std::shared_ptr<QNAdServerCommunicator> communicator_;
    Handler completionHandler_;
    std::shared_ptr<QNMultiAdsCustomEvent> multiAdsCustomEvent_;
    std::shared_ptr<QNAdConfiguration> adConfiguration_;
    bool loading_ = false;
};
