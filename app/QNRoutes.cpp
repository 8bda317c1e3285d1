/*
 * Builds navigation URLs from a route and one path part, and finds mission entries by scanning
 * kMissionRoutes. The lookups return pointers into that constant table, so callers must not free
 * them.
 */
#include "app/QNRoutes.h"

#include "platform/sys/Url.h"

namespace routes {

std::string withPart(std::string_view route, std::string_view part) {
    std::string url(route);
    if (url.empty() || url.back() != '/') url += '/';
    return url + sys::percentEncode(part);
}

std::string levels(std::string_view lessonId) { return withPart(kLevels, lessonId); }
std::string advance(bool firstTime) { return withPart(kAdvance, firstTime ? "1" : "0"); }
std::string achieve(std::string_view lessonId) { return withPart(kAchieve, lessonId); }
std::string normalMission(std::string_view missionId) { return withPart(kNormalMission, missionId); }
std::string pronouncing(std::string_view missionId) { return withPart(kPronouncing, missionId); }

const MissionRoute* missionRouteForType(std::string_view levelType) {
    for (const auto& entry : kMissionRoutes)
        if (levelType == entry.levelType) return &entry;
    return nullptr;
}

const MissionRoute* missionRouteForRoute(std::string_view route) {
    for (const auto& entry : kMissionRoutes)
        if (route == entry.route) return &entry;
    return nullptr;
}

}  // namespace routes
