// A learner's whole loop on the bundled course, through the app program:
// a fresh home signed in with no server imports the course at launch and
// shows its levels and its path; then a mission of each card type and a
// pronunciation drill are played to their ends from recordings made of the
// course's own model audio (decoded to 16 kHz WAV files here), and wrong
// answers fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/QNRoutes.h"
#include "app/QNZipArchive.h"
#include "kit/Palette.h"
#include "kit/XAppearance.h"
#include "lessons/JWDataManager.h"
#include "platform/sys/Database.h"
#include "platform/sys/Files.h"
#include "platform/ui/Image.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/AppHome.h"
#include "tests/support/AppProgram.h"
#include "tests/support/Pixels.h"
#include "tools/coursegen/MediaCoding.h"

#ifdef SUNFALL_APP_PROGRAM

namespace {

using nlohmann::json;

const std::string& kCourseBundle = shelltest::kBundledResources;
// The first level: a mission of picture choice, follow reading and talk, a
// mission of make a sentence, voice selection and question and answer,
// and a pronunciation drill.
constexpr const char* kCourseLevel = "1-1-0-0-0-0";
constexpr const char* kFirstMission = "1-1-1-1-0-0";
constexpr const char* kSecondMission = "1-1-1-2-0-0";
constexpr const char* kDrill = "1-1-1-3-0-0";

class PracticeProgramTest : public testsupport::AppRealClockTest {
protected:
    void SetUp() override {
        appHome = sys::joinPath(home.path(), "apphome");
        package = sys::joinPath(home.path(), "package");
        std::string message;
        ASSERT_EQ(QNZipArchive::unzip(sys::joinPath(kCourseBundle, "lessonData.zip"), package, &message),
                  QNZipArchive::Result::Unpacked)
            << message;
    }

    // Runs the program signed in, with every server on a refused port; the
    // state printed, parsed (null when standard output is not one JSON
    // value), and the exit status.
    json run(const std::string& args, int& exit, const std::string& environment = {}) {
        int status = -1;
        const std::string out = testsupport::runAppProgram(SUNFALL_APP_PROGRAM, appHome, kCourseBundle, "127.0.0.1:1",
                                                           "--sign-in 42:learner --state " + args, status, {},
                                                           environment);
        exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return json::parse(out, nullptr, false);
    }

    // The mission file as the bundle ships it.
    json mission(const std::string& id) const {
        const std::string folder = sys::joinPath(package, std::string("lessonData/") + kCourseLevel + "/" + id);
        return json::parse(sys::readFile(sys::joinPath(folder, id + ".json")).value_or(""), nullptr, false);
    }

    // A recording of the mission's model audio: decoded to a 16 kHz WAV file,
    // with silence after it up to `samples` when that is more.
    std::string recording(const std::string& missionId, const std::string& audio, size_t samples = 0) const {
        const std::string mp3 = sys::joinPath(package, std::string("lessonData/") + kCourseLevel + "/" + missionId + "/" + audio);
        const auto bytes = sys::readFile(mp3);
        EXPECT_TRUE(bytes) << mp3;
        auto said = course::decodeMp3(std::vector<uint8_t>(bytes->begin(), bytes->end()));
        EXPECT_FALSE(said.empty()) << mp3;
        if (said.size() < samples) said.resize(samples, 0);
        const auto wav = course::wavFile(said);
        const std::string path = sys::joinPath(home.path(), missionId + "_" + audio + "_" + std::to_string(said.size()) + ".wav");
        EXPECT_TRUE(sys::writeFile(path, std::string(wav.begin(), wav.end())));
        return path;
    }

    // The card of the mission of that type.
    static json card(const json& file, const std::string& type) {
        for (const auto& item : file["items"])
            if (item.value("type", "") == type) return item;
        ADD_FAILURE() << "no " << type << " card";
        return json::object();
    }

    // What the learner said or chose for each card, and its grade, as the
    // practice report of the state says.
    static std::vector<std::string> grades(const json& state) {
        std::vector<std::string> out;
        for (const auto& c : state["practice"]["cards"])
            if (c.contains("grade")) out.push_back(c["grade"].get<std::string>());
        return out;
    }

    // The signed-in learner's lesson database in an app home.
    static std::string lessonDatabase(const std::string& appHome) {
        return sys::joinPath(appHome, "Documents/lorixDB/sunfall_db_42");
    }

    // Opens the mission in the learner's lesson database of the app home,
    // as passing the mission before it would.
    static void unlock(const std::string& appHome, const std::string& missionId) {
        sys::Database db(lessonDatabase(appHome));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.execute("update lesson_info set lockStatus = 1 where id = ?", {missionId}));
        ASSERT_EQ(db.changes(), 1);
    }

    static bool unlocked(const json& state, const std::string& id) {
        const auto& ids = state["lessonProgress"]["unlocked"];
        return std::find(ids.begin(), ids.end(), json(id)) != ids.end();
    }

    static int storedStars(const json& state, const std::string& id) {
        for (const auto& m : state["scores"]["missions"])
            if (m["id"] == id) return m["score"].get<int>();
        return 0;
    }


    // Keeps the screens the run wrote (one picture or a --shots folder) for
    // a look, when SUNFALL_TEST_SHOTS names a folder.
    static void keepShots(const std::string& path, const std::string& prefix) {
        std::vector<std::string> files{path};
        if (sys::directoryExists(path)) {
            files.clear();
            for (const auto& name : sys::listDirectory(path)) files.push_back(sys::joinPath(path, name));
        }
        for (const auto& file : files) {
            std::string name = sys::lastPathComponent(file);
            name.resize(name.size() - std::min(name.size(), sys::pathExtension(file).size() + 1));
            if (auto image = ui::Image::imageWithContentsOfFile(file)) testsupport::keepPicture(*image, prefix + "-" + name);
        }
    }

    std::string appHome, package;
};

TEST_F(PracticeProgramTest, AFreshHomeImportsTheCourseAndShowsItsLevelsAndPath) {
    int exit = -1;
    const std::string homeShot = sys::joinPath(home.path(), "home.png");
    json state = run("--open " + routes::levels("1") + " --screenshot '" + homeShot + "'", exit);
    EXPECT_EQ(exit, 0);
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["signedIn"], true);
    EXPECT_GT(state["lessonProgress"]["catalogueVersion"].get<int>(), 0);
    EXPECT_TRUE(unlocked(state, kCourseLevel)) << state["lessonProgress"].dump();
    EXPECT_TRUE(unlocked(state, kFirstMission)) << state["lessonProgress"].dump();
    EXPECT_FALSE(unlocked(state, "1-2-0-0-0-0")) << "the second level waits for the first";
    ASSERT_FALSE(state["screens"].empty());
    EXPECT_EQ(state["screens"].back()["url"], routes::levels("1"));
    testsupport::expectScreenDrawn(homeShot, ui::Color::white());  // the level rows
    keepShots(homeShot, "practice-fresh");

    const std::string pathShot = sys::joinPath(home.path(), "path.png");
    state = run("--open " + routes::advance(false) + " --screenshot '" + pathShot + "'", exit);
    EXPECT_EQ(exit, 0);
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["screens"].back()["url"], routes::advance(false));
    testsupport::expectScreenDrawn(pathShot, XColorWithHex(0xF4F4F4));
    keepShots(pathShot, "practice-fresh");
}

TEST_F(PracticeProgramTest, RightAnswersPassEveryCardTypeAndTheDrill) {
    // Picture choice, follow reading, talk: the right picture, the card's
    // sentence and the learner's line of the talk.
    const json first = mission(kFirstMission);
    const json talk = card(first, "TALK");
    std::string line;
    for (const auto& l : talk["talk"])
        if (l["role"] == "me") line = l["audio"];
    int exit = -1;
    json state = run("--open " + routes::normalMission(kFirstMission) + " --choose " +
                         card(first, "CHOS")["answer"].get<std::string>() + " --answers '" +
                         recording(kFirstMission, card(first, "REPE")["audio"]) + "," + recording(kFirstMission, line) +
                         "' --shots '" + sys::joinPath(home.path(), "first") + "'",
                     exit);
    keepShots(sys::joinPath(home.path(), "first"), "practice-first-mission");
    EXPECT_EQ(exit, 0);
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(grades(state), (std::vector<std::string>{"A", "A", "A"})) << state["practice"].dump();
    EXPECT_GE(state["practice"]["stars"].get<int>(), 2);
    EXPECT_GE(storedStars(state, kFirstMission), 2);
    EXPECT_TRUE(unlocked(state, kSecondMission));

    // Make a sentence (said), voice selection, and the question's tiles put
    // in the answer's order.
    const json second = mission(kSecondMission);
    const json sort = card(second, "SORT");
    std::vector<std::pair<size_t, std::string>> tiles;
    std::string answer = sort["answer"];
    std::transform(answer.begin(), answer.end(), answer.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& p : sort["parts"]) {
        std::string text = p["part"], lower = text;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        tiles.emplace_back(answer.find(lower), text);
    }
    std::sort(tiles.begin(), tiles.end());
    std::string order;
    for (const auto& [at, text] : tiles) order += (order.empty() ? "" : ",") + text;
    state = run("--open " + routes::normalMission(kSecondMission) + " --answers '" +
                    recording(kSecondMission, card(second, "MKST")["audio"]) + "' --choose " +
                    card(second, "AUDIOCHOS")["answer"].get<std::string>() + " --choose '" + order + "' --shots '" +
                    sys::joinPath(home.path(), "second") + "'",
                exit);
    keepShots(sys::joinPath(home.path(), "second"), "practice-second-mission");
    EXPECT_EQ(exit, 0);
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(grades(state), (std::vector<std::string>{"Right", "Right", "Right"})) << state["practice"].dump();
    EXPECT_EQ(state["practice"]["stars"], 3);
    EXPECT_EQ(storedStars(state, kSecondMission), 3);

    // The drill: each sentence row said as its model says it.
    std::string said;
    const json drill = mission(kDrill);
    for (const auto& row : drill["items"])
        if (row["type"] == "EXPREPE") said += (said.empty() ? "" : ",") + recording(kDrill, row["audio"]);
    const std::string shots = sys::joinPath(home.path(), "drill");
    state = run("--open " + routes::pronouncing(kDrill) + " --answers '" + said + "' --shots '" + shots + "'", exit);
    keepShots(shots, "practice-drill");
    EXPECT_EQ(exit, 0);
    ASSERT_TRUE(state.is_object());
    const auto drillGrades = grades(state);
    EXPECT_FALSE(drillGrades.empty());
    for (const auto& g : drillGrades) EXPECT_TRUE(g == "a" || g == "b") << state["practice"].dump();
    EXPECT_GE(state["practice"]["stars"].get<int>(), 2);
    EXPECT_GE(storedStars(state, kDrill), 2);
    // The drill's rows and its end as the learner saw them.
    EXPECT_TRUE(sys::fileExists(sys::joinPath(shots, "list.png")));
    testsupport::expectScreenDrawn(sys::joinPath(shots, "end.png"), XColorWithHex(palette::kPageGrey));
}

// Answers play only a mission the app's screens would let the learner
// open: a drill whose mission before it has no star, a mission of a locked
// level and one of a locked lesson are refused before anything of them is
// played, saying what opens each, and the lesson database stays as it was;
// a mission that an earlier one of the same run opens is played.
TEST_F(PracticeProgramTest, AnswersPlayOnlyAMissionTheLearnerHasOpened) {
    int exit = -1;
    ASSERT_TRUE(run("", exit).is_object());
    ASSERT_EQ(exit, 0);
    const std::string database = lessonDatabase(appHome);
    const auto before = sys::readFile(database);
    ASSERT_TRUE(before);
    const std::string said = kCourseBundle + "/samples/good_morning.wav";
    const std::string locked = "sunfall: mission ";
    const struct {
        const char* what;
        std::string route;
        std::string said;
    } cases[] = {
        {"a drill", routes::pronouncing(kDrill),
         "1-1-1-3-0-0 is locked for this learner: it opens once mission 1-1-1-2-0-0 (你好吗) is passed (one star or "
         "more)"},
        {"a mission of a locked level", routes::normalMission("1-2-1-1-0-0"),
         "1-2-1-1-0-0 is locked for this learner: its level 1-2-0-0-0-0 (自我介绍) opens once every mission of level "
         "1-1-0-0-0-0 (问候) is passed"},
        {"a mission of a locked lesson", routes::normalMission("2-1-1-1-0-0"),
         "2-1-1-1-0-0 is locked for this learner: lesson 2 (出门在外) opens when a mission of lesson 1 (日常交流) ends "
         "with lesson 1 at 100 %, 18 stars (it holds 0)"},
    };
    const std::string errors = sys::joinPath(home.path(), "errors.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int status = -1;
        const json state = json::parse(
            testsupport::runAppProgram(SUNFALL_APP_PROGRAM, appHome, kCourseBundle, "127.0.0.1:1",
                                       "--sign-in 42:learner --state --open " + c.route + " --choose 3 --answers '" +
                                           said + "'",
                                       status, errors),
            nullptr, false);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
        std::string text = sys::readFile(errors).value_or("");
        while (!text.empty() && text.back() == '\n') text.pop_back();
        EXPECT_EQ(text.substr(text.rfind('\n') + 1), locked + c.said) << text;
        ASSERT_TRUE(state.is_object());
        EXPECT_FALSE(state.contains("practice")) << state["practice"].dump();
        EXPECT_TRUE(sys::readFile(database) == before) << "the lesson database changed";
    }

    // The first mission's star opens the second, played in the same run.
    const std::string picture = card(mission(kFirstMission), "CHOS")["answer"];
    const json state = run("--open " + routes::normalMission(kFirstMission) + " --open " +
                               routes::normalMission(kSecondMission) + " --choose " + picture +
                               " --choose 1 --choose speak --answers '" + said + "'",
                           exit);
    EXPECT_EQ(exit, 0);
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["practice"]["mission"], kSecondMission) << state["practice"].dump();
    EXPECT_EQ(state["practice"]["cards"].size(), 3u) << state["practice"].dump();
    EXPECT_TRUE(state["practice"].contains("end")) << state["practice"].dump();
    EXPECT_GE(storedStars(state, kFirstMission), 1);
}

// What --state lists as unlocked is what the check answers are played by
// lets the learner open: every mission it lists plays, on a new learner,
// after a mission passed and once a second level opens, the rows the course
// unlocks from the start in a lesson still closed or a level still locked
// (the first mission of every level) are not listed, and a unit is listed
// with its level.
TEST_F(PracticeProgramTest, EveryMissionTheStateListsAsUnlockedPlays) {
    const json catalogue = json::parse(sys::readFile(kCourseBundle + "/lessons-info.json").value_or(""), nullptr, false);
    // The route of a mission of the course, by its type.
    const auto routeOf = [&](const std::string& id) {
        std::function<std::string(const json&)> find = [&](const json& value) -> std::string {
            if (value.is_object() && value.value("id", "") == id)
                return value.value("type", "") == "pronunciation" ? routes::pronouncing(id) : routes::normalMission(id);
            if (value.is_structured())
                for (const auto& child : value)
                    if (std::string route = find(child); !route.empty()) return route;
            return "";
        };
        return find(catalogue);
    };
    const std::string said = kCourseBundle + "/samples/good_morning.wav";
    const std::string errors = sys::joinPath(home.path(), "errors.txt");
    const auto everyListedMissionPlays = [&](const json& state) {
        ASSERT_TRUE(state.is_object());
        for (const auto& listed : state["lessonProgress"]["unlocked"]) {
            const std::string id = listed.get<std::string>();
            const auto parsed = JWMissionId::parse(id);
            ASSERT_TRUE(parsed) << id;
            if (parsed->mission() == 0) continue;
            SCOPED_TRACE(id);
            const std::string route = routeOf(id);
            ASSERT_FALSE(route.empty());
            // No picture 9: a card mission stops at its first touch, and
            // nothing of it is stored.
            int status = -1;
            const json played = json::parse(
                testsupport::runAppProgram(SUNFALL_APP_PROGRAM, appHome, kCourseBundle, "127.0.0.1:1",
                                           "--sign-in 42:learner --state --open " + route + " --choose 9 --answers '" +
                                               said + "'",
                                           status, errors),
                nullptr, false);
            const std::string text = sys::readFile(errors).value_or("");
            EXPECT_EQ(text.find("is locked for this learner"), std::string::npos) << text;
            EXPECT_TRUE(played.is_object() && played.contains("practice")) << text;
        }
    };
    int exit = -1;
    json state = run("", exit);
    ASSERT_EQ(exit, 0);
    EXPECT_TRUE(unlocked(state, kFirstMission)) << state["lessonProgress"].dump();
    for (const char* closed : {"1-2-1-1-0-0", "2-1-1-1-0-0", "2-1-0-0-0-0", "2-0-0-0-0-0", kSecondMission})
        EXPECT_FALSE(unlocked(state, closed)) << closed << ": " << state["lessonProgress"].dump();
    everyListedMissionPlays(state);

    state = run("--open " + routes::normalMission(kFirstMission) + " --choose " +
                    card(mission(kFirstMission), "CHOS")["answer"].get<std::string>() + " --answers '" + said + "'",
                exit);
    ASSERT_EQ(exit, 0);
    EXPECT_TRUE(unlocked(state, kSecondMission)) << state["lessonProgress"].dump();
    EXPECT_FALSE(unlocked(state, kDrill)) << state["lessonProgress"].dump();
    everyListedMissionPlays(state);

    // Level 1-2 open, as every mission of level 1-1 passed opens it: its
    // unit is listed with it (the unit's own row stays locked, and no
    // screen shows it), beside level 1-3's, still locked.
    ASSERT_NO_FATAL_FAILURE(unlock(appHome, "1-2-0-0-0-0"));
    state = run("", exit);
    ASSERT_EQ(exit, 0);
    for (const char* open : {"1-2-0-0-0-0", "1-2-1-0-0-0", "1-2-1-1-0-0"})
        EXPECT_TRUE(unlocked(state, open)) << open << ": " << state["lessonProgress"].dump();
    for (const char* closed : {"1-3-0-0-0-0", "1-3-1-0-0-0", "1-3-1-1-0-0", "1-2-1-2-0-0"})
        EXPECT_FALSE(unlocked(state, closed)) << closed << ": " << state["lessonProgress"].dump();
    everyListedMissionPlays(state);
}

// The longest lesson database path SQLite opens (504 bytes, its journal's
// path within 512) and the longest learner id whose file and journal the
// folder can name are a learner's like any other: a mission played there
// keeps its stars. One byte more of either is refused, saying why
// (SunfallProgramTest.ALessonDatabaseThatCannotBeOpenedIsSaidForWhatItIs).
TEST_F(PracticeProgramTest, TheLongestDatabasePathAndLearnerIdThatFitKeepAMissionsStars) {
    const std::string base = std::filesystem::canonical(home.path()).string();
    const std::string database = "/Documents/lorixDB/sunfall_db_42";
    std::string deep = base + "/deep";
    while (deep.size() + database.size() < 504)
        deep += "/" + std::string(std::min<size_t>(200, 504 - database.size() - deep.size() - 1), 'd');
    const size_t longestId =
        static_cast<size_t>(::pathconf(base.c_str(), _PC_NAME_MAX)) - std::string("sunfall_db_-journal").size();
    const struct {
        const char* what;
        std::string home, learner;
    } rows[] = {
        {"a database path of 504 bytes", deep, "42"},
        {"the longest learner id", base + "/longest", std::string(longestId, 'u')},
    };
    const std::string picture = card(mission(kFirstMission), "CHOS")["answer"];
    const std::string said = kCourseBundle + "/samples/good_morning.wav";
    const std::string errors = sys::joinPath(home.path(), "errors.txt");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(sys::createDirectory(row.home + "/Documents"));
        int status = -1;
        const json state = json::parse(
            testsupport::runAppProgram(SUNFALL_APP_PROGRAM, row.home, kCourseBundle, "127.0.0.1:1",
                                       "--sign-in " + row.learner + " --state --open " +
                                           routes::normalMission(kFirstMission) + " --choose " + picture +
                                           " --answers '" + said + "'",
                                       status, errors),
            nullptr, false);
        const std::string text = sys::readFile(errors).value_or("");
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << text;
        ASSERT_TRUE(state.is_object()) << text;
        EXPECT_GE(storedStars(state, kFirstMission), 1) << state["scores"].dump();
        EXPECT_TRUE(unlocked(state, kSecondMission)) << state["lessonProgress"].dump();
    }
}

// A card takes an answer of at most 30 s: a recording whose sound lasts
// longer ends the run at the card that would hear it, before it is said,
// naming its length (the card would wait for another answer for good);
// answers of 20 s and of 30 s are graded.
TEST_F(PracticeProgramTest, ARecordingLongerThanACardTakesEndsTheRunAtThatCard) {
    constexpr size_t kRate = 16000;
    const json first = mission(kFirstMission);
    const std::string picture = card(first, "CHOS")["answer"];
    const std::string audio = card(first, "REPE")["audio"];
    int exit = -1;
    const struct {
        size_t samples;
        const char* length;
    } refused[] = {{35 * kRate, "35.0"}, {30 * kRate + 1, "30.0001"}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.length);
        const std::string path = recording(kFirstMission, audio, r.samples);
        const json state = run("--open " + routes::normalMission(kFirstMission) + " --choose " + picture +
                                   " --answers '" + path + "'",
                               exit);
        EXPECT_EQ(exit, 1);
        ASSERT_TRUE(state.is_object());
        EXPECT_EQ(state["practice"].value("stopped", ""), "card 2/3 (follow reading): the recording " + path + " (" +
                                                              r.length + " s) is longer than the 30 s a card takes");
    }

    const std::string twenty = recording(kFirstMission, audio, 20 * kRate);
    const std::string thirty = recording(kFirstMission, audio, 30 * kRate);
    const json state = run("--open " + routes::normalMission(kFirstMission) + " --choose " + picture + " --answers '" +
                               twenty + "," + thirty + "'",
                           exit);
    EXPECT_EQ(exit, 0);
    ASSERT_TRUE(state.is_object());
    // The mission goes on at the card where the refused runs left it.
    std::map<std::string, std::string> heard;
    for (const auto& c : state["practice"]["cards"])
        if (c.contains("grade")) heard[c.value("kind", "")] = c.value("answer", "");
    EXPECT_EQ(heard["follow reading"], twenty) << state["practice"].dump();
    EXPECT_EQ(heard["talk"], thirty) << state["practice"].dump();
}

// Something at an entry of the bundle's lesson data package before the
// first launch keeps the package out, and with it the missions' files: the
// run's last line says so and why, and what stands there is left as it is.
// (A first launch with nothing in the way: RightAnswersPassEveryCardTypeAndTheDrill.)
TEST_F(PracticeProgramTest, APackageEntryInTheWayIsTheReasonTheMissionStops) {
    const std::string level = std::string("lessonData/") + kCourseLevel + "/";
    const struct {
        const char* what;
        std::string route;
        std::string entry;
        bool fifo;  // else a folder
        std::string said;
        const char* unlock;  // a mission the learner has not opened yet, opened after a first launch
    } cases[] = {
        {"a FIFO at a card mission's audio", routes::normalMission(kFirstMission),
         level + kFirstMission + "/1.mp3", true,
         "the mission has no cards: the bundle's lesson data package could not be put in place: something other "
         "than a plain file is in the way of ",
         nullptr},
        {"a folder at a drill's file", routes::pronouncing(kDrill), level + kDrill + "/" + kDrill + ".json", false,
         "the drill has no rows: the bundle's lesson data package could not be put in place: a folder is in the "
         "way of ",
         kDrill},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string fresh = sys::joinPath(home.path(), c.fifo ? "fifo-home" : "folder-home");
        const std::string entry = sys::joinPath(fresh, "Library/Application Support/SunFall/" + c.entry);
        ASSERT_TRUE(sys::createDirectory(sys::deletingLastPathComponent(entry), true));
        ASSERT_EQ(c.fifo ? ::mkfifo(entry.c_str(), 0644) : ::mkdir(entry.c_str(), 0755), 0);
        const std::string errors = sys::joinPath(home.path(), "errors.txt");
        int status = -1;
        if (c.unlock) {
            testsupport::runAppProgram(SUNFALL_APP_PROGRAM, fresh, kCourseBundle, "127.0.0.1:1", "--sign-in 42:learner",
                                       status);
            ASSERT_NO_FATAL_FAILURE(unlock(fresh, c.unlock));
        }
        testsupport::runAppProgram(SUNFALL_APP_PROGRAM, fresh, kCourseBundle, "127.0.0.1:1",
                                   "--sign-in 42:learner --open " + c.route + " --choose 3 --answers '" +
                                       kCourseBundle + "/samples/good_morning.wav'",
                                   status, errors);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
        std::string said = sys::readFile(errors).value_or("");
        while (!said.empty() && said.back() == '\n') said.pop_back();
        EXPECT_EQ(said.substr(said.rfind('\n') + 1),
                  "sunfall: the mission did not reach its end: " + c.said + c.entry) << said;
        struct stat st {};
        ASSERT_EQ(::lstat(entry.c_str(), &st), 0);
        EXPECT_TRUE(c.fifo ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode));
    }
}

TEST_F(PracticeProgramTest, WrongAnswersFail) {
    const json first = mission(kFirstMission), second = mission(kSecondMission);

    // A picture choice whose taps end on a wrong picture stops the run,
    // naming the last tap: tapped after the right one, a wrong one turns
    // the right one back.
    const std::string rightPicture = card(first, "CHOS")["answer"];
    const std::string wrongPicture = rightPicture == "1" ? "2" : "1";
    int exit = -1;
    json state;
    const struct {
        std::string taps, said;
    } wrongTaps[] = {
        {wrongPicture, "the picture tapped, " + wrongPicture + ", is not the right one"},
        {rightPicture + "," + wrongPicture,
         "the picture tapped last, " + wrongPicture + " (of " + rightPicture + "," + wrongPicture + "), is not the right one"},
    };
    for (const auto& taps : wrongTaps) {
        state = run("--open " + routes::normalMission(kFirstMission) + " --choose " + taps.taps, exit);
        EXPECT_EQ(exit, 1) << taps.taps;
        ASSERT_TRUE(state.is_object()) << taps.taps;
        EXPECT_EQ(state["practice"].value("stopped", ""), "card 1/3 (picture choice): " + taps.said)
            << state["practice"].dump();
    }

    // Another card's sentence where the sentence is judged, the wrong voice
    // option, and the question answered aloud with the wrong sentence; the
    // mission opened as a star of the first would open it.
    ASSERT_NO_FATAL_FAILURE(unlock(appHome, kSecondMission));
    const std::string right = card(second, "AUDIOCHOS")["answer"];
    const std::string wrongOption = right == "1" ? "2" : "1";
    const std::string other = recording(kFirstMission, card(first, "REPE")["audio"]);
    state = run("--open " + routes::normalMission(kSecondMission) + " --answers '" + other + "' --choose " +
                    wrongOption + " --choose speak --shots '" + sys::joinPath(home.path(), "wrong") + "'",
                exit);
    keepShots(sys::joinPath(home.path(), "wrong"), "practice-wrong");
    EXPECT_EQ(exit, 0);
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(grades(state), (std::vector<std::string>{"Wrong", "Wrong", "Wrong"})) << state["practice"].dump();
    EXPECT_EQ(state["practice"]["stars"], 0);
    EXPECT_EQ(storedStars(state, kSecondMission), 0);
    EXPECT_FALSE(unlocked(state, kDrill));

    // A first start whose model folder could not be copied (a full disk;
    // here a bundle without one) has nothing to score with: the right
    // answer is not graded, the card says so, and the mission does not pass.
    appHome = sys::joinPath(home.path(), "apphome-no-models");
    const std::string bundle = sys::joinPath(home.path(), "bundle-no-models");
    std::filesystem::copy(kCourseBundle, bundle, std::filesystem::copy_options::recursive);
    std::filesystem::remove_all(sys::joinPath(bundle, kBundledModelFolder));
    state = run("--open " + routes::normalMission(kFirstMission) + " --choose " + rightPicture + " --answers '" +
                    recording(kFirstMission, card(first, "REPE")["audio"]) + "'",
                exit, "SUNFALL_RESOURCES='" + bundle + "'");
    EXPECT_EQ(exit, 1);
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(grades(state), (std::vector<std::string>{"A"})) << "the picture alone" << state["practice"].dump();
    EXPECT_EQ(state["practice"].value("stopped", ""), "card 2/3 (follow reading): the card says \"录音没能保存，请再录一次\"")
        << state["practice"].dump();
    EXPECT_EQ(storedStars(state, kFirstMission), 0);
}


TEST_F(PracticeProgramTest, TwoProgramsOnOneHomeGradeEachAnswerAsItIsGradedAlone) {
    // Two learners' apps on one home, at once, each playing its mission
    // twelve times over: one the first mission, saying its follow-reading
    // sentence in both spoken answers, the other the second, saying its
    // make-a-sentence answer in both (the question too is answered aloud).
    // The missions differ, so neither resumes the other's cards; each
    // answer keeps the grade it gets with the app alone.
    constexpr int kRounds = 12;
    const json first = mission(kFirstMission), second = mission(kSecondMission);
    const struct {
        std::string recording, round;
    } learners[2] = {
        {recording(kFirstMission, card(first, "REPE")["audio"]),
         " --open " + routes::normalMission(kFirstMission) + " --choose " + card(first, "CHOS")["answer"].get<std::string>()},
        {recording(kSecondMission, card(second, "MKST")["audio"]),
         " --open " + routes::normalMission(kSecondMission) + " --choose " +
             card(second, "AUDIOCHOS")["answer"].get<std::string>() + " --choose speak"},
    };
    // The grades of the spoken answers, as the trace says them.
    const auto play = [&](int learner, int rounds, int& exit) {
        std::string args = "--sign-in 42:learner --trace --answers '" + learners[learner].recording + "'";
        for (int i = 0; i < rounds; ++i) args += learners[learner].round;
        const std::string trace = sys::joinPath(home.path(), "trace-" + std::to_string(learner));
        int status = -1;
        testsupport::runAppProgram(SUNFALL_APP_PROGRAM, appHome, kCourseBundle, "127.0.0.1:1", args, status, trace);
        exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::vector<std::string> spoken;
        const std::string text = sys::readFile(trace).value_or("");
        std::istringstream lines(text);
        bool saying = false;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("  said ", 0) == 0) saying = true;
            if (line.rfind("  grade ", 0) != 0 || !saying) continue;
            spoken.push_back(line.substr(8, line.find_first_of(",;", 8) - 8));
            saying = false;
        }
        EXPECT_EQ(spoken.size(), 2u * rounds) << "two spoken answers a round:\n" << text;
        return spoken;
    };
    std::vector<std::string> alone[2], together[2];
    int exits[2] = {-1, -1};
    // The first mission passed opens the second.
    for (int learner : {0, 1}) {
        alone[learner] = play(learner, 1, exits[learner]);
        ASSERT_EQ(exits[learner], 0);
        ASSERT_EQ(alone[learner].size(), 2u);
    }

    std::thread other([&] { together[1] = play(1, kRounds, exits[1]); });
    together[0] = play(0, kRounds, exits[0]);
    other.join();
    for (int learner : {0, 1}) {
        SCOPED_TRACE("learner " + std::to_string(learner));
        EXPECT_EQ(exits[learner], 0);
        int mixed = 0;
        for (size_t round = 0; 2 * round + 1 < together[learner].size(); ++round)
            mixed += together[learner][2 * round] != alone[learner][0] ||
                     together[learner][2 * round + 1] != alone[learner][1];
        EXPECT_EQ(mixed, 0) << "rounds of " << kRounds << " graded otherwise than alone";
    }
}

}  // namespace

#endif
