// The community page screen and the topic composer, opened through the
// app's routes, with the bundle's community pages and a loopback community
// server.
#include <optional>

#include <gtest/gtest.h>

#include "SocialContact/SCAttachmentUpload.h"
#include "SocialContact/SCBottomOverView.h"
#include "SocialContact/SocialContactHooks.h"
#include "SocialContact/SCServerConfig.h"
#include "SocialContact/SCTextWrapperView.h"
#include "SocialContact/SCTheme.h"
#include "SocialContact/SCTopicCreateViewController.h"
#include "SocialContact/SCWebViewController.h"
#include "SocialContact/bridge/QNK.h"
#include "SocialContact/bridge/QNKPageOrigin.h"
#include "SocialContact/storage/BLSUploadManager.h"
#include "app/QNAppSettings.h"
#include "app/QNRoutes.h"
#include "kit/URLAction.h"
#include "kit/XNavigator.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Files.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextUnits.h"
#include "platform/ui/TextView.h"
#include "profile/QNStats.h"
#include "SocialContact/storage/BLSConfig.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/Pixels.h"
#include "tests/support/UiTest.h"

namespace sc_community_screen_test {

using nlohmann::json;
using ServerReply = testsupport::HttpTestServer::Reply;

// A community server page that asks for the composer and keeps its answers.
const char* const kComposePage = R"HTML(<html><head><title>Compose</title><script>
var answers = [];
document.addEventListener('WebViewJavascriptBridgeReady', function (e) {
  window.compose = function (url) {
    e.bridge.callHandler('postEditor', { channel: 5, url: url }, function (a) { answers.push(a); });
  };
  window.echo = function () { e.bridge.send({ x: 1 }, function (a) { answers.push(a); }); };
});
</script></head><body>Compose</body></html>)HTML";

// Screens are opened through the global navigator against a server that exists for one test, so a
// test can check both the screen stack and the requests that reached the server.
// SCTopicComposerTest builds on the same set-up.
class SCCommunityScreenTest : public testsupport::UiTest {
protected:
    testsupport::HttpTestServer community;
    std::shared_ptr<XNavigator> nav = std::make_shared<XNavigator>();

    // The server is started before its address goes into the defaults. Both the web host and the
    // post host name it, so its /bbs/ addresses count as community pages and its /topic address
    // may receive topics; with another host in these keys the mapping and posting tests would
    // fail.
    void SetUp() override {
        community.route("GET", "/pages/compose.html", ServerReply(200, kComposePage, "text/html"));
        community.start();
        auto& defaults = sys::UserDefaults::standard();
        defaults.setObject(community.url(""), QNAppSettings::kCommunityWebHostKey);
        defaults.setObject(community.url(""), SCServerConfig::kPostHostKey);
        QNStats::sharedInstance().logServer = community.url("/log");
        ui::Navigator::setGlobalNavigator(nav);
        // As the app's route table has them.
        nav->urlMap().from(SCWebViewController::kRoute, XNavigator::screen<SCWebViewController>(), ui::NavigationMode::Push);
        // Modal presentation is why compose() looks for the composer through the navigator's top
        // controller, and why the tests read presentingViewController() to tell whether it is
        // still open.
        nav->urlMap().from(SCTopicCreateViewController::kRoute, XNavigator::screen<SCTopicCreateViewController>(),
                           ui::NavigationMode::Modal);
    }
    // The hooks and the global navigator outlive the fixture, so both are put back here; otherwise
    // the next test would start with this test's screens.
    void TearDown() override {
        installSocialContactHooks({});
        ui::Navigator::resetForTesting();
    }
    // Returns null when the route gives no SCWebViewController. The result of the wait is not
    // passed on, so a page that fails to load shows up in the caller's expectations.
    std::shared_ptr<SCWebViewController> open(const json& query) {
        auto vc =
            std::dynamic_pointer_cast<SCWebViewController>(openWithQueryAnimated(routes::kCommunityWeb, query, false));
        if (!vc) return nullptr;
        vc->view()->layoutIfNeeded();
        // A web view that has not begun to load is also "not loading", so the wait asks for an
        // address as well.
        testsupport::pumpUntil([&] { return vc->webView && !vc->webView->isLoading() && !vc->webView->url().empty(); });
        // Lets work that the finished load queued on the main loop run before the caller looks at
        // the screen.
        sys::MainLoop::shared().runUntilIdle();
        return vc;
    }
    // Empty while there is no root controller, so stack().back() may be used only after a screen
    // has been opened.
    std::vector<std::shared_ptr<ui::ViewController>> stack() {
        return nav->rootViewController() ? nav->rootViewController()->viewControllers()
                                         : std::vector<std::shared_ptr<ui::ViewController>>{};
    }
    // Takes a bare file name. Callers append a query to the result, since here a "?" would be
    // taken as part of the file's path.
    std::string bundlePage(const std::string& name) {
        return sys::Url::fromFilePath(QNKPageOrigin::bundlePageFolder() + "/" + name).string();
    }
    // An empty string stands for no hint, which lets publishAndWait() use it as "nothing shown
    // yet".
    std::string hud(const std::shared_ptr<ui::ViewController>& vc) {
        auto h = ui::ProgressHUD::HUDForView(vc->view());
        return h ? h->displayedText() : std::string();
    }
    // Where a finger reaches the view on the key window: its centre, when the
    // view is shown there.
    static std::optional<ui::Point> onScreen(const std::shared_ptr<ui::View>& v) {
        auto window = ui::Window::keyWindow();
        if (!window || !v || !v->window() || v->hidden()) return std::nullopt;
        const ui::Rect r = v->convertRectTo(v->bounds(), window.get());
        // Only the centre decides: a view 40 points wide at x = -30 has its centre at -10 and
        // counts as unreachable. A view covered by another still gets a point, so callers follow
        // up with tapAt() and check what the tap did.
        if (r.width() <= 0 || !window->bounds().contains({r.midX(), r.midY()})) return std::nullopt;
        return ui::Point{r.midX(), r.midY()};
    }
};

TEST_F(SCCommunityScreenTest, RoutesMapServerPagesAndIdsToTheBundlesPages) {
    // The last part of a /bbs/ address picks the page: msg_center becomes msg_center.html in the
    // bundle, and also the screen's activity name.
    auto centre = open({{"URL", community.url("/bbs/msg_center")}});
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->url.string(), bundlePage("msg_center.html"));
    EXPECT_EQ(centre->activity(), "msg_center");
    EXPECT_EQ(centre->barItem()->title, "消息中心");

    // With an id and no URL the screen falls back to the post page and carries the id in the
    // query.
    auto post = open({{"id", "42"}});
    EXPECT_EQ(post->url.string(), bundlePage("post_detail.html") + "?id=42");
    EXPECT_EQ(post->activity(), "post_detail");

    EXPECT_EQ(SCWebViewController::processURL(*sys::Url::parse(community.url("/bbs/channel_detail?id=3"))).string(),
              bundlePage("channel_detail.html") + "?id=3");
    // Nothing that walks out of the page folder, and other sites stay as they are.
    const std::string escape = community.url("/bbs/..%2Fsecret");
    // %2F is an escaped slash, so once decoded this names ../secret, one level above the page
    // folder. The address must come back unchanged rather than become a file URL.
    EXPECT_EQ(SCWebViewController::processURL(*sys::Url::parse(escape)).string(), escape);
    // The /bbs/ path is not enough for a mapping; the host has to be the one set in SetUp().
    EXPECT_EQ(SCWebViewController::processURL(*sys::Url::parse("https://example.org/bbs/x")).string(),
              "https://example.org/bbs/x");
    // A path into the bundle, as other screens pass it.
    auto channels = open({{"URL", "dict_resource/doroz/channels.html"}});
    EXPECT_EQ(channels->url.string(), bundlePage("channels.html"));
}

TEST_F(SCCommunityScreenTest, ThePostPageIsDrawnWithItsPictureListAndReplyBubbles) {
    auto post = open({{"id", "42"}});
    ASSERT_TRUE(post);
    testsupport::pumpIdle();
    auto& web = *post->webView;
    web.display();
    auto shot = ui::renderView(*ui::Window::keyWindow(), 2);
    testsupport::keepPicture(*shot, "community_post");
    // The reply bubbles (others' grey, the writer's green) and the avatars
    // come further down: the page scrolled to them.
    web.setContentOffset({0, std::max(0.0, web.contentSize().height - web.bounds().height())});
    auto replies = ui::renderView(*ui::Window::keyWindow(), 2);
    testsupport::keepPicture(*replies, "community_post_replies");
    const ui::Rect all(0, 0, replies->size().width, replies->size().height);
    // The colours must match the bubbles' fills. The counts are lower bounds, so small shifts in
    // text or layout pass, while a missing kind of bubble fails.
    EXPECT_GT(testsupport::countPixels(*replies, all, testsupport::isColor(ui::Color::rgba(0xf2 / 255.0, 0xf3 / 255.0, 0xf5 / 255.0))), 2000);
    EXPECT_GT(testsupport::countPixels(*replies, all, testsupport::isColor(ui::Color::rgba(0xdf / 255.0, 0xf5 / 255.0, 0xe7 / 255.0))), 1000);
    EXPECT_EQ(web.evaluate("document.querySelectorAll('.reply').length"), "3");
    EXPECT_GT(web.contentSize().height, web.bounds().height()) << "a page longer than the screen scrolls";
}

// The policy method is called directly with hand-made requests. True means the page loads in
// place; false means it does not, and then either a new screen is pushed or the request is simply
// dropped.
TEST_F(SCCommunityScreenTest, TheNavigationPolicyOpensNewScreensForPagesAndLinks) {
    auto post = open({{"id", "42"}});
    ASSERT_TRUE(post);
    const size_t depth = stack().size();
    // The first two addresses are the shown page in disguise: "./" and "../doroz/" lead back to
    // the same folder and %64 is the letter d. They must be compared after normalising, or a
    // reload would push a second copy of the post.
    struct Case {
        std::string url;
        ui::WebNavigationType type;
        bool mainFrame;
        bool loadsInPlace;
        bool opensScreen;
    } cases[] = {
        // The page's own address, written another way.
        {"file://" + QNKPageOrigin::bundlePageFolder() + "/./post_detail.html?id=42", ui::WebNavigationType::Other, true, true, false},
        {"file://" + QNKPageOrigin::bundlePageFolder() + "/../doroz/post_%64etail.html?id=42", ui::WebNavigationType::Reload, true, true, false},
        {bundlePage("ta_uc.html"), ui::WebNavigationType::Other, true, false, true},
        {"https://example.org/news", ui::WebNavigationType::LinkClicked, true, false, true},
        {community.url("/bbs/post_detail?id=9"), ui::WebNavigationType::Other, true, false, true},
        // Outside addresses never replace a bridged page; a frame may load them.
        {"https://example.org/track", ui::WebNavigationType::Other, true, false, false},
        {"https://example.org/frame", ui::WebNavigationType::Other, false, true, false},
        {community.url("/pages/other.html"), ui::WebNavigationType::Other, true, true, false},
    };
    // Runs along with the table: the three cases that open a screen leave the stack at depth + 3,
    // and a case that pushes two screens or none fails at its own address.
    size_t expectedDepth = depth;
    for (const auto& c : cases) {
        // Each request is put to the first post screen, even after other screens have been pushed
        // above it.
        const bool load = post->webViewShouldStartLoad(*post->webView, {*sys::Url::parse(c.url), c.type, c.mainFrame});
        EXPECT_EQ(load, c.loadsInPlace) << c.url;
        if (c.opensScreen) ++expectedDepth;
        EXPECT_EQ(stack().size(), expectedDepth) << c.url;
    }
    // The outside link's screen runs without the bridge.
    auto outside = std::dynamic_pointer_cast<SCWebViewController>(stack()[depth + 1]);
    // depth is the stack's size before the loop, so index depth holds the ta_uc.html screen and
    // depth + 1 the second one opened, the news link.
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->url.string(), "https://example.org/news");
    // Asking for the view makes the screen build it, so the missing bridge is checked on a built
    // screen and not merely on one that has yet to set anything up.
    outside->view();
    EXPECT_FALSE(outside->qnk);

    // A real tap in the page goes the same way.
    post->webView->clickLink("my_posts.html");
    sys::MainLoop::shared().runUntilIdle();
    auto tapped = std::dynamic_pointer_cast<SCWebViewController>(stack().back());
    ASSERT_TRUE(tapped);
    EXPECT_EQ(tapped->url.string(), bundlePage("my_posts.html"));
    EXPECT_EQ(post->webView->url().string(), bundlePage("post_detail.html") + "?id=42");
}

TEST_F(SCCommunityScreenTest, APostPageGetsItsButtonsAndDeletesWithAHint) {
    community.route("GET", SCWebViewController::kDeletePath, ServerReply(200, R"({"error":1})", "application/json"));
    // A screen underneath gives the post something to return to after the delete.
    ASSERT_TRUE(open({{"URL", "dict_resource/doroz/channels.html"}}));
    auto post = open({{"id", "42"}});
    ASSERT_TRUE(post);
    ASSERT_TRUE(post->replyButton);
    // The title is the count as text. The table below calls replyCount() directly: fractions are
    // cut, so 2.5 and "2.9" give 2; text is read up to the first character that does not fit a
    // decimal integer, so "1e3" gives 1; numbers too large for an int give 0.
    EXPECT_EQ(post->replyButton->currentTitle(), "12");
    // The count as the platform reads an int; a wrapped number never shows.
    for (const auto& [data, count] :
         {std::pair<json, int>{{{"replyCount", 7}}, 7}, {{{"replyCount", "7"}}, 7}, {{{"replyCount", -3}}, -3},
          {{{"replyCount", 2.5}}, 2}, {{{"replyCount", "2.9"}}, 2}, {{{"replyCount", "abc"}}, 0},
          {{{"replyCount", 1e12}}, 0}, {{{"replyCount", nullptr}}, 0},
          // Past int64_t as well: never a wrapped -1. A text's number is decimal.
          {{{"replyCount", 18446744073709551615ull}}, 0}, {{{"replyCount", "0x10"}}, 0}, {{{"replyCount", "1e3"}}, 1}})
        EXPECT_EQ(SCWebViewController::replyCount(data), count) << data;
    ASSERT_TRUE(post->moreButton);
    ASSERT_TRUE(post->contactView);  // asked for silently: no editing yet
    // "silence" counts by its integer value.
    for (const auto& [data, silent] : {std::pair<json, bool>{{{"silence", 1}}, true}, {{{"silence", "1"}}, true},
                                       {{{"silence", 0.5}}, false}, {{{"silence", 0}}, false}, {json::object(), false}})
        EXPECT_EQ(SCWebViewController::silentEditor(data), silent) << data;
    EXPECT_EQ(post->rightBarButtons(), (std::vector<std::shared_ptr<ui::Button>>{post->moreButton, post->replyButton}));
    // The web view ends where the reply bar begins, so the bar does not hide the end of the page.
    // Only the bar's height counts, not the whole contact view's.
    EXPECT_EQ(post->webView->frame().maxY(), post->view()->bounds().height() - post->contactView->bottomBarHeight());

    // A failed ASSERT in here leaves only the lambda. The caller's own ASSERT on the "确认删除" alert
    // is what then ends the test.
    auto choose = [&](const std::string& entry) {
        ASSERT_TRUE(testsupport::tap(post->moreButton));
        auto sheets = ui::AlertView::visibleAlerts();
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_EQ(sheets[0]->title, "请选择");
        EXPECT_EQ(sheets[0]->buttons, (std::vector<std::string>{"取消", "删除帖子", "分享", "举报"}));
        ASSERT_TRUE(testsupport::answerAlert("请选择", entry));
    };
    // "error" counts by its integer value: true is 1, 0.5 is 0.
    for (const char* refusal : {R"({"error":1})", R"({"error":true})", R"({"error":"2"})"}) {
        // Registering the path again replaces the server's answer for this round.
        community.route("GET", SCWebViewController::kDeletePath, ServerReply(200, refusal, "application/json"));
        choose("删除帖子");
        ASSERT_TRUE(testsupport::answerAlert("确认删除", "删除"));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return hud(post) == "删帖失败"; })) << refusal;
        EXPECT_EQ(community.requestsTo(SCWebViewController::kDeletePath).at(0).param("id"), "42");
        // Moves time past the failure hint, so the next round's wait is not met by this round's
        // text.
        advanceSeconds(2);
        EXPECT_EQ(stack().back(), post);
    }

    // 0.5 becomes 0 as an integer, so this answer counts as a success although "error" is present
    // and not zero.
    community.route("GET", SCWebViewController::kDeletePath, ServerReply(200, R"({"error":0.5})", "application/json"));
    choose("删除帖子");
    ASSERT_TRUE(testsupport::answerAlert("确认删除", "删除"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return hud(post) == "删除成功"; }));
    // The post stays up while the success hint is readable and leaves about a second later, hence
    // the 1.1 seconds below.
    EXPECT_EQ(stack().back(), post);
    advanceSeconds(1.1);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return stack().back() != post; }));
}

TEST_F(SCCommunityScreenTest, LeavingWithAnUnsentReplyAsksFirst) {
    ASSERT_TRUE(open({{"URL", "dict_resource/doroz/channels.html"}}));
    auto post = open({{"id", "42"}});
    ASSERT_TRUE(post && post->contactView);
    // The cast is unchecked and relies on the post page's contact view being an
    // SCBottomOverViewType1.
    auto bar = std::static_pointer_cast<SCBottomOverViewType1>(post->contactView)->bar();
    bar->textWrapperView->textView->setText("还没发");
    post->dismissGuarded();
    ASSERT_TRUE(testsupport::answerAlert("继续操作将舍弃正在编辑的回帖内容，是否继续", "取消"));
    EXPECT_EQ(stack().back(), post);
    // With the text gone the same call has to leave without a question, which shows that the
    // question depends on the text and not on the bar having been used.
    bar->textWrapperView->textView->setText("");
    post->dismissGuarded();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_TRUE(testsupport::pumpUntil([&] { return stack().back() != post; }));
}

TEST_F(SCCommunityScreenTest, ThePageShowsItsOwnBarAndItsButtonsTakeTaps) {
    ASSERT_TRUE(open({{"URL", "dict_resource/doroz/channels.html"}}));
    auto post = open({{"id", "42"}});
    ASSERT_TRUE(post && post->moreButton);
    auto window = ui::Window::keyWindow();
    ASSERT_TRUE(window);
    // Frames have to be settled before onScreen() converts them into window points.
    window->layoutIfNeeded();
    testsupport::keepPicture(*ui::renderView(*window, window->bounds(), 2, true), "community_page_bar");
    // The stack's own bar would lie over the screen's bar: taps would reach it
    // and not the buttons.
    const auto moreAt = onScreen(post->moreButton);
    ASSERT_TRUE(moreAt);
    // Tapping a point of the window, rather than naming the button, gives the touch to whatever
    // lies on top there.
    EXPECT_TRUE(testsupport::tapAt(window, *moreAt));
    EXPECT_TRUE(testsupport::answerAlert("请选择", "取消")) << "the tap reached the more button";
    const auto backAt = onScreen(post->backButton());
    ASSERT_TRUE(backAt);
    EXPECT_TRUE(testsupport::tapAt(window, *backAt));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return stack().back() != post; })) << "the tap reached the back button";
}

// The composer is opened the way a page does it, through the bridge, so these tests cover the
// whole way from the page's call to the answer it gets back.
class SCTopicComposerTest : public SCCommunityScreenTest {
protected:
    std::shared_ptr<SCWebViewController> page;
    std::shared_ptr<SCTopicCreateViewController> composer;

    // The page's script sends postEditor with channel 5 and this target, and the composer is
    // presented in response. The target is placed between single quotes in the script, so it must
    // not contain one.
    void compose(const std::string& target) {
        page = open({{"URL", community.url("/pages/compose.html")}});
        ASSERT_TRUE(page && page->qnk);
        page->webView->evaluate("compose('" + target + "')");
        // The bridge call is handled on the main loop, so the composer is there only after the
        // loop has run.
        sys::MainLoop::shared().runUntilIdle();
        auto presented = nav->topViewController();
        // A presented composer may sit inside a navigation controller of its own; then the screen
        // wanted is that controller's top one.
        if (auto stackOf = std::dynamic_pointer_cast<ui::NavigationController>(presented))
            presented = stackOf->topViewController();
        composer = std::dynamic_pointer_cast<SCTopicCreateViewController>(presented);
        ASSERT_TRUE(composer);
        composer->view()->layoutIfNeeded();
    }
    // The script adds an entry when the bridge calls back, so an empty array means the page has
    // not been answered.
    json pageAnswers() { return json::parse(page->webView->evaluate("JSON.stringify(answers)")); }
    void publishAndWait() {
        composer->publish();
        // Either outcome ends the wait: a failure shows a hint, a success dismisses the composer.
        // A hint left from an earlier attempt would end it at once, so let that one expire before
        // publishing again.
        testsupport::pumpUntil([&] { return !hud(composer).empty() || !composer->presentingViewController(); });
    }
};

TEST_F(SCTopicComposerTest, EmptyAndOverlongContentRules) {
    compose(community.url("/topic"));
    EXPECT_EQ(composer->barItem()->title, "新建帖子");
    // The page sent the number 5; the composer keeps it as text.
    EXPECT_EQ(composer->channel, "5");
    composer->titleTextField->typeText(std::string(30, 'a'));
    EXPECT_EQ(composer->titleTextField->text(), std::string(25, 'a'));
    composer->titleTextField->typeText("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十");
    // The limit is counted in text units. These characters take three bytes each in UTF-8, so the
    // string's byte size would give a different figure.
    EXPECT_EQ(ui::textLength(composer->titleTextField->text()), 25u);

    // A title of blanks counts as empty, and the title is checked before the content, so the
    // filled-in content does not hide the first alert.
    composer->titleTextField->setText(" \t ");
    composer->contentTextView->setText("正文");
    composer->publish();
    EXPECT_TRUE(testsupport::answerAlert("请输入标题", "确定"));
    composer->titleTextField->setText("标题");
    composer->contentTextView->setText("  \t");
    composer->publish();
    EXPECT_TRUE(testsupport::answerAlert("请输入内容", "确定"));
    EXPECT_TRUE(community.requestsTo("/topic").empty());

    // Something typed: leaving asks.
    composer->dismissGuarded();
    // The title is still filled in here, which is enough for the question; "取消" keeps the composer
    // presented.
    EXPECT_TRUE(testsupport::answerAlert("确认放弃编辑?", "取消"));
    EXPECT_TRUE(composer->presentingViewController());
}

TEST_F(SCTopicComposerTest, TheLearnerSeesPublishAndCloseAndTheTitleIsInset) {
    compose(community.url("/topic"));
    auto window = ui::Window::keyWindow();
    ASSERT_TRUE(window);
    composer->contentTextView->setText("正文");
    composer->view()->setNeedsLayout();
    window->layoutIfNeeded();
    const auto composerShot = ui::renderView(*window, window->bounds(), 2, true);
    testsupport::keepPicture(*composerShot, "topic_composer");
    {
        // The body's text stands 6 points below the line and 11 in (6 and the line's own padding).
        const ui::Rect body = composer->contentTextView->convertRectTo(composer->contentTextView->bounds(), nullptr);
        // Dark, visible pixels count as text. The cut at 160 leaves out the separator, whose grey
        // is 170.
        const auto ink = [](const ui::Color& p) { return p.alphaByte() > 0 && p.redByte() < 160; };
        EXPECT_EQ(testsupport::countPixels(*composerShot, ui::Rect(body.minX(), body.minY(), body.width(), 6), ink), 0);
        EXPECT_EQ(testsupport::countPixels(*composerShot, ui::Rect(body.minX(), body.minY(), 11, 40), ink), 0);
        // Without this check an empty body would pass the two margin checks above.
        EXPECT_GT(testsupport::countPixels(*composerShot, ui::Rect(body.minX() + 11, body.minY() + 6, 40, 20), ink), 10);
    }
    // The body is emptied again because the end of this test expects an untouched composer that
    // closes without asking.
    composer->contentTextView->setText("");
    // "发布" and the back button are on the screen, where a finger reaches them.
    auto publish = std::dynamic_pointer_cast<ui::Button>(testsupport::findViewWithText(window, "发布"));
    ASSERT_TRUE(publish) << "no 发布 on the screen";
    const auto publishAt = onScreen(publish);
    ASSERT_TRUE(publishAt);
    EXPECT_TRUE(testsupport::tapAt(window, *publishAt));
    EXPECT_TRUE(testsupport::answerAlert("请输入标题", "确定")) << "the tap reached publish";
    // The title's text, editing text and placeholder sit 10 points in.
    const ui::Rect b = composer->titleTextField->bounds();
    // The field itself spans the full width, so the inset has to come from its text rectangles: a
    // 320 point field gives text from 10 with a width of 300.
    EXPECT_EQ(composer->titleTextField->frame().minX(), 0);
    EXPECT_EQ(composer->titleTextField->frame().width(), composer->view()->bounds().width());
    for (const ui::Rect& r : {composer->titleTextField->textRectForBounds(b),
                              composer->titleTextField->editingRectForBounds(b),
                              composer->titleTextField->placeholderRectForBounds(b)})
        EXPECT_EQ(r, ui::Rect(10, 0, b.width() - 20, b.height()));
    SCTextWrapperView box(ui::Rect(0, 0, 200, 36));
    box.textView->setText("回复的内容");
    // Mode 1 is checked through the box's text field and mode 2, further down, through its text
    // view.
    box.setTextMode(1);
    box.layoutIfNeeded();
    testsupport::keepPicture(*ui::renderView(box, box.bounds(), 2, true), "reply_text_box");
    {
        // While editing, the text view's text stands 10 points down and 10 in.
        SCTextWrapperView tall(ui::Rect(0, 0, 200, 60));
        tall.textView->setText("回复的内容");
        tall.setTextMode(2);
        tall.layoutIfNeeded();
        const auto shot = ui::renderView(tall, tall.bounds(), 2, true);
        testsupport::keepPicture(*shot, "reply_text_view");
        const auto ink = [](const ui::Color& p) { return p.alphaByte() > 0 && p.redByte() < 160; };
        // The strips start one point in and stop one short of the far edge (1 + 198 = 199 of 200),
        // so the outermost points of the box are not counted. This one covers heights 1 to 10,
        // where the text may begin.
        EXPECT_EQ(testsupport::countPixels(*shot, ui::Rect(1, 1, 198, 9), ink), 0);
        EXPECT_EQ(testsupport::countPixels(*shot, ui::Rect(1, 1, 9, 58), ink), 0);
        EXPECT_GT(testsupport::countPixels(*shot, ui::Rect(10, 10, 60, 18), ink), 10);
    }
    // The field fills the box; its own text area keeps the 10 points.
    EXPECT_EQ(box.textField->frame(), box.bounds());
    // 200 points less 10 on each side leaves 180; the height stays the box's full 36.
    EXPECT_EQ(box.textField->textRectForBounds(box.textField->bounds()), ui::Rect(10, 0, 180, 36));
    // The line under the title is the system's light grey.
    EXPECT_EQ(composer->separator->backgroundColor(), std::optional<ui::Color>(SCGray(170)));
    // An untouched composer closes at once from its back button.
    const auto closeAt = onScreen(composer->backButton());
    ASSERT_TRUE(closeAt) << "no way to close the composer";
    EXPECT_TRUE(testsupport::tapAt(window, *closeAt));
    sys::MainLoop::shared().runUntilIdle();
    EXPECT_FALSE(composer->presentingViewController());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(SCTopicComposerTest, SuccessAnswersThePageOnceAndFailureKeepsTheContent) {
    // The status is 200, so the failure has to be read from the "error" value in the body.
    community.route("POST", "/topic", ServerReply(200, R"({"error":2})", "application/json"));
    compose(community.url("/topic"));
    composer->titleTextField->typeText("周末练口语");
    composer->contentTextView->setText(" 一起来 ");
    publishAndWait();
    EXPECT_EQ(hud(composer), "帖子发送失败");
    EXPECT_EQ(composer->titleTextField->text(), "周末练口语");
    EXPECT_EQ(composer->contentTextView->text(), " 一起来 ");
    // A failed attempt must not use up the page's callback, since a retry may still succeed.
    EXPECT_EQ(pageAnswers(), json::array());
    const auto failed = community.requestsTo("/topic").at(0);
    EXPECT_EQ(failed.param("channel"), "5");
    EXPECT_EQ(failed.param("title"), "周末练口语");
    // The spaces around the content are sent as typed; blanks matter only for deciding whether
    // there is any content.
    EXPECT_EQ(failed.param("content"), " 一起来 ");

    community.route("POST", "/topic", ServerReply(200, R"({"id":77})", "application/json"));
    // Lets the failure hint expire, or publishAndWait() would return before the second attempt has
    // finished.
    advanceSeconds(2);
    ASSERT_TRUE(composer->callBack);
    publishAndWait();
    EXPECT_FALSE(composer->presentingViewController());
    EXPECT_EQ(pageAnswers(), json::array());  // only once the dismissal has ended
    advanceSeconds(1);
    // The server's id 77 reaches the page as postId, in a single entry.
    EXPECT_EQ(pageAnswers(), json::parse(R"([{"code":1000,"postId":77}])"));
    // The callback is dropped after use, so the page cannot be answered a second time.
    EXPECT_FALSE(composer->callBack);
}

TEST_F(SCTopicComposerTest, TopicsPostOnlyToTheCommunityServer) {
    testsupport::HttpTestServer elsewhere;
    // This server would accept the topic with an id, so the failure below has to come from the
    // composer's own check of the target, which the page chose.
    elsewhere.route("POST", "/collect", ServerReply(200, R"({"id":1})", "application/json"));
    elsewhere.start();
    compose(elsewhere.url("/collect"));
    composer->titleTextField->typeText("标题");
    composer->contentTextView->setText("正文");
    publishAndWait();
    EXPECT_EQ(hud(composer), "帖子发送失败");
    // The hint alone would not show that the text stayed here; the empty request log does.
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_EQ(pageAnswers(), json::array());
}

TEST_F(SCCommunityScreenTest, AMessageWithoutAHandlerGetsItsOwnDataBack) {
    auto screen = open({{"URL", community.url("/pages/compose.html")}});
    ASSERT_TRUE(screen && screen->qnk);
    // The script sends plain data without naming a handler, and the data itself comes back as the
    // answer.
    screen->webView->evaluate("echo()");
    sys::MainLoop::shared().runUntilIdle();
    EXPECT_EQ(screen->webView->evaluate("JSON.stringify(answers)"), R"([{"x":1}])");
    EXPECT_EQ(screen->barItem()->title, "Compose");
}

// The attachments go up one after the other, voice first, and the post's
// mark-up puts the picture before the voice.
class SCAttachmentUploadTest : public testsupport::UiTest {
protected:
    // One server plays the address lookup, the token service, the voice store and the picture
    // host, so its log shows the order across all of them.
    testsupport::HttpTestServer server;
    void SetUp() override {
        // The upload manager is shared between tests, so it is reset before and after each one.
        BLSUploadManager::resetForTesting();
        server.start();
        std::string base = server.url("/");
        // Drops the trailing slash, so that adding "/img" gives one slash and not two.
        base.pop_back();
        auto& defaults = sys::UserDefaults::standard();
        for (const char* key : {BLSConfig::kLbsHostKey, SCServerConfig::kTokenHostKey}) defaults.setObject(base, key);
        defaults.setObject(base + "/img", SCServerConfig::kImageHostKey);
        defaults.setObject("http://pub.example", SCServerConfig::kPublicHostKey);
        server.route("GET", "/lbs", ServerReply(200, R"({"upload":[")" + base + "\"]}", "application/json"));
        // Bucket and Object form the upload path /voice/v.aac, and later the voice's public
        // address.
        server.route("GET", "/token",
                     ServerReply(200, R"({"code":0,"data":{"Bucket":"voice","Object":"v.aac","token":"t"}})",
                                 "application/json"));
        // Reports as the offset the number of bytes that arrived in this request.
        server.route("POST", "/voice/v.aac", [](const testsupport::HttpTestServer::Request& r) {
            return ServerReply(200, "{\"offset\":" + std::to_string(r.body.size()) + "}", "application/json");
        });
        // The picture's address comes back in the redirect's Location header and ends up as
        // imageURL.
        server.route("POST", "/img/upload", ServerReply(302, "", "text/plain", {{"Location", "http://pic.example/1.png"}}));
    }
    void TearDown() override {
        // Waits for a turn on the global queue before the server and the manager go away.
        sys::DispatchQueue::global().sync([] {});
        server.stop();
        BLSUploadManager::resetForTesting();
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        // The lookup is left out because these tests compare only the order of the token and
        // upload requests.
        for (const auto& r : server.requests())
            if (r.path != "/lbs") out.push_back(r.path);
        return out;
    }
};

TEST_F(SCAttachmentUploadTest, VoiceThenPictureAndTheMarkup) {
    const std::string recording = home.path() + "/r.aac";
    ASSERT_TRUE(sys::writeFile(recording, std::string(300, 'v')));
    std::optional<SCUploadedAttachments> result;
    // The callback writes to a local by reference, so the test has to wait for it before leaving
    // this scope.
    SCUploadAttachments(recording, std::make_shared<ui::Image>(4, 4), [&](bool ok, const SCUploadedAttachments& up) {
        EXPECT_TRUE(ok);
        result = up;
    });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(paths(), (std::vector<std::string>{"/token", "/voice/v.aac", "/img/upload"}));
    // A length of 0.5 is written as 500.0, in thousandths. The voice address joins the public
    // host, the bucket and the object.
    EXPECT_EQ(SCPostContent("hi", result->imageURL, result->voiceURL, 0.5),
              "hi<br/><img src=\"http://pic.example/1.png\"/><br/><audio src=\"http://pub.example/voice/v.aac\" "
              "data-length=\"500.0\"/>");

    // A failed voice upload stops the chain before the picture.
    server.clearLog();
    server.route("GET", "/token", ServerReply(500, ""));
    std::optional<bool> outcome;
    SCUploadAttachments(recording, std::make_shared<ui::Image>(4, 4),
                        [&](bool ok, const SCUploadedAttachments&) { outcome = ok; });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(*outcome);
    EXPECT_EQ(paths(), (std::vector<std::string>{"/token"}));
}

}  // namespace sc_community_screen_test
