/*
 * Turns one server reply into the start-up ad to show. Creating the shared manager sends the
 * request; a reply with an ad object is cached, becomes the current ad object and starts the image
 * downloads. Before that, the current object is read from the cache on first use, so getAds can
 * answer from an earlier reply. An item can be shown once downloadAds has filled its path, either
 * from a file already there or after a successful download. The display counter is kept apart from
 * the ads, in the user defaults.
 */
#include "ads/QNADManager.h"

#include <cstdio>

#include "app/QNDownloadManager.h"
#include "app/QNFileManager.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Clock.h"
#include "platform/sys/DateFormat.h"
#include "platform/sys/Device.h"
#include "platform/sys/Files.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Log.h"
#include "platform/sys/Shared.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Screen.h"

namespace {

constexpr const char* kDefaultServerHost = "ad.sunfall.example.com";
constexpr const char* kRequestPath = "/imp/request.s";
constexpr const char* kDayPattern = "yyyy-MM-dd";
constexpr const char* kFirstLoadKey = "ISFIRSTLOADAD";
constexpr const char* kLoadDateKey = "LOADDATE";
constexpr const char* kLoadTimesKey = "LOADTIMES";
// The first three counted displays of a day get the long countdown, the later ones the short one.
constexpr unsigned long long kFullLengthDisplaysPerDay = 3;
constexpr int kFullLengthSeconds = 2;
constexpr int kShortSeconds = 1;

std::string cacheFilePath() { return QNCachesDirectory() + "/" + QNADManager::kCacheFileName; }

// The ad object of a reply: its first element when that is an object.
const nlohmann::json* adObjectOf(const nlohmann::json& reply) {
    // The order matters: indexing a const JSON array has no bounds check, so the type and
    // emptiness tests must come before reply[0].
    if (!reply.is_array() || reply.empty() || !reply[0].is_object()) return nullptr;
    // Points into the reply, so the caller must keep the reply alive while using it.
    return &reply[0];
}

}  // namespace

nlohmann::json QNADInfo::encode() const {
    return {{kFirstLoadKey, isFirstLoad}, {kLoadDateKey, loadDate}, {kLoadTimesKey, loadTimes}};
}

// A field that is missing or of the wrong type keeps its default, so a partly damaged record still
// decodes. Only a value that is no object gives nothing, which makes adInfo() start a fresh
// record.
std::optional<QNADInfo> QNADInfo::decode(const nlohmann::json& a) {
    if (!a.is_object()) return std::nullopt;
    QNADInfo info;
    if (auto it = a.find(kFirstLoadKey); it != a.end() && it->is_boolean()) info.isFirstLoad = it->get<bool>();
    if (auto it = a.find(kLoadDateKey); it != a.end() && it->is_string()) info.loadDate = it->get<std::string>();
    // A negative or fractional count is ignored and loadTimes stays 0.
    if (auto it = a.find(kLoadTimesKey); it != a.end() && it->is_number_unsigned()) {
        info.loadTimes = it->get<unsigned long long>();
    }
    return info;
}

sys::Shared<QNADManager>& QNADManager::slot() {
    static sys::Shared<QNADManager> manager(
        "QNADManager", sys::kRemake,
        [] {
            // make_shared cannot reach the private constructor. The shared_ptr must own the
            // manager before startRequest() runs, because weak_from_this() is empty until then.
            std::shared_ptr<QNADManager> made(new QNADManager());
            made->startRequest();
            return made;
        },
        [](QNADManager& old) {
            // The task is null when the request URL could not be parsed.
            if (old.task_) old.task_->cancel();
        });
    return manager;
}

std::shared_ptr<QNADManager> QNADManager::sharedInstance() { return slot().pointer(); }

void QNADManager::resetForTesting() { slot().resetForTesting(); }

std::string QNADManager::requestUrl() const {
    auto stored = sys::UserDefaults::standard().stringForKey(kServerHostKey);
    // An empty setting counts as unset.
    std::string host = stored && !stored->empty() ? *stored : kDefaultServerHost;
    std::string version = sys::Bundle::main().shortVersion();
    auto bounds = ui::Screen::bounds();
    char size[64];
    // The size is sent as doubled points without decimals: bounds of 320 by 568 give
    // "width=640&height=1136".
    std::snprintf(size, sizeof size, "width=%.0f&height=%.0f", static_cast<double>(bounds.size.width) * 2,
                  static_cast<double>(bounds.size.height) * 2);
    return "http://" + host + kRequestPath + "?req=sunfall." + version + ".ios&uid=" +
           sys::Device::current().identifier() + "&syndid=65&memberid=6520&strategy=preAd&" + size +
           "&appVer=" + version + "&vendor=AppStore&model=" + sys::Device::current().model + "&abtest=1";
}

void QNADManager::startRequest() {
    auto url = sys::Url::parse(requestUrl());
    if (!url) {
        sys::logWarn("boot ad request URL is not valid: %s", requestUrl().c_str());
        return;
    }
    // The callback holds the manager weakly, so a pending request does not keep it alive.
    std::weak_ptr<QNADManager> weak = weak_from_this();
    task_ = sys::HttpClient::shared().send(sys::HttpRequest(*url), [weak](const sys::HttpResponse& response) {
        auto self = weak.lock();
        // A failed request or a body that does not parse changes nothing: the cache file and the
        // current ad object stay in use.
        if (!self || !response.ok()) return;
        auto reply = sys::parseJson(response.body);
        if (reply.is_discarded()) return;
        self->handleReply(reply);
    });
}

void QNADManager::handleReply(const nlohmann::json& reply) {
    // A reply without an ad object would leave nothing to show: keep the
    // cached one in use instead.
    const auto* object = adObjectOf(reply);
    if (!object) return;
    // The whole array is saved, not just the ad object, because adObject() reads the cache through
    // the same adObjectOf() check.
    saveADData(reply);
    // The new items start with empty paths; downloadAds() must follow to find the images already
    // on disk.
    adObject_ = std::make_shared<QNADObject>(*object);
    downloadAds();
}

void QNADManager::saveADData(const nlohmann::json& reply) {
    if (reply.is_null()) return;
    // A failed write is only logged; the reply is still used for this run.
    if (!sys::writeFileAtomically(cacheFilePath(), reply.dump())) {
        sys::logWarn("boot ad reply could not be cached");
    }
}

nlohmann::json QNADManager::getCachedADData() const {
    auto text = sys::readFile(cacheFilePath());
    if (!text) return nlohmann::json::array({nlohmann::json::object()});
    auto parsed = sys::parseJson(*text);
    // Null here and the array with one empty object above both lead adObject() to an ad object
    // without items.
    return parsed.is_discarded() ? nlohmann::json() : parsed;
}

// The result is not null: without a usable cache it is an object with no items, which is then
// kept.
std::shared_ptr<QNADObject> QNADManager::adObject() {
    if (!adObject_) {
        auto cached = getCachedADData();
        const auto* object = adObjectOf(cached);
        adObject_ = std::make_shared<QNADObject>(object ? *object : nlohmann::json::object());
        downloadAds();
    }
    return adObject_;
}

// Null makes the next adObject() read the cache again. No download starts here, so items without a
// path stay hidden until downloadAds() runs.
void QNADManager::setAdObject(std::shared_ptr<QNADObject> object) { adObject_ = std::move(object); }

void QNADManager::downloadAds() {
    if (!adObject_ || adObject_->ads.empty()) return;
    double now = sys::Clock::secondsSince1970();
    for (const auto& item : adObject_->ads) {
        // The id names a file: one that could point outside the image folder
        // gets no image, so it is never shown and never deletes anything.
        if (!item->hasFileSafeId()) continue;
        std::string path = QNADObject::imagePath(item->advId);
        // This test comes before the file check so that an ended ad loses its image instead of
        // getting a path. An end time that is no number reads as 0, so that item counts as ended.
        if (now > item->endSeconds()) {
            if (sys::fileExists(path)) sys::removeItem(path);
            continue;
        }
        if (sys::fileExists(path)) {
            item->path = path;
            continue;
        }
        // A newer reply can replace the item while its image loads; the path update is then
        // skipped.
        std::weak_ptr<QNADItem> weakItem = item;
        QNDownloadManager::sharedInstance().downloadLink(item->mimeSrc, path, [weakItem, path](bool ok) {
            auto it = weakItem.lock();
            if (ok && it) it->path = path;
        });
    }
}

// The first match in reply order wins, and both ends of the window count as inside. The first call
// may read the cache and start downloads through adObject().
std::shared_ptr<QNADItem> QNADManager::getAds() {
    auto object = adObject();
    double now = sys::Clock::secondsSince1970();
    for (const auto& item : object->ads) {
        if (item->startSeconds() <= now && now <= item->endSeconds() && !item->path.empty()) return item;
    }
    return nullptr;
}

// Reading can also write: when no usable record is stored, a fresh one for today is saved before
// it is returned.
QNADInfo QNADManager::adInfo() {
    auto& defaults = sys::UserDefaults::standard();
    if (auto stored = QNADInfo::decode(defaults.objectForKey(kInfoKey))) return *stored;
    QNADInfo fresh;
    fresh.isFirstLoad = true;
    fresh.loadTimes = 0;
    fresh.loadDate = getTodayStr();
    setAdInfo(fresh);
    return fresh;
}

void QNADManager::setAdInfo(const std::optional<QNADInfo>& info) {
    auto& defaults = sys::UserDefaults::standard();
    if (info) {
        defaults.setObject(info->encode(), kInfoKey);
    } else {
        defaults.removeObjectForKey(kInfoKey);
    }
    defaults.synchronize();
}

// Without a current ad object the short time is returned and nothing is counted; the cache is not
// read for it. For a record of today with loadTimes 0, three calls store 1, 2 and 3 and return 2
// seconds each; the fourth sees 3 and returns 1 second without storing anything.
int QNADManager::getADDuration() {
    if (!adObject_) return kShortSeconds;
    QNADInfo info = adInfo();
    std::string today = getTodayStr();
    if (info.loadTimes >= kFullLengthDisplaysPerDay && info.loadDate == today) return kShortSeconds;
    if (info.loadDate == today) {
        info.loadTimes += 1;
    } else {
        // Days are compared for equality only, so a clock set back to another day also restarts
        // the count at 1.
        info.loadDate = today;
        info.loadTimes = 1;
    }
    setAdInfo(info);
    return kFullLengthSeconds;
}

std::string QNADManager::getTodayStr() { return sys::formatDate(sys::Clock::now(), kDayPattern); }
