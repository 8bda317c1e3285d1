// The libraries' hooks as the launch installs them: none is left empty, and
// the ones that reach the share kit, the community's message agent, the
// feedback kit and the store page do.
#include <gtest/gtest.h>

#include "SocialContact/SocialContactHooks.h"
#include "ads/AdsHooks.h"
#include "ads/QNADBootViewController.h"
#include "app/AppHooks.h"
#include "lessons/LessonsHooks.h"
#include "platform/ui/Application.h"
#include "profile/JWShareProvider.h"
#include "profile/QNSettingViewController.h"
#include "profile/QNShareKit.h"
#include "shell/QNHookInstaller.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/UiTest.h"

using namespace shelltest;
using nlohmann::json;

namespace {

using HooksTest = ShellTest;

TEST_F(HooksTest, TheLaunchLeavesNoHookOfAnyLibraryEmpty) {
    EXPECT_FALSE(missingHooks().empty()) << "nothing is installed before the launch";
    ASSERT_TRUE(launch());
    EXPECT_EQ(missingHooks(), std::vector<std::string>{});
}

TEST_F(HooksTest, PageLessonAndAdSharesOpenTheShareKitsSheet) {
    server.route("GET", "/pic.png", testsupport::HttpTestServer::Reply(200, "PNG", "image/png"));
    ASSERT_TRUE(launch());
    auto& kit = QNShareKit::shared();
    const std::vector<unsigned char> picture = {'P', 'N', 'G'};

    // A community page's share: the provider's sheet, and the page hears 1000 at once.
    json answer;
    socialContactHooks().share({{"title", "T"}, {"desc", "D"}, {"imgUrl", ""}, {"link", "http://l.example/"}},
                               topScreen(), [&](const json& a) { answer = a; });
    ASSERT_EQ(kit.sheets().size(), 1u);
    EXPECT_EQ(kit.sheets().back().text, "D");
    EXPECT_EQ(kit.platformData()[JWShareProvider::kMessengerSession]["url"], "http://l.example/");
    EXPECT_EQ(answer, json({{"code", 1000}}));

    // A lesson's share: its text and picture on the app's four targets.
    lessonsHooks().shareLesson("text", server.url("/pic.png"));
    ASSERT_EQ(kit.sheets().size(), 2u);
    EXPECT_EQ(kit.sheets().back().text, "text");
    EXPECT_EQ(kit.sheets().back().image, picture);
    EXPECT_EQ(kit.sheets().back().targets, QNShareKit::kAppSheetTargets);

    // The start-up ad's share: its picture, Weibo's text, its platforms by the kit's names.
    auto ads = screensOf<QNADBootViewController>();
    ASSERT_FALSE(ads.empty());
    adsHooks().shareSheet(*ads[0], {{'P', 'N', 'G'}, "Ad http://a.example/", {"sina", "wechattimeline", "wechatsession", "qq"}});
    ASSERT_EQ(kit.sheets().size(), 3u);
    EXPECT_EQ(kit.sheets().back().image, picture);
    EXPECT_EQ(kit.sheets().back().targets, QNShareKit::kAppSheetTargets);
    EXPECT_EQ(kit.platformData()[QNShareKit::kSina]["text"], "Ad http://a.example/");
}

TEST_F(HooksTest, TheHomeScreensUnreadCountFollowsTheMessageAgent) {
    int served = 2;
    server.route("GET", "/message/faxian", [&](const testsupport::HttpTestServer::Request&) {
        return testsupport::HttpTestServer::Reply(200, json{{"forum", {{"count", served}}}}.dump(), "application/json");
    });
    // Signed in only after the launch, so no home screen asks in between.
    ASSERT_TRUE(launch());
    sys::UserDefaults::standard().setObject("u1", kQNUserIDKey);
    std::vector<long long> counts;
    lessonsHooks().refreshMessageCount([&](long long count) { counts.push_back(count); });
    // The count known now, then the server's.
    ASSERT_TRUE(waitFor([&] { return counts.size() == 2; }));
    EXPECT_EQ(counts, (std::vector<long long>{0, 2}));
    // The agent's poll keeps the screen that asked last up to date.
    served = 5;
    advanceSeconds(30);
    ASSERT_TRUE(waitFor([&] { return counts.size() == 3; }));
    EXPECT_EQ(counts.back(), 5);
}

TEST_F(HooksTest, FeedbackChecksAskTheFeedbackKit) {
    ASSERT_TRUE(launch());
    // The launch's own check (and each later one) asks the kit's service.
    EXPECT_TRUE(server.waitForRequests(QNFeedbackKit::kConversationPath, 1));
}

}  // namespace
