// The update alert: which alert an update description gives, and which block
// each answer runs.
#include <gtest/gtest.h>

#include "app/QNAppUpdateAlert.h"
#include "tests/support/UiTest.h"

namespace {

// Drives the shared update alert with JSON descriptions and judges it through the list of visible
// alerts. show() hands over two blocks that append "success" or "fail" to ran, so comparing that
// list tells which block an answer ran. Both the alert object and the visible list outlive a
// single call, so a test answers one alert before it asks for the next.
class UpdateAlertTest : public testsupport::UiTest {
protected:
    std::vector<std::string> ran;
    void show(const nlohmann::json& info, bool isShowLatest = true) {
        QNAppUpdateAlert::shareInstance().initUpdateAlertWithUpdateVersion(
            info, isShowLatest, [this] { ran.push_back("success"); }, [this] { ran.push_back("fail"); });
    }
    // Null unless exactly one alert is up, so a description that stacks a second alert fails the
    // same assertion as one that shows none.
    static std::shared_ptr<ui::AlertView> shown() {
        auto alerts = ui::AlertView::visibleAlerts();
        return alerts.size() == 1 ? alerts.front() : nullptr;
    }
};

TEST_F(UpdateAlertTest, EachKindOfUpdateGivesItsAlertAndEachButtonItsBlock) {
    struct Case {
        const char* name;
        nlohmann::json info;
        std::string title, message;
        std::vector<std::string> buttons;
        int tag;
        // Runs parallel to buttons: in the optional case, 取消 at index 0 runs "fail" and 更新 at
        // index 1 runs "success".
        std::vector<std::string> blockPerButton;  // "" runs nothing
    };
    const Case cases[] = {
        {"up to date", {{"version", "lastest"}}, "", "Sunfall已是最新版", {"确定"}, 0, {""}},
        {"up to date with a title", {{"version", "lastest"}, {"提示", "提示"}}, "提示", "Sunfall已是最新版",
         {"确定"}, 0, {""}},
        {"required", {{"version", "2.1"}, {"isHotFix", true}, {"description", "修复了录音问题"}}, "修复了录音问题",
         "已有新版本2.1，请更新", {"更新"}, 2, {"success"}},
        {"optional", {{"version", "2.1"}, {"isHotFix", false}}, "", "有新版本2.1,是否更新？", {"取消", "更新"}, 1,
         {"fail", "success"}},
        {"optional, flag as text", {{"version", "2.1"}, {"isHotFix", "NO"}}, "", "有新版本2.1,是否更新？",
         {"取消", "更新"}, 1, {"fail", "success"}},
    };
    for (const auto& c : cases) {
        // An answer takes the alert down, so it is shown afresh for each button; an optional case
        // goes round twice.
        for (size_t button = 0; button < c.buttons.size(); ++button) {
            SCOPED_TRACE(std::string(c.name) + ", button " + c.buttons[button]);
            ran.clear();
            show(c.info);
            auto alert = shown();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title, c.title);
            EXPECT_EQ(alert->message, c.message);
            EXPECT_EQ(alert->buttons, c.buttons);
            EXPECT_EQ(alert->tag, c.tag);
            EXPECT_EQ(QNAppUpdateAlert::shareInstance().updateAlert, alert);
            ASSERT_TRUE(testsupport::answerAlert(c.message, c.buttons[button]));
            EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
            const std::string& expected = c.blockPerButton[button];
            // The whole list is compared, so a block run twice, or both blocks run, fails just as
            // the wrong block does.
            EXPECT_EQ(ran, expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected});
        }
    }
}

TEST_F(UpdateAlertTest, NothingIsShownForNoDescriptionOrAnUnwantedUpToDateAlert) {
    // Null, an empty object, an array and an object with only the flag: none has a "version" to
    // build an alert from.
    const nlohmann::json quiet[] = {nullptr, nlohmann::json::object(), nlohmann::json::array({"2.1"}),
                                    {{"isHotFix", true}}};
    for (const auto& info : quiet) show(info);
    // The same description does give an alert when isShowLatest is true, so here the flag alone
    // keeps it quiet.
    show({{"version", "lastest"}}, false);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_TRUE(ran.empty());
}

TEST_F(UpdateAlertTest, MissingBlocksAreSkipped) {
    // The two buttons lead to different blocks, so the alert is shown twice and each answer is
    // tried with nothing to run.
    QNAppUpdateAlert::shareInstance().initUpdateAlertWithUpdateVersion({{"version", "3.0"}}, true, nullptr, nullptr);
    ASSERT_TRUE(shown());
    EXPECT_TRUE(testsupport::answerAlert("有新版本3.0,是否更新？", "取消"));
    QNAppUpdateAlert::shareInstance().initUpdateAlertWithUpdateVersion({{"version", "3.0"}}, true, nullptr, nullptr);
    EXPECT_TRUE(testsupport::answerAlert("有新版本3.0,是否更新？", "更新"));
}

}  // namespace
