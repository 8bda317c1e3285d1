#pragma once
// The first-start set-up the loading screen runs on a background queue:
// brings the app's own resources up to date with the installed app version
// (pictures and the lesson catalogue out of the bundle, the bundle's lesson
// data package unzipped once per version), imports the catalogue into the
// learner's lesson database (the version counts as set up only once the
// import is done, so a set-up stopped half-way runs again), fetches the learner's mission scores when the
// catalogue was just copied, and opens the first course screen. A lesson
// database found damaged at any start is built again from the bundle's
// catalogue, with the scores it still gives.
#include <cstdint>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "app/QNSessionKeys.h"

class QNSetup {
public:
    static constexpr const char* kCopyVersionKey = kQNCopyVersionKey;
    static constexpr const char* kHonorsFolder = "Honors";
    static constexpr const char* kCatagoryFolder = "CatagoryIcon";
    static constexpr const char* kLessonInfoFile = "lessons-info.json";
    static constexpr const char* kLessonDataName = "lessonData";
    static constexpr const char* kLessonDataType = "zip";
    static constexpr const char* kScorePath = "sns";
    static constexpr const char* kScoreMethod = "getUserMissionScore";
    static constexpr double kOpenDelaySeconds = 0.8;

    static QNSetup& sharedInstance();

    // The three steps, in this order.
    void initResources();
    void initDataToDB();
    void initUserDataFromServer();

    void createResourcesDir(const std::string& folder);
    void copyHonorPics(const std::string& folder);
    void copyCatagoryPics(const std::string& folder);
    void copyLessonInfo(const std::string& folder);
    void unzipFile();
    // Opens the current lesson's home screen, or the first-time course
    // path when neither the lesson database nor the server's score document
    // has a progress version, 0.8 s later on the main queue.
    void gotoLevelsView();
    // The highest lesson of userData's unlocked, scored records (1 when
    // none); the whole lesson number counts, so lesson 12 reads as 12.
    int64_t getCurrentLesson() const;

    // The installed app version, percent escapes replaced.
    static std::string currentVersion();

    bool isNew() const;
    nlohmann::json jsonData() const;
    nlohmann::json userData() const;
    void setUserData(const nlohmann::json& data);

    static void resetForTesting();

private:
    QNSetup() = default;
    void copyFolder(const std::string& bundleFolder, const std::string& target);
    // The catalogue in the file, or null when it cannot be read or parsed.
    static nlohmann::json readCatalogue(const std::string& path);

    mutable std::mutex m_;
    bool isNew_ = false;
    nlohmann::json jsonData_;
    nlohmann::json userData_;
    std::string unpackedVersion_;  // unzipped by this run, not yet imported
};
