/*
 * Drives the shared rating sheet, QNNoticeShareView, by storing a version and an activation count,
 * asking it to show itself, then tapping its buttons or its cover. The fixture sets the bundle to
 * 2.1.0, so a stored version is current or old against that number, and clears the analytics
 * records before each test. Results are read back from the sheet's views, the stored count, the
 * opened URLs and the recorded events.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/QNDotManager.h"
#include "app/QNServerConfig.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Gesture.h"
#include "app/QNAnalyticsKit.h"
#include "profile/FeedbackViewController.h"
#include "profile/QNFeedbackKit.h"
#include "profile/QNSettingViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "profile/QNNoticeShareView.h"
#include "tests/support/UiTest.h"

namespace {

class RatingPrompt : public testsupport::UiTest {
protected:
    void SetUp() override {
        sys::Bundle::main().setInfo(sys::Bundle::kShortVersionKey, "2.1.0");
        sys::UserDefaults::standard().setObject("test-key", QNServerConfig::kFeedbackAppKeyKey);
        QNAnalyticsKit::shared().clearRecords();
    }
    // Counts exact matches, so a result of 1 also rules out a second opening of the store page.
    static long storeOpened() {
        const auto& urls = ui::Application::openedURLs();
        return std::count(urls.begin(), urls.end(), QNSettingViewController::appStoreURL());
    }
    void setGraded(const std::string& version, int count) {
        sys::UserDefaults::standard().setObject({{"version", version}, {"count", count}}, QNNoticeShareView::kGradedKey);
    }
    // Needs a stored count: converting a missing one to a number throws.
    long long storedCount() {
        return sys::UserDefaults::standard().dictionaryForKey(QNNoticeShareView::kGradedKey)["count"].get<long long>();
    }
    std::shared_ptr<QNNoticeShareView> sheet() { return QNNoticeShareView::sharedInstance(); }
};

TEST_F(RatingPrompt, ShowsOncePerVersionAfterTheTenthActivation) {
    sheet()->showShareView();  // nothing stored
    EXPECT_TRUE(sheet()->hidden());
    // Each pair misses one condition: 2.0.0 has the ten activations but an old version, 2.1.0 is
    // current but one short.
    for (auto [version, count] : {std::pair{"2.0.0", 10}, std::pair{"2.1.0", 9}}) {
        setGraded(version, count);
        sheet()->showShareView();
        EXPECT_TRUE(sheet()->hidden()) << version << " " << count;
    }
    setGraded("2.1.0", 10);
    sheet()->showShareView();
    EXPECT_FALSE(sheet()->hidden());
    EXPECT_FALSE(sheet()->shareView->hidden());
    EXPECT_EQ(sheet()->titleLabel->text(), "您在Sunfall的体验开心么？") << "the app's one name";
    // Showing the sheet turned the stored 10 into 0, so a further call doesn't find ten again.
    EXPECT_EQ(storedCount(), 0);
}

TEST_F(RatingPrompt, AnswersAreRecordedAndActedOn) {
    sys::UserDefaults::standard().setObject("amy", "username");
    // The sheet sits in a screen's view, inside a navigation stack.
    auto host = std::make_shared<ui::ViewController>();
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(ui::NavigationController::createWithRoot(host));
    window->makeKeyAndVisible();
    host->view()->addSubview(sheet());
    // All three answers are tapped before anything is checked, so the counts of 1 below mean that
    // a single answer opens the store and a single one brings up the feedback screen.
    testsupport::tap(sheet()->shareBtn);
    testsupport::tap(sheet()->rebackBtn);
    testsupport::tap(sheet()->cancelBtn);
    EXPECT_EQ(storeOpened(), 1);
    EXPECT_EQ(QNFeedbackKit::shared().screensShown(), 1);
    // The unhappy answer: the kit's screen comes up over the host's stack,
    // told who the learner is.
    auto chat = std::dynamic_pointer_cast<FeedbackViewController>(host->navigationController()->presentedViewController());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->userInfo, (nlohmann::json{{"user_name", "amy"}}));
    EXPECT_TRUE(QNDotManager::sharedInstance()->isHidden());
    EXPECT_EQ(QNAnalyticsKit::shared().eventNames(),
              (std::vector<std::string>{"GuideScoreHappyBtn", "GuideScoreUnhappyBtn", "GuideScoreQuiteBtn"}));
}

TEST_F(RatingPrompt, TappingTheCoverHidesWithoutAnAnswer) {
    setGraded("2.1.0", 10);
    sheet()->showShareView();
    auto tap = std::dynamic_pointer_cast<ui::TapGestureRecognizer>(sheet()->coverView->gestureRecognizers().at(0));
    ASSERT_TRUE(tap);
    tap->tap(ui::Point{20, 20});
    // Dismissed means slid down: the panel's top edge sits at the sheet's full height, just past
    // its bottom.
    EXPECT_EQ(sheet()->shareView->frame().origin.y, sheet()->rect.size.height);
    EXPECT_TRUE(QNAnalyticsKit::shared().eventNames().empty());
    EXPECT_EQ(storeOpened(), 0);
}

}  // namespace
