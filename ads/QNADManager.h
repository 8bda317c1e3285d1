#pragma once
// The app's own start-up ad source: one request per process for the list of
// image ads, the last good reply kept in a cache file, images fetched ahead
// of their display window and removed after it, the ad to show now, and a
// per-day counter that sets how long the boot ad screen counts down.
//
// The request host is the standard defaults setting "SFBootAdServerHost"
// (host and optional ":port").
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ads/QNADObject.h"

namespace sys {
class HttpTask;
template <class T>
class Shared;
}

// Per-day display state.
struct QNADInfo {
    bool isFirstLoad = false;
    std::string loadDate;  // "yyyy-MM-dd" of the last counted display
    unsigned long long loadTimes = 0;

    nlohmann::json encode() const;
    static std::optional<QNADInfo> decode(const nlohmann::json& archive);
};

class QNADManager : public std::enable_shared_from_this<QNADManager> {
public:
    static constexpr const char* kServerHostKey = "SFBootAdServerHost";
    static constexpr const char* kCacheFileName = "ADCacheData";
    static constexpr const char* kInfoKey = "QNADINFO";

    // The one manager; the first call creates it, which starts the request.
    static std::shared_ptr<QNADManager> sharedInstance();
    // Forgets the shared manager (its request's answer is then dropped).
    static void resetForTesting();

    // The request URL, values inserted as they are.
    std::string requestUrl() const;
    // Writes the reply to the cache file; nothing for null.
    void saveADData(const nlohmann::json& reply);
    // The cached reply; an array of one empty object when there is no file,
    // null when the file is not JSON.
    nlohmann::json getCachedADData() const;

    // The current ad object, loaded from the cache on first use.
    std::shared_ptr<QNADObject> adObject();
    void setAdObject(std::shared_ptr<QNADObject> object);

    // Fetches missing images of the current items, deletes those whose
    // window ended.
    void downloadAds();
    // The first item whose window holds now and whose image is on disk.
    std::shared_ptr<QNADItem> getAds();

    QNADInfo adInfo();
    void setAdInfo(const std::optional<QNADInfo>& info);
    // Countdown seconds for one boot ad display, counting that display.
    int getADDuration();
    static std::string getTodayStr();

private:
    QNADManager() = default;
    static sys::Shared<QNADManager>& slot();
    void startRequest();
    void handleReply(const nlohmann::json& reply);

    std::shared_ptr<QNADObject> adObject_;
    std::shared_ptr<sys::HttpTask> task_;
};
