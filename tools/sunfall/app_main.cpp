// sunfall: the app, run headless. Starts the application delegate with the
// home folder (SUNFALL_HOME), the bundled resources (SUNFALL_RESOURCES) and
// the server settings stored in the home's user defaults, runs the launch on
// a virtual clock for a bounded time (so it always ends, with or without a
// server), then opens routes as taps would, and writes what was asked.
//
//   sunfall [--set KEY=VALUE]... [--sign-in USERID[:NAME] | --login USER:PASSWORD]
//           [--answers A.wav,B.wav,...] [--choose CHOICE]... [--trace] [--shots DIR] [--verbose]
//           [--open URL | --background]... [--screenshot FILE.png] [--state] [--run SECONDS]
//
// --sign-in stores the account keys as a login would; --login signs in
// through the account service (its host is the setting "SFAccountHost")
// with the mail-account password login, then launches signed in. A card
// mission or a drill opened with --answers or --choose is played to its
// mission's end (cards/QNCardAutoPlay.h says how each card takes them).
//
// Standard output carries only the --state JSON: the trace, the engine's
// and the toolkit's console (--verbose) and every other line the app writes
// go to standard error. --background, in its place among the routes, sends the app to the
// background and back (what listens for the learner leaving the app runs: a
// recording stops).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <streambuf>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/QNAuthServer.h"
#include "app/QNAuthServerURL.h"
#include "app/QNCredentialStore.h"
#include "app/QNHalLoginViewController.h"
#include "app/QNRoutes.h"
#include "app/QNSessionKeys.h"
#include "platform/sys/JsonFormat.h"
#include "shell/QNAppDelegate.h"
#include "shell/QNFirstViewController.h"
#include "shell/QNLoadingViewController.h"
#include "shell/QNLoginViewController.h"
#include "shell/QNNavigator.h"
#include "shell/QNPersonViewController.h"
#include "shell/QNSetup.h"
#include "shell/QNURLMap.h"
#include "cards/QNCardAutoPlay.h"
#include "cards/QNSpeechViewBase.h"
#include "kit/URLAction.h"
#include "lessons/JWDataManager.h"
#include "lessons/QNLessonInfoItem.h"
#include "lessons/QNLevels2rdPageViewController.h"
#include "lessons/QNPassViewController.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Clock.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Files.h"
#include "platform/sys/HttpRequest.h"
#include "platform/sys/JsonObjectFile.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Window.h"
#include "profile/QNSettingViewController.h"
#include "scoring/EngineLog.h"
#include "scoring/WavFormat.h"
#include "tools/common/CommandLine.h"

namespace {

constexpr const char* kBackgroundStep = "--background";
// What a run that needs a learner's course lacks.
constexpr const char* kSignInAdvice = "add --sign-in USERID[:NAME] or --login USER:PASSWORD";

struct Options {
    std::vector<std::pair<std::string, std::string>> settings;
    std::string userId, userName;
    std::string loginName, loginPassword;
    std::vector<std::string> answers;
    std::vector<std::string> choices;
    // Routes to open, in order; kBackgroundStep where --background stood.
    std::vector<std::string> opens;
    std::string screenshot;
    std::string shots;
    bool state = false;
    bool trace = false;
    bool verbose = false;
    double runSeconds = 15;
};

// A console nobody reads.
struct DiscardBuffer : std::streambuf {
    int overflow(int c) override { return c; }
};

// The longest run of the app's clock --run takes, a day: the clock's timers
// fire all along a run, so much longer ones take minutes or hours of real
// time, and beyond about 9.2e9 s no clock reading holds the run's end.
constexpr double kLongestRunSeconds = 24 * 60 * 60;

// The rate the app's recorder and the bundled models work at.
constexpr int kRecordingRate = 16000;

// The app's own route table, in a map filled as the launch fills it: what
// the routes are is known before the launch.
const ui::URLMap& routeTable() {
    static const ui::URLMap map = [] {
        ui::URLMap m;
        registerRoutes(m);
        return m;
    }();
    return map;
}

// Whether a step of --open plays a mission with the run's answers: a route
// of a card mission or a drill.
bool playsMission(const std::string& step) {
    const auto target = routeTarget(routeTable(), step);
    return target && routes::missionRouteForRoute(target->route);
}

// The options that may come more than once, each taken in its place:
// settings, the routes and the answers by touch. Any other holds one value
// (or is a flag), and given again would silently stand for the one before
// (two --answers lists: the first mission hears the second): the command
// line refuses it.
constexpr const char* kRepeatedOptions[] = {"--set", "--choose", "--open", kBackgroundStep};

// "--set, --choose, --open and --background".
std::string repeatedOptions() {
    std::string text;
    const size_t n = std::size(kRepeatedOptions);
    for (size_t i = 0; i < n; ++i) text += (i == 0 ? "" : i + 1 == n ? " and " : ", ") + std::string(kRepeatedOptions[i]);
    return text;
}

// What the program takes, for --help (standard output) and after a mistake
// in the arguments (standard error, with what was wrong).
void printUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: sunfall [--set KEY=VALUE]... [--sign-in USERID[:NAME] | --login USER:PASSWORD]\n"
                 "               [--answers A.wav,B.wav,...] [--choose CHOICE]... [--trace] [--shots DIR]\n"
                 "               [--verbose] [--open URL | --background]... [--screenshot FILE.png] [--state] [--run SECONDS]\n"
                 "Runs the app headless: launches it with the home folder SUNFALL_HOME (default\n"
                 "~/.sunfall) and the bundle SUNFALL_RESOURCES (default the project's resources/), opens\n"
                 "routes as taps would and writes what was asked.\n"
                 "  --set KEY=VALUE   stores a setting in the app's user defaults before the launch (a\n"
                 "                    credential key, such as LEXO_SESS, in its credential file)\n"
                 "  --sign-in USERID[:NAME]  stores a signed-in account as a login would\n"
                 "  --login USER:PASSWORD    signs in through the account service (SFAccountHost)\n"
                 "  --answers   16 kHz 16-bit mono recordings, heard in turn by every spoken answer of the\n"
                 "              mission --open opens (it and --choose need one); a silent one is a silent answer;\n"
                 "              a card takes at most %g s (a longer one stops the run at that card)\n"
                 "  --choose    the answer of the next card answered by touch: a picture (\"2\", or taps\n"
                 "              \"1,2\"), a voice option (\"2\"), a question-and-answer card's tiles in\n"
                 "              order by their texts (\"I am,a,student\", the same every run) or by their\n"
                 "              places as shown (\"3,1,2\"; the tiles are shuffled anew each run, so a\n"
                 "              place picks another tile next time) or \"speak\" (the card said aloud)\n"
                 "  --trace     what the learner is shown and answers, card by card, on standard error\n"
                 "  --shots DIR a PNG of the screen at each graded card or drill row and at the end\n"
                 "  --verbose   the scoring engine's console on standard error\n"
                 "  --open URL  opens a route (below) or a link of the app's schemes, after the launch\n"
                 "  --background sends the app to the background and back, in its place among the routes\n"
                 "  --screenshot FILE.png  writes the key window as a PNG at the end\n"
                 "  --state     prints what the app stores (account, lessons, scores, screens) as JSON\n"
                 "              on standard output\n"
                 "  --run SECONDS  bounds each run of the app's clock (default 15, at most a day; the\n"
                 "              clock is virtual)\n"
                 "  --help      this text\n"
                 "%s may come more than once, each taken in its\n"
                 "place; any other option given twice stops the program (exit 2), as the second would\n"
                 "stand for the first.\n"
                 "Routes --open takes. A part in parentheses stands for an id of the course: (lesson) a\n"
                 "lesson's number, as in QN://levels/1; (mission) a mission's id, six numbers joined by\n"
                 "\"-\": lesson, level, unit, mission, then 0-0, as in QN://normal_mission/1-1-1-1-0-0 (the\n"
                 "first mission of lesson 1's first level); (level) a level's id, the same with unit and\n"
                 "mission 0, as in sunfall://mission_list/1-1-0-0-0-0; (first) 1 for the course path as\n"
                 "a new learner first sees it, else 0. Routes of the course need a signed-in learner;\n"
                 "--answers and --choose play only a mission the learner has unlocked.\n",
                 QNSpeechViewBase::kMaxAnswerSeconds, repeatedOptions().c_str());
    for (const std::string& pattern : routeTable().patterns()) std::fprintf(to, "  %s\n", pattern.c_str());
    std::fprintf(to,
                 "Exit status: 0 done; 1 what was asked could not be done, with the reason on standard\n"
                 "error (a recording refused, a login failed, a route unknown or naming what the course\n"
                 "lacks, the learner's lesson database not opened, a mission locked for this learner or\n"
                 "played short of its end, the home or a picture not written, the bundle without a course,\n"
                 "a change to the user defaults or the credential file not written, or dropped as another\n"
                 "process changed the file in any way: a write, or a touch or chmod alone; README's\n"
                 "\"Running the app\" lists them); 2 bad arguments (an option that does not repeat given\n"
                 "twice among them).\n");
}

int usage(const std::string& message) {
    std::fprintf(stderr, "sunfall: %s\n", message.c_str());
    printUsage(stderr);
    return 2;
}

// The options that take a value, and what the value is, as said when it is
// missing or malformed ("--set needs KEY=VALUE").
constexpr std::pair<const char*, const char*> kValueOptions[] = {
    {"--set", "KEY=VALUE"}, {"--sign-in", "a user id"}, {"--login", "USER:PASSWORD"},
    {"--answers", "a list of WAV files"}, {"--choose", "a choice"}, {"--shots", "a folder"},
    {"--open", "a URL"}, {"--screenshot", "a file name"}, {"--run", "a number of seconds, above 0 and at most a day"}};

std::string needs(const std::string& option) {
    for (const auto& [name, what] : kValueOptions)
        if (option == name) return option + " needs " + what;
    return option + " needs a value";
}

std::vector<toolargs::OptionSpec> commandOptions() {
    std::vector<toolargs::OptionSpec> options;
    for (const auto& [name, what] : kValueOptions) options.push_back({name, true});
    for (const char* flag : {"--trace", "--verbose", kBackgroundStep, "--state"}) options.push_back({flag});
    for (const char* help : {"--help", "-h"}) options.push_back({help, false, true});
    for (auto& option : options)
        option.repeats = std::find(std::begin(kRepeatedOptions), std::end(kRepeatedOptions), option.name) !=
                         std::end(kRepeatedOptions);
    return options;
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) out.push_back(item);
    return out;
}

// The first value of a JSON text setting, or the text itself.
nlohmann::json settingValue(const std::string& text) {
    auto v = sys::parseJson(text);
    return v.is_discarded() || v.is_string() ? nlohmann::json(text) : v;
}

std::string className(const std::shared_ptr<ui::ViewController>& vc) {
    if (std::dynamic_pointer_cast<QNFirstViewController>(vc)) return "QNFirstViewController";
    if (std::dynamic_pointer_cast<QNLoginViewController>(vc)) return "QNLoginViewController";
    if (std::dynamic_pointer_cast<QNPersonViewController>(vc)) return "QNPersonViewController";
    if (std::dynamic_pointer_cast<QNLoadingViewController>(vc)) return "QNLoadingViewController";
    if (std::dynamic_pointer_cast<QNPassViewController>(vc)) return "QNPassViewController";
    if (std::dynamic_pointer_cast<QNLevels2rdPageViewController>(vc)) return "QNLevels2rdPageViewController";
    if (auto x = std::dynamic_pointer_cast<XViewController>(vc)) return x->navigatorURL();
    return "screen";
}

// The screens from the root stack up through what each presents.
nlohmann::json screens() {
    nlohmann::json out = nlohmann::json::array();
    auto navigator = QNNavigator::navigator();
    std::shared_ptr<ui::ViewController> layer = navigator->rootViewController();
    while (layer) {
        if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(layer)) {
            for (const auto& vc : nav->viewControllers()) {
                auto x = std::dynamic_pointer_cast<XViewController>(vc);
                out.push_back({{"class", className(vc)}, {"url", x ? x->navigatorURL() : ""}});
            }
        } else {
            out.push_back({{"class", className(layer)}});
        }
        layer = layer->presentedViewController();
    }
    return out;
}

// Why the learner's lesson database, which holds the course and the
// learner's progress, cannot be read: said in place of what a read of it
// answers then (no row, every row locked), which would blame the course.
std::optional<std::string> unopened(JWDataManager& db) {
    const auto problem = db.openProblem();
    if (!problem) return std::nullopt;
    return "the learner's lesson database cannot be opened: " + *problem;
}

std::optional<std::string> whyLocked(const std::string& rowId);

nlohmann::json appState() {
    auto& d = sys::UserDefaults::standard();
    const std::string uid = d.stringForKey(kQNUserIDKey).value_or("");
    nlohmann::json state;
    state["signedIn"] = QNFirstViewController::isLogin();
    state["user"] = uid.empty() ? nlohmann::json(nullptr)
                                : nlohmann::json{{"userid", uid},
                                                 {"username", d.stringForKey(QNAppDelegate::kUserNameKey).value_or("")}};
    state["copyVersion"] = d.stringForKey(QNSetup::kCopyVersionKey).value_or("");
    state["loadingFinished"] = QNAppDelegate::loadingFinished();
    nlohmann::json lessons = nullptr, scores = nullptr;
    if (!uid.empty()) {
        auto db = JWDataManager::sharedInstance();
        // Read from no file, the progress would read as a course with
        // nothing open.
        if (const auto problem = unopened(*db))
            std::fprintf(stderr, "sunfall: %s; --state's lessonProgress and scores hold nothing of it\n",
                         problem->c_str());
        nlohmann::json unlocked = nlohmann::json::array(), missions = nlohmann::json::array();
        // What the learner can open, by the check answers are played by:
        // a row unlocked in a lesson still closed, or a level still locked,
        // opens nothing yet, and a unit opens with its level whatever its
        // row's own flag.
        for (const std::string& id : db->getAllRowIds())
            if (!whyLocked(id)) unlocked.push_back(id);
        for (const auto& row : db->getUserLessonInfo()) {
            if (row.contains("score") && row["score"].is_number() && row["score"].get<double>() != 0)
                missions.push_back({{"id", row.value("id", nlohmann::json(""))}, {"score", row["score"]}});
        }
        lessons = {{"catalogueVersion", db->getLessonDataVer()},
                   {"progressVersion", db->getUserDataVer()},
                   {"currentLesson", db->getCurrentLesson()},
                   {"unlocked", unlocked}};
        scores = {{"total", db->getTotalScore()}, {"missions", missions}};
    }
    state["lessonProgress"] = lessons;
    state["scores"] = scores;
    state["screens"] = screens();
    const auto lifecycle = ui::Application::shared().applicationState();
    state["applicationState"] = lifecycle == ui::ApplicationState::Active     ? "active"
                                : lifecycle == ui::ApplicationState::Inactive ? "inactive"
                                                                              : "background";
    return state;
}

bool writeScreenshot(const std::string& path) {
    auto window = ui::Window::keyWindow();
    if (!window) window = QNNavigator::navigator()->window();
    window->layoutIfNeeded();
    auto image = ui::renderView(*window, window->bounds(), 1, true);
    if (!image) return false;
    const auto png = image->pngData();
    return !png.empty() && sys::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

// Why the environment names no home folder: without SUNFALL_HOME or HOME
// the app would keep the learner's account and progress in a fixed folder
// of the shared temporary folder, where any user may have put one first.
std::optional<std::string> homeUnset() {
    for (const char* name : {"SUNFALL_HOME", "HOME"})
        if (const char* value = std::getenv(name); value && *value) return std::nullopt;
    return "neither SUNFALL_HOME nor HOME is set: set SUNFALL_HOME to the app's home folder";
}

// Why the bundle cannot launch the app: the course the set-up imports is
// not in it.
std::optional<std::string> bundleProblem() {
    const std::string folder = sys::Bundle::main().resourcePath();
    const std::string bundle = "the bundle " + folder + " (SUNFALL_RESOURCES) ";
    if (!sys::directoryExists(folder)) return bundle + "is not a folder";
    for (const std::string& file : {std::string(QNSetup::kLessonInfoFile),
                                    std::string(QNSetup::kLessonDataName) + "." + QNSetup::kLessonDataType})
        if (!sys::fileExists(sys::joinPath(folder, file)))
            return bundle + "holds no course: " + file + " is missing; the project's resources/ folder is the bundle";
    return std::nullopt;
}

// Why a route given with --open cannot show what its path part names: no
// learner is signed in to have a course, the learner's lesson database
// cannot be opened, the course has no such lesson, level or mission (or
// not yet: the set-up imports it during the run, and the run may end
// first), or the mission is not of the kind the route plays.
std::optional<std::string> routeProblem(const std::string& url, bool signedIn, double runSeconds) {
    const auto target = routeTarget(QNNavigator::navigator()->urlMap(), url);
    if (!target) return std::nullopt;
    if (!signedIn)
        return url + " opens a signed-in learner's course: " + kSignInAdvice;
    auto db = JWDataManager::sharedInstance();
    if (!db->getDataById(target->rowId)) {
        if (const auto problem = unopened(*db)) return *problem + " (" + url + ")";
        const std::string missing = "the course has no " + target->kind + " " + target->id + " (" + url + ")";
        // The set-up records this version only once the course is imported,
        // and the home screen shows once it has ended: neither yet, the run
        // ended with the set-up under way.
        const bool settingUp = !QNAppDelegate::loadingFinished() &&
                               sys::UserDefaults::standard().stringForKey(QNSetup::kCopyVersionKey) !=
                                   QNSetup::currentVersion();
        if (!settingUp) return missing;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", runSeconds);
        return missing + " yet: the run ended (--run " + seconds +
               ") before the app's set-up had imported the course; a longer --run lets it finish";
    }
    return missionRouteMismatch(*target, url);
}

// A row of the course as the learner's screens name it: its id, and its
// title where it has one.
std::string named(const QNLessonInfoItem& row) {
    return row.titleChs.empty() ? row.id : row.id + " (" + row.titleChs + ")";
}

// The row just before the one of `id` among `rows`, in their order; nothing
// for the first.
std::optional<QNLessonInfoItem> rowBefore(const std::vector<nlohmann::json>& rows, const std::string& id) {
    std::optional<QNLessonInfoItem> before;
    for (const auto& row : rows) {
        QNLessonInfoItem item(row);
        if (item.id == id) break;
        before = std::move(item);
    }
    return before;
}

// Why the app's own screens would not let this learner open the row of the
// course `rowId` names, saying what opens it; nothing when they would. The
// course path enters only a lesson whose row is unlocked
// (QNAdvanceViewController); a lesson's home opens the mission list of a
// level that is online and unlocked, and shows a locked level's missions
// all locked (QNLessonTableCellItem); the list starts only an unlocked
// mission (QNPassView). A lesson's row meets the first check, a level's
// the first two, and a mission all three. A unit meets the first two
// alone: no screen shows its row (the list shows the level's missions,
// each by its own flag, and a mission of it plays by that flag), so the
// row's own flag, which the course sets only in a lesson's first level,
// opens or closes nothing. A mission's end unlocks them: the next lesson
// once the lesson of the mission holds the stars of its goal, a level once
// the levels its dependOn names have every mission passed, a mission once
// the one before it in its level has a star.
std::optional<std::string> whyLocked(const std::string& rowId) {
    const auto id = JWMissionId::parse(rowId);
    if (!id) return std::nullopt;
    auto db = JWDataManager::sharedInstance();
    const std::string lessonRow = JWMissionId::lessonRowId(id->parts[0]);
    const QNLessonInfoItem lesson = db->getItemByID(lessonRow);
    if (lesson.lockStatus == 0) {
        const auto before = rowBefore(db->getAllLessonsInfo(), lessonRow);
        const std::string that = "lesson " + id->parts[0] + " (" + lesson.titleChs + ")";
        if (!before) return that + " is closed on the course path";
        const std::string previous = "lesson " + before->lessonId;
        return that + " opens when a mission of " + previous + " (" + before->titleChs + ") ends with " + previous +
               " at 100 %, " + before->dependOn + " stars (it holds " + std::to_string(db->getLessonScore(before->id)) +
               ")";
    }
    if (id->level() == 0) return std::nullopt;
    const QNLessonInfoItem level = db->getItemByID(id->levelId());
    if (!level.courseStatus.empty()) return "its level " + named(level) + " is not open before " + level.courseStatus;
    if (level.lockStatus == 0) {
        std::string needs;
        for (const auto& [tag, count] : JWDataManager::getDependonData(level.dependOn)) {
            std::vector<std::string> levels;
            for (const auto& row : db->getLevels({{"lessonId", id->lesson()}}))
                if (const QNLessonInfoItem item(row); item.lockTag == tag) levels.push_back(named(item));
            std::string list;
            for (const auto& l : levels) list += (list.empty() ? "" : ", ") + l;
            if (levels.empty()) list = std::to_string(count) + " levels tagged " + tag;
            else if (count < static_cast<int64_t>(levels.size())) list = std::to_string(count) + " of the levels " + list;
            else list = (levels.size() == 1 ? "level " : "levels ") + list;
            needs += (needs.empty() ? "" : " and ") + list;
        }
        if (needs.empty()) return "its level " + named(level) + " is locked";
        return "its level " + named(level) + " opens once every mission of " + needs + " is passed";
    }
    if (id->mission() == 0 || db->getItemByID(rowId).lockStatus != 0) return std::nullopt;
    const auto before =
        rowBefore(db->getUnits({{"lessonId", id->lesson()}, {"levelId", id->level()}, {"sex", id->sex()}}), rowId);
    if (!before) return "its level's mission list shows it locked";
    return "it opens once mission " + named(*before) + " is passed (one star or more)";
}

// Why answers may not play the mission (whyLocked), said whole.
std::optional<std::string> missionLocked(const std::string& missionId) {
    const auto why = whyLocked(missionId);
    if (!why) return std::nullopt;
    if (auto problem = unopened(*JWDataManager::sharedInstance())) return problem;
    return "mission " + missionId + " is locked for this learner: " + *why;
}

// Why the home folder cannot hold what the app keeps (its defaults,
// documents and scratch files), or nothing. Each folder is tried with a
// new file of a name no entry has, made and removed: whatever stands there
// already (a link, a FIFO) is neither written through, nor waited on, nor
// removed.
std::optional<std::string> homeProblem() {
    const std::string home = sys::homeDirectory();
    for (const std::string& folder : {sys::documentsDirectory(), sys::preferencesDirectory(), sys::temporaryDirectory()}) {
        std::string probe = sys::joinPath(folder, ".sunfall-write-check-XXXXXX");
        const int fd = mkostemp(probe.data(), O_CLOEXEC);
        if (fd < 0) return "cannot write the home folder " + home + " (" + sys::fromNowhere(folder) + ")";
        close(fd);
        unlink(probe.c_str());
    }
    return std::nullopt;
}

// What a file the app keeps has lost when the run ends with changes to it
// not written: they held in this run alone, and the next launch goes on as
// if they had never been made.
constexpr const char* kChangesLost = "this run's changes to it are lost";

// Whether a file the app keeps could take every change made to it
// (synchronized; else errno says why): if not, says which file, why and
// what follows. (Its texts are made before the write, which errno follows.)
bool keptWhole(bool synchronized, const std::string& file, const char* consequence) {
    if (synchronized) return true;
    const std::string why = sys::JsonObjectFile::whyUnwritten(errno);
    std::fprintf(stderr, "sunfall: cannot write the %s: %s; %s\n", file.c_str(), why.c_str(), consequence);
    return false;
}

std::string credentialFile() { return "credential file " + QNCredentialStore::filePath(); }

}  // namespace

int main(int argc, char** argv) {
    toolargs::LineError error;
    const auto line = toolargs::CommandLine::parse(argc, argv, 1, commandOptions(), &error);
    if (!line) {
        using Kind = toolargs::LineError::Kind;
        if (error.kind == Kind::Repeated)
            return usage(error.option + " is given more than once: it is taken once (only " + repeatedOptions() +
                         " repeat)");
        return usage(error.kind == Kind::MissingValue ? needs(error.option) : "unknown argument " + error.word);
    }
    if (!line->words().empty()) return usage("unknown argument " + line->words().front());
    Options o;
    // In their order: the first mistake is the one reported, and
    // --background keeps its place among the routes.
    for (const auto& [a, value] : line->options()) {
        if (a == "--set") {
            const auto eq = value.find('=');
            if (eq == std::string::npos || eq == 0) return usage(needs(a));
            o.settings.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        } else if (a == "--sign-in") {
            const auto colon = value.find(':');
            o.userId = value.substr(0, colon);
            o.userName = colon == std::string::npos ? o.userId : value.substr(colon + 1);
            if (o.userId.empty()) return usage(needs(a));
        } else if (a == "--login") {
            const auto colon = value.find(':');
            if (colon == std::string::npos || colon == 0) return usage(needs(a));
            o.loginName = value.substr(0, colon);
            o.loginPassword = value.substr(colon + 1);
        } else if (a == "--open" || a == kBackgroundStep) {
            o.opens.push_back(a == kBackgroundStep ? a : value);
        } else if (a == "--run") {
            char* end = nullptr;
            o.runSeconds = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || *end || !(o.runSeconds > 0 && o.runSeconds <= kLongestRunSeconds))
                return usage(needs(a));
        } else if (a == "--help" || a == "-h") {
            printUsage(stdout);
            return 0;
        }
    }
    if (!o.userId.empty() && !o.loginName.empty()) return usage("--sign-in and --login exclude each other");
    o.answers = splitList(line->value("--answers").value_or(""));
    o.choices = line->values("--choose");
    o.shots = line->value("--shots").value_or("");
    o.screenshot = line->value("--screenshot").value_or("");
    o.trace = line->has("--trace");
    o.verbose = line->has("--verbose");
    o.state = line->has("--state");
    for (const auto& problem : {homeUnset(), bundleProblem()}) {
        if (problem) {
            std::fprintf(stderr, "sunfall: %s\n", problem->c_str());
            return 1;
        }
    }
    if (!o.shots.empty() && !sys::directoryExists(o.shots)) {
        const bool taken = sys::fileExists(o.shots);
        if (taken || !sys::createDirectory(o.shots, true)) {
            std::fprintf(stderr, "sunfall: --shots needs a folder: %s %s\n", o.shots.c_str(),
                         taken ? "is a file" : "cannot be made");
            return 1;
        }
    }
    // A recording the scoring would not take is the caller's mistake, not
    // the learner's failed answer.
    for (const auto& wav : o.answers) {
        if (const std::string problem = WavFormat::problem(wav, kRecordingRate); !problem.empty()) {
            std::fprintf(stderr, "sunfall: %s\n", problem.c_str());
            return 1;
        }
    }
    // Answers without a mission to play would be read by nothing: the run
    // would end as if they had been played.
    const bool practise = !o.answers.empty() || !o.choices.empty();
    if (practise && std::none_of(o.opens.begin(), o.opens.end(), playsMission)) {
        std::fprintf(stderr, "sunfall: --answers and --choose need the mission they play: add --open "
                             "QN://normal_mission/(mission) or --open QN://pronouncing/(mission)\n");
        return 1;
    }

    // Checked before the launch: every store would fail on its own, and
    // the state would claim what was never kept.
    if (const auto problem = homeProblem()) {
        std::fprintf(stderr, "sunfall: %s\n", problem->c_str());
        return 1;
    }

    // Standard output is the state's alone. The toolkit prints its warnings
    // there (a silent answer aligns nothing): they go to standard error with
    // the engine's console when asked for, else nowhere.
    std::fflush(stdout);
    const int stateOut = dup(STDOUT_FILENO);
    if (o.verbose) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
    } else if (const int devNull = open("/dev/null", O_WRONLY); devNull >= 0) {
        dup2(devNull, STDOUT_FILENO);
        close(devNull);
    }
    // Never destroyed: a scoring still under way when main returns may write.
    static auto& quiet = *new std::ostream(new DiscardBuffer);
    if (!o.verbose) setEngineLog(&quiet);

    // Time runs on a virtual clock from now: timers and delays run at once,
    // and the run ends after runSeconds of app time whatever the network does.
    auto clock = std::make_shared<sys::VirtualClock>(std::chrono::system_clock::now());
    sys::Clock::install(clock);
    sys::MainLoop::shared().setBackgroundWaitLimit(sys::seconds(5));

    auto& defaults = sys::UserDefaults::standard();
    for (const auto& [key, text] : o.settings)
        if (!QNCredentialStore::isCredentialKey(key)) defaults.setObject(settingValue(text), key);
    // In the app a learner signs in only once the one before has logged
    // out, and that logout makes the next loading set the course up again,
    // in the new learner's own lesson database. So here the home's learner
    // is signed out first for a sign-in of another, and for every login
    // (whose learner is known only once it is done).
    const std::string homeLearner = defaults.stringForKey(kQNUserIDKey).value_or("");
    if (!homeLearner.empty() && (!o.loginName.empty() || (!o.userId.empty() && o.userId != homeLearner))) {
        // The learner's session goes first, and the rest of the account
        // only once that is written: a session left in the credential file
        // beside the next learner's account would be sent for them.
        // (Tried once more when it fails, for the store's own reason.)
        const std::string file = credentialFile(), kept = "the learner " + homeLearner + " is not signed out";
        if (!keptWhole(QNAuthServer::sharedInstance().logout() || QNCredentialStore::synchronize(), file, kept.c_str()))
            return 1;
        QNSettingViewController::signOut();
    }
    if (!o.userId.empty()) {
        // Stands in for the login screen: the account keys a sign-in stores.
        defaults.setObject(o.userId, kQNUserIDKey);
        defaults.setObject(o.userName, QNAppDelegate::kUserNameKey);
    }
    // A credential key goes where the app keeps it: set in the defaults, it
    // would be dropped by the move of older copies into the credential file
    // wherever that holds the key already. Set once the home's learner is
    // signed out, whose removal of every credential would take it along:
    // it is the learner's signing in now. One that cannot be written is
    // said, and so is its loss at the end.
    for (const auto& [key, text] : o.settings)
        if (QNCredentialStore::isCredentialKey(key)) QNCredentialStore::setObject(settingValue(text), key);
    defaults.synchronize();
    if (!o.loginName.empty()) {
        // The mail-account login's own steps: the service's password login,
        // then the account record for the app server (sent once the app runs).
        if (auto error = QNAuthServer::sharedInstance().loginWithUserName(o.loginName, o.loginPassword)) {
            // The login screen says 登录失败 to all of these; here a service
            // that never answered, or answered with something that is no
            // login reply (an error page, a proxy's), is told from one that
            // refused the login, so nobody looks for a wrong password.
            const std::string host = QNAuthServerURL::accountHost();
            const std::string message = QNHalLoginViewController::messageForError(*error);
            const int status = QNAuthServer::sharedInstance().loginReplyStatus();
            const bool failureCode = error->domain == QNAuthServer::kLoginStateDomain;
            if (error->domain == sys::kHttpErrorDomain)
                std::fprintf(stderr, "sunfall: login failed: cannot reach the account service %s: %s\n", host.c_str(),
                             error->message.c_str());
            else if (!failureCode || status / 100 != 2)
                std::fprintf(stderr, "sunfall: login failed: the account service %s answered %d%s\n", host.c_str(),
                             status, (failureCode ? ": " + message : std::string(" with no login reply")).c_str());
            else
                std::fprintf(stderr, "sunfall: login refused: %s\n", message.c_str());
            return 1;
        }
        QNLoginViewController::loginToSunFallServer();
    }

    QNCardAutoPlay::Learner learner;
    learner.recordings = o.answers;
    learner.choices = o.choices;
    if (o.trace) learner.trace = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    bool shotMissing = false;
    if (!o.shots.empty()) {
        learner.snapshot = [folder = o.shots, &shotMissing](const std::string& name) {
            const std::string path = sys::joinPath(folder, name + ".png");
            if (writeScreenshot(path)) return;
            std::fprintf(stderr, "sunfall: cannot write %s\n", path.c_str());
            shotMissing = true;
        };
    }
    QNCardAutoPlay player(std::move(learner));

    const sys::Duration runFor = sys::seconds(o.runSeconds);
    if (ui::Application::applicationMain(QNAppDelegate::create(), nlohmann::json::object(), runFor) != 0) {
        std::fprintf(stderr, "sunfall: the app did not launch\n");
        return 1;
    }
    // What the launch still has under way (the servers' replies, which come
    // at the speed of the real clock while the app's runs on virtual time)
    // lands before the routes asked for, not on top of them.
    for (int round = 0; round < 3; ++round) {
        sys::waitForBackgroundIdle(sys::seconds(5));
        sys::MainLoop::shared().runUntilIdle();
    }
    // Routes that cannot show what they name stop the run before any opens:
    // a lesson home or mission of no course would show another screen.
    const bool signedIn = QNFirstViewController::isLogin();
    if (practise && !signedIn) {
        std::fprintf(stderr, "sunfall: --answers and --choose play a mission as a signed-in learner: %s\n", kSignInAdvice);
        return 1;
    }
    for (const auto& url : o.opens) {
        if (const auto problem = routeProblem(url, signedIn, o.runSeconds)) {
            std::fprintf(stderr, "sunfall: %s\n", problem->c_str());
            return 1;
        }
    }
    auto delegate = QNAppDelegate::appDelegate();
    int rc = 0;
    bool played = false;
    auto& app = ui::Application::shared();
    for (const auto& url : o.opens) {
        if (url == kBackgroundStep) {
            app.enterBackground();
            sys::MainLoop::shared().runUntil([] { return false; }, runFor);
            app.enterForeground();
            continue;
        } else if (QNNavigator::navigator()->urlMap().match(url)) {
            if (!openWithQueryAnimated(url, nullptr, true)) {
                std::fprintf(stderr, "sunfall: nothing opened for %s\n", url.c_str());
                return 1;
            }
        } else if (!delegate->openURL(url, "", nullptr)) {
            std::fprintf(stderr, "sunfall: no route for %s\n", url.c_str());
            return 1;
        }
        // A mission opened with answers is played from its first moment,
        // when the learner could have opened it: an earlier one of this run
        // may have unlocked it.
        auto& loop = sys::MainLoop::shared();
        if (practise && loop.runUntil([] { return QNCardAutoPlay::practiceScreen() != nullptr; }, runFor)) {
            if (const auto locked = missionLocked(QNCardAutoPlay::practiceMission())) {
                std::fprintf(stderr, "sunfall: %s\n", locked->c_str());
                rc = 1;
                break;
            }
            played = true;
            if (!player.playToEnd(runFor)) {
                std::fprintf(stderr, "sunfall: the mission did not reach its end: %s\n", player.why().c_str());
                rc = 1;
                break;
            }
            if (!player.report().value("stored", true)) {
                std::fprintf(stderr, "sunfall: the mission's stars were not stored\n");
                rc = 1;
            }
            continue;
        }
        loop.runUntil([] { return false; }, runFor);
    }

    if (shotMissing) rc = 1;
    if (!o.screenshot.empty() && !writeScreenshot(o.screenshot)) {
        std::fprintf(stderr, "sunfall: cannot write %s\n", o.screenshot.c_str());
        rc = 1;
    }
    const std::string defaultsFile = "user defaults file " + defaults.filePath(), keysFile = credentialFile();
    if (!keptWhole(defaults.synchronize(), defaultsFile, kChangesLost)) rc = 1;
    if (!keptWhole(QNCredentialStore::synchronize(), keysFile, kChangesLost)) rc = 1;
    if (o.state) {
        nlohmann::json state = appState();
        if (played) state["practice"] = player.report();
        const std::string text = state.dump(2) + "\n";
        std::fflush(stdout);
        for (size_t at = 0; at < text.size();) {
            const ssize_t n = write(stateOut, text.data() + at, text.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
    }
    if (o.opens.empty() && o.screenshot.empty() && !o.state && !practise) {
        // Asked for nothing to show: what the launch did, and where to read
        // more.
        const nlohmann::json shown = screens();
        const std::string top = shown.empty() ? "no screen" : shown.back().value("class", "a screen");
        std::fprintf(stderr,
                     "sunfall: launched the app with the home folder %s and the bundle %s; it shows %s.\n"
                     "Nothing else was asked: sunfall --help lists the options.\n",
                     sys::homeDirectory().c_str(), sys::Bundle::main().resourcePath().c_str(), top.c_str());
    }
    std::fflush(stdout);
    // Work still in flight (a request to an unreachable server) does not
    // hold the process: its requests stay unanswered, and what the app's
    // threads and destructors may still reach at exit is never destroyed.
    return rc;
}
