/*
 * Checks what QNLogManager passes on to the analytics kit, by reading back the records the shared
 * QNAnalyticsKit keeps. The tests of events and pages make a run of calls and compare the whole
 * list, so a missing, extra or reordered record fails. The others cover the kit's start and reset,
 * and the page name taken from a screen. The kit is one shared object, so each test relies on the
 * fixture to hand it over empty.
 */
#include <gtest/gtest.h>

#include "platform/ui/ViewController.h"
#include "app/QNAnalyticsKit.h"
#include "app/QNLogManager.h"
#include "kit/ViewControllerAnalysis.h"
#include "tests/support/AppHome.h"

namespace {

using Kind = QNAnalyticsKit::Kind;
using Record = QNAnalyticsKit::Record;

class LogManager : public testsupport::AppTest {
protected:
    std::vector<Record> records() { return QNAnalyticsKit::shared().records(); }
};

TEST_F(LogManager, EventsNeedANameExceptWithAttributes) {
    QNLogManager::log("");
    QNLogManager::logLabel("", std::string("x"));
    EXPECT_TRUE(records().empty());

    QNLogManager::log("setting_about");
    QNLogManager::logLabel("ChoiceNextBtn", std::string("3"));
    // An empty name is dropped by the two calls above but kept here, and it also counts in
    // eventNames() below.
    QNLogManager::logAttributes("", {{"name", "x"}});
    QNLogManager::logAttributes("CourseCardClick", {{"name", "1-1-0-0-0-0"}, {"status", 1}});
    const std::vector<Record> expected{
        {Kind::EventLabel, "setting_about", std::nullopt, nullptr},
        {Kind::EventLabel, "ChoiceNextBtn", std::string("3"), nullptr},
        {Kind::EventAttributes, "", std::nullopt, {{"name", "x"}}},
        {Kind::EventAttributes, "CourseCardClick", std::nullopt, {{"name", "1-1-0-0-0-0"}, {"status", 1}}},
    };
    EXPECT_EQ(records(), expected);
    EXPECT_EQ(QNAnalyticsKit::shared().eventNames(),
              (std::vector<std::string>{"setting_about", "ChoiceNextBtn", "", "CourseCardClick"}));
}

TEST_F(LogManager, PagesOnlyWhenNamedAndLevelsAlways) {
    // Without a name neither the begin nor the end is recorded, so no half of a pair is left
    // behind.
    QNLogManager::beginView(std::nullopt);
    QNLogManager::endView(std::nullopt);
    QNLogManager::beginView(std::string("SettingView"));
    QNLogManager::endView(std::string("SettingView"));
    QNLogManager::startLevel("1-1-1-1-0-0");
    QNLogManager::finishLevel("1-1-1-1-0-0");
    QNLogManager::failLevel("1-1-1-2-0-0");
    const std::vector<Record> expected{
        {Kind::PageBegin, "SettingView", std::nullopt, nullptr},
        {Kind::PageEnd, "SettingView", std::nullopt, nullptr},
        {Kind::LevelStart, "1-1-1-1-0-0", std::nullopt, nullptr},
        {Kind::LevelFinish, "1-1-1-1-0-0", std::nullopt, nullptr},
        {Kind::LevelFail, "1-1-1-2-0-0", std::nullopt, nullptr},
    };
    EXPECT_EQ(records(), expected);
}

TEST_F(LogManager, KitStartsWithKeyAndVersionAndForgetsOnReset) {
    auto& kit = QNAnalyticsKit::shared();
    EXPECT_FALSE(kit.started());
    kit.startWithAppKey("test-key");
    kit.setAppVersion("2.1");
    EXPECT_TRUE(kit.started());
    EXPECT_EQ(kit.appVersion(), "2.1");
    QNLogManager::log("a");
    // The reference taken above is used again after the restart, so the reset has to empty the
    // shared object in place.
    home.restart();
    EXPECT_FALSE(kit.started());
    EXPECT_TRUE(kit.records().empty());
}

class SettingLikeScreen : public ui::ViewController, public AnalysisPageNamed {
public:
    std::string viewNameForAnalysis() const override { return "SettingView"; }
};
class PlainScreen : public ui::ViewController {};

TEST_F(LogManager, PageNameIsClassNameUnlessTheScreenNamesIt) {
    EXPECT_EQ(viewNameForAnalysis(SettingLikeScreen()), "SettingView");
    // The full C++ name, namespace included: moving or renaming the class changes the page name.
    EXPECT_EQ(viewNameForAnalysis(PlainScreen()), "(anonymous namespace)::PlainScreen");
}

}  // namespace
