#pragma once
// One row of lesson_info as a plain record, handed to the screens. Nothing
// writes it back; a screen that needs fresh values asks the store again.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

struct QNLessonInfoItem {
    QNLessonInfoItem() = default;
    // Every property takes the value of the key of its own name, converted to
    // its type (a number for a text property becomes its decimal text); keys
    // without a property (levelId, weight, ...) are ignored; a missing key or
    // a null value leaves the property empty or 0. A dictionary that is not an
    // object gives an empty record.
    explicit QNLessonInfoItem(const nlohmann::json& dict);

    bool autoSetValues() const { return true; }

    std::string id;
    std::string lessonId;
    std::string goalId;
    std::string unitId;
    std::string missionId;
    int64_t type = 0;
    int64_t sex = 0;
    std::string levelType;
    std::string titleChs;
    std::string titleEng;
    std::string des;
    std::string tips;
    std::string unlockTargets;
    int64_t lockStatus = 0;
    std::string lockTag;
    std::string run;
    std::string difficulty;
    int64_t total = 0;
    int64_t finished = 0;
    std::string dependOn;
    int64_t score = 0;
    double scoreUpdateTime = 0;
    int64_t updateTag = 0;
    std::string courseStatus;
    std::string courseCategory;
};
