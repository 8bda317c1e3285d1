// The app group container shared with the widget, and the red dots.
#include <gtest/gtest.h>

#include "app/AppHooks.h"
#include "app/QNDotManager.h"
#include "app/QNGroupManager.h"
#include "platform/sys/Device.h"
#include "platform/sys/Files.h"
#include "platform/sys/UserDefaults.h"
#include "tests/support/AppHome.h"

namespace {

// Covers state that outlives a single call: the card snapshot and mission id in the group
// container, and the feedback dot with its stored flag. Group values are saved through the manager
// and read back through the file path or a second defaults object. The dot tests replace the
// feedback check with a counter and post its finished notification by hand, then look at
// visibility, the stored text, and what observers and listeners received.
class GroupManagerTest : public testsupport::AppTest {};

TEST_F(GroupManagerTest, SnapshotIsAScreenScalePngThatReadsBackAtScaleOne) {
    sys::Device::current().screenScale = 2;
    auto view = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 80));
    view->setBackgroundColor(ui::Color::rgba(1, 0, 0, 1));
    view->setAlpha(0.3);
    QNGroupManager::saveCardShoot(view);

    const auto path = QNGroupManager::cardShootPath();
    ASSERT_TRUE(path);
    // 31 is the length of the expected ending, so the comparison covers exactly that tail.
    EXPECT_EQ(path->substr(path->size() - 31), "Library/Caches/card_shoot_image");
    EXPECT_EQ(path->rfind(*QNGroupManager::groupRoot(), 0), 0u);
    auto image = QNGroupManager::cardShoot();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 640);
    EXPECT_EQ(image->pixelHeight(), 160);
    // At screen scale 2 the 320 by 80 view is drawn as 640 by 160 pixels. Reading back at scale
    // one makes the size equal the pixel count; at scale 2 it would be 320 by 80.
    EXPECT_EQ(image->size().width, 640);
    EXPECT_EQ(image->size().height, 160);
    EXPECT_LT(image->pixelAt(1, 1).alpha, 1.0);  // not opaque

    // Saving a null view removes the earlier image instead of leaving a stale one.
    QNGroupManager::saveCardShoot(nullptr);
    EXPECT_FALSE(sys::fileExists(*path));
    EXPECT_EQ(QNGroupManager::cardShoot(), nullptr);
}

TEST_F(GroupManagerTest, MissionIdIsStoredInTheGroupSuiteAndCleared) {
    EXPECT_EQ(QNGroupManager::missionID(), std::nullopt);
    QNGroupManager::saveMissionID("1-2-1-3-0-0");
    EXPECT_EQ(QNGroupManager::missionID(), "1-2-1-3-0-0");
    // The widget reads the same suite file.
    sys::UserDefaults widgetSide(sys::UserDefaults::suite(QNGroupManager::kGroupIdentifier).filePath());
    EXPECT_EQ(widgetSide.stringForKey("group_ext_mission_id"), "1-2-1-3-0-0");
    QNGroupManager::saveMissionID(std::nullopt);
    EXPECT_EQ(QNGroupManager::missionID(), std::nullopt);
}

class DotManagerTest : public testsupport::AppTest {
protected:
    void SetUp() override {
        // This is a copy of the current hooks, so replacing one entry keeps the others. It is
        // installed before a test first asks for the dot manager, which checks at once.
        auto hooks = appHooks();
        hooks.checkFeedback = [this](const std::string& key) {
            ++checks;
            lastKey = key;
        };
        installAppHooks(hooks);
    }
    // Plays the part of a finished feedback check: an object with replies, or a null value when
    // there are none.
    void report(bool withReplies) {
        sys::NotificationCenter::shared().post(QNDotManager::kFeedbackCheckFinishedNotification,
                                               withReplies ? nlohmann::json{{"replies", 1}} : nlohmann::json());
    }
    int checks = 0;
    std::string lastKey;
};

TEST_F(DotManagerTest, FirstRunShowsTheDotAndStoresNo) {
    auto dots = QNDotManager::sharedInstance();
    EXPECT_FALSE(dots->isHidden());
    // The stored text is the hidden state, so "NO" means that the dot is visible.
    EXPECT_EQ(sys::UserDefaults::standard().stringForKey("newFb"), "NO");
}

TEST_F(DotManagerTest, AnyStoredValueButNoHidesTheDot) {
    for (const char* stored : {"YES", "maybe", ""}) {
        // The restart comes before the value is stored, so the manager is asked for with that
        // value already in place.
        home.restart();
        sys::UserDefaults::standard().setObject(stored, "newFb");
        EXPECT_TRUE(QNDotManager::sharedInstance()->isHidden()) << stored;
    }
}

TEST_F(DotManagerTest, PollsTheFeedbackKitAtOnceAndEveryThirtySeconds) {
    auto dots = QNDotManager::sharedInstance();
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(lastKey, "9c0e7b31f4a2e8d06b9f1c47");
    advanceSeconds(29);
    EXPECT_EQ(checks, 1);
    advanceSeconds(1);
    EXPECT_EQ(checks, 2);
    // Checks fall at 0, 30, 60 and 90 seconds, so these 60 seconds add two and bring the count to
    // 4.
    advanceSeconds(60);
    EXPECT_EQ(checks, 4);
}

TEST_F(DotManagerTest, NewRepliesShowTheDotAgainAndPostFeedbackOncePerReport) {
    auto dots = QNDotManager::sharedInstance();
    std::vector<bool> seen;
    dots->addIsHiddenObserver([&](bool hidden) { seen.push_back(hidden); });
    int posts = 0;
    sys::NotificationCenter::shared().addObserver("feedback", [&](const sys::Notification&) { ++posts; });

    dots->beHidden();
    EXPECT_TRUE(dots->isHidden());
    EXPECT_EQ(sys::UserDefaults::standard().stringForKey("newFb"), "YES");
    report(false);
    EXPECT_TRUE(dots->isHidden());
    EXPECT_EQ(posts, 0);
    report(true);
    EXPECT_FALSE(dots->isHidden());
    EXPECT_EQ(sys::UserDefaults::standard().stringForKey("newFb"), "NO");
    EXPECT_EQ(posts, 1);
    report(true);
    EXPECT_EQ(posts, 2);
    // The entries come from beHidden and the two reports with replies. The second false shows that
    // observers are called even when the value stays the same.
    EXPECT_EQ(seen, (std::vector<bool>{true, false, false}));
}

TEST_F(DotManagerTest, NewLessonsTip) {
    auto dots = QNDotManager::sharedInstance();
    EXPECT_FALSE(dots->showNewLessonsTip());
    dots->setShowNewLessonsTip(true);
    EXPECT_TRUE(dots->showNewLessonsTip());
    // This flag is stored as a real boolean, unlike newFb, which is the text "YES" or "NO".
    EXPECT_TRUE(sys::UserDefaults::standard().objectForKey("QNShowNewLessonsTip").is_boolean());
    dots->setShowNewLessonsTip(false);
    EXPECT_FALSE(dots->showNewLessonsTip());
}

}  // namespace
