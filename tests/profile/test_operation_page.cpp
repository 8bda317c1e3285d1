// The operation web page against a loopback server: title and page-view
// record after the first load, back and forward after each load, and
// sharing with links over 50 characters shortened first; the share
// provider's per-target data and order; the share picture's wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>

#include "app/QNSharePicture.h"
#include "app/QNURLShortener.h"
#include "platform/sys/Url.h"
#include "kit/URLAction.h"
#include "kit/XTableLoadMoreView.h"
#include "kit/XNavigator.h"
#include "platform/sys/Files.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/WebView.h"
#include "profile/JWShareProvider.h"
#include "app/QNAnalyticsKit.h"
#include "profile/QNLessonWebViewController.h"
#include "profile/QNShareKit.h"
#include "tests/profile/ProfileScreenFixture.h"
#include "tests/support/AskedLimits.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/Pixels.h"
#include "tests/support/WebPages.h"

namespace {

using nlohmann::json;

// Serves two titled pages and a picture, and puts a plain home screen under the operation page.
// The analytics records and the share kit are shared objects, so both are emptied for each test.
class OperationPage : public profiletest::ScreenTest {
protected:
    testsupport::HttpTestServer server;
    void SetUp() override {
        ScreenTest::SetUp();
        server.route("GET", "/p1", {200, "<html><head><title>第一页</title></head><body>1</body></html>", "text/html"});
        server.route("GET", "/p2", {200, "<html><head><title>第二页</title></head><body>2</body></html>", "text/html"});
        // Not a real picture: the share tests only compare the bytes that reach the sheet, so
        // nothing has to decode them.
        server.route("GET", "/pic.png", {200, "PNGBYTES", "image/png"});
        server.start();
        // Host and port without a scheme, unlike the links to the pages. The port is read once the
        // server runs.
        sys::UserDefaults::standard().setObject("127.0.0.1:" + std::to_string(server.port()), QNURLShortener::kHostKey);
        route<QNLessonWebViewController>(QNLessonWebViewController::kRoute);
        route<profiletest::OtherScreen>("QN://home");
        openURL("QN://home");
        QNAnalyticsKit::shared().clearRecords();
        QNShareKit::shared().resetForTesting();
    }
    // Null when another screen, or none, came up, so callers check the result before they use it.
    std::shared_ptr<QNLessonWebViewController> open(const json& query) {
        return std::dynamic_pointer_cast<QNLessonWebViewController>(openWithQuery(QNLessonWebViewController::kRoute, query));
    }
    // True as soon as nothing is loading any more, whether the page came or failed; the test of
    // failing pages depends on that. It gives up after ten seconds.
    static bool loaded(QNLessonWebViewController& s) {
        return sys::MainLoop::shared().runUntil([&] { return !s.webView->isLoading(); }, sys::seconds(10));
    }
};

TEST_F(OperationPage, TitleAfterLoadAndBackForwardFollowTheHistory) {
    auto s = open({{"URL", server.url("/p1")}, {"Title", "推广"}});
    ASSERT_TRUE(s);
    // The title from the link stands in the bar until the page brings its own.
    EXPECT_EQ(s->barTitle(), "推广");
    EXPECT_FALSE(s->backButton->enabled());
    EXPECT_FALSE(s->forwardButton->enabled());
    EXPECT_TRUE(s->shareButton->hidden()) << "no share text or picture";
    ASSERT_TRUE(loaded(*s));
    EXPECT_EQ(s->barTitle(), "第一页");
    EXPECT_EQ(s->title(), "推广") << "sharing keeps the screen's title";
    EXPECT_FALSE(s->backButton->enabled());

    s->webView->clickLink(server.url("/p2"));  // a link in the page
    ASSERT_TRUE(loaded(*s));
    struct Step {
        const char* what;
        // The screen's methods are called directly, so the table can drive each of them without a
        // tap on its button.
        void (QNLessonWebViewController::*act)();
        bool back, forward;
        const char* page;
    };
    // Each step starts where the one before left off: the link led from /p1 to /p2, back shows /p1
    // with only forward left, forward returns to /p2, and the reload stays there with the history
    // unchanged.
    const Step steps[] = {
        {"back to the first page", &QNLessonWebViewController::back, false, true, "/p1"},
        {"forward again", &QNLessonWebViewController::forward, true, false, "/p2"},
        {"reload", &QNLessonWebViewController::refresh, true, false, "/p2"},
    };
    EXPECT_TRUE(s->backButton->enabled());
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ((*s).*step.act)();
        ASSERT_TRUE(loaded(*s));
        EXPECT_EQ(s->backButton->enabled(), step.back);
        EXPECT_EQ(s->forwardButton->enabled(), step.forward);
        EXPECT_EQ(s->webView->url().string(), server.url(step.page));
    }
    // Five loads have ended by now, the first page, the link and the three steps, yet only the
    // first is recorded, under the first page's address.
    const auto records = QNAnalyticsKit::shared().records();
    ASSERT_EQ(QNAnalyticsKit::shared().eventNames(), (std::vector<std::string>{"HeadCardPV"})) << "recorded once";
    EXPECT_EQ(records[0].attributes["name"], server.url("/p1"));
}

// A page that does not load, first or after a link, leaves the bar as it
// was and says nothing, a screen opened without a link as well; the
// learner's reload brings the page.
TEST_F(OperationPage, APageThatFailsToLoadSaysNothingAndReloads) {
    // Shared with the handler, which reads it anew for every request: the same address can break
    // off, then be served, then break off again within one test.
    auto broken = std::make_shared<std::atomic<bool>>(true);
    server.route("GET", "/flaky", [broken](const testsupport::HttpTestServer::Request&) {
        testsupport::HttpTestServer::Reply reply(200, "<html><head><title>第三页</title></head><body>3</body></html>",
                                                 "text/html");
        reply.breakOff = broken->load();
        return reply;
    });
    // The screen of the last case is used after the loop, so the address that can be mended has to
    // stay last.
    const struct {
        const char* name;
        json query;
    } cases[] = {
        {"no link", json::object()},
        {"server out of reach", {{"URL", "http://127.0.0.1:1/p1"}}},
        {"the reply breaks off", {{"URL", server.url("/flaky")}}},
    };
    std::shared_ptr<QNLessonWebViewController> s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s = open(c.query);
        ASSERT_TRUE(s);
        // Holds for failed loads as well: it only says that the attempt is over.
        ASSERT_TRUE(loaded(*s));
        EXPECT_TRUE(s->webView->url().empty()) << "no page";
        EXPECT_EQ(XShownEmptyMessage(*s->view()), "");
        EXPECT_FALSE(s->backButton->enabled());
        EXPECT_FALSE(s->forwardButton->enabled());
        EXPECT_TRUE(s->refreshButton->enabled());
    }
    picture(*s, "operation_page_failed");
    broken->store(false);
    // The web view has no address of its own yet, so the reload has to go back to the link the
    // screen was opened with.
    s->refreshButton->tap();
    ASSERT_TRUE(loaded(*s));
    EXPECT_EQ(s->webView->url().string(), server.url("/flaky"));
    EXPECT_EQ(s->barTitle(), "第三页");

    // From a page with a history, a link that breaks off.
    s->webView->clickLink(server.url("/p1"));
    ASSERT_TRUE(loaded(*s));
    broken->store(true);
    // The history is /flaky, then /p1. The broken link adds nothing to it: /p1 stays the address,
    // with a page behind it and none ahead.
    s->webView->clickLink(server.url("/flaky"));
    ASSERT_TRUE(loaded(*s));
    EXPECT_EQ(s->webView->url().string(), server.url("/p1"));
    EXPECT_TRUE(s->backButton->enabled()) << "the bar as it was";
    EXPECT_FALSE(s->forwardButton->enabled());
    EXPECT_EQ(XShownEmptyMessage(*s->view()), "");
    // Reloads the page shown, not the link that failed: /p1 has then been asked for twice, once by
    // the link and once here.
    s->refreshButton->tap();
    ASSERT_TRUE(loaded(*s));
    EXPECT_EQ(server.requestsTo("/p1").size(), 2u) << "the page shown, reloaded";
}

TEST_F(OperationPage, AServedArticleIsDrawnAndItsLinkFollowed) {
    server.route("GET", "/article", {200, testsupport::articlePage("口语练习周报"), "text/html; charset=utf-8"});
    server.route("GET", testsupport::kArticlePhotoPath, {200, testsupport::articlePhotoPng(), "image/png"});
    auto s = open({{"URL", server.url("/article")}});
    ASSERT_TRUE(s);
    ASSERT_TRUE(loaded(*s));
    EXPECT_EQ(s->barTitle(), "口语练习周报");
    // The page, its heading first, starts under the navigation bar.
    auto navigation = s->navigationController();
    ASSERT_TRUE(navigation);
    auto bar = navigation->navigationBar();
    ASSERT_FALSE(bar->hidden());
    auto window = ui::Window::keyWindow();
    // The page and the bar sit in different parent views, so both edges are converted to the
    // window before they are compared.
    EXPECT_GE(s->webView->convertRectTo(s->webView->bounds(), window.get()).minY(),
              bar->convertRectTo(bar->bounds(), window.get()).maxY());
    auto photo = s->webView->frameOfElement("photo");
    ASSERT_TRUE(photo);
    // The page gives the photo's place in the web view's coordinates, while the picture below is
    // taken of the whole screen.
    const ui::Rect onScreen = s->webView->convertRectTo(*photo, s->view().get());
    // The picture arrives after the page, where the page puts it.
    EXPECT_TRUE(sys::MainLoop::shared().runUntil(
        [&] {
            // A new picture each round, since the photo is drawn only once it has arrived. More
            // than 103680 of the 115200 pixels worked out here must have the photo's colour, which
            // leaves a tenth for edges and scaling.
            auto shot = picture(*s, "operation_page");
            return testsupport::countPixels(*shot, onScreen, testsupport::isColor(testsupport::articlePhotoShownColor())) >
                   0.9 * 240 * 120 * 4;
        },
        sys::seconds(10)));

    // Added while the server is running: it only has to be there before the link is tapped.
    server.route("GET", "/more", {200, "<title>练习指南</title><p>先听，再读。</p>", "text/html; charset=utf-8"});
    auto link = s->webView->frameOfElement("more");
    ASSERT_TRUE(link);
    // Taps the middle of the link where the page laid it out, so the link is followed as it would
    // be by a finger.
    ASSERT_TRUE(s->webView->tapAt({link->midX(), link->midY()}));
    // Waits for the new address first: right after the tap nothing may be loading yet, and
    // loaded() would then return for the old article.
    ASSERT_TRUE(sys::MainLoop::shared().runUntil([&] { return s->webView->url().string() == server.url("/more"); },
                                                 sys::seconds(10)));
    ASSERT_TRUE(loaded(*s));
    EXPECT_TRUE(s->backButton->enabled());
}

TEST_F(OperationPage, LinksOverFiftyCharactersAreShortenedBeforeSharing) {
    // The handler refers to these two and reads them at each request, so every case sets its own
    // reply before it shares.
    std::string replyBody;
    int replyStatus = 200;
    server.route("GET", "/generateOShort", [&](const testsupport::HttpTestServer::Request&) {
        return testsupport::HttpTestServer::Reply(replyStatus, replyBody);
    });
    const std::string base = server.url("/p1") + "?id=";
    // Pads the page's address with sevens to the exact length: a base of 29 characters gets 21 of
    // them to reach 50. The length must not be below the base's, or the unsigned difference wraps
    // round.
    auto link = [&](size_t length) { return base + std::string(length - base.size(), '7'); };
    struct Case {
        const char* what;
        size_t length;
        int status;
        std::string reply;
        bool shortened;  // asked the shortener
        // Three outcomes in one field: nothing for the link itself, empty text for a share without
        // a link, and otherwise the shortener's reply.
        std::optional<std::string> shared;  // none: the link itself
    };
    const Case cases[] = {
        {"exactly 50 characters: unchanged", 50, 200, "http://dwz.mirelo.cn/x", false, std::nullopt},
        {"51 characters: the short link", 51, 200, "http://dwz.mirelo.cn/abc", true, "http://dwz.mirelo.cn/abc"},
        {"failed shortening: shared without a link", 51, 500, "", true, ""},
        {"a reply still too long is not shortened again", 60, 200, std::string(70, 'h'), true, std::string(70, 'h')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        replyStatus = c.status;
        replyBody = c.reply;
        // Empties the request log, the sheets and the records, so the counts below belong to this
        // case alone.
        server.clearLog();
        QNShareKit::shared().resetForTesting();
        QNAnalyticsKit::shared().clearRecords();
        const std::string url = link(c.length);
        ASSERT_EQ(url.size(), c.length);
        auto s = open({{"URL", url}, {"Title", "活动"}, {"QNWords", "快来学"}, {"QNImage", server.url("/pic.png")},
                       {"OperationID", "op9"}});
        ASSERT_TRUE(s);
        EXPECT_FALSE(s->shareButton->hidden());
        ASSERT_TRUE(testsupport::tap(s->shareButton));
        // Shortening and reading the picture may both come before the sheet, so its opening is the
        // sign that the share data is complete.
        ASSERT_TRUE(sys::MainLoop::shared().runUntil([] { return !QNShareKit::shared().sheets().empty(); },
                                                     sys::seconds(10)));
        const auto asked = server.requestsTo("/generateOShort");
        // The limit itself is still allowed: 50 characters ask nothing, 51 ask once. The
        // 70-character reply must not lead to a second request either.
        ASSERT_EQ(asked.size(), c.shortened ? 1u : 0u);
        if (c.shortened) {
            // The link travels as a single parameter, so its own question mark and equals sign
            // have to be escaped or they would read as part of the shortener's query.
            EXPECT_EQ(asked[0].query, "q=" + sys::percentEncode(url)) << "every reserved character escaped";
            EXPECT_NE(asked[0].query.find("%3A%2F%2F127.0.0.1%3A"), std::string::npos);
        }
        const std::string shared = c.shared.value_or(url);
        const json data = QNShareKit::shared().platformData();
        EXPECT_EQ(data[QNShareKit::kQQ]["url"], shared);
        EXPECT_EQ(data[QNShareKit::kQQ]["title"], "活动");
        EXPECT_EQ(data[QNShareKit::kWeChatSession]["messageType"], 4);
        // The words, a space and the link. After a failed shortening the link is empty, and the
        // text ends with that space.
        EXPECT_EQ(data[QNShareKit::kSina]["text"], "快来学 " + shared);
        const auto sheets = QNShareKit::shared().sheets();
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_EQ(sheets[0].text, "快来学");
        EXPECT_EQ(std::string(sheets[0].image.begin(), sheets[0].image.end()), "PNGBYTES");
        EXPECT_EQ(sheets[0].targets, (std::vector<std::string>{"sina", "wxtimeline", "wxsession", "qq"}));
        auto names = QNAnalyticsKit::shared().eventNames();
        // The case does not wait for the page to load, so this record may or may not be there yet;
        // it is taken out before the share's own two events are compared in order.
        std::erase(names, "HeadCardPV");  // the page's own loads
        EXPECT_EQ(names, (std::vector<std::string>{"TipCardShareClick", "MainOpCardShare"}));
    }
}

// The page's share and a community page's share read their picture with
// the share picture's deadline and cap: a host that never answers holds the
// share only for that wait, and the sheet then opens without a picture.
// The test cuts the wait it sees, so as not to sit it out.
TEST_F(OperationPage, ASilentPictureHostHoldsTheShareOnlyForTheSharePicturesWait) {
    // Replaces the real wait for the picture, so that the silent host costs each case 300 ms.
    const std::chrono::milliseconds cut(300);
    // Holds the reply back for 30 seconds, far beyond the time allowed below: only a read that
    // gives up can pass in time.
    server.route("GET", "/silent.png", {200, "PNGBYTES", "image/png", {}, std::chrono::seconds(30)});
    // Not the page's own loads.
    testsupport::AskedLimits asked(cut, [](const sys::HttpRequest& r) {
        // Picks out the picture requests by their path, so /p1 keeps its usual limits.
        return r.url.path().find(".png") != std::string::npos;
    });
    struct Case {
        const char* name;
        bool community;  // shared through the share provider, else the page's share button
        const char* picture;
        std::string shared;
    };
    const Case cases[] = {
        {"the page's share, a host that never answers", false, "/silent.png", ""},
        {"the page's share, the picture served", false, "/pic.png", "PNGBYTES"},
        {"a community share, a host that never answers", true, "/silent.png", ""},
        {"a community share, the picture served", true, "/pic.png", "PNGBYTES"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QNShareKit::shared().resetForTesting();
        asked.clear();
        auto s = open({{"URL", server.url("/p1")}, {"Title", "活动"}, {"QNWords", "快来学"},
                       {"QNImage", server.url(c.picture)}});
        ASSERT_TRUE(s);
        // Started after the page is opened, so the time measured is that of the share alone.
        const auto started = std::chrono::steady_clock::now();
        if (c.community) {
            JWShareProvider::share("标题", "描述", server.url(c.picture), "http://x.example/a", *s);
            // The provider returns at once and reads the picture afterwards, so no sheet may be
            // open at this point.
            EXPECT_TRUE(QNShareKit::shared().sheets().empty()) << "read behind the loading overlay";
            ASSERT_TRUE(sys::MainLoop::shared().runUntil([] { return !QNShareKit::shared().sheets().empty(); },
                                                         sys::seconds(10)));
        } else {
            // No wait follows here: the page's own share has to have its sheet open by the time
            // the tap returns, the picture read or given up.
            ASSERT_TRUE(testsupport::tap(s->shareButton));
        }
        // With the cut of 300 ms the share has 1.3 seconds in all, for a served picture as well as
        // for a silent host.
        EXPECT_LT(std::chrono::steady_clock::now() - started, cut + std::chrono::seconds(1));
        // The limits the app asked for, before the test cut them: this is what ties both ways of
        // sharing to the share picture's own deadline and cap.
        EXPECT_EQ(asked.deadline(), std::chrono::milliseconds(QNSharePicture::kWait).count());
        EXPECT_EQ(asked.cap(), ui::WebView::kMaxImageBytes);
        const auto sheets = QNShareKit::shared().sheets();
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_EQ(std::string(sheets[0].image.begin(), sheets[0].image.end()), c.shared);
    }
}

TEST_F(OperationPage, ShareProviderSetsEveryTargetAndFallsBackToTheAppIcon) {
    auto s = open({{"URL", server.url("/p1")}});
    ASSERT_TRUE(s);
    auto& kit = QNShareKit::shared();
    // The empty picture address leaves nothing to fetch, so the sheet and its data can be checked
    // without running the main loop.
    JWShareProvider::share("标题", "描述", "", "http://x.example/a", *s);
    ASSERT_EQ(kit.sheets().size(), 1u) << "no picture to read: the sheet opens at once";
    auto sheet = kit.sheets()[0];
    EXPECT_FALSE(sheet.image.empty()) << "the app's share icon";
    EXPECT_EQ(sheet.text, "描述");
    EXPECT_EQ(sheet.appKey, "9ce2a2b761d0d7b763ed8eda");
    // Another order than that of the page's own share, with the two messenger targets at the end.
    EXPECT_EQ(sheet.targets, (std::vector<std::string>{"sina", "qq", "wxsession", "wxtimeline",
                                                       JWShareProvider::kMessengerSession,
                                                       JWShareProvider::kMessengerCircle}));
    json data = kit.platformData();
    // Whole objects are compared here and below, so a key too many fails just like a wrong value.
    EXPECT_EQ(data["qq"], json({{"messageType", 0}, {"url", "http://x.example/a"}, {"title", "标题"}}));
    EXPECT_EQ(data["wxsession"], json({{"messageType", 4}, {"url", "http://x.example/a"}, {"title", "标题"}}));
    EXPECT_EQ(data["wxtimeline"], json({{"messageType", 4}, {"url", "http://x.example/a"}, {"title", "标题"}}));
    EXPECT_EQ(data["sina"], json({{"text", "描述"}})) << "Weibo gets the description alone";
    EXPECT_EQ(data[JWShareProvider::kMessengerCircle], json({{"url", "http://x.example/a"}}));

    // A second share with a picture overwrites every target before its sheet.
    JWShareProvider::share("二", "再描述", server.url("/pic.png"), "http://x.example/b", *s);
    // Still only the first sheet: the second share has returned but its picture is on the way.
    EXPECT_EQ(kit.sheets().size(), 1u) << "waits for the picture";
    ASSERT_TRUE(sys::MainLoop::shared().runUntil([&] { return kit.sheets().size() == 2; }, sys::seconds(10)));
    sheet = kit.sheets()[1];
    EXPECT_EQ(std::string(sheet.image.begin(), sheet.image.end()), "PNGBYTES");
    // Read again, because the earlier value is a copy taken before the second share.
    data = kit.platformData();
    EXPECT_EQ(data["qq"]["url"], "http://x.example/b");
    EXPECT_EQ(data["sina"]["text"], "再描述");
    EXPECT_EQ(data[JWShareProvider::kMessengerSession]["url"], "http://x.example/b");

    // A picture that cannot be read: the sheet opens without one. A page
    // naming a file of the device gets no picture either: only a web reply
    // is read.
    const std::string deviceFile = sys::joinPath(home.path(), "device.png");
    // The file really exists and can be read, so the missing picture below shows that its address
    // was turned down, not that the file was absent.
    ASSERT_TRUE(sys::writeFile(deviceFile, "DEVICEBYTES"));
    for (const std::string& address : {server.url("/missing.png"), "file://" + deviceFile}) {
        SCOPED_TRACE(address);
        // Sheets pile up in this test without a reset, so each address is checked by one more
        // sheet than before.
        const size_t before = kit.sheets().size();
        JWShareProvider::share("三", "三", address, "http://x.example/c", *s);
        ASSERT_TRUE(
            sys::MainLoop::shared().runUntil([&] { return kit.sheets().size() == before + 1; }, sys::seconds(10)));
        EXPECT_TRUE(kit.sheets().back().image.empty());
    }
}

}  // namespace
