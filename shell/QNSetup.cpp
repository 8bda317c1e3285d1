/*
 * Brings the bundled resources and the lesson database up to the app's version, then picks the
 * first screen. The order is initResources, initDataToDB, initUserDataFromServer: the first copies
 * files and leaves the catalogue in jsonData_, the second puts it into the database, and the third
 * asks the server for scores only if there is a catalogue. The version is stored only after the
 * database step, so an interrupted set-up starts over. Shared fields are guarded by m_, since the
 * server's answer is handled on a background queue.
 */
#include "shell/QNSetup.h"

#include <utility>

#include "app/QNFileManager.h"
#include "app/QNRoutes.h"
#include "app/QNSessionKeys.h"
#include "app/QNZipArchive.h"
#include "app/SunFallServerAPI.h"
#include "kit/URLAction.h"
#include "lessons/JWDataManager.h"
#include "lessons/JWValue.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Files.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Log.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/Shared.h"
#include "platform/sys/Url.h"
#include "platform/sys/UserDefaults.h"

namespace {

// The lesson number of an id: its whole first part ("12-1-0-0-0-0" is 12).
int64_t lessonOf(const std::string& id) { return jw::textIntValue(id); }

}  // namespace

QNSetup& QNSetup::sharedInstance() {
    static sys::Shared<QNSetup> setup("QNSetup", [](QNSetup&) { resetForTesting(); },
                                      [] { return std::shared_ptr<QNSetup>(new QNSetup); });
    return *setup;
}

void QNSetup::resetForTesting() {
    QNSetup& s = sharedInstance();
    std::lock_guard lock(s.m_);
    s.isNew_ = false;
    s.jsonData_ = nullptr;
    s.userData_ = nullptr;
    s.unpackedVersion_.clear();
}

// Falls back to the raw text when it cannot be percent-decoded.
std::string QNSetup::currentVersion() {
    const std::string v = sys::Bundle::main().shortVersion();
    return sys::percentDecode(v).value_or(v);
}

bool QNSetup::isNew() const {
    std::lock_guard lock(m_);
    return isNew_;
}
// Returns a copy made under the lock, so callers can work on it without holding the mutex.
nlohmann::json QNSetup::jsonData() const {
    std::lock_guard lock(m_);
    return jsonData_;
}
nlohmann::json QNSetup::userData() const {
    std::lock_guard lock(m_);
    return userData_;
}
void QNSetup::setUserData(const nlohmann::json& data) {
    std::lock_guard lock(m_);
    userData_ = data;
}

void QNSetup::initResources() {
    {
        // The lock ends with this block because createResourcesDir takes the same mutex.
        std::lock_guard lock(m_);
        isNew_ = false;
    }
    const std::string target = QNResourcesDirectory() + "/";
    createResourcesDir(target);
    // Here isNew() being true means that the stored version already matches, so there is nothing
    // to copy.
    if (isNew()) return;
    copyHonorPics(target);
    copyCatagoryPics(target);
    copyLessonInfo(target);
    unzipFile();
}

// When the versions match, jsonData_ is cleared too, which later makes initDataToDB skip the
// import and initUserDataFromServer skip the request. With no version stored the comparison fails
// and the copying goes ahead.
void QNSetup::createResourcesDir(const std::string& folder) {
    if (sys::UserDefaults::standard().stringForKey(kCopyVersionKey) == currentVersion()) {
        std::lock_guard lock(m_);
        jsonData_ = nullptr;
        isNew_ = true;
        return;
    }
    if (!sys::fileExists(folder)) sys::createDirectory(folder, false);
}

void QNSetup::copyFolder(const std::string& bundleFolder, const std::string& target) {
    const std::string source = sys::Bundle::main().pathForResource(bundleFolder);
    if (source.empty()) return;
    for (const auto& name : sys::listDirectory(source)) {
        const std::string to = sys::joinPath(target, name);
        // An old copy is removed first, so a repeated run replaces it. Files in the target that
        // the bundle lacks are left alone.
        if (sys::fileExists(to)) sys::removeItem(to);
        sys::copyItem(sys::joinPath(source, name), to);
    }
}

void QNSetup::copyHonorPics(const std::string& folder) { copyFolder(kHonorsFolder, folder); }
void QNSetup::copyCatagoryPics(const std::string& folder) { copyFolder(kCatagoryFolder, folder); }

// Parses the copy, not the bundled file, and does so before taking the lock. If the file is
// missing or unreadable, jsonData_ becomes null.
void QNSetup::copyLessonInfo(const std::string& folder) {
    const std::string source = sys::Bundle::main().pathForResource(kLessonInfoFile);
    nlohmann::json parsed = nullptr;
    if (!source.empty()) {
        const std::string to = sys::joinPath(folder, kLessonInfoFile);
        if (sys::fileExists(to)) sys::removeItem(to);
        sys::copyItem(source, to);
        parsed = readCatalogue(to);
    }
    std::lock_guard lock(m_);
    jsonData_ = std::move(parsed);
}

// A missing file and invalid JSON both give null, so callers have one case to test.
nlohmann::json QNSetup::readCatalogue(const std::string& path) {
    const auto text = path.empty() ? std::nullopt : sys::readFile(path);
    if (!text) return nullptr;
    nlohmann::json parsed = sys::parseJson(*text);
    return parsed.is_discarded() ? nullptr : parsed;
}

void QNSetup::unzipFile() {
    const std::string version = currentVersion();
    auto& defaults = sys::UserDefaults::standard();
    if (defaults.stringForKey(kCopyVersionKey) == version) return;
    const std::string zip = sys::Bundle::main().pathForResource(kLessonDataName, kLessonDataType);
    if (zip.empty()) return;
    std::string message;
    const auto result = QNZipArchive::unzip(zip, QNBaseDirectory() + "/", &message);
    if (result != QNZipArchive::Result::Unpacked) {
        // A package that does not unpack completely is tried again next time.
        sys::logWarn("set-up: lesson data package not unpacked: %s", message.c_str());
        QNNoteLessonDataPackageProblem(message);
        return;
    }
    QNNoteLessonDataPackageProblem({});
    std::lock_guard lock(m_);
    // Only remembered here; initDataToDB writes it to the defaults once the import is through.
    unpackedVersion_ = version;
}

// A damaged database is rebuilt even when the resources are current; otherwise the catalogue is
// imported only if this run has read one.
void QNSetup::initDataToDB() {
    nlohmann::json catalogue = jsonData();
    auto db = JWDataManager::sharedInstance();
    if (db->damage()) {
        // Resources already current: the catalogue was not read this run. As
        // after a first copy, the learner's scores are then asked of the
        // server, since the rebuilt file starts without a progress version.
        if (catalogue.is_null()) {
            catalogue = readCatalogue(sys::Bundle::main().pathForResource(kLessonInfoFile));
            std::lock_guard lock(m_);
            jsonData_ = catalogue;
        }
        db->rebuild(catalogue);
    } else if (!catalogue.is_null()) {
        db->importCatalogue(catalogue);
    }
    // Only now is this version's set-up whole: stopped anywhere before (a
    // kill during the import), the next start runs it all again.
    std::string unpacked;
    {
        std::lock_guard lock(m_);
        // Taken and cleared in one step, so a second call stores nothing. It is empty when nothing
        // was unpacked, and the stored version then stays as it was.
        unpacked = std::exchange(unpackedVersion_, std::string());
    }
    if (unpacked.empty()) return;
    auto& defaults = sys::UserDefaults::standard();
    defaults.setObject(unpacked, kCopyVersionKey);
    defaults.synchronize();
}

// Every path ends in gotoLevelsView: at once without a catalogue, else after the reply, whether it
// succeeded or not.
void QNSetup::initUserDataFromServer() {
    if (jsonData().is_null()) {
        gotoLevelsView();
        return;
    }
    const std::string uid = sys::UserDefaults::standard().stringForKey(kQNUserIDKey).value_or("");
    SunFallServerAPI::getUserMissionScore(kScorePath, kScoreMethod, uid, [](bool success, const QNServerReply& reply) {
        const std::optional<std::string> text = success ? reply.text : std::nullopt;
        // Parsing and the database reads are moved to a background queue; the text is copied into
        // the task because the reply is only passed by reference.
        sys::DispatchQueue::global(sys::QueuePriority::High).async([text] {
            QNSetup& setup = sharedInstance();
            if (text) {
                auto parsed = sys::parseJson(*text);
                if (parsed.is_object()) setup.setUserData(parsed);
            }
            setup.gotoLevelsView();
        });
    });
}

// The highest lesson with an unlocked (lockStatus 1) and scored record, at least 1. With
// "3-1-0-0-0-0" scored 20 and "5-1-0-0-0-0" scored 0, both unlocked, the result is 3.
int64_t QNSetup::getCurrentLesson() const {
    const nlohmann::json data = userData();
    int64_t current = 1;
    if (!data.is_object() || !data.contains("lessonInfo") || !data["lessonInfo"].is_array()) return current;
    for (const auto& record : data["lessonInfo"]) {
        if (!record.is_object()) continue;
        if (jw::intValue(record.value("lockStatus", nlohmann::json(0))) != 1) continue;
        if (jw::intValue(record.value("score", nlohmann::json(0))) == 0) continue;
        const auto id = record.find("id");
        if (id == record.end() || !id->is_string()) continue;
        const int64_t lesson = lessonOf(id->get<std::string>());
        if (lesson > current) current = lesson;
    }
    return current;
}

void QNSetup::gotoLevelsView() {
    auto db = JWDataManager::sharedInstance();
    int64_t v = db->getUserDataVer();
    int64_t lesson = 0;
    // Local progress wins over the server's. With a local version of 0 and server data of version
    // 4, v becomes 4 and the levels screen opens; with neither, v stays 0 and the advance screen
    // opens.
    if (v >= 1) {
        lesson = db->getCurrentLesson();
    } else {
        const nlohmann::json data = userData();
        if (data.is_object()) {
            v = jw::intValue(data.value("version", nlohmann::json(0)));
            lesson = getCurrentLesson();
        }
    }
    // Posted with a delay, not opened here, as this may run on the background queue. Both numbers
    // are captured by value because the function has returned by then.
    sys::postAfter(sys::seconds(kOpenDelaySeconds), [v, lesson] {
        if (v > 0)
            openWithQueryAnimated(routes::levels(std::to_string(lesson)), nullptr, false);
        else
            openWithQueryAnimated(routes::advance(true), nullptr, false);
    });
}
