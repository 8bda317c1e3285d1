/*
 * Fills the URL map with the app's screens and later reads course content back out of a URL. Each
 * route is registered with a presentation mode and a maker, and a route that takes a path part
 * carries that part's kind at the end of its pattern. routeTarget recognises the kind by that same
 * ending, so registration and lookup both depend on partPattern. missionRouteMismatch takes the
 * result and compares the route with the mission's type in the learner's lesson data. The map must
 * be filled before a URL can be resolved.
 */
#include "shell/QNURLMap.h"

#include "app/QNHalLoginViewController.h"
#include "app/QNRoutes.h"
#include "shell/QNFirstViewController.h"
#include "shell/QNLoginViewController.h"
#include "shell/QNPersonViewController.h"

#include "shell/QNLoadingViewController.h"
#include "shell/QNNavigator.h"
#include "ads/QNADBootViewController.h"
#include "cards/QNCardViewController.h"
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
#include "SocialContact/SCTopicCreateViewController.h"
#include "SocialContact/SCWebViewController.h"

namespace {

using ui::NavigationMode;

// What a path part names. Links from outside reach these routes, and the
// screens build folder paths and queries from the part, so it is checked
// before any screen is made: a mission, level or lesson id of its form.
enum class Part { First, Lesson, Level, Mission };

// The words serve both as the placeholder in route patterns and as RouteTarget::kind, so a changed
// word changes both.
const char* partName(Part part) {
    switch (part) {
    case Part::First: return "first";
    case Part::Lesson: return "lesson";
    case Part::Level: return "level";
    case Part::Mission: return "mission";
    }
    return "";
}

// Level and mission ids must parse as a JWMissionId. The other kinds need one to nine decimal
// digits, which keeps the number within a 32-bit int: "12" passes, while "", "-1" and "1234567890"
// are refused.
bool acceptable(Part part, const std::string& text) {
    if (part == Part::Level || part == Part::Mission) return JWMissionId::parse(text).has_value();
    return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

// A screen made by initializer with the pattern's path part; none when the
// part is not of its kind.
template <class T>
ui::ScreenMaker initializer(const char* name, Part part) {
    // The maker keeps the pointer and not a copy of the text, so name must live as long as the map
    // uses the maker; registerRoutes passes string literals.
    return [name, part](const std::string& url, const nlohmann::json& query,
                        const std::vector<std::string>& args) -> std::shared_ptr<ui::ViewController> {
        // A match without arguments becomes an empty string, which the digit check for a lesson or
        // first part refuses.
        const std::string argument = args.empty() ? std::string() : args.front();
        if (!acceptable(part, argument)) {
            sys::logWarn("route %s: path part refused", name);
            return nullptr;
        }
        // The screen is created from its URL and query first and receives the checked path part
        // second, through initWith.
        auto vc = XViewController::createWithNavigatorURL<T>(url, query);
        vc->initWith(name, argument);
        return vc;
    };
}

std::string partPattern(Part part) { return std::string("(") + partName(part) + ")"; }

// The route followed by one path part, handed to the screen's initializer
// of that name: route "/(part)".
template <class T>
void fromWithPart(ui::URLMap& map, const char* name, Part part, NavigationMode mode, const char* route = T::kRoute) {
    std::string pattern(route);
    if (pattern.back() != '/') pattern += '/';
    map.from(pattern + partPattern(part), initializer<T>(name, part), mode);
}

// A screen made from the query alone, under its own route.
template <class T>
void from(ui::URLMap& map, NavigationMode mode) {
    map.from(T::kRoute, XNavigator::screen<T>(), mode);
}

}  // namespace

void registerRoutes(ui::URLMap& map) {
    const auto push = NavigationMode::Push;
    const auto modal = NavigationMode::Modal;
    from<QNFirstViewController>(map, push);
    from<QNHalLoginViewController>(map, modal);
    from<QNLoginViewController>(map, modal);
    from<QNRulesViewController>(map, push);
    from<QNLoadingViewController>(map, push);
    fromWithPart<QNAdvanceViewController>(map, "initWithFirst:", Part::First, push);
    from<QNSettingViewController>(map, push);
    fromWithPart<QNLevelsViewController>(map, "initWithLessonId:", Part::Lesson, modal);
    from<QNPersonViewController>(map, modal);
    from<QNCathClearViewController>(map, push);
    fromWithPart<QNAchieveViewController>(map, "initWithLessonId:", Part::Lesson, push);
    // The kind given here, not the initializer's name, decides the pattern and the check: this
    // part must be a mission id although the name says level.
    fromWithPart<QNPronViewController>(map, "initWithLevelId:", Part::Mission, push);
    from<FeedbackViewController>(map, push);
    from<QNMYDViewController>(map, push);
    from<QNPassViewController>(map, push);
    from<QNLevels2rdPageViewController>(map, push);
    from<QNLessonWebViewController>(map, push);
    fromWithPart<QNCardViewController>(map, "initWithLevel:", Part::Mission, modal);
    from<QNHelpViewController>(map, push);
    from<QNAboutViewController>(map, push);
    from<QNSourceTextViewController>(map, push);
    // One screen under a second route, first without a part and then with a level id. The explicit
    // route argument on the next call replaces the default T::kRoute.
    map.from(routes::kLinkMissionList, XNavigator::screen<QNPassViewController>(), push);
    fromWithPart<QNPassViewController>(map, "initWithLevelID:", Part::Level, push, routes::kLinkMissionList);
    // These routes lead to screens that are also registered above; here they use the plain query
    // maker, so no path part is expected or checked.
    map.from(routes::kLinkReview, XNavigator::screen<QNAchieveViewController>(), push);
    map.from(routes::kLinkClasses, XNavigator::screen<QNAdvanceViewController>(), push);
    map.from(routes::kLinkMissions, XNavigator::screen<QNLevels2rdPageViewController>(), push);
    from<SCWebViewController>(map, push);
    from<SCTopicCreateViewController>(map, modal);
    from<QNADBootViewController>(map, push);
}

// Part::First is missing from the loop on purpose of the result: it names no course content, so
// such a URL gives nothing, as does a route without arguments.
std::optional<RouteTarget> routeTarget(const ui::URLMap& map, const std::string& url) {
    const auto match = map.match(url);
    if (!match || match->arguments.empty()) return std::nullopt;
    const std::string& id = match->arguments.front();
    const std::string& pattern = match->pattern;
    for (Part part : {Part::Lesson, Part::Level, Part::Mission}) {
        const std::string tail = partPattern(part);
        // The length is tested first because the unsigned subtraction would wrap round for a
        // pattern shorter than the tail.
        if (pattern.size() < tail.size() || pattern.compare(pattern.size() - tail.size(), tail.size(), tail) != 0) continue;
        return RouteTarget{partName(part), id, part == Part::Lesson ? JWMissionId::lessonRowId(id) : id,
                           pattern.substr(0, pattern.size() - tail.size())};
    }
    return std::nullopt;
}

std::optional<std::string> missionRouteMismatch(const RouteTarget& target, const std::string& url) {
    if (target.kind != partName(Part::Mission)) return std::nullopt;
    const auto* plays = routes::missionRouteForRoute(target.route);
    if (!plays) return std::nullopt;
    const std::string levelType = JWDataManager::sharedInstance()->getItemByID(target.rowId).levelType;
    const auto* is = routes::missionRouteForType(levelType);
    // This compares addresses, so it relies on both lookups returning pointers to the same table
    // entries. An unknown type gives null, which never equals plays and falls through to the last
    // message.
    if (is == plays) return std::nullopt;
    const std::string said = url + " plays a " + plays->name + ", and " + target.id + " is ";
    if (is) return said + "a " + is->name + ": open " + routes::withPart(is->route, target.id);
    return said + "no mission the app plays (of the type \"" + levelType + "\")";
}
