#pragma once
// Every route of the app's URL map, named once. The map (shell/QNURLMap.cpp)
// registers each screen under its `kRoute`, which is the screen's constant
// here; a folder below a screen's folder opens it through these names, since
// it may not include the screen's header.
//
// A route that takes a path part ends in "/" and has a builder below; the
// part is percent-encoded, so an id cannot add path parts or a query.
#include <string>
#include <string_view>

namespace routes {

// The app's own screens.
inline constexpr const char* kLogin = "QN://login";
inline constexpr const char* kHalvernLogin = "QN://halvern_login";
inline constexpr const char* kRealLogin = "QN://real_login";
inline constexpr const char* kRules = "QN://rules";
inline constexpr const char* kLoading = "QN://loading";
inline constexpr const char* kAdvance = "QN://advance/";
inline constexpr const char* kSetting = "QN://setting";
inline constexpr const char* kLevels = "QN://levels/";
inline constexpr const char* kProfile = "QN://profile";
inline constexpr const char* kCacheManage = "QN://cache_manage";
inline constexpr const char* kAchieve = "QN://achieve/";
inline constexpr const char* kPronouncing = "QN://pronouncing/";
inline constexpr const char* kFeedBack = "QN://feed_back";
inline constexpr const char* kSatisfy = "QN://satisfy";
inline constexpr const char* kMissions = "QN://missions";
inline constexpr const char* kLevels2rd = "QN://levels_2rd";
inline constexpr const char* kOperationInfo = "QN://operation_info";
inline constexpr const char* kNormalMission = "QN://normal_mission/";
inline constexpr const char* kHelp = "QN://help";
inline constexpr const char* kAbout = "QN://about";
inline constexpr const char* kSourceText = "QN://source_text/";
inline constexpr const char* kBootAD = "QN://bootAD";

// Links from outside the app onto screens that have a route above.
inline constexpr const char* kLinkMissionList = "sunfall://mission_list";
inline constexpr const char* kLinkReview = "sunfall://review/";
inline constexpr const char* kLinkClasses = "sunfall://classes/";
inline constexpr const char* kLinkMissions = "sunfall://missions/";

// The community's screens.
inline constexpr const char* kCommunityWeb = "social://web";
inline constexpr const char* kCreateTopic = "social://create_topic";
inline constexpr const char* kReport = "sc://report";
inline constexpr const char* kReportNotice = "sc://reportNotice";

// The route with one path part after it ("/" put between when the route
// does not end in one), the part percent-encoded.
std::string withPart(std::string_view route, std::string_view part);

// "QN://levels/3": a lesson's home screen.
std::string levels(std::string_view lessonId);
// "QN://advance/1" for the first-time course path, "QN://advance/0" else.
std::string advance(bool firstTime);
// "QN://achieve/3": a lesson's achievements.
std::string achieve(std::string_view lessonId);
// "QN://normal_mission/1-1-1-1-0-0": a card mission.
std::string normalMission(std::string_view missionId);
// "QN://pronouncing/1-1-1-2-0-0": a pronunciation drill.
std::string pronouncing(std::string_view missionId);

// The route that plays a mission of a kind the course gives its missions
// ("levelType"), and what the learner calls such a mission.
struct MissionRoute {
    const char* levelType;
    const char* route;
    const char* name;
};
inline constexpr MissionRoute kMissionRoutes[] = {{"normal", kNormalMission, "card mission"},
                                                  {"pronunciation", kPronouncing, "drill"}};
// The entry of a mission kind, or of a route; none for another.
const MissionRoute* missionRouteForType(std::string_view levelType);
const MissionRoute* missionRouteForRoute(std::string_view route);

}  // namespace routes
