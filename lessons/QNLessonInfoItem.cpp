#include "lessons/QNLessonInfoItem.h"

#include "lessons/JWValue.h"

namespace {

void take(const nlohmann::json& d, const char* key, std::string& out) {
    auto it = d.find(key);
    if (it != d.end()) out = jw::textValue(*it);
}

void take(const nlohmann::json& d, const char* key, int64_t& out) {
    auto it = d.find(key);
    if (it != d.end()) out = jw::intValue(*it);
}

void take(const nlohmann::json& d, const char* key, double& out) {
    auto it = d.find(key);
    if (it != d.end()) out = jw::doubleValue(*it);
}

}  // namespace

QNLessonInfoItem::QNLessonInfoItem(const nlohmann::json& d) {
    if (!d.is_object()) return;
#define QN_TAKE(field) take(d, #field, field)
    QN_TAKE(id);
    QN_TAKE(lessonId);
    QN_TAKE(goalId);
    QN_TAKE(unitId);
    QN_TAKE(missionId);
    QN_TAKE(type);
    QN_TAKE(sex);
    QN_TAKE(levelType);
    QN_TAKE(titleChs);
    QN_TAKE(titleEng);
    QN_TAKE(des);
    QN_TAKE(tips);
    QN_TAKE(unlockTargets);
    QN_TAKE(lockStatus);
    QN_TAKE(lockTag);
    QN_TAKE(run);
    QN_TAKE(difficulty);
    QN_TAKE(total);
    QN_TAKE(finished);
    QN_TAKE(dependOn);
    QN_TAKE(score);
    QN_TAKE(scoreUpdateTime);
    QN_TAKE(updateTag);
    QN_TAKE(courseStatus);
    QN_TAKE(courseCategory);
#undef QN_TAKE
}
