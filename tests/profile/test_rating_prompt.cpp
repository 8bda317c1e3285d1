#include <gtest/gtest.h>

#include "app/QNDotManager.h"
#include "app/QNServerConfig.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Gesture.h"
#include "app/QNAnalyticsKit.h"
#include "profile/ProfileHooks.h"
#include "profile/QNNoticeShareView.h"
#include "tests/support/UiTest.h"

namespace {

class RatingPrompt : public testsupport::UiTest {
protected:
    int storeOpened = 0;
    std::vector<std::pair<std::string, nlohmann::json>> feedbacks;
    void SetUp() override {
        sys::Bundle::main().setInfo(sys::Bundle::kShortVersionKey, "2.1.0");
        sys::UserDefaults::standard().setObject("test-key", QNServerConfig::kFeedbackAppKeyKey);
        installProfileHooks({.openStorePage = [this] { ++storeOpened; },
                             .showFeedback = [this](const std::string& key, const nlohmann::json& info) {
                                 feedbacks.emplace_back(key, info);
                             }});
        QNAnalyticsKit::shared().clearRecords();
    }
    void TearDown() override { installProfileHooks({}); }
    void setGraded(const std::string& version, int count) {
        sys::UserDefaults::standard().setObject({{"version", version}, {"count", count}}, QNNoticeShareView::kGradedKey);
    }
    long long storedCount() {
        return sys::UserDefaults::standard().dictionaryForKey(QNNoticeShareView::kGradedKey)["count"].get<long long>();
    }
    std::shared_ptr<QNNoticeShareView> sheet() { return QNNoticeShareView::sharedInstance(); }
};

TEST_F(RatingPrompt, ShowsOncePerVersionAfterTheTenthActivation) {
    sheet()->showShareView();  // nothing stored
    EXPECT_TRUE(sheet()->hidden());
    for (auto [version, count] : {std::pair{"2.0.0", 10}, std::pair{"2.1.0", 9}}) {
        setGraded(version, count);
        sheet()->showShareView();
        EXPECT_TRUE(sheet()->hidden()) << version << " " << count;
    }
    setGraded("2.1.0", 10);
    sheet()->showShareView();
    EXPECT_FALSE(sheet()->hidden());
    EXPECT_FALSE(sheet()->shareView->hidden());
    EXPECT_EQ(storedCount(), 0);
}

TEST_F(RatingPrompt, AnswersAreRecordedAndActedOn) {
    sys::UserDefaults::standard().setObject("amy", "username");
    testsupport::tap(sheet()->shareBtn);
    testsupport::tap(sheet()->rebackBtn);
    testsupport::tap(sheet()->cancelBtn);
    EXPECT_EQ(storeOpened, 1);
    ASSERT_EQ(feedbacks.size(), 1u);
    EXPECT_EQ(feedbacks[0].first, "test-key");
    EXPECT_EQ(feedbacks[0].second, nlohmann::json({{"user_name", "amy"}}));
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
    EXPECT_EQ(sheet()->shareView->frame().origin.y, sheet()->rect.size.height);
    EXPECT_TRUE(QNAnalyticsKit::shared().eventNames().empty());
    EXPECT_EQ(storeOpened, 0);
}

}  // namespace
