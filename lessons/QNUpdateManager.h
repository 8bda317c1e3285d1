#pragma once
// Brings the lesson catalogue, the learner's progress and the local scoring
// engine's pronunciation dictionary up to date when the learner pulls the
// home screen: checkAndUpdateLessonInfo (catalogue, then the progress
// exchange, then the action-finished block) and checkAndUpdateBeep (the
// dictionary, silent). Both may be called from any thread.
//
// Only 2xx replies count: an error page never becomes a catalogue, a
// version or a dictionary. Package unpacking and the catalogue import run on
// the main thread, where the catalogue's reply arrives; a new dictionary
// replaces "hmmconf/beep" only after it has been read as a dictionary, with
// one atomic rename.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lessons/JWProgressExchange.h"
#include "platform/sys/HttpDownload.h"

class QNUpdateManager {
public:
    static constexpr const char* kProgressUpdateTimesKey = "ProgressUpdateTimes";
    static constexpr const char* kPackageName = "levelInfo.zip";
    static constexpr const char* kPackageFolder = "levelInfo";
    static constexpr const char* kCatalogueName = "lessons-info.json";

    static QNUpdateManager& sharedInstance();

    // Stores the block (called with the success flag on the high-priority
    // queue at the end of each catalogue action; what it does to screens it
    // hands to the main queue itself) and sets the flag to YES.
    void setActionFinished(std::function<void(bool)> block);
    void checkAndUpdateLessonInfo();
    void checkAndUpdateBeep();
    // "从未更新", "刚刚更新", "%d分钟前更新", "%d小时前更新" or "%d天前更新".
    std::string lastUpdateTime() const;
    void saveUpdateTime();
    nlohmann::json jsonData() const;
    void setJsonData(const nlohmann::json& data);
    bool isRefreshSuccess() const { return isRefreshSuccess_; }

    // Steps of the actions.
    void downloadAndUpdateLessionInfo(const std::string& url, int64_t newVer);
    // Unpacks levelInfo.zip into the resources folder and moves the entries
    // of "levelInfo" up into it (".png" names become "@2x.png"); always
    // deletes the zip and the folder. False when the zip did not unpack.
    bool unzipLessonInfo();
    // Installs and imports a catalogue package (main thread).
    void installLessonInfo(const nlohmann::json& serverDocument, int64_t newVer);
    void getUserDataFromServer();
    void actionFinished();
    static bool isImgType(const std::string& name);
    static std::string revertImgNameTo2X(const std::string& name);
    // True for text that reads as a pronunciation dictionary: UTF-8 lines of
    // a word followed by at least one phone, at least one such line.
    static bool isUsableDictionary(const std::string& text);

    // Where the action's server calls go (the app server API by default).
    static JWProgressServer progressServer();

    // Test hook: told whether each catalogue install ran on the main thread.
    static void setInstallObserverForTesting(std::function<void(bool onMainThread)> observer);

    // "<model folder>/hmmconf/beep"
    static std::string beepPath();

private:
    QNUpdateManager() = default;
    // Puts a downloaded dictionary in place, then has the local scoring
    // engine reload it (LessonsHooks::reloadDictionary).
    void installDictionary(const std::string& downloaded);

    std::atomic<bool> isRefreshSuccess_{true};
    mutable std::mutex m_;
    std::function<void(bool)> actionFinished_;
    nlohmann::json jsonData_;
    std::shared_ptr<sys::HttpDownload> packageDownload_;
    std::shared_ptr<sys::HttpDownload> beepDownload_;
};
