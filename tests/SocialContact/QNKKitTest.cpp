// The bridge kit's page services, driven from a page served by a loopback
// community server and running the shipped page half of the bridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "SocialContact/SocialContactHooks.h"
#include "SocialContact/bridge/QNK.h"
#include "SocialContact/bridge/QNKAudioManager.h"
#include "SocialContact/bridge/QNKImageDownloadManager.h"
#include "SocialContact/bridge/QNKImagePicker.h"
#include "SocialContact/bridge/QNKInfoAgent.h"
#include "SocialContact/bridge/QNKPageOrigin.h"
#include "SocialContact/bridge/QNKPhotoBrowser.h"
#include "app/QNAppSettings.h"
#include "platform/sys/AudioInput.h"
#include "platform/sys/AudioSession.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Files.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Reachability.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "speech/AACRecorder/Audio/AdtsStream.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LogLines.h"
#include "tests/support/Pixels.h"
#include "tests/support/UiTest.h"
#include "tests/support/WebPages.h"

namespace qnk_kit_test {

using nlohmann::json;
using ServerReply = testsupport::HttpTestServer::Reply;

// Collects what the kit sends: events in one list, answers in a list per service. call creates the
// service's list before calling, so an empty list means that the call was made and not answered.
const char* const kKitPage = R"HTML(<html><head><title>Kit page</title><script>
var answers = {}, events = [];
document.addEventListener('WebViewJavascriptBridgeReady', function (e) {
  ['onNetStatusChange', 'onVoiceRecordEnd', 'onVoicePlayEnd', 'onVoicePlayProgress', 'onOrientationChange',
   'onReply', 'goToHotReplies'].forEach(function (n) {
    e.bridge.registerHandler(n, function (d) { events.push({ name: n, data: d }); });
  });
});
function call(name, data) {
  answers[name] = answers[name] || [];
  WebViewJavascriptBridge.callHandler(name, data, function (a) { answers[name].push(a); });
}
</script></head><body>Kit</body></html>)HTML";

// A web view on a key window, with a loopback server standing for the community site. Tests open a
// page from that server, call services through the page's script, and read the answers and events
// back out of the page. The main loop must run for a call to be handled.
class QNKKitTest : public testsupport::UiTest {
protected:
    testsupport::HttpTestServer community;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    std::shared_ptr<ui::ViewController> screen = std::make_shared<ui::ViewController>();
    std::shared_ptr<ui::WebView> webView = std::make_shared<ui::WebView>(ui::Rect(0, 0, 320, 568));
    std::shared_ptr<QNK> kit;

    void SetUp() override {
        community.route("GET", "/bbs/kit.html", ServerReply(200, kKitPage, "text/html"));
        community.start();
        // The kit serves pages of the stored community origin. The address is read after the
        // server has started, so that it names the port in use.
        sys::UserDefaults::standard().setObject(community.url(""), QNAppSettings::kCommunityWebHostKey);
        // These objects are shared by the whole process and would carry a previous test's state
        // into this one.
        sys::Reachability::shared().resetForTesting();
        QNKInfoAgent::sharedInstance().resetForTesting();
        QNKAudioManager::sharedInstance().resetForTesting();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        screen->view()->addSubview(webView);
    }
    void TearDown() override { QNKAudioManager::sharedInstance().resetForTesting(); }

    void openPage(const std::string& url) {
        // The kit has to be attached before the load, as the user agent and the page's half of the
        // bridge depend on it.
        kit = QNK::bridgeForWebView(webView);
        webView->loadRequest(*sys::Url::parse(url));
        // A view that has not begun to load is not loading either, so the address is checked as
        // well.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !webView->isLoading() && !webView->url().empty(); }));
        sys::MainLoop::shared().runUntilIdle();
    }
    void openKitPage() { openPage(community.url("/bbs/kit.html")); }
    json page(const std::string& expression) {
        return json::parse(webView->evaluate("JSON.stringify(" + expression + ")"), nullptr, false);
    }
    void call(const std::string& name, const json& data = json::object()) {
        // JSON text can stand as a script literal. The name goes between single quotes and must
        // not contain one.
        webView->evaluate("call('" + name + "', " + data.dump() + ")");
        sys::MainLoop::shared().runUntilIdle();
    }
    // The answers to name so far, waiting (bounded) for count of them.
    json answers(const std::string& name, size_t count = 1) {
        // The outcome of the wait is not checked here. After a time-out the answers so far are
        // returned, and the caller's comparison fails on them.
        testsupport::pumpUntil([&] {
            const json a = page("answers['" + name + "'] || []");
            return a.is_array() && a.size() >= count;
        });
        return page("answers['" + name + "'] || []");
    }
    json events(const std::string& name) {
        json out = json::array();
        for (const auto& e : page("events")) {
            if (e["name"] == name) out.push_back(e["data"]);
        }
        return out;
    }
};

TEST(QNKUserAgent, ComposedFromTheSystemsAgent) {
    struct Case {
        const char* system;
        const char* app;
        const char* expected;  // nullptr: left alone
    } cases[] = {
        {"Base/1.0", "Sunfall", "Base/1.0 mirelolexo/0.0 (jsbridge/1.0; Sunfall/2.1)"},
        {"Base/1.0 jsbridge/1.0", "Sunfall", nullptr},
        {"Base mirelolexo/3.2 (Phone)", "Sunfall", "Base mirelolexo/3.2 (jsbridge/1.0; Phone)"},
        {"Base mirelolexo/3.2; x", "Sunfall", "Base mirelolexo/3.2 (jsbridge/1.0); x"},
        {"Base", "MireloLexoPro", "Base mirelolexo/2.1 (jsbridge/1.0; MireloLexoPro/2.1)"},
    };
    for (const auto& c : cases) {
        const auto agent = QNK::composeUserAgent(c.system, c.app, "2.1");
        if (!c.expected) {
            EXPECT_FALSE(agent) << c.system;
        } else {
            EXPECT_EQ(agent.value_or("(none)"), c.expected) << c.system;
        }
    }
}

TEST_F(QNKKitTest, PagesSeeTheRegisteredUserAgentAndTheKitsServices) {
    openKitPage();
    EXPECT_NE(webView->evaluate("navigator.userAgent").find("(jsbridge/1.0; "), std::string::npos);
    // The answer holds one flag for each name asked about, so an unknown service is reported as
    // false and is not an error.
    call("checkJsApi", {{"jsApiList", {"getDeviceInfo", "noSuchApi", "toast"}}});
    EXPECT_EQ(answers("checkJsApi")[0], json::parse(R"({"code":1000,"getDeviceInfo":true,"noSuchApi":false,"toast":true})"));
    call("getClientInfo");
    EXPECT_EQ(answers("getClientInfo")[0]["isUpToDateVer"], false);
    // A registered service that answers "not supported" with 1002, unlike the unknown name below,
    // which gets 1004.
    call("rlog");
    EXPECT_EQ(answers("rlog")[0], json::parse(R"({"code":1002,"errMsg":"暂不支持"})"));
    call("nothing");
    EXPECT_EQ(answers("nothing")[0]["code"], 1004);
}

// A page on the community's origin sends fields of any type: each call is
// answered (or, where the service answers nothing, ignored), and the app
// goes on serving the page.
TEST_F(QNKKitTest, FieldsOfAnotherTypeAreAnsweredNotFatal) {
    openKitPage();
    kit->registerHandler("strict", [](const json& data, const QNK::ResponseCallback& reply) {
        // Throws for a missing or non-integer n. The kit is expected to turn that into a "bad
        // message" answer, and the last row shows the same handler still working afterwards.
        reply({{"code", 1000}, {"n", data.at("n").get<int>()}});
    });
    const struct {
        const char* handler;
        json data;
        json answer;  // null: the service answers nothing
    } cases[] = {
        {"ajax", nullptr, {{"code", 1002}}},
        {"ajax", {1}, {{"code", 1002}}},
        {"ajax", {{"type", 1}, {"url", {"x"}}}, {{"code", 1002}}},
        {"config", {{"debug", "yes"}}, {{"code", 1000}}},
        {"downloadImage", {{"progress", 1}, {"serverId", 7}},
         {{"code", 1000}, {"errMsg", ""}, {"rate", 100}, {"localId", ""}}},
        {"share", {{"silence", 1}}, nullptr},
        {"toast", {{"msg", 3}, {"duration", "long"}}, {{"code", 1000}, {"errMsg", ""}}},
        {"playVoice", {{"localId", false}}, {{"code", 1002}}},
        {"strict", {{"n", "one"}}, {{"code", 1002}, {"errMsg", "bad message"}}},
        {"strict", {{"n", 1}}, {{"code", 1000}, {"n", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.handler) + " " + c.data.dump());
        // Several rows use the same service, so the lists are emptied to compare each row with its
        // own answer alone.
        webView->evaluate("answers = {}");
        call(c.handler, c.data);
        if (c.answer.is_null()) {
            // Gives a late answer time to show up before its absence is checked.
            advanceSeconds(1);
            EXPECT_EQ(page("answers['" + std::string(c.handler) + "'] || []"), json::array());
        } else {
            EXPECT_EQ(answers(c.handler), json::array({c.answer}));
        }
    }
    call("getClientInfo");
    EXPECT_EQ(answers("getClientInfo").size(), 1u);
}

TEST_F(QNKKitTest, ToastsStayThreeSecondsUnlessGivenALongerTime) {
    openKitPage();
    // A missing duration and one of 0.05 both fall back to 3 seconds, while 2 is taken as given.
    for (auto [duration, seconds] : {std::pair<json, double>{nullptr, 3}, {0.05, 3}, {2, 2}}) {
        json data = {{"msg", "已保存"}};
        if (!duration.is_null()) data["duration"] = duration;
        call("toast", data);
        // The message is shown over the screen's view, not inside the web view.
        auto hud = ui::ProgressHUD::HUDForView(screen->view());
        ASSERT_TRUE(hud);
        EXPECT_EQ(hud->detailsLabelText, "已保存");
        // A quarter of the view's height below its centre.
        const ui::Rect page = screen->view()->bounds();
        // In a view 568 high the centre is at 284, and a quarter of the height puts the box at 284
        // + 142 = 426.
        EXPECT_EQ(hud->convertPointTo(hud->boxCenter(), screen->view().get()),
                  (ui::Point{page.midX(), page.midY() + page.height() / 4}));
        // Checks 0.1 seconds before and 0.1 after the expected end, which pins the time without
        // depending on the exact tick.
        advanceSeconds(seconds - 0.1);
        EXPECT_TRUE(hud->isShowing()) << seconds;
        advanceSeconds(0.2);
        EXPECT_FALSE(hud->isShowing()) << seconds;
    }
    EXPECT_EQ(answers("toast", 3).size(), 3u);
}

TEST_F(QNKKitTest, NetworkEventsTwoSecondsAfterSetUpAndAfterAnAnnouncedChange) {
    openKitPage();
    // 1.9 and 0.1 make up the two seconds: nothing before they are over, the event as soon as they
    // are.
    advanceSeconds(1.9);
    EXPECT_TRUE(events("onNetStatusChange").empty());
    advanceSeconds(0.1);
    const json wifi = json::parse(R"([{"code":1000,"rechable":1,"networkType":"wifi"}])");
    EXPECT_EQ(events("onNetStatusChange"), wifi);
    // A later change of the network is not pushed by itself, and the stored
    // information is answered without a new reading.
    sys::Reachability::shared().setStatus(sys::Reachability::Status::NotReachable);
    sys::MainLoop::shared().runUntilIdle();
    // Twice the delay, so a push started by the change itself would have arrived by now.
    advanceSeconds(4);
    EXPECT_EQ(events("onNetStatusChange"), wifi);
    // Still "wifi" although the network is down, because the answer comes from the reading stored
    // earlier.
    call("getNetworkType");
    EXPECT_EQ(answers("getNetworkType")[0]["networkType"], "wifi");
    // Announced, it reaches the page two seconds later with a new reading.
    sys::NotificationCenter::shared().post(QNK::kNetworkReachabilityChangedNotification);
    advanceSeconds(1.9);
    EXPECT_EQ(events("onNetStatusChange").size(), 1u);
    advanceSeconds(0.1);
    ASSERT_EQ(events("onNetStatusChange").size(), 2u);
    // Zero shows that the announcement caused a new reading; the stored one would have said 1.
    EXPECT_EQ(events("onNetStatusChange")[1]["rechable"], 0);
}

TEST_F(QNKKitTest, StatusBarTurnsReachThePage) {
    openKitPage();
    auto& app = ui::Application::shared();
    struct Case {
        ui::InterfaceOrientation orientation;
        const char* text;
    } cases[] = {{ui::InterfaceOrientation::LandscapeLeft, "orientationLandscape"},
                 {ui::InterfaceOrientation::PortraitUpsideDown, "orientationPortrait"},
                 {ui::InterfaceOrientation::LandscapeRight, "orientationLandscape"},
                 {ui::InterfaceOrientation::Unknown, "orientationPortrait"}};
    for (const auto& c : cases) {
        app.setStatusBarOrientation(c.orientation);
        sys::MainLoop::shared().runUntilIdle();
        EXPECT_EQ(events("onOrientationChange").back(), (json{{"code", 1000}, {"orientation", c.text}})) << c.text;
        call("getOrientationStatus");
        EXPECT_EQ(answers("getOrientationStatus").back()["orientation"], c.text);
        // Emptied so that the next round waits for its own answer; an old one would satisfy the
        // wait at once.
        webView->evaluate("answers['getOrientationStatus'] = []");
    }
    // One event for each of the four turns, even where the text stays the same as an earlier one.
    EXPECT_EQ(events("onOrientationChange").size(), 4u);
}

TEST(QNKPhotoBrowserStart, TheFirstUrlEqualToCurrentElseTheFirst) {
    const std::vector<std::string> urls = {"a", "b", "c", "b"};
    struct Case {
        std::vector<std::string> urls;
        const char* current;
        size_t start;
    } cases[] = {{urls, "b", 1}, {urls, "c", 2}, {urls, "x", 0}, {urls, "", 0}, {{}, "a", 0}};
    for (const auto& c : cases) EXPECT_EQ(QNKPhotoBrowser::startIndex(c.urls, c.current), c.start) << c.current;
}

TEST_F(QNKKitTest, PreviewImageOpensThePhotoBrowserAtTheCurrentPicture) {
    auto png = [](const ui::Color& colour) {
        // The width of 60 is used further down to recognise a picture that has loaded.
        ui::Image image(60, 40);
        ui::withCanvas(image, [&](ui::Canvas& c) { c.fillRect(ui::Rect(0, 0, 60, 40), colour); });
        const auto bytes = image.pngData();
        return std::string(bytes.begin(), bytes.end());
    };
    community.route("GET", "/img/red.png", ServerReply(200, png(ui::Color::rgba(1, 0, 0)), "image/png"));
    community.route("GET", "/img/blue.png", ServerReply(200, png(ui::Color::rgba(0, 0, 1)), "image/png"));
    openKitPage();
    const std::vector<std::string> urls = {community.url("/img/red.png"), community.url("/img/blue.png"),
                                           community.url("/img/red.png?2")};
    call("previewImage", {{"urls", urls}, {"current", urls[1]}});
    // One call brings two answers: one from whoever shows the pictures, then the kit's own.
    EXPECT_EQ(answers("previewImage", 2), json::parse(R"([{"code":1000,"errMsg":""},{"code":1000}])"));
    auto browser = std::dynamic_pointer_cast<QNKPhotoBrowser>(screen->presentedViewController());
    ASSERT_TRUE(browser) << "the photo browser is over the page";
    EXPECT_EQ(browser->urls(), urls);
    EXPECT_EQ(browser->currentIndex(), 1u);
    browser->view()->layoutIfNeeded();
    // The counter starts from one, so index 1 of three pictures reads "2/3", and the scroll offset
    // is one page width.
    EXPECT_EQ(browser->counter->text(), "2/3");
    EXPECT_EQ(browser->pages->contentOffset().x, browser->view()->bounds().width());
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        for (const auto& v : browser->imageViews)
            if (!v->image() || v->image()->size().width != 60) return false;
        return true;
    })) << "every picture loads";
    browser->view()->layoutIfNeeded();
    testsupport::keepPicture(*ui::renderView(*window, window->bounds(), 2, true), "photo_browser");

    // A swipe past half a page turns it; a tap closes the browser.
    const double width = browser->view()->bounds().width();
    // Starts from page 1 and goes to 1.7 page widths. That is past the middle at 1.5, so the view
    // settles on page 2.
    testsupport::drag(*browser->pages, {{width * 1.3, 0}, {width * 1.7, 0}});
    EXPECT_EQ(browser->currentIndex(), 2u);
    EXPECT_EQ(browser->counter->text(), "3/3");
    EXPECT_EQ(browser->pages->contentOffset().x, width * 2);
    auto tap = std::dynamic_pointer_cast<ui::TapGestureRecognizer>(browser->pages->gestureRecognizers().at(0));
    ASSERT_TRUE(tap);
    tap->tap(ui::Point{100, 100});
    sys::MainLoop::shared().runUntilIdle();
    EXPECT_EQ(screen->presentedViewController(), nullptr);

    // With a hook, the hook answers instead of the browser, and then the kit.
    const auto saved = socialContactHooks();
    auto hooks = saved;
    hooks.previewImage = [](const json&, const QNK::ResponseCallback& reply) { reply({{"code", 1000}, {"hook", true}}); };
    installSocialContactHooks(hooks);
    call("previewImage", {{"urls", urls}});
    // The browser's call left two answers. The hook's is therefore at index 2, and the wait for
    // four includes the kit's own after it.
    EXPECT_EQ(answers("previewImage", 4)[2], json::parse(R"({"code":1000,"hook":true})"));
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    installSocialContactHooks(saved);
}

TEST_F(QNKKitTest, PagesOutsideTheCommunityOriginGetNoServices) {
    // The same page from another server. Only the origin is different, so the content cannot be
    // what decides.
    testsupport::HttpTestServer other;
    other.route("GET", "/bbs/kit.html", ServerReply(200, kKitPage, "text/html"));
    other.start();
    openPage(other.url("/bbs/kit.html"));
    // The page's half of the bridge is not put into a page of a foreign origin.
    EXPECT_EQ(webView->evaluate("typeof WebViewJavascriptBridge"), "undefined");
    // Even a page that brings its own half of the bridge is not answered.
    webView->evaluate(*sys::readFile(sys::Bundle::main().pathForResource("WebViewJavascriptBridge.js", "txt")));
    call("getClientInfo");
    sys::MainLoop::shared().runUntilIdle();
    // An empty array, not an undefined value, shows that the page did make its call and got
    // nothing back.
    EXPECT_EQ(page("answers['getClientInfo']"), json::array());
}

TEST_F(QNKKitTest, AjaxReachesOnlyTheCommunityOrigin) {
    community.route("GET", "/api/list", ServerReply(200, R"({"items":[1]})", "application/json"));
    community.route("POST", "/api/empty", ServerReply(200, "", "application/json"));
    community.route("GET", "/api/html", ServerReply(200, "<html></html>", "text/html"));
    community.route("GET", "/api/bare", ServerReply(200, "5", "application/json"));
    // Two mebibytes of blanks inside an array: a long reply that still parses to a short value.
    community.route("GET", "/api/huge", ServerReply(200, "[" + std::string(2 << 20, ' ') + "]", "application/json"));
    testsupport::HttpTestServer elsewhere;
    elsewhere.route("GET", "/steal", ServerReply(200, "{}", "application/json"));
    elsewhere.start();
    openKitPage();

    call("ajax", {{"type", "GET"}, {"url", community.url("/api/list")}, {"data", {{"page", "2"}}}});
    EXPECT_EQ(answers("ajax")[0], json::parse(R"({"code":1000,"data":{"items":[1]}})"));
    // The data of a GET travels in the query, and that of a POST in the body as a form.
    EXPECT_EQ(community.requestsTo("/api/list").at(0).param("page"), "2");
    call("ajax", {{"type", "POST"}, {"url", community.url("/api/empty")}, {"data", {{"a", "b"}}}});
    // An empty reply with success status counts as an empty object, not as a failure.
    EXPECT_EQ(answers("ajax", 2)[1], json::parse(R"({"code":1000,"data":{}})"));
    EXPECT_EQ(community.requestsTo("/api/empty").at(0).body, "a=b");
    // No JSON document: an HTML page, no page, a bare value.
    for (const char* path : {"/api/html", "/api/missing", "/api/bare"}) {
        call("ajax", {{"type", "GET"}, {"url", community.url(path)}});
    }
    const json failed = answers("ajax", 5);
    // Two answers came from the earlier calls, so the three failures are at 2, 3 and 4.
    for (size_t i = 2; i < 5; ++i) EXPECT_EQ(failed[i], json::parse(R"({"code":1002})")) << i;
    // A reply of any length is answered whole.
    call("ajax", {{"type", "GET"}, {"url", community.url("/api/huge")}});
    EXPECT_EQ(answers("ajax", 6)[5], json::parse(R"({"code":1000,"data":[]})"));
    call("ajax", {{"type", "GET"}, {"url", elsewhere.url("/steal")}});
    EXPECT_EQ(answers("ajax", 7)[6], json::parse(R"({"code":1002})"));
    // The refusal comes before the network: the foreign server saw no request, not even one whose
    // reply was dropped.
    EXPECT_TRUE(elsewhere.requests().empty());
}

// The kit sets no time-out of its own: the request goes out with the
// connection's.
TEST_F(QNKKitTest, AjaxWaitsAsLongAsTheConnectionDoes) {
    community.route("GET", "/api/slow", ServerReply(200, R"({"slow":1})", "application/json"));
    std::mutex m;
    std::optional<std::chrono::milliseconds> timeout;
    // The interceptor sees the requests of the shared client, hence the check of the path, and may
    // run on another thread, hence the mutex.
    const int seen = sys::HttpClient::shared().addInterceptor([&](sys::HttpRequest& r) {
        std::lock_guard lock(m);
        if (r.url.path() == "/api/slow") timeout = r.timeout;
    });
    openKitPage();
    call("ajax", {{"type", "GET"}, {"url", community.url("/api/slow")}});
    EXPECT_EQ(answers("ajax")[0], json::parse(R"({"code":1000,"data":{"slow":1}})"));
    // It refers to locals of this test, so it must be removed before they go.
    sys::HttpClient::shared().removeInterceptor(seen);
    std::lock_guard lock(m);
    // Compared with a newly made request's default. If the path had not been seen, the empty
    // optional would fail here too.
    EXPECT_EQ(timeout, sys::HttpRequest().timeout);
}

TEST_F(QNKKitTest, ImagesAreCachedByTheMd5OfTheirAddressAndFailuresAreReported) {
    community.route("GET", "/img/a.png", ServerReply(200, "PNGDATA", "image/png"));
    community.route("GET", "/img/gone.png", ServerReply(404, "<html>not found</html>", "text/html"));
    openKitPage();
    const std::string url = community.url("/img/a.png");
    const std::string cached = QNKImageDownloadManager::cacheDirectory() + "/" + QNKImageDownloadManager::MD5(url);
    // The published digest of "abc" ties the file names to standard MD5 in lowercase hex.
    EXPECT_EQ(QNKImageDownloadManager::MD5("abc"), "900150983cd24fb0d6963f7d28e17f72");

    call("downloadImage", {{"serverId", url}});
    EXPECT_EQ(answers("downloadImage")[0],
              json({{"code", 1000}, {"errMsg", ""}, {"localId", sys::Url::fromFilePath(cached).string()}, {"rate", 100}}));
    EXPECT_EQ(sys::readFile(cached).value_or(""), "PNGDATA");
    call("downloadImage", {{"serverId", url}, {"progress", true}});
    // With the file in place, even a call that asks for progress gets the one final answer, and
    // the server is not asked again.
    EXPECT_EQ(answers("downloadImage", 2)[1], answers("downloadImage")[0]);
    EXPECT_EQ(community.requestsTo("/img/a.png").size(), 1u);

    // Three failures hand the page its own address back.
    const std::string gone = community.url("/img/gone.png");
    call("downloadImage", {{"serverId", gone}});
    EXPECT_EQ(answers("downloadImage", 3)[2], json({{"code", 1000}, {"errMsg", ""}, {"localId", gone}, {"rate", 100}}));
    EXPECT_EQ(community.requestsTo("/img/gone.png").size(), 3u);
    // The error page's body must not be stored as the image, or later calls would be answered with
    // it.
    EXPECT_FALSE(sys::fileExists(QNKImageDownloadManager::pathForImageURLString(gone)));
}

TEST_F(QNKKitTest, ThePhotoProtocolServesOnlyPhotosThePickerHandedOut) {
    openKitPage();
    call("chooseImage");
    auto sheets = ui::AlertView::visibleAlerts();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0]->title, "图片来源");
    // Closing the sheet is an answer too: the page hears 1001 and is not left waiting.
    sheets[0]->clickButton(sheets[0]->cancelButtonIndex);
    sys::MainLoop::shared().runUntilIdle();
    EXPECT_EQ(answers("chooseImage")[0], json({{"code", 1001}}));

    sys::Error error;
    // The address has the right form but was not issued by the picker, so knowing the scheme is
    // not enough to read a photo.
    EXPECT_FALSE(QNKAssetImageProtocol::startLoading(*sys::Url::parse("assets-library://asset/asset.PNG?id=1&ext=PNG"), &error));
    EXPECT_EQ(error, (sys::Error{"localhost", 404, "not a photo handed out by the picker"}));
    // Registering a photo is what creates its address, and that address is what a page has to
    // present.
    const std::string handed = QNKAssetImageProtocol::registerImage(std::make_shared<ui::Image>(2, 2, 1));
    auto loaded = QNKAssetImageProtocol::startLoading(*sys::Url::parse(handed));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->mimeType, "image/png");
    EXPECT_FALSE(loaded->data.empty());

    // The page shows a handed-out photo by its address, and nothing for another.
    QNKAssetImageProtocol::registerClass();
    const ui::Color red = ui::Color::rgba(1, 0, 0);
    const std::string png = testsupport::solidPng(60, 60, red);
    const std::string photo =
        QNKAssetImageProtocol::registerImage(ui::Image::imageWithData(std::vector<std::uint8_t>(png.begin(), png.end())));
    // Adds an image element and counts the red pixels of the whole view. Elements stay on the
    // page, so the address that must show nothing is tried first.
    auto redShown = [&](const std::string& address) {
        webView->evaluate("var i = document.createElement('img'); i.src = '" + address + "'; document.body.appendChild(i);");
        sys::MainLoop::shared().runUntilIdle();
        webView->display();
        return testsupport::countPixels(*webView->layer().contents, webView->bounds(), testsupport::isColor(red));
    };
    EXPECT_EQ(redShown("assets-library://asset/asset.PNG?id=1&ext=PNG"), 0);
    // Read after the first display, when the layer has contents.
    const double scale = webView->layer().contents->scale();
    // 60 * 60 = 3600 points, each covering scale * scale pixels. The tolerance allows for blended
    // edges.
    EXPECT_NEAR(redShown(photo), 3600 * scale * scale, 200 * scale * scale);
}

TEST_F(QNKKitTest, AChoiceWhoseScreenHasClosedIsAnsweredAsCancelled) {
    std::vector<json> answered;
    auto asking = std::make_shared<ui::ViewController>();
    QNKImagePicker::sharedInstance()->choseImage(asking, {}, [&](const json& a) { answered.push_back(a); });
    // The test gives up its reference while the sheet is open, so no screen is left to show a
    // picker on when the button is clicked.
    asking.reset();
    auto sheets = ui::AlertView::visibleAlerts();
    ASSERT_EQ(sheets.size(), 1u);
    // The album button is found by its title, so the test does not depend on the order of the
    // buttons.
    sheets[0]->clickButton(int(std::find(sheets[0]->buttons.begin(), sheets[0]->buttons.end(), "相册") -
                               sheets[0]->buttons.begin()));
    sys::MainLoop::shared().runUntilIdle();
    EXPECT_EQ(answered, std::vector<json>{json({{"code", 1001}})}) << "not left waiting for a picker never shown";
}

// Adds a granted microphone permission and a recorded silence as input, so that recordings run
// without a device or a prompt.
class QNKVoiceTest : public QNKKitTest {
protected:
    void SetUp() override {
        QNKKitTest::SetUp();
        sys::AudioSession::shared().resetForTesting();
        sys::AudioSession::shared().setRecordPermissionForTesting(sys::RecordPermission::Granted);
        const std::string wav = home.path() + "/mic.wav";
        // A microphone that hears only the recording format's own.
        ASSERT_TRUE(testsupport::writeBytes(wav, testsupport::silentWav(130, 44100, 2)));
        // The file holds 130 seconds, more than the 5 and the 60 that the recording test uses
        // together.
        sys::AudioInput::setMicrophone(sys::microphoneFromWav(wav));
    }
    void TearDown() override {
        QNKKitTest::TearDown();
        // Taken away after the base class has reset the audio manager that may still be using it.
        sys::AudioInput::setMicrophone(nullptr);
    }
};

TEST_F(QNKVoiceTest, ARecordingStopsOnRequestOrAtTheLimitAndReachesThePage) {
    openKitPage();
    call("startRecord");
    EXPECT_EQ(answers("startRecord")[0], json({{"code", 1000}}));
    advanceSeconds(5);
    call("stopRecord");
    const json stopped = answers("stopRecord")[0];
    EXPECT_EQ(stopped["code"], 1000);
    const std::string path = stopped["localId"];
    EXPECT_NE(path.find("/QNKRecordFiles/"), std::string::npos);
    EXPECT_TRUE(path.ends_with(".audio"));
    // Low-complexity AAC at 44100 Hz in two channels.
    const auto bytes = sys::readFile(path);
    ASSERT_TRUE(bytes);
    // The whole file is parsed, so a broken frame anywhere fails the test, not just a bad start.
    const auto frames = parseAdtsFrames(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    ASSERT_TRUE(frames && !frames->empty());
    for (const AdtsHeader& frame : *frames) {
        // ADTS stores the AAC object type minus one; low complexity is type 2, so the field holds
        // 1.
        EXPECT_EQ(frame.profile, 1);
        EXPECT_EQ(frame.sampleRate, 44100);
        EXPECT_EQ(frame.channels, 2);
    }

    // A recording left running is stopped at 60 seconds: the page hears it
    // ended, without its file.
    call("startRecord");
    advanceSeconds(59);
    EXPECT_TRUE(events("onVoiceRecordEnd").empty());
    // 59 + 1.5 = 60.5 seconds, just past the limit.
    advanceSeconds(1.5);
    EXPECT_EQ(events("onVoiceRecordEnd"), json::parse(R"([{"code":1000}])"));
    call("stopRecord");
    // The limit has already ended this recording, so there is nothing left to stop and the request
    // fails.
    EXPECT_EQ(answers("stopRecord", 2)[1], json({{"code", 1002}}));
}

TEST_F(QNKVoiceTest, OneClipPlaysAtATime) {
    const std::string clipA = home.path() + "/a.wav", clipB = home.path() + "/b.wav";
    ASSERT_TRUE(testsupport::writeBytes(clipA, testsupport::silentWav(3)));
    ASSERT_TRUE(testsupport::writeBytes(clipB, testsupport::silentWav(2.5)));
    const std::string a = sys::Url::fromFilePath(clipA).string(), b = sys::Url::fromFilePath(clipB).string();
    openKitPage();
    // The page sends the address percent-encoded, and the answer carries it decoded.
    call("playVoice", {{"localId", sys::percentEncode(a)}});
    EXPECT_EQ(answers("playVoice")[0], json({{"code", 1000}, {"localId", a}}));
    // Clip b is not the one playing, so a request to stop it is refused. The empty id below names
    // no clip in particular and is accepted.
    call("stopVoice", {{"localId", sys::percentEncode(b)}});
    EXPECT_EQ(answers("stopVoice")[0], json({{"code", 1002}}));
    call("stopVoice", {{"localId", ""}});
    EXPECT_EQ(answers("stopVoice", 2)[1], json({{"code", 1000}}));
    advanceSeconds(1.0);
    EXPECT_EQ(events("onVoicePlayProgress").size(), 1u);

    // B replaces A at once: A ends without an end event.
    call("playVoice", {{"localId", sys::percentEncode(b)}});
    // Longer than b's 2.5 seconds, so b reaches its end by itself.
    advanceSeconds(3);
    const json ends = events("onVoicePlayEnd");
    // A single end event, b's: the clip that was replaced does not report one.
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], json({{"localId", b}, {"code", 1000}}));
    EXPECT_GE(events("onVoicePlayProgress").size(), 3u);
    // Not a valid percent escape, so there is no address to play.
    call("playVoice", {{"localId", "%zz"}});
    EXPECT_EQ(answers("playVoice", 3)[2], json({{"code", 1002}}));
}

TEST_F(QNKVoiceTest, ImagesAndVoiceClipsPastTheirCapAreRefusedAtOnce) {
    testsupport::LogLines log;
    // One byte over the cap, the smallest body that has to be refused.
    community.route("GET", "/img/huge.png", ServerReply(200, std::string(ui::WebView::kMaxImageBytes + 1, 'x'), "image/png"));
    community.route("GET", "/voice/huge.aac",
                    ServerReply(200, std::string(QNKAudioTask::kMaxClipBytes + 1, 'x'), "audio/aac"));
    openKitPage();
    const std::string image = community.url("/img/huge.png");
    call("downloadImage", {{"serverId", image}});
    EXPECT_EQ(answers("downloadImage")[0], json({{"code", 1000}, {"errMsg", ""}, {"localId", image}, {"rate", 100}}));
    // Unlike a 404, which is tried three times, a body over the cap is given up after one request,
    // since the same body would only be cut off again.
    EXPECT_EQ(community.requestsTo("/img/huge.png").size(), 1u) << "no second try";
    EXPECT_FALSE(sys::fileExists(QNKImageDownloadManager::pathForImageURLString(image)));
    EXPECT_TRUE(log.any("page image cut off at " + std::to_string(ui::WebView::kMaxImageBytes) + " bytes: " + image));

    const std::string clip = community.url("/voice/huge.aac");
    call("playVoice", {{"localId", sys::percentEncode(clip)}});
    EXPECT_EQ(answers("playVoice")[0], json({{"code", 1002}, {"localId", clip}}));
    EXPECT_TRUE(log.any("voice clip cut off at " + std::to_string(QNKAudioTask::kMaxClipBytes) + " bytes: " + clip));
    // The clip did not start playing, so the page must not hear that it ended.
    EXPECT_TRUE(events("onVoicePlayEnd").empty());
}

}  // namespace qnk_kit_test
