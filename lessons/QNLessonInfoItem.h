#pragma once
// One row of lesson_info as a record, handed to the screens. Nothing writes
// it back; a screen that needs fresh values asks the store again.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/XObject.h"

class QNLessonInfoItem : public XObject {
public:
    QNLessonInfoItem() = default;
    // Filled from a row dictionary by the model base: each property takes the
    // key of its own name (a number for a text property becomes its decimal
    // text); the row's levelId and weight have no property and are dropped;
    // a missing key or null leaves the property empty or 0.
    explicit QNLessonInfoItem(const nlohmann::json& dict) { initWithDictionary(dict); }

    const XFieldTable& fields() const override;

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
