// The web view: pages from files and over HTTP, their scripts in the
// engine, and every navigation put to the delegate.
#include <gtest/gtest.h>

#include "platform/sys/Files.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/WebView.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/UiTest.h"

namespace webview_test {

// Records the delegate calls and refuses addresses containing "deny".
class RecordingWebDelegate : public ui::WebViewDelegate {
public:
    std::vector<std::string> calls;
    bool webViewShouldStartLoad(ui::WebView&, const ui::WebRequest& r) override {
        calls.push_back(std::string(r.mainFrame ? "ask " : "ask frame ") + r.url.string());
        return r.url.string().find("deny") == std::string::npos;
    }
    void webViewDidStartLoad(ui::WebView&) override { calls.push_back("start"); }
    void webViewDidFinishLoad(ui::WebView&) override { calls.push_back("finish"); }
    void webViewDidFailLoad(ui::WebView&, const sys::Error& e) override { calls.push_back("fail " + std::to_string(e.code)); }
};

class WebViewTest : public testsupport::UiTest {
protected:
    std::shared_ptr<ui::WebView> web = std::make_shared<ui::WebView>(ui::Rect(0, 0, 320, 480));
    std::shared_ptr<RecordingWebDelegate> recorder = std::make_shared<RecordingWebDelegate>();
    void SetUp() override { web->delegate = recorder; }
    std::string writePage(const std::string& name, const std::string& html) {
        const std::string path = home.path() + "/" + name;
        EXPECT_TRUE(sys::writeFile(path, html));
        return path;
    }
    void pump() { sys::MainLoop::shared().runUntilIdle(); }
};

TEST_F(WebViewTest, APageRunsItsScriptsAndAsksBeforeEveryNavigation) {
    writePage("helper.js", "var helper = 'from file';");
    const std::string path = writePage("a.html", R"(<html><head><title>Hello &amp; welcome</title>
<script src="helper.js"></script>
<script>var ran = helper + ' ' + typeof document.createElement; setTimeout(function () { document.title = 'later'; }, 500);</script>
</head><body><p>Some <b>text</b></p></body></html>)");
    web->loadRequest(sys::Url::fromFilePath(path));
    pump();
    const std::string url = sys::Url::fromFilePath(path).string();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"ask " + url, "start", "finish"}));
    EXPECT_EQ(web->evaluate("ran"), "from file function");
    EXPECT_EQ(web->evaluate("document.title"), "Hello & welcome");
    EXPECT_EQ(web->bodyText(), "Some text");
    EXPECT_EQ(web->evaluate("1 + 1"), "2");
    EXPECT_EQ(web->evaluate("({})"), "");
    EXPECT_EQ(web->evaluate("throw new Error('x')"), "");
    advanceSeconds(0.5);
    EXPECT_EQ(web->evaluate("document.title"), "later");

    // A frame loads beside the page; a refused top-level navigation leaves it.
    recorder->calls.clear();
    web->evaluate("var f = document.createElement('iframe'); f.src = 'frame.html'; location.href = 'deny.html';");
    EXPECT_TRUE(recorder->calls.empty());  // asked later, not from inside the script
    pump();
    const std::string base = url.substr(0, url.rfind('/') + 1);
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"ask frame " + base + "frame.html", "start", "ask " + base + "deny.html", "finish"}));
    EXPECT_EQ(web->url().string(), url);
    EXPECT_EQ(web->evaluate("ran"), "from file function");

    // A link tap to an allowed page replaces the page and its script state.
    const std::string b = writePage("b.html", "<title>B</title><script>var fresh = 1;</script>");
    web->clickLink("b.html");
    pump();
    EXPECT_EQ(web->requests().back().type, ui::WebNavigationType::LinkClicked);
    EXPECT_EQ(web->url().string(), sys::Url::fromFilePath(b).string());
    EXPECT_EQ(web->evaluate("typeof ran"), "undefined");
    EXPECT_EQ(web->evaluate("String(fresh)"), "1");
}

TEST_F(WebViewTest, PagesComeOverHttpWithTheRegisteredUserAgent) {
    testsupport::HttpTestServer server;
    server.route("GET", "/p.html", testsupport::HttpTestServer::Reply(200, "<title>Served</title><script>var ua = navigator.userAgent;</script>", "text/html"));
    server.start();
    web->loadRequest(*sys::Url::parse(server.url("/p.html")));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !web->isLoading(); }));
    EXPECT_EQ(web->evaluate("document.title"), "Served");
    EXPECT_EQ(web->evaluate("ua"), ui::WebView::kBaseUserAgent);
    EXPECT_EQ(server.requestsTo("/p.html").at(0).header("User-Agent"), ui::WebView::kBaseUserAgent);

    web->loadRequest(sys::Url::fromFilePath(home.path() + "/missing.html"));
    pump();
    EXPECT_EQ(recorder->calls.back(), "fail 404");
}

}  // namespace webview_test
