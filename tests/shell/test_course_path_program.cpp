// The app program renders the course path of a learner with progress: a
// lesson database of five lessons made here (three open, with stars), a
// signed-in launch against the loopback server, the path's route, and a
// picture that shows the path's cards, the goal sign and the bar, drawn from
// the bundle's pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/QNRoutes.h"
#include "kit/Palette.h"
#include "kit/XAppearance.h"
#include "lessons/JWDataManager.h"
#include "platform/sys/Database.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/ui/Image.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/AppProgram.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/Pixels.h"

#ifdef SUNFALL_APP_PROGRAM

namespace {

using nlohmann::json;

// Five lessons of one level and one mission each, with their goals.
json coursePathCatalogue() {
    const std::vector<std::pair<std::string, std::string>> lessons = {
        {"初来乍到", "问候与介绍"}, {"日常生活", "吃穿住行"}, {"校园时光", "课堂与社团"},
        {"职场新人", "面试与会议"}, {"环游世界", "旅行与问路"}};
    json out = json::array();
    for (size_t i = 0; i < lessons.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        json mission = {{"id", n + "-1-1-1-0-0"}, {"type", "normal"}, {"title-chs", "一"}, {"title-eng", "One"}};
        json level = {{"id", n + "-1-0-0-0-0"}, {"type", "teaching"}, {"title-chs", lessons[i].second},
                      {"title-eng", "L"},       {"lock", i == 0 ? "false" : "true"}, {"dependOn", ""},
                      {"units", json::array({json{{"id", n + "-1-1-0-0-0"}, {"missions", json::array({mission})}}})}};
        out.push_back({{"id", n + "-0-0-0-0-0"}, {"title", lessons[i].first}, {"des", lessons[i].second},
                       {"dependOn", "10"}, {"courseStatus", ""}, {"levels", json::array({level})}});
    }
    return {{"version", 3}, {"lessons", out}};
}

class CoursePathProgramTest : public testsupport::AppRealClockTest {
protected:
    void SetUp() override {
        server.start();
        bundle = sys::joinPath(home.path(), "bundle");
        appHome = sys::joinPath(home.path(), "apphome");
        shelltest::writeBundle(bundle);
        sys::writeFile(sys::joinPath(bundle, "lessons-info.json"), coursePathCatalogue().dump());
        // The path is drawn from its pictures: the project's own.
        std::filesystem::create_directory_symlink(shelltest::kBundledResources + "/images", sys::joinPath(bundle, "images"));
        // The learner's database: lessons 1 to 3 open, 7 stars in lesson 1, 4 in lesson 3.
        const std::string documents = sys::joinPath(appHome, "Documents");
        sys::createDirectory(documents, true);
        JWDataManager store(std::string("42"), documents);
        store.createTable();
        store.addUserData();
        store.addLessonData(coursePathCatalogue(), true);
        store.updateLessonDataVer(3);
        store.updateStep();
        sys::Database db(store.databasePath());
        ASSERT_TRUE(db.open());
        for (const char* id : {"1-0-0-0-0-0", "2-0-0-0-0-0", "3-0-0-0-0-0", "2-1-0-0-0-0", "3-1-0-0-0-0"})
            ASSERT_TRUE(db.execute("update lesson_info set lockStatus=1 where id=?", {id}));
        ASSERT_TRUE(db.execute("update lesson_info set score=7 where id='1-1-1-1-0-0'"));
        ASSERT_TRUE(db.execute("update lesson_info set score=4 where id='3-1-1-1-0-0'"));
    }
    void TearDown() override { server.stop(); }

    std::string run(const std::string& args, int& status) {
        const std::string origin = "127.0.0.1:" + std::to_string(server.port());
        return testsupport::runAppProgram(SUNFALL_APP_PROGRAM, appHome, bundle, origin, args, status);
    }

    testsupport::HttpTestServer server;
    std::string bundle, appHome;
};

TEST_F(CoursePathProgramTest, TheCoursePathRouteRendersTheLearnersPath) {
    int status = -1;
    const std::string shot = sys::joinPath(home.path(), "course.png");
    json state = json::parse(
        run("--sign-in 42:learner --open QN://advance/0 --screenshot '" + shot + "' --state", status), nullptr, false);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(state.is_object());
    ASSERT_FALSE(state["screens"].empty());
    EXPECT_EQ(state["screens"].back()["url"], routes::advance(false));
    EXPECT_EQ(state["lessonProgress"]["currentLesson"], 3);

    auto image = ui::Image::imageWithContentsOfFile(shot);
    ASSERT_TRUE(image);
    const ui::Rect all(0, 0, image->size().width, image->size().height);
    const int total = image->pixelWidth() * image->pixelHeight();
    const int page = testsupport::countPixels(*image, all, testsupport::isColor(XColorWithHex(0xF4F4F4)));
    const int green = testsupport::countPixels(*image, all, testsupport::isColor(XColorWithHex(palette::kPathGreen)));
    const int locked = testsupport::countPixels(*image, all, testsupport::isColor(XColorWithHex(0xAEB0BE)));
    // The light page with the open lessons' green cards and path pieces,
    // the grey cards of the locked ones above them, and text on both.
    EXPECT_GT(page, total / 4);
    EXPECT_GT(green, total / 20);
    EXPECT_GT(locked, 161 * 60);
    EXPECT_GT(total - page - green - locked, 2000);
}

}  // namespace

#endif
