// The app program end to end: a fresh home, a launch signed out (the first
// screen, shown on a screenshot), then a signed-in launch through the set-up,
// each followed by the stored state, against the loopback server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <csignal>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/QNRoutes.h"
#include "kit/Palette.h"
#include "platform/sys/Database.h"
#include "platform/sys/Files.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Sandbox.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/AppProgram.h"
#include "tests/support/AppHome.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/FileSizeCap.h"
#include "tests/support/HttpTestServer.h"
#include "kit/XAppearance.h"
#include "lessons/QNLevelsViewController.h"
#include "tests/support/Pixels.h"

#ifdef SUNFALL_APP_PROGRAM

namespace {

using nlohmann::json;

class SunfallProgramTest : public testsupport::AppRealClockTest {
protected:
    void SetUp() override {
        server.start();
        bundle = sys::joinPath(home.path(), "bundle");
        appHome = sys::joinPath(home.path(), "apphome");
        shelltest::writeBundle(bundle);
    }
    void TearDown() override { server.stop(); }

    // Runs the program; its standard output, and its exit status in status.
    std::string run(const std::string& args, int& status, std::string origin = {}, const std::string& errors = {},
                    const std::string& environment = {}) {
        if (origin.empty()) origin = "127.0.0.1:" + std::to_string(server.port());
        return testsupport::runAppProgram(SUNFALL_APP_PROGRAM, appHome, bundle, origin, args, status, errors,
                                          environment);
    }

    testsupport::HttpTestServer server;
    std::string bundle, appHome;
};

TEST_F(SunfallProgramTest, FreshHomeLaunchScreenshotAndStateThenSetUp) {
    int status = -1;
    const std::string shot = sys::joinPath(home.path(), "first.png");
    json state = json::parse(run("--screenshot '" + shot + "' --state", status), nullptr, false);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["signedIn"], false);
    EXPECT_TRUE(state["user"].is_null());
    ASSERT_EQ(state["screens"].size(), 1u);
    EXPECT_EQ(state["screens"][0]["class"], "QNFirstViewController");

    auto image = ui::Image::imageWithContentsOfFile(shot);
    ASSERT_TRUE(image);
    ASSERT_GT(image->pixelWidth(), 0);
    const ui::Rect all(0, 0, image->size().width, image->size().height);
    const int total = image->pixelWidth() * image->pixelHeight();
    const int grey = testsupport::countPixels(*image, all, testsupport::isColor(XColorWithHex(palette::kPageGrey)));
    const int green = testsupport::countPixels(*image, all, testsupport::isColor(XColorWithHex(palette::kBrandGreen)));
    // The guide's grey page with its text, and the green join button along
    // the bottom (56 points of the screen's height).
    EXPECT_GT(grey, total / 2);
    EXPECT_GT(total - grey - green, 200);
    EXPECT_GT(green, image->pixelWidth() * 40);

    server.route("POST", "/sns",
                 testsupport::HttpTestServer::Reply(
                     200,
                     json{{"version", 4},
                          {"lessonInfo", json::array({{{"id", "2-1-1-1-0-0"}, {"lockStatus", 1}, {"score", 2}}})}}
                         .dump(),
                     "application/json"));
    state = json::parse(run("--sign-in 42:learner --state", status), nullptr, false);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["signedIn"], true);
    EXPECT_EQ(state["user"]["userid"], "42");
    EXPECT_EQ(state["copyVersion"], shelltest::kVersion);
    EXPECT_EQ(state["loadingFinished"], true);
    EXPECT_EQ(state["lessonProgress"]["catalogueVersion"], 3);
    EXPECT_FALSE(state["lessonProgress"]["unlocked"].empty());
    EXPECT_TRUE(state["scores"].is_object());
    bool home2 = false;
    for (const auto& s : state["screens"]) home2 = home2 || s["url"] == routes::levels("2");
    EXPECT_TRUE(home2) << state["screens"].dump();
    // The set-up's score fetch, then the home screen's first pull-to-sync
    // exchanges progress again.
    EXPECT_GE(server.requestsTo("/sns").size(), 1u);

    // Another learner signed in on this home finds the course in the first
    // run, as after the logout the app asks of the one before.
    state = json::parse(run("--sign-in 43:other --open QN://normal_mission/1-1-1-1-0-0 --state", status), nullptr,
                        false);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["user"]["userid"], "43");
    EXPECT_EQ(state["lessonProgress"]["catalogueVersion"], 3);
    ASSERT_FALSE(state["screens"].empty());
    EXPECT_EQ(state["screens"].back()["url"], "QN://normal_mission/1-1-1-1-0-0");
}

// A PNG of one colour, as the servers send pictures.
std::string onePicture(int width, int height, const ui::Color& colour) {
    ui::Image image(width, height);
    {
        ui::Canvas canvas(image, true);
        canvas.fillRect(ui::Rect(0, 0, width, height), colour);
    }
    const auto png = image.pngData();
    return std::string(png.begin(), png.end());
}

TEST_F(SunfallProgramTest, HomeRouteRendersTheHomeScreenWithItsRows) {
    using Reply = testsupport::HttpTestServer::Reply;
    const ui::Color banner = ui::Color::rgba(230 / 255.0, 90 / 255.0, 60 / 255.0), adPicture = ui::Color::rgba(200 / 255.0, 60 / 255.0, 120 / 255.0),
                    opPicture = ui::Color::rgba(90 / 255.0, 180 / 255.0, 160 / 255.0);
    server.route("GET", "/banner.png", Reply(200, onePicture(750, 272, banner), "image/png"));
    server.route("GET", "/ad.png", Reply(200, onePicture(240, 160, adPicture), "image/png"));
    server.route("GET", "/op.png", Reply(200, onePicture(280, 200, opPicture), "image/png"));
    json header = json::array(), cards = json::array();
    for (int i = 1; i <= 3; ++i)
        header.push_back({{"imgUrl", server.url("/banner.png")}, {"act", {{"type", 0}, {"url", "http://example.org/"}}}});
    for (int i = 1; i <= 6; ++i)
        cards.push_back({{"id", "op" + std::to_string(i)}, {"name", "课间操 " + std::to_string(i)}, {"des", "每天五分钟"},
                         {"type", "EASY"}, {"style", 1}, {"imgUrl", server.url("/op.png")}});
    server.route("GET", "/appdata",
                 Reply(200, json{{"cards", cards}, {"header", header}, {"frequency", 4000}}.dump(), "application/json"));
    // One native ad for both units: the top card and the stream row.
    const json ad = {{"imptracker", {server.url("/imp")}}, {"clktracker", server.url("/clk")},
                     {"clk", "http://example.org/ad"}, {"title", "外教一对一"}, {"text", "免费试听"},
                     {"mainimage", server.url("/ad.png")}};
    server.route("GET", "/tarsel/request.s",
                 Reply(200, ad.dump(), "application/json", {{"X-Adtype", "json"}, {"X-Clickthrough", server.url("/click")}}));
    server.route("GET", "/tarsel/reqpos.s", Reply(200, R"({"fixed":[{"position":7}]})", "application/json"));

    int status = -1;
    const std::string shot = sys::joinPath(home.path(), "home.png");
    json state = json::parse(
        run("--sign-in 42:learner --open QN://levels/2 --screenshot '" + shot + "' --state", status), nullptr,
        false);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(state.is_object());
    ASSERT_FALSE(state["screens"].empty());
    EXPECT_EQ(state["screens"].back()["url"], routes::levels("2"));
    EXPECT_EQ(server.requestsTo("/tarsel/reqpos.s").size(), 1u);
    // One request for the top card; the stream's placer preloads its own.
    int topRequests = 0, streamRequests = 0;
    for (const auto& r : server.requestsTo("/tarsel/request.s")) {
        topRequests += r.param("id") == QNLevelsViewController::kTopAdUnitID;
        streamRequests += r.param("id") == QNLevelsViewController::kStreamAdUnitID;
    }
    EXPECT_EQ(topRequests, 1);
    EXPECT_GE(streamRequests, 1);

    auto image = ui::Image::imageWithContentsOfFile(shot);
    ASSERT_TRUE(image);
    const ui::CGFloat width = image->size().width;
    const ui::Rect all(0, 0, width, image->size().height);
    const int total = image->pixelWidth() * image->pixelHeight();
    const int grey = testsupport::countPixels(*image, all, testsupport::isColor(XColorWithHex(palette::kPageGrey)));
    const int white = testsupport::countPixels(*image, all, testsupport::isColor(ui::Color::white()));
    // The bar buttons' titles are green text, drawn smoothed over the grey:
    // their pixels count by hue, not by the exact colour.
    const int green = testsupport::countPixels(*image, all, [](const ui::Color& p) {
        return p.greenByte() > p.redByte() + 40 && p.greenByte() > p.blueByte() + 40;
    });
    // The grey page with white rows (section headers and level or
    // placeholder rows) under the white bar, and the green bar buttons.
    EXPECT_GT(grey, total / 64);
    EXPECT_GT(white, total / 20);
    EXPECT_GT(green, 20);
    // The header band under the 60-point bar: the current card's picture
    // (a banner, or the top ad's) across the width at the 750 × 272 ratio,
    // with its page dots on it.
    const ui::Rect band(0, 60, width, width / 750 * 272);
    const int bandPixels = testsupport::countPixels(*image, band, [](const ui::Color&) { return true; });
    const int cardPixels = testsupport::countPixels(*image, band, [&](const ui::Color& p) {
        return testsupport::isColor(banner)(p) || testsupport::isColor(adPicture)(p);
    });
    EXPECT_GT(cardPixels, bandPixels * 9 / 10);
    EXPECT_LT(cardPixels, bandPixels);
    // Operation rows and the stream's ad row show their pictures.
    EXPECT_GT(testsupport::countPixels(*image, all, testsupport::isColor(opPicture)), 100 * 80);
    EXPECT_GT(testsupport::countPixels(*image, all, testsupport::isColor(adPicture)), 100 * 60);

    // The ads still unanswered when the run ends: the program returns from
    // main with them in flight, its statics and the sanitizers' leak check
    // as after any run (the ad requests that keep themselves until they
    // answer were left unreachable, and the process exited with the leak
    // check's failure).
    server.route("GET", "/tarsel/request.s",
                 Reply(200, ad.dump(), "application/json", {{"X-Adtype", "json"}}, std::chrono::seconds(60)));
    const std::string errors = sys::joinPath(home.path(), "errors.txt");
    run("--sign-in 42:learner --open QN://levels/2", status, {}, errors);
    EXPECT_EQ(status, 0) << sys::readFile(errors).value_or("");
}

TEST_F(SunfallProgramTest, LoginThroughTheAccountServiceThenTheProfilePage) {
    const std::string account = "--set SFAccountHost=http://127.0.0.1:" + std::to_string(server.port()) + " ";
    server.route("GET", "/login/acc/login",
                 testsupport::HttpTestServer::Reply(
                     200, json{{"userid", "u5"}, {"username", "Ada"}, {"LEXO-PC", "pc5"}, {"from", "ktrtoken"}}.dump(),
                     "application/json", {{"Set-Cookie", "LEXO_SESS=s5; Path=/"}, {"Set-Cookie", "LEXO_LOGIN=l5"}}));
    int status = -1;
    const std::string shot = sys::joinPath(home.path(), "profile.png");
    json state = json::parse(run(account + "--login 'ada@halvern.com:pw d' --open QN://profile --screenshot '" + shot +
                                     "' --state",
                                 status),
                             nullptr, false);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["signedIn"], true);
    EXPECT_EQ(state["user"]["userid"], "u5");
    EXPECT_EQ(state["user"]["username"], "Ada");
    ASSERT_FALSE(state["screens"].empty());
    EXPECT_EQ(state["screens"].back()["class"], "QNPersonViewController");
    const auto logins = server.requestsTo("/login/acc/login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].param("username"), "ada@halvern.com");
    EXPECT_EQ(logins[0].param("tp"), "ktrtoken");
    bool recorded = false;
    for (const auto& r : server.requestsTo("/sns"))
        recorded = recorded || (r.param("method") == "login" &&
                                json::parse(r.param("loginInfo"), nullptr, false).value("LEXO_SESS", "") == "s5");
    EXPECT_TRUE(recorded);
    // The session values are in the credential file only, never in the
    // plain defaults beside it.
    const std::string preferences = sys::joinPath(appHome, "Library/Preferences");
    int plainFiles = 0;
    for (const auto& name : sys::listDirectory(preferences)) {
        if (name == "credentials.json") continue;
        const std::string text = sys::readFile(sys::joinPath(preferences, name)).value_or("");
        ++plainFiles;
        EXPECT_EQ(text.find("\"s5\""), std::string::npos) << name;
        EXPECT_EQ(text.find("pc5"), std::string::npos) << name;
    }
    EXPECT_GT(plainFiles, 0);
    EXPECT_NE(sys::readFile(sys::joinPath(preferences, "credentials.json")).value_or("").find("pc5"), std::string::npos);

    // The page: the grey background, the white card and rows, the learner's
    // name in dark text and the green check-in day; nothing blank.
    auto image = ui::Image::imageWithContentsOfFile(shot);
    ASSERT_TRUE(image);
    const ui::Rect all(0, 0, image->size().width, image->size().height);
    const int total = image->pixelWidth() * image->pixelHeight();
    const int page = testsupport::countPixels(*image, all, testsupport::isColor(XColorWithHex(palette::kPanelGrey)));
    const int white = testsupport::countPixels(*image, all, testsupport::isColor(ui::Color::white()));
    const int dark = testsupport::countPixels(*image, all, [](const ui::Color& p) {
        return p.redByte() < 100 && p.greenByte() < 100 && p.blueByte() < 100;
    });
    EXPECT_GT(page, total / 10);
    EXPECT_GT(white, total / 5);
    EXPECT_GT(dark, 100);
    EXPECT_LT(page + white, total);

    // A refused password ends the program with the learner's message; a
    // service that never answers (port 1: nothing listens), or answers with
    // an error page, is not said to have refused anything.
    server.route("GET", "/login/acc/login",
                 testsupport::HttpTestServer::Reply(200, R"({"tpcode":460})", "application/json"));
    testsupport::HttpTestServer failing;
    failing.route("GET", "/login/acc/login",
                  testsupport::HttpTestServer::Reply(500, "<h1>Internal Server Error</h1>", "text/html"));
    failing.start();
    const std::string failingHost = "http://127.0.0.1:" + std::to_string(failing.port());
    const std::string errors = sys::joinPath(home.path(), "errors.txt");
    const struct {
        std::string host;
        std::string said;
    } failures[] = {
        {account, "sunfall: login refused: 密码错误\n"},
        {"--set SFAccountHost=http://127.0.0.1:1 ",
         "sunfall: login failed: cannot reach the account service http://127.0.0.1:1: "},
        {"--set SFAccountHost=" + failingHost + " ",
         "sunfall: login failed: the account service " + failingHost + " answered 500 with no login reply\n"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.host);
        EXPECT_EQ(run(f.host + "--login ada:bad --state", status, {}, errors), "");
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const std::string said = sys::readFile(errors).value_or("");
        EXPECT_EQ(said.rfind(f.said, 0), 0u) << said;
    }
}

TEST_F(SunfallProgramTest, MissionListRouteRendersTheLevelsMissions) {
    int status = -1;
    const std::string shot = sys::joinPath(home.path(), "missions.png");
    json state = json::parse(run("--sign-in 42:learner --open sunfall://mission_list/" + std::string(shelltest::kLevel) +
                                     " --screenshot '" + shot + "' --state",
                                 status),
                             nullptr, false);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(state.is_object());
    ASSERT_FALSE(state["screens"].empty());
    EXPECT_EQ(state["screens"].back()["class"], "QNPassViewController");

    auto image = ui::Image::imageWithContentsOfFile(shot);
    ASSERT_TRUE(image);
    const double W = image->size().width;
    const int total = image->pixelWidth() * image->pixelHeight();
    const ui::Rect all(0, 0, W, image->size().height);
    // The grey page, the white header card and the first mission's yellow
    // badge (the first mission is the bottom row of two, 100 points each).
    const int grey = testsupport::countPixels(*image, all, testsupport::isColor(XColorWithHex(palette::kPageGrey)));
    const int header = testsupport::countPixels(*image, ui::Rect(8, 8, W - 16, 120), testsupport::isColor(ui::Color::white()));
    const int badge = testsupport::countPixels(*image, ui::Rect(0, 228, W, 100), testsupport::isColor(XColorWithHex(0xFFCC00)));
    const int titleInk = testsupport::countPixels(*image, ui::Rect(15, 55, 200, 26), [](const ui::Color& p) {
        return p.redByte() < 100 && p.greenByte() < 100 && p.blueByte() < 100;
    });
    EXPECT_GT(grey, total / 4);
    EXPECT_GT(header, int(W * 120 * image->scale() * image->scale() / 2));
    EXPECT_GT(badge, 500);
    EXPECT_GT(titleInk, 20);
}

TEST_F(SunfallProgramTest, WithNoServerTheSignedInLaunchEndsOffline) {
    // Port 1 on loopback: every request is refused at once.
    int status = -1;
    json state = json::parse(run("--sign-in 7 --state", status, "127.0.0.1:1"), nullptr, false);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["copyVersion"], shelltest::kVersion);
    EXPECT_EQ(state["lessonProgress"]["catalogueVersion"], 3);
    ASSERT_FALSE(state["screens"].empty());
    EXPECT_EQ(state["screens"].back()["url"], routes::advance(true));
}

TEST_F(SunfallProgramTest, ALinkBesideTheLessonDatabaseIsSetAsideAndTheStarsStay) {
    int status = -1;
    run("--sign-in u1 --state", status, "127.0.0.1:1");
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // Stars earned offline, never uploaded: only the file holds them.
    const std::string database = sys::joinPath(appHome, "Documents/lorixDB/sunfall_db_u1");
    {
        sys::Database db(database);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.execute("update lesson_info set score = 3, lockStatus = 1 where id = ?", {shelltest::kMission}));
        ASSERT_EQ(db.changes(), 1);
    }
    // A link at the journal's name, to a file outside the home.
    const std::string outside = sys::joinPath(home.path(), "outside");
    ASSERT_TRUE(sys::writeFile(outside, "not a journal"));
    ASSERT_EQ(::symlink(outside.c_str(), (database + "-journal").c_str()), 0);

    const std::string errors = sys::joinPath(home.path(), "errors.txt");
    const json state = json::parse(run("--state", status, "127.0.0.1:1", errors), nullptr, false);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(state.is_object()) << sys::readFile(errors).value_or("");
    EXPECT_EQ(state["scores"]["total"], 3) << sys::readFile(errors).value_or("");
    EXPECT_EQ(sys::readFile(outside).value_or(""), "not a journal");
    struct stat aside {};
    EXPECT_EQ(::lstat((database + "-journal.damaged-1").c_str(), &aside), 0);
    EXPECT_TRUE(S_ISLNK(aside.st_mode));
    EXPECT_FALSE(sys::fileExists(database + ".damaged-1")) << "the database itself is sound";
}

// Beside the row above: a FIFO at the journal of a learner whose id is so
// long that "<file>-journal.damaged-1" is too long a name cannot be set
// aside. The launch says so and leaves the learner's file as it is, its
// stars there once the FIFO is cleared.
TEST_F(SunfallProgramTest, AnEntryBesideTheLessonDatabaseThatCannotBeSetAsideLeavesItsStars) {
    const std::string learner(227, 'u');
    int status = -1;
    run("--sign-in " + learner + " --state", status, "127.0.0.1:1");
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string database = sys::joinPath(appHome, "Documents/lorixDB/sunfall_db_" + learner);
    {
        sys::Database db(database);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.execute("update lesson_info set score = 3, lockStatus = 1 where id = ?", {shelltest::kMission}));
        ASSERT_EQ(db.changes(), 1);
    }
    const std::string bytes = sys::readFile(database).value_or("");
    const std::string journal = database + "-journal";
    ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);

    const std::string errors = sys::joinPath(home.path(), "errors.txt");
    run("--state", status, "127.0.0.1:1", errors);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string said = sys::readFile(errors).value_or("");
    EXPECT_NE(said.find("[error] lesson database " + database + " cannot be opened: " + journal +
                        " is a FIFO and cannot be set aside"),
              std::string::npos)
        << said;
    EXPECT_TRUE(sys::readFile(database).value_or("") == bytes) << "the learner's file is untouched";
    EXPECT_FALSE(sys::fileExists(database + ".damaged-1"));

    ASSERT_EQ(::unlink(journal.c_str()), 0);
    sys::Database db(database);
    ASSERT_TRUE(db.open());
    EXPECT_EQ(db.scalar("select score from lesson_info where id = ?", {shelltest::kMission}), json(3));
}

// Where the learner's lesson database cannot be opened, every read of it
// answers as if the course lacked the row: a route of the course says the
// cause, not that the course has no such mission, and so does --state
// beside its empty progress. (A route to a mission the course lacks, on a
// sound database: BadArgumentsRecordingsAndRoutesAreRefused.)
TEST_F(SunfallProgramTest, ALessonDatabaseThatCannotBeOpenedIsSaidForWhatItIs) {
    const std::string base = std::filesystem::canonical(home.path()).string();
    const std::string database = "/Documents/lorixDB/sunfall_db_7";
    // A home whose learner's database path is that many bytes: SQLite opens
    // one of 504 at most, so that its journal's path fits its 512.
    const auto homeOfPath = [&](const std::string& name, size_t bytes) {
        std::string deep = base + "/" + name;
        while (deep.size() + database.size() < bytes)
            deep += "/" + std::string(std::min<size_t>(200, bytes - database.size() - deep.size() - 1), 'd');
        return deep;
    };
    const auto pastSQLite = [&](const std::string& home) {
        const std::string path = home + database;
        return path + " is a path of " + std::to_string(path.size()) +
               " bytes: SQLite opens a database of at most 504, as its journal's path (the database's and "
               "\"-journal\") must fit its limit of 512";
    };
    // Learner ids whose database's name fits the folder's names and whose
    // journal's does not, or neither: no file is named.
    const size_t longestName = static_cast<size_t>(::pathconf(base.c_str(), _PC_NAME_MAX));
    const size_t longestId = longestName - std::string("sunfall_db_-journal").size();
    const auto tooLong = [&](const std::string& home, const std::string& id) {
        const size_t name = std::string("sunfall_db_").size() + id.size();
        return "the user id \"" + id + "\" names no file: its lesson database sunfall_db_(the id) and that file's "
               "journal sunfall_db_(the id)-journal would have names of " + std::to_string(name) + " and " +
               std::to_string(name + 8) + " bytes, where a name in " + home + "/Documents/lorixDB has at most " +
               std::to_string(longestName);
    };
    const std::string longLearner(227, 'u'), oneTooLong(longestId + 1, 'v'), journalTooLong(longestId + 8, 'w'),
        nameTooLong(longestId + 9, 'x');
    const std::string past530 = homeOfPath("deep", 530), past505 = homeOfPath("d505", 505),
                      past511 = homeOfPath("d511", 511);
    const struct {
        const char* what;
        std::string home, learner;
        std::function<void(const std::string& home)> make;
        std::string said;  // after "the learner's lesson database cannot be opened: "
    } rows[] = {
        {"its folder a link that leads nowhere", base + "/dangling", "7",
         [](const std::string& h) {
             ASSERT_EQ(::symlink((h + "/nowhere").c_str(), (h + "/Documents/lorixDB").c_str()), 0);
         },
         base + "/dangling/Documents/lorixDB is a link that leads to no folder: No such file or directory"},
        {"its folder a link to itself", base + "/loop", "7",
         [](const std::string& h) {
             ASSERT_EQ(::symlink((h + "/Documents/lorixDB").c_str(), (h + "/Documents/lorixDB").c_str()), 0);
         },
         base + "/loop/Documents/lorixDB is a link that leads to no folder: Too many levels of symbolic links"},
        {"a path past SQLite's limit", past530, "7", [](const std::string&) {}, pastSQLite(past530)},
        {"a path whose journal's is one past SQLite's limit", past505, "7", [](const std::string&) {},
         pastSQLite(past505)},
        {"a path one short of SQLite's limit", past511, "7", [](const std::string&) {}, pastSQLite(past511)},
        {"an entry beside it that cannot be set aside", base + "/fifo", longLearner,
         [&](const std::string& h) {
             int status = -1;
             testsupport::runAppProgram(SUNFALL_APP_PROGRAM, h, bundle, "127.0.0.1:1", "--sign-in " + longLearner,
                                        status);
             ASSERT_EQ(WEXITSTATUS(status), 0);
             ASSERT_EQ(::mkfifo((h + "/Documents/lorixDB/sunfall_db_" + longLearner + "-journal").c_str(), 0600), 0);
         },
         base + "/fifo/Documents/lorixDB/sunfall_db_" + longLearner + "-journal is a FIFO and cannot be set aside"},
        {"a learner id that names no file", base + "/slash", "a/b", [](const std::string&) {},
         "the user id \"a/b\" names no file"},
        {"a learner id one too long for its journal's name", base + "/id1", oneTooLong, [](const std::string&) {},
         tooLong(base + "/id1", oneTooLong)},
        {"the longest learner id whose database's name fits", base + "/id8", journalTooLong,
         [](const std::string&) {}, tooLong(base + "/id8", journalTooLong)},
        {"a learner id too long for its database's name", base + "/id9", nameTooLong, [](const std::string&) {},
         tooLong(base + "/id9", nameTooLong)},
    };
    const std::string errors = sys::joinPath(home.path(), "errors.txt");
    const std::string route = "QN://normal_mission/1-1-1-1-0-0", cause = "sunfall: the learner's lesson database cannot be opened: ";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(sys::createDirectory(row.home + "/Documents"));
        ASSERT_NO_FATAL_FAILURE(row.make(row.home));
        appHome = row.home;
        int status = -1;
        std::string out = run("--sign-in " + row.learner + " --open " + route + " --state", status, "127.0.0.1:1", errors);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(out, "");
        std::string said = sys::readFile(errors).value_or("");
        EXPECT_NE(said.find(cause + row.said), std::string::npos) << said;
        EXPECT_NE(said.find(" (" + route + ")\n"), std::string::npos) << said;
        EXPECT_EQ(said.find("the course has no"), std::string::npos) << said;

        const json state = json::parse(run("--state", status, "127.0.0.1:1", errors), nullptr, false);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        ASSERT_TRUE(state.is_object());
        said = sys::readFile(errors).value_or("");
        EXPECT_NE(said.find(cause + row.said), std::string::npos) << said;
        EXPECT_NE(said.find("; --state's lessonProgress and scores hold nothing of it\n"), std::string::npos) << said;
    }
}

// A damaged lesson database is built again at the launch for every learner
// id whose file the folder can name, its copy built under one name for all
// learners; where the name the damaged file is kept under,
// "<file>.damaged-1", is too long for the folder, the repair says so.
TEST_F(SunfallProgramTest, ADamagedLessonDatabaseOfALongLearnerIdIsBuiltAgainOrSaysWhyNot) {
    const std::string base = std::filesystem::canonical(home.path()).string();
    const size_t longestName = static_cast<size_t>(::pathconf(base.c_str(), _PC_NAME_MAX));
    const size_t keptFits = longestName - std::string("sunfall_db_.damaged-1").size();
    const struct {
        const char* what;
        size_t idBytes;
        bool built;
    } rows[] = {
        {"an id whose copy's journal, named after it, fits", longestName - std::string("sunfall_db_.rebuild-journal").size(),
         true},
        {"the longest id whose damaged file can be kept", keptFits, true},
        {"an id one too long for its damaged file's name", keptFits + 1, false},
    };
    const std::string errors = sys::joinPath(home.path(), "errors.txt");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string learner(row.idBytes, 'u');
        appHome = base + "/home" + std::to_string(row.idBytes);
        int status = -1;
        run("--sign-in " + learner + " --state", status, "127.0.0.1:1");
        ASSERT_EQ(WEXITSTATUS(status), 0);
        const std::string database = appHome + "/Documents/lorixDB/sunfall_db_" + learner;
        ASSERT_TRUE(sys::writeFile(database, std::string(4096, 'z')));

        const json state = json::parse(run("--state", status, "127.0.0.1:1", errors), nullptr, false);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        ASSERT_TRUE(state.is_object());
        const std::string said = sys::readFile(errors).value_or("");
        EXPECT_EQ(state["lessonProgress"]["unlocked"].size(), row.built ? 4u : 0u) << said;
        EXPECT_EQ(sys::fileExists(database + ".damaged-1"), row.built);
        if (row.built)
            EXPECT_NE(said.find("built again from the catalogue"), std::string::npos) << said;
        else
            EXPECT_NE(said.find(", and could not be built again: it cannot be kept as " + database +
                                ".damaged-1: File name too long"),
                      std::string::npos)
                << said;
    }
}

TEST_F(SunfallProgramTest, TheAppGoesToTheBackgroundAndComesBack) {
    int status = -1;
    json state = json::parse(run("--sign-in 42:learner --open QN://about --background --state", status), nullptr, false);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["applicationState"], "active");
    ASSERT_FALSE(state["screens"].empty());
    EXPECT_EQ(state["screens"].back()["url"], "QN://about") << "the screen the learner left is there on return";
}

// Arguments, recordings the scoring would not take, routes nobody answers,
// that name no lesson or mission of the course or a mission the route does
// not play, and runs without a home, a bundle or a signed-in learner for the
// course stop the program before it plays: exit 2 for bad arguments, 1 with
// the cause named on standard error, and no state printed.
TEST_F(SunfallProgramTest, BadArgumentsRecordingsAndRoutesAreRefused) {
    auto file = [&](const std::string& name, std::vector<std::uint8_t> bytes) {
        const std::string path = sys::joinPath(home.path(), name);
        EXPECT_TRUE(testsupport::writeBytes(path, bytes));
        return path;
    };
    auto eightBit = testsupport::silentWav(1);
    eightBit[34] = 8;  // bits per sample
    const std::string stereo = file("stereo.wav", testsupport::silentWav(1, 16000, 2));
    const std::string cd = file("cd.wav", testsupport::silentWav(1, 44100));
    const std::string bytes8 = file("eight.wav", eightBit);
    const std::string empty = file("empty.wav", testsupport::silentWav(0));
    const std::string text = file("notes.wav", {'h', 'e', 'l', 'l', 'o'});
    const std::string good = file("good.wav", testsupport::silentWav(1));
    const std::string noCourse = sys::joinPath(home.path(), "no-course");
    ASSERT_TRUE(sys::createDirectory(noCourse));
    // The rows signed in keep their learner in the fixture's home.
    const std::string signedOut = "SUNFALL_HOME='" + sys::joinPath(home.path(), "signed-out") + "'";
    const std::string fresh = "SUNFALL_HOME='" + sys::joinPath(home.path(), "fresh") + "'";
    const std::string shotsA = sys::joinPath(home.path(), "shots-a"), shotsB = sys::joinPath(home.path(), "shots-b");
    const struct {
        const char* name;
        std::string environment;  // shell words before the program
        std::string args;
        int exit;
        std::string said;
    } cases[] = {
        {"option without its value", "", "--open", 2, "--open needs a URL"},
        {"unknown option", "", "--bogus", 2, "unknown argument --bogus"},
        {"choice missing", "", "--choose", 2, "--choose needs a choice"},
        // A run the app's clock cannot hold, or that would take hours of
        // real time, ends nothing at once: it is refused.
        {"a run of no time", "", "--run 0", 2, "--run needs a number of seconds, above 0 and at most a day"},
        {"a run back in time", "", "--run -1", 2, "--run needs a number of seconds, above 0 and at most a day"},
        {"a run of not a number", "", "--run nan", 2, "--run needs a number of seconds"},
        {"a run in words", "", "--run 15s", 2, "--run needs a number of seconds"},
        {"a run longer than a day", "", "--run 86401", 2, "--run needs a number of seconds"},
        {"a run beyond the clock", "", "--run 9.3e9", 2, "--run needs a number of seconds"},
        {"an endless run", "", "--run inf", 2, "--run needs a number of seconds"},
        // One value each: a second would silently stand for the first (two
        // --answers lists: the first mission would hear the second's).
        {"two lists of answers", "", "--answers '" + good + "' --answers '" + good + "'", 2,
         "--answers is given more than once: it is taken once (only --set, --choose, --open and --background "
         "repeat)"},
        {"two learners", "", "--sign-in 7 --sign-in 8", 2, "--sign-in is given more than once"},
        {"two logins", "", "--set SFAccountHost=http://127.0.0.1:1 --login a:b --login c:d", 2,
         "--login is given more than once"},
        {"two folders for pictures", "", "--shots '" + shotsA + "' --shots '" + shotsB + "'", 2,
         "--shots is given more than once"},
        {"two screenshots", "", "--screenshot '" + shotsA + ".png' --screenshot '" + shotsB + ".png'", 2,
         "--screenshot is given more than once"},
        {"two runs", "", "--run 5 --run 6", 2, "--run is given more than once"},
        {"a flag twice", "", "--state", 2, "--state is given more than once"},
        {"no such recording", "", "--answers /no/such.wav", 1, "cannot read the recording /no/such.wav"},
        {"a folder for a recording", "", "--answers '" + home.path() + "'", 1, "cannot read the recording " + home.path()},
        {"not a WAV file", "", "--answers '" + good + "," + text + "'", 1, text + " is not a WAV file"},
        {"stereo", "", "--answers '" + stereo + "'", 1, stereo + " is not 16-bit mono"},
        {"8-bit", "", "--answers '" + bytes8 + "'", 1, bytes8 + " is not 16-bit mono"},
        {"44.1 kHz", "", "--answers '" + cd + "'", 1, cd + " is not sampled at 16 kHz"},
        {"no sound", "", "--answers '" + empty + "'", 1, empty + " holds no sound"},
        {"unknown route", "", "--open QN://nowhere/1", 1, "no route for QN://nowhere/1"},
        {"unknown scheme", "", "--open gopher://example.org/", 1, "no route for gopher://example.org/"},
        {"no such lesson", "", "--sign-in 7 --open QN://levels/99", 1, "the course has no lesson 99 (QN://levels/99)"},
        {"no such mission", "", "--sign-in 7 --open QN://normal_mission/9-9-9-9-0-0", 1,
         "the course has no mission 9-9-9-9-0-0 (QN://normal_mission/9-9-9-9-0-0)\n"},
        {"a run too short for the set-up", fresh, "--sign-in 7 --open QN://pronouncing/1-1-1-2-0-0 --run 1", 1,
         "the course has no mission 1-1-1-2-0-0 (QN://pronouncing/1-1-1-2-0-0) yet: the run ended (--run 1) before "
         "the app's set-up had imported the course; a longer --run lets it finish"},
        {"a drill on the card route", "", "--sign-in 7 --open QN://normal_mission/1-1-1-2-0-0", 1,
         "QN://normal_mission/1-1-1-2-0-0 plays a card mission, and 1-1-1-2-0-0 is a drill: open "
         "QN://pronouncing/1-1-1-2-0-0"},
        {"a card mission on the drill route", "", "--sign-in 7 --open QN://pronouncing/1-1-1-1-0-0", 1,
         "QN://pronouncing/1-1-1-1-0-0 plays a drill, and 1-1-1-1-0-0 is a card mission: open "
         "QN://normal_mission/1-1-1-1-0-0"},
        {"a level on a mission route", "", "--sign-in 7 --open QN://pronouncing/1-1-0-0-0-0", 1,
         "QN://pronouncing/1-1-0-0-0-0 plays a drill, and 1-1-0-0-0-0 is no mission the app plays"},
        {"a lesson signed out", signedOut, "--open QN://levels/1", 1,
         "QN://levels/1 opens a signed-in learner's course: add --sign-in USERID[:NAME] or --login USER:PASSWORD"},
        {"a mission played signed out", signedOut, "--open QN://normal_mission/1-1-1-1-0-0 --answers '" + good + "'", 1,
         "--answers and --choose play a mission as a signed-in learner: add --sign-in"},
        {"answers without a mission", "", "--sign-in 7 --answers '" + good + "'", 1,
         "--answers and --choose need the mission they play: add --open QN://normal_mission/(mission)"},
        {"a choice without a mission, signed out", signedOut, "--background --choose 3", 1,
         "--answers and --choose need the mission they play"},
        {"answers with routes of no mission", "", "--sign-in 7 --answers '" + good + "' --open QN://about --open QN://levels/1",
         1, "--answers and --choose need the mission they play: add --open QN://normal_mission/(mission)"},
        {"pictures into a file", "", "--sign-in 7 --shots '" + good + "'", 1, "--shots needs a folder: " + good + " is a file"},
        {"no bundle", "SUNFALL_RESOURCES=/no/such/bundle", "--sign-in 7", 1,
         "the bundle /no/such/bundle (SUNFALL_RESOURCES) is not a folder"},
        {"a bundle without the course", "SUNFALL_RESOURCES='" + noCourse + "'", "--sign-in 7", 1,
         "the bundle " + noCourse + " (SUNFALL_RESOURCES) holds no course: lessons-info.json is missing"},
        {"no home folder", "env -u HOME SUNFALL_HOME=", "--sign-in 7", 1, "neither SUNFALL_HOME nor HOME is set"},
    };
    const std::string errors = sys::joinPath(home.path(), "errors.txt");
    for (const auto& c : cases) {
        int status = -1;
        const std::string out = run("--state " + c.args, status, {}, errors, c.environment);
        EXPECT_EQ(WEXITSTATUS(status), c.exit) << c.name;
        EXPECT_NE(sys::readFile(errors).value_or("").find(c.said), std::string::npos)
            << c.name << ": " << sys::readFile(errors).value_or("");
        EXPECT_EQ(out, "") << c.name;
    }
}

// A home that cannot be written (here below a file): one error, no state,
// exit 1. A home whose scratch folder tmp/ is a file launches: the file is
// moved aside, with a warning, and tmp/ made again.
TEST_F(SunfallProgramTest, AnUnwritableHomeIsOneErrorAndExitOne) {
    const std::string tmpAFile = sys::joinPath(home.path(), "tmp-a-file");
    ASSERT_TRUE(sys::writeFile(sys::joinPath(home.path(), "plain-file"), "x"));
    ASSERT_TRUE(sys::createDirectory(tmpAFile));
    ASSERT_TRUE(sys::writeFile(sys::joinPath(tmpAFile, "tmp"), "x"));
    const struct {
        const char* what;
        std::string home;
        int exit;
        std::string said;  // the start of standard error
    } rows[] = {
        {"below a file", sys::joinPath(home.path(), "plain-file/home"), 1, "sunfall: cannot write the home folder "},
        {"its tmp/ a file", tmpAFile, 0,
         "[warn] " + tmpAFile + "/tmp was not a folder: moved to " + tmpAFile + "/tmp.moved-aside-"},
    };
    const std::string errors = sys::joinPath(home.path(), "errors.txt");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        int status = -1;
        const std::string out = testsupport::runAppProgram(SUNFALL_APP_PROGRAM, row.home, bundle,
                                                           "127.0.0.1:" + std::to_string(server.port()),
                                                           "--sign-in 7 --state", status, errors);
        EXPECT_EQ(WEXITSTATUS(status), row.exit);
        const std::string said = sys::readFile(errors).value_or("");
        EXPECT_EQ(said.rfind(row.said, 0), 0u) << said;
        if (row.exit == 1) {
            EXPECT_EQ(out, "");
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        } else {
            EXPECT_TRUE(json::parse(out, nullptr, false).is_object()) << out;
            EXPECT_TRUE(sys::directoryExists(sys::joinPath(row.home, "tmp")));
        }
    }
}

// What stands in the home under the start-up check's name is not the
// app's: a link there is not written through (the file it names, outside
// the home, stays byte for byte, and the link stays), and a FIFO there is
// not waited on (the run is bounded: one that hangs is killed and fails).
TEST_F(SunfallProgramTest, TheStartUpCheckLeavesWhatStandsUnderItsNameAlone) {
    const std::string outside = sys::joinPath(home.path(), "outside.txt");
    const std::string text = "the learner's own notes\n";
    ASSERT_TRUE(sys::writeFile(outside, text));
    const struct {
        const char* what;
        std::function<bool(const std::string&)> make;
        mode_t kind;
    } rows[] = {
        {"links", [&](const std::string& p) { return symlink(outside.c_str(), p.c_str()) == 0; }, S_IFLNK},
        {"FIFOs", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }, S_IFIFO},
    };
    const std::string errors = sys::joinPath(home.path(), "errors.txt");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> entries;
        for (const char* folder : {"Documents", "Library/Preferences", "tmp"}) {
            ASSERT_TRUE(sys::createDirectory(sys::joinPath(appHome, folder)));
            entries.push_back(sys::joinPath(sys::joinPath(appHome, folder), ".sunfall-write-check"));
            ASSERT_TRUE(row.make(entries.back()));
        }
        int status = -1;
        const std::string out = run("--state", status, {}, errors, "timeout -s KILL 60");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << sys::readFile(errors).value_or("");
        EXPECT_TRUE(json::parse(out, nullptr, false).is_object()) << out;
        EXPECT_EQ(sys::readFile(outside), text);
        for (const std::string& entry : entries) {
            struct stat st {};
            EXPECT_TRUE(lstat(entry.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == row.kind) << entry;
            for (const std::string& name : sys::listDirectory(sys::deletingLastPathComponent(entry)))
                EXPECT_EQ(name.rfind(".sunfall-write-check-", 0), std::string::npos) << name << " was left";
            sys::removeItem(entry);
        }
    }
}

// Settings the run cannot write (the disk is full) end it with an error
// naming the file, not as if they were kept.
TEST_F(SunfallProgramTest, DefaultsThatCannotBeWrittenEndTheRunWithAnError) {
    int status = -1;
    std::string said;
    {
        const testsupport::FileSizeCap full(0);
        said = run("--set SFCheck=1", status, {}, {}, "sh -c 'exec \"$0\" \"$@\" 2>&1'");
    }
    EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    const std::string file = sys::joinPath(appHome, "Library/Preferences/com.mirelo.sunfall.json");
    EXPECT_NE(said.find("sunfall: cannot write the user defaults file " + file), std::string::npos) << said;
}

// The credential file made unchangeable (where the test may set the flag),
// for the guard's life.
class UnchangeableFile {
public:
    explicit UnchangeableFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        int flags = 0;
        if (fd_ < 0 || ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return;
        flags_ = flags;
        flags |= FS_IMMUTABLE_FL;
        set_ = ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ~UnchangeableFile() {
        if (set_) ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
        if (fd_ >= 0) close(fd_);
    }
    UnchangeableFile(const UnchangeableFile&) = delete;
    UnchangeableFile& operator=(const UnchangeableFile&) = delete;
    bool set() const { return set_; }

private:
    int fd_;
    int flags_ = 0;
    bool set_ = false;
};

// Another process holding the credential file's lock past every wait.
class HeldLock {
public:
    explicit HeldLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        set_ = fd_ >= 0 && flock(fd_, LOCK_EX) == 0;
    }
    ~HeldLock() {
        if (fd_ >= 0) close(fd_);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool set() const { return set_; }

private:
    int fd_;
    bool set_ = false;
};

// A folder where the credential file goes; the file is put back as it was.
class FolderInPlace {
public:
    explicit FolderInPlace(const std::string& path) : path_(path) {
        set_ = rename(path.c_str(), (path + ".aside").c_str()) == 0 && mkdir(path.c_str(), 0700) == 0;
    }
    ~FolderInPlace() {
        rmdir(path_.c_str());
        rename((path_ + ".aside").c_str(), path_.c_str());
    }
    FolderInPlace(const FolderInPlace&) = delete;
    FolderInPlace& operator=(const FolderInPlace&) = delete;
    bool set() const { return set_; }

private:
    std::string path_;
    bool set_ = false;
};

// A guard made at path; set says whether it could be made here.
template <class Guard>
std::shared_ptr<void> guardAt(const std::string& path, bool& set) {
    auto guard = std::make_shared<Guard>(path);
    set = guard->set();
    return guard;
}

// A credential change the run cannot write ends it with an error naming
// the file, said once. A sign-out whose removal of the session cannot be
// written signs no one else in, even where nothing readable stands there
// (a folder): the next launch shows the learner beside their own session,
// not the next learner beside it. And a change made later in the run is
// said at its end.
TEST_F(SunfallProgramTest, ACredentialChangeThatCannotBeWrittenEndsTheRunWithAnError) {
    const std::string errors = sys::joinPath(home.path(), "errors.txt");
    const struct {
        const char* what;
        std::function<std::shared_ptr<void>(const std::string& file, bool& set)> fail;
        std::string why;
    } rows[] = {
        {"an unchangeable file",
         [](const std::string& file, bool& set) { return guardAt<UnchangeableFile>(file, set); },
         "Operation not permitted"},
        {"a held lock",
         [](const std::string& file, bool& set) { return guardAt<HeldLock>(file + ".lock", set); },
         "another process holds its lock"},
        {"a folder in its place",
         [](const std::string& file, bool& set) { return guardAt<FolderInPlace>(file, set); }, "Is a directory"},
    };
    int tried = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        appHome = sys::joinPath(home.path(), std::string("apphome-") + std::to_string(tried++));
        const std::string file = sys::joinPath(appHome, "Library/Preferences/credentials.json");
        const auto fileHolds = [&](const std::string& piece) {
            return sys::readFile(file).value_or("").find(piece) != std::string::npos;
        };
        int status = -1;
        run("--sign-in u1 --set LEXO_SESS=secret1 --state", status, {}, errors);
        ASSERT_EQ(WEXITSTATUS(status), 0) << sys::readFile(errors).value_or("");
        ASSERT_TRUE(fileHolds("secret1"));
        {
            bool set = false;
            const auto failing = row.fail(file, set);
            if (!set) {
                std::printf("[  SKIPPED ] %s: cannot be made here\n", row.what);
                continue;
            }
            const std::string out = run("--sign-in u2 --state", status, {}, errors);
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_EQ(out, "");
            const auto said = [&](const std::string& consequence) {
                const std::string text = sys::readFile(errors).value_or("");
                return text.find("sunfall: cannot write the credential file " + file + ": " + row.why + "; " +
                                 consequence + "\n") != std::string::npos;
            };
            EXPECT_TRUE(said("the learner u1 is not signed out")) << sys::readFile(errors).value_or("");
            const std::string text = sys::readFile(errors).value_or("");
            size_t times = 0;
            for (size_t at = 0; (at = text.find("cannot write credential file " + file, at)) != std::string::npos; ++at)
                ++times;
            EXPECT_EQ(times, 1u) << "said once: " << text;
            run("--set LEXO_LOGIN=login1 --state", status, {}, errors);
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_TRUE(said("this run's changes to it are lost")) << sys::readFile(errors).value_or("");
        }
        const json state = json::parse(run("--state", status, {}, errors), nullptr, false);
        EXPECT_EQ(WEXITSTATUS(status), 0) << sys::readFile(errors).value_or("");
        ASSERT_TRUE(state.is_object());
        EXPECT_EQ(state["user"].value("userid", ""), "u1");
        EXPECT_TRUE(fileHolds("secret1"));
    }
}

// Two apps on one home while a third holds the credential file's lock past
// the wait: app A's --set LEXO_SESS is kept unwritten. Where app B then
// signs the learner out, that came after A's session: A ends 1 saying its
// change is lost, and the next launch has B's learner with no session
// beside them. Where nobody writes between, A writes it and ends 0. (Both
// rows at once: each A waits the lock's full wait.)
TEST_F(SunfallProgramTest, AKeptCredentialChangeIsNeverWrittenOverAnotherAppsSignOut) {
    const std::string origin = "127.0.0.1:" + std::to_string(server.port());
    struct Row {
        const char* what;
        bool signOut;
        std::string home{}, file{}, errors{}, pidFile{};
        std::unique_ptr<HeldLock> holder{};
        std::future<int> a{};
        pid_t pid = -1;
    } rows[] = {{"another app signs the learner out between", true}, {"nobody writes between", false}};
    // No app is left stopped, whatever fails.
    struct Resume {
        Row* rows;
        ~Resume() {
            for (Row* row = rows; row != rows + 2; ++row) {
                if (row->pid > 0) kill(row->pid, SIGCONT);
                if (row->a.valid()) row->a.wait();
            }
        }
    } resume{rows};
    for (Row& row : rows) {
        row.home = sys::joinPath(home.path(), row.signOut ? "signed-out" : "alone");
        row.file = sys::joinPath(row.home, "Library/Preferences/credentials.json");
        row.errors = sys::joinPath(home.path(), std::string(row.signOut ? "signed-out" : "alone") + ".txt");
        row.pidFile = row.errors + ".pid";
        ASSERT_TRUE(sys::createDirectory(sys::deletingLastPathComponent(row.file), true));
        ASSERT_TRUE(sys::writeFile(row.file, "{}"));
        row.holder = std::make_unique<HeldLock>(row.file + ".lock");
        ASSERT_TRUE(row.holder->set());
        // The program as its own shell's process, whose id it writes first.
        const std::string withItsId = "sh -c 'echo $$ >\"" + row.pidFile + "\"; exec \"$0\" \"$@\"'";
        row.a = std::async(std::launch::async, [&row, origin, withItsId, bundle = bundle] {
            int status = -1;
            testsupport::runAppProgram(SUNFALL_APP_PROGRAM, row.home, bundle, origin,
                                       "--sign-in u1 --set LEXO_SESS=s1 --state", status, row.errors, withItsId);
            return status;
        });
    }
    // Each A is stopped as soon as it says its change is kept, whichever
    // says it first: left running, an A reaches its run's end and waits the
    // lock again while the other row is still awaited, and on a busy
    // machine that second wait runs out before the holder lets go.
    const auto kept = [](const Row& row) {
        return sys::readFile(row.errors).value_or("").find("cannot write credential file " + row.file) !=
               std::string::npos;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int waiting = 2; waiting > 0 && std::chrono::steady_clock::now() < until;) {
        for (Row& row : rows) {
            if (row.pid > 0 || !kept(row)) continue;
            SCOPED_TRACE(row.what);
            row.pid = std::atoi(sys::readFile(row.pidFile).value_or("0").c_str());
            ASSERT_GT(row.pid, 0);
            // Stopped between two writes, never inside one: under the folder's lock.
            const int folder =
                open(sys::deletingLastPathComponent(row.file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_EQ(flock(folder, LOCK_EX), 0);
            kill(row.pid, SIGSTOP);
            close(folder);
            row.holder.reset();
            --waiting;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (const Row& row : rows) ASSERT_GT(row.pid, 0) << row.what << ": " << sys::readFile(row.errors).value_or("");
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        int status = -1;
        if (row.signOut) {
            testsupport::runAppProgram(SUNFALL_APP_PROGRAM, row.home, bundle, origin, "--sign-in u2 --state", status);
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(sys::parseJson(sys::readFile(row.file).value_or("")), json::object());
        }
        kill(row.pid, SIGCONT);
        row.pid = -1;
        status = row.a.get();
        const std::string said = sys::readFile(row.errors).value_or("");
        const std::string lost = "sunfall: cannot write the credential file " + row.file +
                                 ": another process changed it while changes made here waited to be written; this "
                                 "run's changes to it are lost\n";
        EXPECT_EQ(WEXITSTATUS(status), row.signOut ? 1 : 0) << said;
        EXPECT_EQ(said.find(lost) != std::string::npos, row.signOut) << said;
        const json file = sys::parseJson(sys::readFile(row.file).value_or(""));
        EXPECT_EQ(file, (row.signOut ? json::object() : json{{"LEXO_SESS", "s1"}}));
    }
    // The next launch of the home signed out.
    appHome = rows[0].home;
    int status = -1;
    const json state = json::parse(run("--state", status), nullptr, false);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["user"].value("userid", ""), "u2");
    EXPECT_EQ(sys::parseJson(sys::readFile(rows[0].file).value_or("")), json::object());
}

// A credential key given to --set is written where the app keeps it,
// whether the credential file holds the key already or not, and never
// left in the user defaults.
TEST_F(SunfallProgramTest, ACredentialKeySetIsWrittenToTheCredentialFile) {
    const std::string errors = sys::joinPath(home.path(), "errors.txt");
    const std::string folder = sys::joinPath(appHome, "Library/Preferences");
    const auto fileOf = [&](const char* name) {
        return sys::parseJson(sys::readFile(sys::joinPath(folder, name)).value_or(""));
    };
    int status = -1;
    run("--sign-in u1 --set LEXO_SESS=old --state", status, {}, errors);
    ASSERT_EQ(WEXITSTATUS(status), 0) << sys::readFile(errors).value_or("");
    ASSERT_EQ(fileOf("credentials.json"), (json{{"LEXO_SESS", "old"}}));
    // One key the file holds, one it does not.
    run("--sign-in u1 --set LEXO_SESS=new --set LEXO_LOGIN=l1 --state", status, {}, errors);
    EXPECT_EQ(WEXITSTATUS(status), 0) << sys::readFile(errors).value_or("");
    EXPECT_EQ(fileOf("credentials.json"), (json{{"LEXO_SESS", "new"}, {"LEXO_LOGIN", "l1"}}));
    const json defaults = fileOf("com.mirelo.sunfall.json");
    ASSERT_TRUE(defaults.is_object());
    EXPECT_FALSE(defaults.contains("LEXO_SESS") || defaults.contains("LEXO_LOGIN")) << defaults.dump();
    // Another learner signing in with it: the one before is signed out
    // first, and the key set is the new learner's, not swept with theirs.
    run("--sign-in u2 --set LEXO_SESS=s2 --state", status, {}, errors);
    EXPECT_EQ(WEXITSTATUS(status), 0) << sys::readFile(errors).value_or("");
    EXPECT_EQ(fileOf("credentials.json"), (json{{"LEXO_SESS", "s2"}}));
}

TEST_F(SunfallProgramTest, HelpListsTheRoutesAndABareRunSaysWhatItDid) {
    const std::string errors = sys::joinPath(home.path(), "errors.txt");
    int status = -1;
    const std::string help = run("--help", status, {}, errors);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(sys::readFile(errors).value_or("x"), "");
    for (const char* said : {"--open URL", "--answers", "--state", "QN://about", "QN://normal_mission/(mission)",
                             "sunfall://mission_list/(level)", "1-1-1-1-0-0", "shuffled anew each run",
                             "a card takes at most 30 s", "only a mission the learner has unlocked",
                             "--set, --choose, --open and --background may come more than once",
                             "dropped as another\nprocess changed the file in any way: a write, or a touch or chmod alone",
                             "Exit status: 0 done; 1 ", "2 bad arguments"})
        EXPECT_NE(help.find(said), std::string::npos) << said;
    EXPECT_EQ(help.find("(initWith"), std::string::npos) << "routes by what they take, not by the screens' code";

    const std::string bare = run("", status, {}, errors);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(bare, "");
    const std::string said = sys::readFile(errors).value_or("");
    EXPECT_NE(said.find("launched the app with the home folder " + appHome), std::string::npos) << said;
    EXPECT_NE(said.find("sunfall --help"), std::string::npos) << said;
}

}  // namespace

#endif
