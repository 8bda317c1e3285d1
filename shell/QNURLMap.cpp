#include "shell/QNURLMap.h"

#include "app/QNHalLoginViewController.h"
#include "shell/QNFirstViewController.h"
#include "shell/QNLoginViewController.h"
#include "shell/QNPersonViewController.h"

#include "shell/QNLoadingViewController.h"
#include "shell/QNNavigator.h"
#include "ads/QNADBootViewController.h"
#include "cards/QNCardViewController.h"
#include "shell/QNRouteScreens.h"
#include "kit/XNavigator.h"
#include "lessons/JWDataManager.h"
#include "lessons/QNAdvanceViewController.h"
#include "lessons/QNLevels2rdPageViewController.h"
#include "lessons/QNPassViewController.h"
#include "lessons/QNLevelsViewController.h"
#include "platform/sys/Log.h"
#include "profile/FeedbackViewController.h"
#include "profile/QNAboutViewController.h"
#include "profile/QNAchieveViewController.h"
#include "profile/QNCathClearViewController.h"
#include "profile/QNLessonWebViewController.h"
#include "profile/QNHelpViewController.h"
#include "profile/QNMYDViewController.h"
#include "profile/QNRulesViewController.h"
#include "profile/QNSettingViewController.h"
#include "pronunciation/QNPronViewController.h"
#include "pronunciation/QNSourceTextViewController.h"
#include "SocialContact/SCReportViewController.h"
#include "SocialContact/SCTopicCreateViewController.h"
#include "SocialContact/SCWebViewController.h"

namespace {

using ui::NavigationMode;

// What a path part may be. Links from outside reach these routes, and the
// screens build folder paths and queries from the part, so it is checked
// before any screen is made: a mission (or level) id, or a plain number.
enum class Argument { MissionId, Number };

bool acceptable(Argument kind, const std::string& text) {
    if (kind == Argument::MissionId) return JWMissionId::parse(text).has_value();
    return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

// A screen made by initializer with the pattern's path part; none when the
// part is not of its kind.
template <class T>
ui::ScreenMaker initializer(const char* name, Argument kind) {
    return [name, kind](const std::string& url, const nlohmann::json& query,
                        const std::vector<std::string>& args) -> std::shared_ptr<ui::ViewController> {
        const std::string argument = args.empty() ? std::string() : args.front();
        if (!acceptable(kind, argument)) {
            sys::logWarn("route %s: path part refused", name);
            return nullptr;
        }
        auto vc = XViewController::createWithNavigatorURL<T>(url, query);
        vc->initWith(name, argument);
        return vc;
    };
}

void registerOnce(const char* pattern, ui::ScreenMaker maker, NavigationMode mode) {
    auto& map = QNNavigator::navigator()->urlMap();
    if (!map.match(pattern)) map.from(pattern, std::move(maker), mode);
}

}  // namespace

void registerRoutes(ui::URLMap& map) {
    const auto push = NavigationMode::Push;
    const auto modal = NavigationMode::Modal;
    map.from("QN://login", XNavigator::screen<QNFirstViewController>(), push);
    map.from("QN://halvern_login", XNavigator::screen<QNHalLoginViewController>(), modal);
    map.from("QN://real_login", XNavigator::screen<QNLoginViewController>(), modal);
    map.from("QN://rules", XNavigator::screen<QNRulesViewController>(), push);
    map.from("QN://loading", XNavigator::screen<QNLoadingViewController>(), push);
    map.from("QN://advance/(initWithFirst:)", initializer<QNAdvanceViewController>("initWithFirst:", Argument::Number), push);
    map.from("QN://setting", XNavigator::screen<QNSettingViewController>(), push);
    map.from("QN://levels/(initWithLessonId:)", initializer<QNLevelsViewController>("initWithLessonId:", Argument::Number), modal);
    map.from("QN://profile", XNavigator::screen<QNPersonViewController>(), modal);
    map.from("QN://cache_manage", XNavigator::screen<QNCathClearViewController>(), push);
    map.from("QN://achieve/(initWithLessonId:)", initializer<QNAchieveViewController>("initWithLessonId:", Argument::Number), push);
    map.from("QN://pronouncing/(initWithLevelId:)", initializer<QNPronViewController>("initWithLevelId:", Argument::MissionId), push);
    map.from("QN://feed_back", XNavigator::screen<FeedbackViewController>(), push);
    map.from("QN://satisfy", XNavigator::screen<QNMYDViewController>(), push);
    map.from("QN://missions", XNavigator::screen<QNPassViewController>(), push);
    map.from("QN://levels_2rd", XNavigator::screen<QNLevels2rdPageViewController>(), push);
    map.from("QN://operation_info", XNavigator::screen<QNLessonWebViewController>(), push);
    map.from("QN://normal_mission/(initWithLevel:)", initializer<QNCardViewController>("initWithLevel:", Argument::MissionId), modal);
    map.from("QN://help", XNavigator::screen<QNHelpViewController>(), push);
    map.from("QN://about", XNavigator::screen<QNAboutViewController>(), push);
    map.from("QN://source_text/", XNavigator::screen<QNSourceTextViewController>(), push);
    map.from("sunfall://mission_list", XNavigator::screen<QNPassViewController>(), push);
    map.from("sunfall://mission_list/(initWithLevelID:)", initializer<QNPassViewController>("initWithLevelID:", Argument::MissionId), push);
    map.from("sunfall://review/", XNavigator::screen<QNAchieveViewController>(), push);
    map.from("sunfall://classes/", XNavigator::screen<QNAdvanceViewController>(), push);
    map.from("sunfall://missions/", XNavigator::screen<QNLevels2rdPageViewController>(), push);
    map.from("social://web", XNavigator::screen<SCWebViewController>(), push);
    map.from("social://create_topic", XNavigator::screen<SCTopicCreateViewController>(), modal);
    map.from("QN://bootAD", XNavigator::screen<QNADBootViewController>(), push);
}

void registerReportRoute() {
    registerOnce("sc://report", XNavigator::screen<SCReportViewController>(), NavigationMode::Modal);
}

void registerReportNoticeRoute() {
    registerOnce("sc://reportNotice", XNavigator::screen<SCReportNoticeViewController>(), NavigationMode::Modal);
}
