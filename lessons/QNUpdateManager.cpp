/*
 * Runs two separate chains of server calls. The catalogue chain goes from checkAndUpdateLessonInfo
 * through an optional zip download and a second request for the catalogue document to
 * installLessonInfo. With a user present, its failures still lead on to getUserDataFromServer, so
 * a broken catalogue does not hold back the progress exchange, and the chain ends in
 * actionFinished. A step that fails lowers isRefreshSuccess_, which was raised at the start and is
 * handed to the block at the end. The dictionary chain touches neither the flag nor the block. m_
 * guards the block, the JSON and the download handles, while the flag is atomic and read without
 * it.
 */
#include "lessons/QNUpdateManager.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "app/QNDotManager.h"
#include "app/QNFileManager.h"
#include "app/QNHTTPResponseSerializer.h"
#include "app/QNHttpRequestManager.h"
#include "app/QNSessionKeys.h"
#include "app/QNZipArchive.h"
#include "app/SunFallServerAPI.h"
#include "lessons/JWDataManager.h"
#include "lessons/LessonsHooks.h"
#include "platform/sys/Clock.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Files.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Log.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/Shared.h"
#include "platform/sys/UserDefaults.h"
#include "platform/sys/Url.h"

using nlohmann::json;

namespace {

constexpr const char* kCheckUpdatePath = "checkupdate";
constexpr const char* kLevelInfoMethod = "getLevelInfo";
constexpr const char* kBeepMethod = "checkBeep";
constexpr const char* kAppDataPath = "appdata";
constexpr const char* kLessonInfoMethod = "getLessonInfo";
// Keep the spelling: checkAndUpdateBeep compares the server's reply with it byte for byte.
constexpr const char* kUpToDate = "lastest";
// The model folder's dictionary as scoring lays the folder out
// (kHmmConfDir, kDictionaryFile), which this library does not reach.
constexpr const char* kHmmConf = "hmmconf";
constexpr const char* kBeep = "beep";
// The download lands under this name beside the dictionary in use, so the final rename stays
// within one folder.
constexpr const char* kBeeps = "beeps";
constexpr std::chrono::seconds kDownloadTimeout{10};

// The function object is allocated once and never freed, so no destructor runs on it at exit.
// Callers assign through the returned reference.
std::function<void(bool)>& installObserver() {
    static auto& observer = *new std::function<void(bool)>;
    return observer;
}

// An empty stored id counts as no user, just like a missing one.
std::optional<std::string> currentUser() {
    auto uid = sys::UserDefaults::standard().stringForKey(kQNUserIDKey);
    if (!uid || uid->empty()) return std::nullopt;
    return uid;
}

// The reply text parsed as a JSON object (invalid UTF-8 replaced).
std::optional<json> objectOf(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto parsed = sys::parseJson(JWProgressExchange::replaceInvalidUtf8(*text));
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

// Gives nothing for a missing or non-string field, a URL that does not parse, or a scheme other
// than http and https, so callers need only one test.
std::optional<sys::Url> downloadUrlOf(const json& reply) {
    auto it = reply.find("downloadUrl");
    if (it == reply.end() || !it->is_string()) return std::nullopt;
    auto url = sys::Url::parse(it->get<std::string>());
    if (!url || !(url->hasScheme("http") || url->hasScheme("https"))) return std::nullopt;
    return url;
}

std::shared_ptr<sys::HttpDownload> startDownload(const sys::Url& url, const std::string& target,
                                                 std::function<void(bool)> done) {
    sys::HttpRequest request = sys::HttpRequest::get(url);
    request.timeout = kDownloadTimeout;
    request.headers.set("Cache-Control", "no-cache");
    auto download = sys::HttpDownload::create(std::move(request), target);
    // Set before start, so that even a transfer that ends at once finds its completion in place.
    download->setCompletion([done](const sys::HttpResponse& r) { done(!r.error); });
    download->start();
    return download;
}

std::string lowerCase(std::string s) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char holding a UTF-8 byte can have.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

QNUpdateManager& QNUpdateManager::sharedInstance() {
    // The first function returns the fields and the install observer to their starting values, the
    // second builds the instance. It uses new because std::make_shared cannot reach the private
    // constructor.
    static sys::Shared<QNUpdateManager> manager(
        "QNUpdateManager",
        [](QNUpdateManager& m) {
            std::lock_guard<std::mutex> lock(m.m_);
            m.actionFinished_ = nullptr;
            m.jsonData_ = nullptr;
            m.packageDownload_.reset();
            m.beepDownload_.reset();
            m.isRefreshSuccess_ = true;
            installObserver() = nullptr;
        },
        [] { return std::shared_ptr<QNUpdateManager>(new QNUpdateManager()); });
    return *manager;
}

void QNUpdateManager::setActionFinished(std::function<void(bool)> block) {
    std::lock_guard<std::mutex> lock(m_);
    actionFinished_ = std::move(block);
    isRefreshSuccess_ = true;
}

void QNUpdateManager::actionFinished() {
    std::function<void(bool)> block;
    {
        std::lock_guard<std::mutex> lock(m_);
        // The block is copied under the lock and called outside it, so it may call
        // setActionFinished or jsonData without deadlocking on m_. It stays stored and serves
        // later actions too.
        block = actionFinished_;
    }
    // Read here and not inside the queued function, so a refresh that starts before the block runs
    // cannot change the result being reported.
    const bool success = isRefreshSuccess_;
    // The block hands whatever must touch screens to the main queue itself.
    sys::DispatchQueue::global(sys::QueuePriority::High).async([block, success] {
        if (block) block(success);
    });
}

// Returns a copy, which a later setJsonData does not alter.
json QNUpdateManager::jsonData() const {
    std::lock_guard<std::mutex> lock(m_);
    return jsonData_;
}

void QNUpdateManager::setJsonData(const json& data) {
    std::lock_guard<std::mutex> lock(m_);
    jsonData_ = data;
}

JWProgressServer QNUpdateManager::progressServer() {
    // Turns a server reply into the exchange's pair of flag and text. A success without any text
    // is passed on as a failure, while a success with empty text stays a success.
    const auto adapt = [](JWProgressServer::Reply reply) {
        return [reply](bool success, const QNServerReply& r) { reply(success && r.text, r.text.value_or("")); };
    };
    JWProgressServer server;
    server.getUserDataVersion = [adapt](const std::string& path, const std::string& method, const std::string& uid,
                                        JWProgressServer::Reply reply) {
        SunFallServerAPI::getUserDataVersion(path, method, uid, adapt(reply));
    };
    server.getUserMissionScore = [adapt](const std::string& path, const std::string& method, const std::string& uid,
                                         JWProgressServer::Reply reply) {
        SunFallServerAPI::getUserMissionScore(path, method, uid, adapt(reply));
    };
    server.updateUserMissScore = [adapt](const std::string& path, const std::string& method, const std::string& uid,
                                         const std::string& scores, JWProgressServer::Reply reply) {
        SunFallServerAPI::updateUserMissScore(path, method, uid, scores, adapt(reply));
    };
    return server;
}

// ---- catalogue ----

void QNUpdateManager::checkAndUpdateLessonInfo() {
    isRefreshSuccess_ = true;
    const auto uid = currentUser();
    // Without a user there is neither a catalogue request nor a progress exchange; the block is
    // still called, with false.
    if (!uid) {
        isRefreshSuccess_ = false;
        return actionFinished();
    }
    const int64_t lessonVer = JWDataManager::sharedInstance()->getLessonDataVer();
    SunFallServerAPI::getLevelsInfo(kCheckUpdatePath, kLevelInfoMethod, *uid,
                                    [this, lessonVer](bool success, const QNServerReply& reply) {
                                        if (!success) {
                                            isRefreshSuccess_ = false;
                                            return getUserDataFromServer();
                                        }
                                        const auto object = objectOf(reply.text);
                                        const auto version = object ? sys::integerOrTextField(*object, "version") : std::nullopt;
                                        // With 12 stored, a reply of 12 or 11 goes straight to the
                                        // progress exchange and 13 starts the download. A reply
                                        // without a readable version is also treated as nothing to
                                        // install and leaves the success flag as it is.
                                        if (!version || *version <= lessonVer) return getUserDataFromServer();
                                        QNDotManager::sharedInstance()->setShowNewLessonsTip(true);
                                        // A missing or non-string URL becomes empty text, which
                                        // downloadAndUpdateLessionInfo turns down as a failure.
                                        const auto url = object->value("downloadUrl", json());
                                        downloadAndUpdateLessionInfo(url.is_string() ? url.get<std::string>() : "",
                                                                     *version);
                                    });
}

// Fetches the zip first, then the catalogue document, and installs only when both have arrived.
// Each way out calls getUserDataFromServer once; a new early return must do the same or the block
// is never called.
void QNUpdateManager::downloadAndUpdateLessionInfo(const std::string& link, int64_t newVer) {
    // A fixed name: the server's URL never picks a file name here.
    const std::string target = sys::joinPath(QNResourcesDirectory(), kPackageName);
    // The link is wrapped in an object again so that it passes the same scheme check as the
    // dictionary's URL.
    auto url = downloadUrlOf(json{{"downloadUrl", link}});
    if (!url) {
        isRefreshSuccess_ = false;
        return getUserDataFromServer();
    }
    auto download = startDownload(*url, target, [this, target, newVer](bool ok) {
        if (!ok) {
            isRefreshSuccess_ = false;
            return getUserDataFromServer();
        }
        json params = SunFallServerAPI::getUserAgentInfo();
        params["method"] = kLessonInfoMethod;
        QNHttpRequestManager::sharedInstance().GET(
            kAppDataPath, params,
            [this, target, newVer](auto&, const std::optional<json>& reply) {
                if (!reply || !reply->is_object()) {
                    // The zip is normally deleted by unzipLessonInfo, which this path never
                    // reaches.
                    sys::removeItem(target);
                    isRefreshSuccess_ = false;
                    return getUserDataFromServer();
                }
                installLessonInfo(*reply, newVer);
                getUserDataFromServer();
            },
            [this, target](auto&, const sys::Error&) {
                sys::removeItem(target);
                isRefreshSuccess_ = false;
                getUserDataFromServer();
            });
    });
    // Locked only after startDownload has returned, so m_ is not held while the transfer is being
    // started. Storing the handle lets go of the one from an earlier refresh.
    std::lock_guard<std::mutex> lock(m_);
    packageDownload_ = download;
}

bool QNUpdateManager::isImgType(const std::string& name) { return lowerCase(name).find(".png") != std::string::npos; }

// "Cat.PNG" is found at 3 and becomes "Cat" + "@2x.png", so the extension also ends up in lower
// case. The position found in the lowered copy fits the original because lowering works byte by
// byte. Text after the extension is kept, and a name without ".png" comes back unchanged.
std::string QNUpdateManager::revertImgNameTo2X(const std::string& name) {
    const auto at = lowerCase(name).find(".png");
    if (at == std::string::npos) return name;
    return name.substr(0, at) + "@2x.png" + name.substr(at + 4);
}

bool QNUpdateManager::unzipLessonInfo() {
    const std::string resources = QNResourcesDirectory();
    const std::string zip = sys::joinPath(resources, kPackageName);
    const std::string folder = sys::joinPath(resources, kPackageFolder);
    std::string message;
    const auto result = QNZipArchive::unzip(zip, resources, &message);
    if (result == QNZipArchive::Result::Unpacked) {
        for (const auto& name : sys::listDirectory(folder)) {
            const std::string target = sys::joinPath(resources, isImgType(name) ? revertImgNameTo2X(name) : name);
            // A file left by an earlier package under the same final name is removed first, so
            // that the new entry takes its place.
            sys::removeItem(target);
            sys::moveItem(sys::joinPath(folder, name), target);
        }
    } else {
        sys::logWarn("catalogue package: %s", message.c_str());
    }
    sys::removeItem(zip);
    sys::removeItem(folder);
    return result == QNZipArchive::Result::Unpacked;
}

void QNUpdateManager::setInstallObserverForTesting(std::function<void(bool)> observer) {
    // Creates the instance first, and with it the function that clears the observer again.
    sharedInstance();
    installObserver() = std::move(observer);
}

void QNUpdateManager::installLessonInfo(const json& serverDocument, int64_t newVer) {
    if (auto& observer = installObserver()) observer(sys::isMainThread());
    // Must come before the catalogue file is read: the package may bring its own
    // lessons-info.json, which then takes part in the version comparison below.
    unzipLessonInfo();
    const std::string file = sys::joinPath(QNResourcesDirectory(), kCatalogueName);
    json chosen;
    const auto installed = sys::readFile(file);
    json fileDoc = installed ? sys::parseJson(*installed) : json();
    const auto fileVersion = sys::integerOrTextField(fileDoc, "version");
    const auto serverVersion = sys::integerOrTextField(serverDocument, "version");
    // The higher version wins. File 7 against server 5 keeps the file; 7 against 7, or a file
    // without a version, lets the server's document overwrite it. A server document without a
    // version counts as 0 and so loses to a file at 1.
    if (fileVersion && serverVersion.value_or(0) < *fileVersion) {
        chosen = fileDoc;
    } else {
        // The replace handler matters because dump throws on invalid UTF-8 by default.
        sys::writeFileAtomically(file, serverDocument.dump(-1, ' ', false, json::error_handler_t::replace));
        chosen = serverDocument;
    }
    if (!chosen.is_object()) return;
    setJsonData(chosen);
    auto store = JWDataManager::sharedInstance();
    store->addLessonData(chosen, true);
    // Stores the version from the update check, not the one inside the chosen document. The next
    // checkAndUpdateLessonInfo compares the server's number with the stored lesson version.
    store->updateLessonDataVer(newVer);
    store->unlockLevelByDependon();
    store->unlockAllMissions();
}

void QNUpdateManager::getUserDataFromServer() {
    JWProgressExchange::run(JWDataManager::sharedInstance(), progressServer(), [this](JWProgressExchange::Outcome o) {
        // Only Uploaded counts as success. It does not raise the flag again, so after a failed
        // catalogue step the time is saved and the block still receives false.
        if (o == JWProgressExchange::Outcome::Uploaded) saveUpdateTime();
        else isRefreshSuccess_ = false;
        actionFinished();
    });
}

// ---- last update ----

void QNUpdateManager::saveUpdateTime() {
    const auto uid = currentUser();
    if (!uid) return;
    auto& defaults = sys::UserDefaults::standard();
    // One dictionary holds the times of all users by id; it is read, changed and written back
    // whole so that the other users' entries survive.
    json times = defaults.dictionaryForKey(kProgressUpdateTimesKey);
    if (!times.is_object()) times = json::object();
    times[*uid] = sys::Clock::secondsSince1970();
    defaults.setObject(times, kProgressUpdateTimesKey);
    defaults.synchronize();
}

std::string QNUpdateManager::lastUpdateTime() const {
    const auto uid = currentUser();
    const json times = sys::UserDefaults::standard().dictionaryForKey(kProgressUpdateTimesKey);
    if (!uid || !times.is_object() || !times.contains(*uid) || !times[*uid].is_number()) return "从未更新";
    // The cast drops fractions, and the divisions below round down: 59.9 s is still "just now",
    // 150 s gives 2 minutes, 7200 s gives 2 hours and 86400 s gives 1 day. If the clock was set
    // back, t is negative and also reads as just updated.
    const auto t = static_cast<long long>(sys::Clock::secondsSince1970() - times[*uid].get<double>());
    char text[64];
    if (t < 60) return "刚刚更新";
    if (t < 3600) std::snprintf(text, sizeof text, "%d分钟前更新", static_cast<int>(t / 60));
    else if (t < 86400) std::snprintf(text, sizeof text, "%d小时前更新", static_cast<int>(t / 3600));
    else std::snprintf(text, sizeof text, "%d天前更新", static_cast<int>(t / 86400));
    return text;
}

// ---- dictionary ----

std::string QNUpdateManager::beepPath() {
    return sys::joinPath(sys::joinPath(QNHmmDataDirectory(), kHmmConf), kBeep);
}

// Checks each line for a word, an optional [symbol], an optional number and then phones. One bad
// line refuses the whole text; blank lines are skipped.
bool QNUpdateManager::isUsableDictionary(const std::string& text) {
    if (text.empty() || !sys::isValidUtf8(text) || text.find('\0') != std::string::npos || QNIsHTMLPage(text))
        return false;
    std::istringstream in(text);
    std::string line;
    int entries = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string w; words >> w;) tokens.push_back(w);
        if (tokens.empty()) continue;
        // Index of the first phone. For "HELLO [HELLO] 0.9 hh ax" it moves from 1 to 2 past the
        // symbol and to 3 past the number, and 3 < 5 passes. "HELLO 1.0" ends at 2 of 2 tokens and
        // is refused.
        size_t phones = 1;
        // A symbol containing spaces is split over several tokens, so the loop walks to the one
        // ending in ']'. Without a closing bracket the index runs past the end and the line is
        // refused.
        if (phones < tokens.size() && tokens[phones].front() == '[') {
            while (phones < tokens.size() && tokens[phones].back() != ']') ++phones;
            ++phones;  // past the output symbol
        }
        if (phones < tokens.size() && std::isdigit(static_cast<unsigned char>(tokens[phones].front()))) ++phones;
        if (phones >= tokens.size()) return false;  // a word without phones
        ++entries;
    }
    return entries > 0;
}

void QNUpdateManager::checkAndUpdateBeep() {
    const auto uid = currentUser();
    if (!uid) return;
    const std::string beep = beepPath();
    char size[32];
    // The size of the present dictionary goes to the server as decimal text; a missing file is
    // sent as "0".
    std::snprintf(size, sizeof size, "%lld", static_cast<long long>(sys::fileSize(beep).value_or(0)));
    SunFallServerAPI::checkBeepFile(kCheckUpdatePath, kBeepMethod, *uid, size, [this](bool success, const QNServerReply& r) {
        if (!success || !r.text) return;
        // The marker is accepted with or without one trailing newline.
        if (*r.text == kUpToDate || *r.text == std::string(kUpToDate) + "\n") return;
        const auto object = objectOf(r.text);
        const auto url = object ? downloadUrlOf(*object) : std::nullopt;
        if (!url) return;
        const std::string folder = sys::deletingLastPathComponent(beepPath());
        sys::createDirectory(folder, true);
        const std::string target = sys::joinPath(folder, kBeeps);
        auto download = startDownload(*url, target, [this, target](bool ok) {
            if (!ok) return;
            // Reading and checking the whole dictionary is moved off the thread that delivers the
            // completion.
            sys::DispatchQueue::global(sys::QueuePriority::High).async([this, target] { installDictionary(target); });
        });
        std::lock_guard<std::mutex> lock(m_);
        beepDownload_ = download;
    });
}

void QNUpdateManager::installDictionary(const std::string& downloaded) {
    const auto text = sys::readFile(downloaded);
    if (!text || !isUsableDictionary(*text)) {
        sys::logWarn("downloaded dictionary refused: it does not read as a dictionary");
        sys::removeItem(downloaded);
        return;
    }
    // One rename: a reader sees the old dictionary or the new one, whole.
    if (!sys::moveItem(downloaded, beepPath())) return;
    // Called only after the rename, so that the reload finds the new file; without a hook the file
    // is simply left in place.
    if (auto reload = lessonsHooks().reloadDictionary) reload();
}
