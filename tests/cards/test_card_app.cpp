// The card screen in the app program: a mission of two follow-reading cards
// opened by its route and played to its end with a recording fed where the
// microphone is, against the app and scoring servers on loopback, then the
// stored stars and unlocks read back from the program's state.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "app/QNRoutes.h"
#include "kit/Palette.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "kit/XAppearance.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "scoring/EngineLog.h"
#include "scoring/ScoreConsts.h"
#include "tests/app/ZipFixture.h"
#include "tests/support/AppProgram.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/Pixels.h"
#include "tests/support/ScoreModelFixture.h"

#ifdef SUNFALL_APP_PROGRAM

namespace {

using nlohmann::json;

// Runs the app program on a bundle and home folder made for the test, with a loopback server for
// its requests. SetUp writes all the program reads before run() launches it, and a test then
// judges it by the state printed as JSON, a screenshot and the requests the server kept. The ids
// tie the data together: this one names the catalogue's mission, its folder and file in the zip,
// and the route that opens it, so those places must agree.
constexpr const char* kAppMission = "1-1-1-1-0-0";
constexpr const char* kLevel = "1-1-0-0-0-0";
constexpr const char* kSentence = "good morning how are you";

// Two lessons of one level each. The first level holds two missions, so that finishing the first
// has a second one to unlock; the other lesson's level starts locked. The lock flags are the texts
// "true" and "false", not JSON booleans.
json bundleCatalogue() {
    auto mission = [](const char* id, const char* title) {
        return json{{"id", id}, {"type", "normal"}, {"title-chs", title}, {"title-eng", title}, {"des", ""}, {"tips", ""}};
    };
    json level1 = {{"id", kLevel}, {"type", "teaching"}, {"title-chs", "问候"}, {"title-eng", "Greetings"},
                   {"lock", "false"}, {"dependOn", ""},
                   {"units", json::array({json{{"id", "1-1-1-0-0-0"},
                                               {"missions", json::array({mission(kAppMission, "你好"),
                                                                         mission("1-1-1-2-0-0", "再见")})}}})}};
    json level2 = {{"id", "2-1-0-0-0-0"}, {"type", "teaching"}, {"title-chs", "购物"}, {"title-eng", "Shopping"},
                   {"lock", "true"}, {"dependOn", ""},
                   {"units", json::array({json{{"id", "2-1-1-0-0-0"},
                                               {"missions", json::array({mission("2-1-1-1-0-0", "买")})}}})}};
    return {{"version", 3},
            {"lessons", json::array({json{{"id", "1-0-0-0-0-0"}, {"title", "One"}, {"dependOn", "10"},
                                          {"levels", json::array({level1})}},
                                     json{{"id", "2-0-0-0-0-0"}, {"title", "Two"}, {"dependOn", "10"},
                                          {"levels", json::array({level2})}}})}};
}

// Two cards, which is why the play-through expects two scoring requests. Without its @ marks the
// question is kSentence, the sentence the recording is made from, and "model.wav" is the name the
// audio has beside this file in the zip.
json missionFile() {
    json items = json::array();
    for (int i = 1; i <= 2; ++i)
        items.push_back({{"id", std::to_string(i)},
                         {"type", "REPE"},
                         {"question", "good @morning@ how are you"},
                         {"audio", "model.wav"},
                         {"evaluation", "早上好，你好吗？"},
                         {"tips", {{{"tip", "morning: 早上"}}}}});
    return {{"items", items}};
}

// The pictures the mission popovers name, drawn plainly: the app bundle of
// the test ships them as the real bundle does.
void writePicture(const std::string& path, double width, double height, int colour, double radius) {
    // At scale 1 a point is a pixel, so a 28 by 28 picture has exactly that many pixels. A radius
    // of half the side, such as 14 for 28, draws a disc.
    ui::Image image(static_cast<int>(width), static_cast<int>(height), 1);
    ui::withCanvas(image, [&](ui::Canvas& c) { c.fillRect(ui::Rect(0, 0, width, height), XColorWithHex(colour), 1, radius); });
    const auto png = image.pngData();
    sys::writeFile(path, std::string(png.begin(), png.end()));
}

// Everything the program reads or writes here lies under the test's home: the bundle it ships
// with, the separate app home it keeps its state in, and the recording. The server must be started
// before run(), which puts its port into the program's arguments.
class CardAppTest : public testsupport::AppRealClockTest {
protected:
    void SetUp() override {
        server.start();
        bundle = sys::joinPath(home.path(), "bundle");
        appHome = sys::joinPath(home.path(), "apphome");
        recording = sys::joinPath(home.path(), "answer.wav");
        // One recording serves twice: as the learner's answer, passed by path, and as the cards'
        // model audio, packed into the lesson zip.
        ASSERT_TRUE(scoremodelfixture::WriteRecording(recording, kSentence));
        sys::createDirectory(bundle);
        sys::writeFile(sys::joinPath(bundle, "Info.json"), json{{"CFBundleShortVersionString", "2.0"}}.dump());
        sys::writeFile(sys::joinPath(bundle, "lessons-info.json"), bundleCatalogue().dump());
        // Inside the zip a mission lies under its level, giving
        // lessonData/1-1-0-0-0-0/1-1-1-1-0-0/, and its JSON file repeats the mission's id as its
        // name.
        const std::string folder = std::string("lessonData/") + kLevel + "/" + kAppMission + "/";
        const auto model = sys::readFile(recording);
        // The contents are dereferenced for the zip just below, so a failed read has to stop the
        // setup here.
        ASSERT_TRUE(model);
        ASSERT_TRUE(testzip::writeZip(sys::joinPath(bundle, "lessonData.zip"),
                                      {{folder + kAppMission + ".json", missionFile().dump()},
                                       {folder + "model.wav", std::string(model->begin(), model->end())}}));
        writePicture(sys::joinPath(bundle, "star_mission_yellow.png"), 28, 28, 0xFFC61A, 14);
        writePicture(sys::joinPath(bundle, "star_mission_gray.png"), 28, 28, palette::kLineGrey, 14);
        writePicture(sys::joinPath(bundle, "ribbon_misson_blue.png"), 180, 36, palette::kActionBlue, 6);
        writePicture(sys::joinPath(bundle, "btn_green.png"), 44, 44, palette::kBrandGreen, 22);
        writePicture(sys::joinPath(bundle, "btn_green_pressed.png"), 44, 44, 0x52A80B, 22);
        writePicture(sys::joinPath(bundle, "btn_close.png"), 24, 24, palette::kIconGrey, 12);
        std::ostringstream quiet;
        setEngineLog(&quiet);
        ASSERT_TRUE(scoremodelfixture::WriteScoreModelFolder(sys::joinPath(bundle, kBundledModelFolder)));
        setEngineLog(nullptr);
        // Several calls share this path and are told apart by their "method" parameter. The
        // version query gets "0", a score upload gets "ok", and any other method gets a progress
        // document with no lessons, so the server supplies no stars of its own that could be taken
        // for the mission's.
        server.route("POST", "/sns", [](const testsupport::HttpTestServer::Request& r) {
            const std::string method = r.param("method");
            if (method == "getUserDataVersion") return testsupport::HttpTestServer::Reply(200, "0", "text/html");
            if (method == "updateUserMissionScore") return testsupport::HttpTestServer::Reply(200, "ok", "text/html");
            return testsupport::HttpTestServer::Reply(200, json{{"version", 0}, {"lessonInfo", json::array()}}.dump(),
                                                      "application/json");
        });
        // The same grade comes back whatever audio is sent, so the stars expected later do not
        // depend on how well the recording is understood.
        server.route("POST", "/m.a", testsupport::HttpTestServer::Reply(200, R"({"level":"excellent"})", "application/json"));
    }
    void TearDown() override { server.stop(); }

    // Signs in as a fixed learner ahead of the caller's arguments and returns what the program
    // printed. status is a wait status rather than an exit code, so callers decode it with
    // WEXITSTATUS.
    std::string run(const std::string& args, int& status) {
        const std::string origin = "127.0.0.1:" + std::to_string(server.port());
        // Standard output is the state alone, whatever the scoring engine reports.
        return testsupport::runAppProgram(SUNFALL_APP_PROGRAM, appHome, bundle, origin, "--sign-in 42:learner " + args,
                                          status);
    }

    // A picture with the screen's grey page and, beside it, enough of other colours.
    static void expectShown(const std::string& path) {
        auto image = ui::Image::imageWithContentsOfFile(path);
        ASSERT_TRUE(image);
        const ui::Rect all(0, 0, image->size().width, image->size().height);
        const int total = image->pixelWidth() * image->pixelHeight();
        // White is counted from both sides: more than a tenth of the pixels must be white and more
        // than a tenth must not be. For 1,000,000 pixels that is over 100,000 of each, so an empty
        // white page fails the second check and a picture without the white page fails the first.
        const int white = testsupport::countPixels(*image, all, testsupport::isColor(ui::Color::white()));
        EXPECT_GT(white, total / 10) << path;
        EXPECT_GT(total - white, total / 10) << path;
    }

    testsupport::HttpTestServer server;
    std::string bundle, appHome, recording;
};

TEST_F(CardAppTest, CardRouteShowsTheFirstCard) {
    int status = -1;
    const std::string shot = sys::joinPath(home.path(), "card.png");
    // With exceptions turned off, malformed output gives a discarded value instead of a throw, and
    // the is_object() check then reports it as an ordinary failure.
    json state = json::parse(
        run(std::string("--open QN://normal_mission/") + kAppMission + " --screenshot '" + shot + "' --state", status),
        nullptr, false);
    // Checked before the output is examined, and without stopping, so a crashed program shows its
    // exit code as well as its missing state.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(state.is_object());
    // The last entry in the list of screens must be the card screen, under the same URL that the
    // routes helper builds for the mission.
    EXPECT_EQ(state["screens"].back()["url"], routes::normalMission(kAppMission));
    expectShown(shot);
}

TEST_F(CardAppTest, RecordingsPlayTheMissionToItsEnd) {
    int status = -1;
    const std::string shot = sys::joinPath(home.path(), "end.png");
    // The one recording answers both cards. The screenshot and the state are asked for in the same
    // launch, so they come from the same play-through.
    json state = json::parse(run("--answers '" + recording + "' --open QN://normal_mission/" + kAppMission +
                                     " --screenshot '" + shot + "' --state",
                                 status),
                             nullptr, false);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(state.is_object());
    // Both cards graded "a" by the scoring server: three stars, and the
    // level's next mission unlocked.
    EXPECT_EQ(state["scores"]["missions"], json::array({{{"id", kAppMission}, {"score", 3}}})) << state.dump();
    const auto& unlocked = state["lessonProgress"]["unlocked"];
    // Searched for rather than compared with the whole list, since other missions may be unlocked
    // as well.
    EXPECT_NE(std::find(unlocked.begin(), unlocked.end(), json("1-1-1-2-0-0")), unlocked.end()) << unlocked.dump();
    // The progress went up to the app server with the mission's stars.
    bool uploaded = false;
    // Other calls arrive at the same path, so only score uploads are examined. Their "scores"
    // parameter is itself JSON text and needs its own parse. One row with this mission and 3
    // stars, in whichever upload, is enough.
    for (const auto& r : server.requestsTo("/sns"))
        if (r.param("method") == "updateUserMissionScore") {
            const json doc = json::parse(r.param("scores"), nullptr, false);
            for (const auto& row : doc.value("lessonInfo", json::array()))
                uploaded = uploaded || (row["id"] == kAppMission && row["score"] == 3);
        }
    EXPECT_TRUE(uploaded);
    // An exact count, so a card that was skipped or a recording sent twice fails even when the
    // stars come out right.
    EXPECT_EQ(server.requestsTo("/m.a").size(), 2u) << "one scoring per card";
    expectShown(shot);
}

}  // namespace

#endif
