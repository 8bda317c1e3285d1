// The first-start set-up: what is copied and unzipped per app version, the
// catalogue import, the score request and the first course screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "app/QNFileManager.h"
#include "app/QNRoutes.h"
#include "shell/QNSetup.h"
#include "kit/URLAction.h"
#include "lessons/JWDataManager.h"
#include "lessons/QNAdvanceViewController.h"
#include "lessons/QNLevelsViewController.h"
#include "platform/sys/Database.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/LogLines.h"

using namespace shelltest;
using nlohmann::json;

namespace {

// Drives the set-up by opening the loading route and judges it by the URL of the course screen
// that appears, the files on disk, the lesson database and the requests the test server logged.
// Files, database, user defaults and server log carry over from one run to the next within a test,
// so each run first clears or keeps them according to the start it plays: a new version, a
// restart, a damaged home or an interrupted set-up. backToFirstScreen() goes before every repeated
// runSetup().
class SetupTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        signInUser();
        delegate->setupURLMap();
        openWithQueryAnimated(routes::kLogin, nullptr, false);
    }
    // Opens the loading screen, hands it to `whileLoading` and waits for
    // the first course screen.
    std::string runSetup(const std::function<void(QNLoadingViewController&)>& whileLoading = {}) {
        openWithQueryAnimated(routes::kLoading, nullptr, false);
        if (whileLoading) {
            // Checked with EXPECT and an explicit test for empty, because gtest's ASSERT macros
            // return without a value and cannot be used in a function that returns a string.
            const auto loading = screensOf<QNLoadingViewController>();
            EXPECT_EQ(loading.size(), 1u);
            if (!loading.empty()) whileLoading(*loading.front());
        }
        // Stays empty when no course screen is found, so a caller that compares it with a route
        // fails there. With several course screens open, the last one in screens() wins.
        std::string landed;
        waitFor([&] {
            for (const auto& vc : screens()) {
                if (auto l = std::dynamic_pointer_cast<QNLevelsViewController>(vc)) landed = l->navigatorURL();
                if (auto a = std::dynamic_pointer_cast<QNAdvanceViewController>(vc)) landed = a->navigatorURL();
            }
            return !landed.empty();
        });
        return landed;
    }
    // Needed between two runs: runSetup() searches all the open screens, so a course screen left
    // from the run before could be taken for the new result.
    static void backToFirstScreen() {
        auto navigator = QNNavigator::navigator();
        navigator->popToRootViewController();
        navigator->rootViewController()->popToRootViewControllerAnimated(false);
    }
    static json record(const char* id, int lock, int score) {
        return {{"id", id}, {"lockStatus", lock}, {"score", score}};
    }
};

TEST_F(SetupTest, NewVersionCopiesUnzipsImportsAndOpensTheServersCurrentLesson) {
    struct Case {
        int status;
        // Null is sent as an empty body below; dumping it would send the text "null" instead.
        json document;
        std::string expected;
    };
    // In the first case lesson 3 wins although it is listed second: lesson 4 has lockStatus 0 and
    // lesson 5 has score 0, so neither counts. The second case would give 3 if the numbers were
    // compared as text, since "12" sorts before "3". A failed request and a progress version of 0
    // both lead to the course path.
    const std::vector<Case> cases = {
        {200,
         {{"version", 5},
          {"lessonInfo", json::array({record("1-1-1-1-0-0", 1, 3), record("3-1-1-1-0-0", 1, 1),
                                      record("2-1-1-1-0-0", 1, 2), record("4-1-0-0-0-0", 0, 3),
                                      record("5-1-0-0-0-0", 1, 0)})}},
         routes::levels("3")},
        // Whole lesson numbers count: lesson 12 is above lesson 3.
        {200, {{"version", 5}, {"lessonInfo", json::array({record("3-1-1-1-0-0", 1, 1), record("12-1-1-1-0-0", 1, 2)})}},
         routes::levels("12")},
        {500, nullptr, routes::advance(true)},
        {200, {{"version", 0}}, routes::advance(true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document.dump());
        // As after a logout: resources and the learner's database start over.
        sys::removeItem(JWDataManager::sharedInstance()->databasePath());
        sys::removeItem(QNResourcesDirectory());
        sys::removeItem(QNLessonDataDirectory());
        // With kVersion still stored, the run would count as a restart and copy nothing, and the
        // files removed above would stay missing.
        sys::UserDefaults::standard().setObject("", QNSetup::kCopyVersionKey);
        QNSetup::resetForTesting();
        backToFirstScreen();
        // The log is emptied per case so that the count of one request below covers this run
        // alone.
        server.clearLog();
        server.route("POST", "/sns",
                     testsupport::HttpTestServer::Reply(c.status, c.document.is_null() ? "" : c.document.dump(),
                                                        "application/json"));
        EXPECT_EQ(runSetup(), c.expected);

        const std::string res = QNResourcesDirectory();
        for (const char* name : {"honor_1.png", "honor_2.png", "daily.png", "lessons-info.json"})
            EXPECT_TRUE(sys::fileExists(sys::joinPath(res, name))) << name;
        EXPECT_TRUE(sys::fileExists(
            sys::joinPath(QNLessonDataDirectory(), std::string(kLevel) + "/" + kMission + "/" + kMission + ".json")));
        EXPECT_EQ(sys::UserDefaults::standard().stringForKey(QNSetup::kCopyVersionKey), kVersion);
        auto db = JWDataManager::sharedInstance();
        // The 3 belongs to the catalogue, not to the score reply, whose version is 5 or 0. It is
        // expected after the 500 as well, so the import does not depend on the scores.
        EXPECT_EQ(db->getLessonDataVer(), 3);
        EXPECT_EQ(db->getItemByID(kMission).levelType, "normal");
        auto asked = server.requestsTo("/sns");
        // Stops the test before asked[0] is read from an empty list.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].param("method"), "getUserMissionScore");
        EXPECT_EQ(asked[0].param("uid"), "u1");
    }
}

TEST_F(SetupTest, TheLoadingScreenPlaysItsSpinnerAboveLoading) {
    serveScores({{"version", 0}});
    // The spinner as the app ships it.
    const std::string images = sys::joinPath(bundle, "images"), spinner = "loadingGif@2x.gif";
    sys::createDirectory(images);
    // The picture has to be in the bundle before the loading route is opened, as the checks run
    // while that screen is up.
    ASSERT_TRUE(sys::copyItem(sys::joinPath(kBundledResources, "images/" + spinner), sys::joinPath(images, spinner)));
    EXPECT_EQ(runSetup([](QNLoadingViewController& loading) {
                  const ui::Rect page = loading.view()->frame(), spinner = loading.gifView->frame();
                  // The spinner is centred, then raised by 32. On a page of 320 by 480 it would
                  // stand at x = (320 - 32) / 2 = 144 and y = (480 - 37) / 2 - 32 = 189.5, ending
                  // at 226.5, with the label starting at 231.5.
                  EXPECT_EQ(spinner, ui::Rect((page.width() - 32) / 2, (page.height() - 37) / 2 - 32, 32, 37));
                  const auto& image = loading.gifView->image();
                  // A failure here leaves only this lambda, before the image is dereferenced;
                  // runSetup() then still waits for the course screen.
                  ASSERT_TRUE(image);
                  // The image's name leaves out the "@2x" that the file name carries.
                  EXPECT_EQ(image->name(), "loadingGif.gif");
                  EXPECT_EQ(image->size(), (ui::Size{32, 37}));
                  EXPECT_GT(image->images().size(), 1u);
                  EXPECT_TRUE(loading.gifView->isAnimating());
                  EXPECT_EQ(loading.loadingLabel->frame().minY(), spinner.maxY() + 5);
              }),
              routes::advance(true));
}

TEST_F(SetupTest, SecondLaunchOfTheSameVersionCopiesNothingAndAsksNothing) {
    serveScores({{"version", 0}});
    EXPECT_EQ(runSetup(), routes::advance(true));
    const std::string copied = sys::joinPath(QNResourcesDirectory(), "honor_1.png");
    const std::string unzipped =
        sys::joinPath(QNLessonDataDirectory(), std::string(kLevel) + "/" + kMission + "/" + kMission + ".json");
    // The two files serve as probes: a second run that copied or unzipped anything would bring
    // them back.
    sys::removeItem(copied);
    sys::removeItem(unzipped);
    server.clearLog();

    // Same home, same version: a restart of the app.
    backToFirstScreen();
    EXPECT_EQ(runSetup(), routes::advance(true));
    // True here means that the stored version already matched and nothing was copied; after a full
    // set-up it is false.
    EXPECT_TRUE(QNSetup::sharedInstance().isNew());
    EXPECT_FALSE(sys::fileExists(copied));
    EXPECT_FALSE(sys::fileExists(unzipped));
    EXPECT_TRUE(server.requestsTo("/sns").empty());

    // Without a progress version the course path opens, also for a learner
    // who has passed its start and holds stars earned offline, never uploaded.
    JWDataManager::sharedInstance()->updateStep();
    JWDataManager::sharedInstance()->saveMissionScore(kMission, 2);
    // Confirms that neither call above raised the progress version, since the next run is about a
    // learner who has stars but still version 0.
    ASSERT_EQ(JWDataManager::sharedInstance()->getUserDataVer(), 0);
    backToFirstScreen();
    EXPECT_EQ(runSetup(), routes::advance(true));
    EXPECT_TRUE(server.requestsTo("/sns").empty());

    // With local progress the home screen of the database's lesson opens.
    JWDataManager::sharedInstance()->updateUserDataVer();
    backToFirstScreen();
    // The progress version, no longer 0, is what switches the result from the course path to the
    // home screen. The lesson comes from the local database, as no request is made.
    EXPECT_EQ(runSetup(), routes::levels("1"));
    EXPECT_TRUE(server.requestsTo("/sns").empty());
}

TEST_F(SetupTest, ADamagedLessonDatabaseIsBuiltAgainWithTheScoresItStillGives) {
    namespace fs = std::filesystem;
    // Makes a damage step from SQL. The closure keeps only the pointer, so the statements must be
    // string literals or outlive the cases. The connection is local and closes before the app
    // opens the file again.
    auto sql = [](const char* statements) {
        return [statements](const std::string& file) {
            sys::Database db(file);
            ASSERT_TRUE(db.open());
            ASSERT_TRUE(db.execute(statements)) << db.lastError();
        };
    };
    struct Case {
        const char* what;
        std::function<void(const std::string& file)> damage;
        std::optional<bool> scoreKept;  // nothing: depends on where the damage fell
        // False skips the checks for the kept copy and the log line. An empty file is to SQLite a
        // valid database without tables, and the read-only one has intact contents.
        bool movedAside = true;
    };
    const Case cases[] = {
        {"cut short", [](const std::string& f) { fs::resize_file(f, fs::file_size(f) / 2); }, std::nullopt},
        {"garbage", [](const std::string& f) { sys::writeFile(f, std::string(fs::file_size(f), '\x5a')); }, false},
        {"garbage inside",
         [](const std::string& f) {
             std::string bytes = *sys::readFile(f);
             // The first 4096 bytes keep SQLite's file header, so the file still looks like a
             // database and the damage lies further in. The file must be at least that long, or
             // the start of the range would lie past its end.
             std::fill(bytes.begin() + 4096, bytes.end(), '\x5a');  // every page past the first
             sys::writeFile(f, bytes);
         },
         false},
        {"empty", [](const std::string& f) { sys::writeFile(f, ""); }, false, false},
        {"a table dropped", sql("DROP TABLE lesson_info"), false},
        {"a column missing", sql("ALTER TABLE lesson_info DROP COLUMN weight"), true},
        {"a folder in its place",
         [](const std::string& f) {
             // The file goes first, because a folder cannot be made at a path that is taken.
             sys::removeItem(f);
             sys::createDirectory(f);
         },
         false},
        // Read-only for the learner; the superuser writes it all the same.
        {"read-only", [](const std::string& f) { fs::permissions(f, fs::perms::owner_read); }, true, false},
    };
    serveScores({{"version", 0}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A home set up earlier with a mission passed; the damage comes
        // between two starts of the same version.
        auto db = JWDataManager::sharedInstance();
        const std::string folder = sys::deletingLastPathComponent(db->databasePath());
        // Everything in the folder goes, not just the database: a ".damaged-1" left by the case
        // before would satisfy this case's check or take the name it expects.
        for (const auto& name : sys::listDirectory(folder)) sys::removeItem(sys::joinPath(folder, name));
        sys::UserDefaults::standard().setObject("", QNSetup::kCopyVersionKey);
        QNSetup::resetForTesting();
        backToFirstScreen();
        runSetup();
        // This score of 2 is what scoreKept is measured by after the repair.
        ASSERT_TRUE(db->saveMissionScore(kMission, 2));
        c.damage(db->databasePath());

        testsupport::LogLines log;
        // The stored version is left alone this time, unlike in the reset above, so this is a
        // second start of the same version and any rebuilding comes from the damage.
        QNSetup::resetForTesting();
        backToFirstScreen();
        runSetup();
        EXPECT_TRUE(QNSetup::sharedInstance().isNew()) << "nothing copied: the same version";
        EXPECT_EQ(db->damage(), std::nullopt);
        EXPECT_EQ(db->getItemByID(kMission).levelType, "normal");
        EXPECT_EQ(db->getAllLessonsInfo().size(), 2u);
        if (c.scoreKept) {
            // A kept score reads 2 and a lost one 0. The file cut in half sets no expectation, as
            // its row may lie in either half.
            EXPECT_EQ(db->getMissionScoreById(kMission), *c.scoreKept ? 2 : 0);
        }
        if (c.movedAside) {
            EXPECT_TRUE(sys::fileExists(db->databasePath() + ".damaged-1"));
            EXPECT_TRUE(log.any(db->databasePath())) << "the repair is logged";
        }
        // And it stores again.
        EXPECT_TRUE(db->saveMissionScore("1-1-1-2-0-0", 3));
        EXPECT_EQ(db->getMissionScoreById("1-1-1-2-0-0"), 3);
        // Gives back the write permission that the read-only case took away.
        fs::permissions(db->databasePath(), fs::perms::owner_read | fs::perms::owner_write);
    }
}

TEST_F(SetupTest, ASetUpStoppedAfterTheUnzipRunsAgainAtTheNextStart) {
    // The first start is killed between the unzip and the import.
    QNSetup::sharedInstance().initResources();
    EXPECT_TRUE(sys::fileExists(
        sys::joinPath(QNLessonDataDirectory(), std::string(kLevel) + "/" + kMission + "/" + kMission + ".json")));
    // The version must not be stored until the import is done. Stored along with the unzip, it
    // would make the next start count as a restart and the course would never be imported.
    EXPECT_FALSE(sys::UserDefaults::standard().stringForKey(QNSetup::kCopyVersionKey));
    EXPECT_EQ(JWDataManager::sharedInstance()->getLessonDataVer(), 0);

    // The next start of the same version imports the course.
    QNSetup::resetForTesting();
    serveScores({{"version", 0}});
    EXPECT_EQ(runSetup(), routes::advance(true));
    // False because no version was stored, so this start ran the whole set-up although the files
    // were already unzipped.
    EXPECT_FALSE(QNSetup::sharedInstance().isNew());
    EXPECT_EQ(JWDataManager::sharedInstance()->getLessonDataVer(), 3);
    EXPECT_EQ(JWDataManager::sharedInstance()->getItemByID(kMission).levelType, "normal");
    EXPECT_EQ(sys::UserDefaults::standard().stringForKey(QNSetup::kCopyVersionKey), kVersion);
}

TEST_F(SetupTest, PackageWithAnEntryOutsideItsFolderIsRefusedAndRetriedNextTime) {
    // One harmless entry and one that climbs two folders up. The harmless one shows whether the
    // package is refused as a whole or only the bad entry is skipped.
    writeBundle(bundle, {{"lessonData/ok.json", "{}"}, {"../../escaped.json", "{}"}});
    sys::Bundle::main().setResourcePath(bundle);
    serveScores({{"version", 0}});
    EXPECT_EQ(runSetup(), routes::advance(true));
    EXPECT_FALSE(sys::fileExists(sys::joinPath(QNLessonDataDirectory(), "ok.json")));
    EXPECT_FALSE(sys::fileExists(sys::joinPath(home.path(), "escaped.json")));
    EXPECT_FALSE(sys::fileExists(sys::joinPath(QNApplicationSupportDirectory(), "escaped.json")));
    // Leaving the version unset is what makes the next start try the package again, while this
    // launch still reaches the course path.
    EXPECT_FALSE(sys::UserDefaults::standard().stringForKey(QNSetup::kCopyVersionKey));
    // The catalogue still came in.
    EXPECT_EQ(JWDataManager::sharedInstance()->getLessonDataVer(), 3);
}

}  // namespace
