/*
 * Ties the app's URL patterns to the screens they open and to how each is shown, pushed or modal.
 * registerRoutes fills the map it is given with the main table, while the two report functions add
 * their single route to the shared navigator's map, and only when nothing there matches it yet.
 * Plain patterns use XNavigator's screen maker; patterns with a part in parentheses use the local
 * initializer template, which hands that part of the URL to the new screen.
 */
#include "app/shell/QNURLMap.h"

#include "app/shell/QNLoadingViewController.h"
#include "app/shell/QNNavigator.h"
#include "app/shell/QNRouteScreens.h"
#include "kit/XNavigator.h"
#include "profile/QNAboutViewController.h"
#include "profile/QNRulesViewController.h"

namespace {

using ui::NavigationMode;

// A screen made by initializer with the pattern's path part.
template <class T>
ui::ScreenMaker initializer(const char* name) {
    return [name](const std::string& url, const nlohmann::json& query, const std::vector<std::string>& args) {
        auto vc = XViewController::createWithNavigatorURL<T>(url, query);
        vc->initWith(name, args.empty() ? std::string() : args.front());
        return vc;
    };
}

// Safe to repeat: a second call finds the first entry and changes nothing. The pattern is itself
// looked up as a URL, so an earlier, different pattern that matches it also stops the
// registration.
void registerOnce(const char* pattern, ui::ScreenMaker maker, NavigationMode mode) {
    auto& map = QNNavigator::navigator()->urlMap();
    if (!map.match(pattern)) map.from(pattern, std::move(maker), mode);
}

}  // namespace

// Writes straight into the map without the check registerOnce makes. The name in parentheses in a
// pattern must agree with the one given to initializer, since the screen receives only the latter.
void registerRoutes(ui::URLMap& map) {
    const auto push = NavigationMode::Push;
    const auto modal = NavigationMode::Modal;
    map.from("QN://login", XNavigator::screen<QNFirstViewController>(), push);
    map.from("QN://halvern_login", XNavigator::screen<QNHalLoginViewController>(), modal);
    map.from("QN://real_login", XNavigator::screen<QNLoginViewController>(), modal);
    map.from("QN://rules", XNavigator::screen<QNRulesViewController>(), push);
    map.from("QN://loading", XNavigator::screen<QNLoadingViewController>(), push);
    map.from("QN://advance/(initWithFirst:)", initializer<QNAdvanceViewController>("initWithFirst:"), push);
    map.from("QN://setting", XNavigator::screen<QNSettingViewController>(), push);
    map.from("QN://levels/(initWithLessonId:)", initializer<QNLevelsViewController>("initWithLessonId:"), modal);
    map.from("QN://profile", XNavigator::screen<QNPersonViewController>(), modal);
    map.from("QN://cache_manage", XNavigator::screen<QNCathClearViewController>(), push);
    map.from("QN://achieve/(initWithLessonId:)", initializer<QNAchieveViewController>("initWithLessonId:"), push);
    map.from("QN://pronouncing/(initWithLevelId:)", initializer<QNPronViewController>("initWithLevelId:"), push);
    map.from("QN://feed_back", XNavigator::screen<FeedbackViewController>(), push);
    map.from("QN://satisfy", XNavigator::screen<QNMYDViewController>(), push);
    map.from("QN://missions", XNavigator::screen<QNPassViewController>(), push);
    map.from("QN://levels_2rd", XNavigator::screen<QNLevels2rdPageViewController>(), push);
    map.from("QN://operation_info", XNavigator::screen<QNLessonWebViewController>(), push);
    map.from("QN://normal_mission/(initWithLevel:)", initializer<QNCardViewController>("initWithLevel:"), modal);
    map.from("QN://help", XNavigator::screen<QNHelpViewController>(), push);
    map.from("QN://about", XNavigator::screen<QNAboutViewController>(), push);
    map.from("QN://source_text/", XNavigator::screen<QNSourceTextViewController>(), push);
    map.from("sunfall://mission_list", XNavigator::screen<QNPassViewController>(), push);
    map.from("sunfall://mission_list/(initWithLevelID:)", initializer<QNPassViewController>("initWithLevelID:"), push);
    // The screens for review and classes are made here without an argument, while their QN
    // patterns, achieve and advance, pass one through initWith. Both screens must therefore cope
    // with initWith never being called.
    map.from("sunfall://review/", XNavigator::screen<QNAchieveViewController>(), push);
    map.from("sunfall://classes/", XNavigator::screen<QNAdvanceViewController>(), push);
    map.from("sunfall://missions/", XNavigator::screen<QNLevels2rdPageViewController>(), push);
    map.from("social://web", XNavigator::screen<SCWebViewController>(), push);
    map.from("social://create_topic", XNavigator::screen<SCTopicCreateViewController>(), modal);
    map.from("QN://bootAD", XNavigator::screen<QNADBootViewController>(), push);
}

// Takes no map, as it works on the navigator's own, and may be called each time the report screen
// is about to be needed.
void registerReportRoute() {
    registerOnce("sc://report", XNavigator::screen<SCReportViewController>(), NavigationMode::Modal);
}

void registerReportNoticeRoute() {
    registerOnce("sc://reportNotice", XNavigator::screen<SCReportNoticeViewController>(), NavigationMode::Modal);
}
