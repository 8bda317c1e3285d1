/*
 * Maps the keys of a lesson row to this record's members, so that the model base can fill them by
 * name.
 */
#include "lessons/QNLessonInfoItem.h"

const XFieldTable& QNLessonInfoItem::fields() const {
    using I = QNLessonInfoItem;
    // Built once and shared by all instances, on top of the base's own fields. A new member needs
    // an entry here to be filled. The constructor calls initWithDictionary, where virtual calls
    // resolve to this class, so a subclass's table would not be used there.
    static const XFieldTable& table = xextend(
        XObject::fields(),
        {xfield("id", &I::id), xfield("lessonId", &I::lessonId), xfield("goalId", &I::goalId),
         xfield("unitId", &I::unitId), xfield("missionId", &I::missionId), xfield("type", &I::type),
         xfield("sex", &I::sex), xfield("levelType", &I::levelType), xfield("titleChs", &I::titleChs),
         xfield("titleEng", &I::titleEng), xfield("des", &I::des), xfield("tips", &I::tips),
         xfield("unlockTargets", &I::unlockTargets), xfield("lockStatus", &I::lockStatus),
         xfield("lockTag", &I::lockTag), xfield("run", &I::run), xfield("difficulty", &I::difficulty),
         xfield("total", &I::total), xfield("finished", &I::finished), xfield("dependOn", &I::dependOn),
         xfield("score", &I::score), xfield("scoreUpdateTime", &I::scoreUpdateTime),
         xfield("updateTag", &I::updateTag), xfield("courseStatus", &I::courseStatus),
         xfield("courseCategory", &I::courseCategory)});
    return table;
}
