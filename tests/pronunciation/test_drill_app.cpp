// The drill and the source-text screen in the app program: opened by their
// routes with a small bundle (a catalogue, one drill mission) and drawn to
// pictures that show the screens, not a blank page.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "app/QNRoutes.h"
#include "kit/Palette.h"
#include "kit/XAppearance.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/ui/Image.h"
#include "tests/app/ZipFixture.h"
#include "tests/support/AppHome.h"
#include "tests/support/AppProgram.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/Pixels.h"

#ifdef SUNFALL_APP_PROGRAM

namespace drillapp {

using nlohmann::json;

// Serves as the mission's id in the catalogue, as folder and file name in the zip and as the
// route's argument, so these places cannot drift apart.
constexpr const char* kDrill = "1-1-1-1-0-0";
constexpr const char* kDrillLevel = "1-1-0-0-0-0";

// Nests one lesson, one level, one unit and one mission. json::array is spelled out for each list
// because nlohmann may read a bare brace list as an object, or as the single value inside it.
json drillCatalogue() {
    json level = {{"id", kDrillLevel}, {"type", "pronunciation"}, {"title-chs", "发音"}, {"title-eng", "Sounds"},
                  {"lock", "false"}, {"dependOn", ""},
                  {"units", json::array({json{{"id", "1-1-1-0-0-0"},
                                              {"missions", json::array({json{{"id", kDrill}, {"type", "pronunciation"},
                                                                             {"title-chs", "跟读"}, {"title-eng", "Read"},
                                                                             {"des", ""}, {"tips", ""}}})}}})}};
    return {{"version", 3},
            {"lessons", json::array({json{{"id", "1-0-0-0-0-0"}, {"title", "One"}, {"dependOn", "10"},
                                          {"levels", json::array({level})}}})}};
}

// Two items of different types, with their numbers held as strings. Both leave "audio" empty, and
// the bundle gets no sound file.
json drillMission() {
    return {{"items", json::array({json{{"type", "EXPREPE"}, {"question", "I #want to# go home"}, {"length", "20"},
                                        {"audio", ""}, {"phonetic", ""}, {"id", "1"}, {"lead", "我想回家"}},
                                   json{{"type", "EXPT"}, {"text", "Good job"}, {"length", "2"}, {"evaluation", "0"},
                                        {"audio", ""}}})}};
}

// The program runs as a process of its own, so whatever it needs must be on disk or served by the
// server before run() is called.
class DrillAppTest : public testsupport::AppRealClockTest {
protected:
    void SetUp() override {
        server.start();
        bundle = sys::joinPath(home.path(), "bundle");
        appHome = sys::joinPath(home.path(), "apphome");
        sys::createDirectory(bundle);
        sys::writeFile(sys::joinPath(bundle, "Info.json"), json{{"CFBundleShortVersionString", "2.0"}}.dump());
        sys::writeFile(sys::joinPath(bundle, "lessons-info.json"), drillCatalogue().dump());
        // Gives lessonData/1-1-0-0-0-0/1-1-1-1-0-0/ with 1-1-1-1-0-0.json inside: the level id
        // once, then the mission id twice.
        const std::string folder = std::string("lessonData/") + kDrillLevel + "/" + kDrill + "/";
        ASSERT_TRUE(testzip::writeZip(sys::joinPath(bundle, "lessonData.zip"),
                                      {{folder + kDrill + ".json", drillMission().dump()}}));
        server.route("POST", "/sns", testsupport::HttpTestServer::Reply(200, "0", "text/html"));
    }
    void TearDown() override { server.stop(); }

    // Returns the raw wait status, which callers unwrap with WEXITSTATUS. The starting -1 unwraps
    // to 255, so a status that was never filled in cannot pass for exit code 0. The arguments are
    // pasted in as they stand, so callers quote their own paths.
    int run(const std::string& args) {
        int status = -1;
        testsupport::runAppProgram(SUNFALL_APP_PROGRAM, appHome, bundle, "127.0.0.1:" + std::to_string(server.port()),
                                   "--sign-in 42:learner " + args, status);
        return status;
    }


    testsupport::HttpTestServer server;
    std::string bundle, appHome;
};

TEST_F(DrillAppTest, TheDrillRouteShowsTheFirstRow) {
    const std::string shot = sys::joinPath(home.path(), "drill.png");
    const int status = run("--open " + routes::pronouncing(kDrill) + " --screenshot '" + shot + "'");
    EXPECT_EQ(WEXITSTATUS(status), 0);
    testsupport::expectScreenDrawn(shot, XColorWithHex(palette::kPageGrey));
}

TEST_F(DrillAppTest, TheSourceTextRouteShowsTheTranscriptOverThePlayer) {
    const std::string audio = sys::joinPath(home.path(), "card.wav");
    ASSERT_TRUE(testsupport::writeBytes(audio, testsupport::silentWav(30)));
    const std::string shot = sys::joinPath(home.path(), "source.png");
    // The text decodes to "Excuse me, ##where is the station##? It is near the park." A bare #
    // would begin the URL's fragment, hence %23. The audio path goes in unencoded, so it must hold
    // no character with a meaning in a query, such as &.
    const int status = run("--open '" + std::string(routes::kSourceText) + "?AudioPath=" + audio +
                           "&SourceText=Excuse%20me%2C%20%23%23where%20is%20the%20station%23%23%3F%20It%20is%20near%20the%20"
                           "park.' --screenshot '" + shot + "'");
    EXPECT_EQ(WEXITSTATUS(status), 0);
    testsupport::expectScreenDrawn(shot, ui::Color::white());
}

}  // namespace drillapp

#endif
