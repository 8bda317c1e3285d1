// The web view: pages from files and over HTTP, their scripts in the
// engine, and every navigation put to the delegate.
#include <gtest/gtest.h>

#include "platform/sys/Files.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/WebDocument.h"
#include "platform/ui/WebLayout.h"
#include "platform/ui/WebView.h"
#include "tests/support/Pixels.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LogLines.h"
#include "tests/support/UiTest.h"
#include "tests/support/WebPages.h"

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

TEST_F(WebViewTest, ALoadsOwnTimeOutCoversItsRedirects) {
    using Reply = testsupport::HttpTestServer::Reply;
    testsupport::HttpTestServer server;
    server.route("GET", "/hop", Reply(302, "", "text/html", {{"Location", "/slow"}}));
    server.route("GET", "/slow", Reply(200, "<title>late</title>", "text/html", {}, std::chrono::seconds(2)));
    server.start();
    ui::WebRequest request(*sys::Url::parse(server.url("/hop")));
    request.timeout = std::chrono::milliseconds(200);
    const auto started = std::chrono::steady_clock::now();
    web->loadRequest(request);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !web->isLoading(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(recorder->calls.back(), "fail " + std::to_string(long(sys::HttpErrorCode::TimedOut)));
    ASSERT_EQ(web->requests().size(), 2u);
    EXPECT_EQ(web->requests()[1].url.string(), server.url("/slow"));
    EXPECT_EQ(web->requests()[1].timeout, std::chrono::milliseconds(200));
    EXPECT_EQ(server.requestsTo("/slow").size(), 1u);
}

// ---- pages that try to harm the app

class HostileWebPageTest : public WebViewTest {
protected:
    void SetUp() override {
        WebViewTest::SetUp();
        server.start();
    }
    void serve(const std::string& path, std::string body, const std::string& type = "text/html") {
        server.route("GET", path, testsupport::HttpTestServer::Reply(200, std::move(body), type));
    }
    bool open(const std::string& path) {
        web->loadRequest(*sys::Url::parse(server.url(path)));
        return testsupport::pumpUntil([&] { return !web->isLoading(); }) && web->url().string() == server.url(path);
    }
    // The page as a learner sees it: the view's picture, with ink on it.
    bool drawsInk() {
        web->display();
        auto picture = web->layer().contents;
        return picture && testsupport::countPixels(*picture, web->bounds(), [](const ui::Color& c) {
                              return c.alphaByte() > 0 && c.redByte() < 128;
                          }) > 50;
    }

    testsupport::HttpTestServer server;
    testsupport::LogLines log;
};

TEST_F(HostileWebPageTest, LargePagesAndScriptsLoadAndDraw) {
    // A 1 MB page as news sites send them: paragraphs of text, the page's
    // data as JSON, and a 100 KB script.
    std::string page = "<title>Big</title><h1>Top story</h1>";
    for (int i = 0; page.size() < (200u << 10); ++i)
        page += "<p>Paragraph " + std::to_string(i) + " of a long news page, with <a href=\"/n" + std::to_string(i) +
                "\">a link</a> and <b>bold</b> words.</p>\n";
    page += "<p id=\"last\">The end</p><script type=\"application/json\" id=\"data\">[";
    for (int i = 0; page.size() < (1u << 20) - (100u << 10); ++i)
        page += (i ? ",{" : "{") + std::string("\"id\":") + std::to_string(i) + ",\"headline\":\"Story number " +
                std::to_string(i) + " <b>of the day</b>\"}";
    page += "]</script><script>var s = '" + std::string(100 * 1024, 'x') +
            "'; document.title = 'Big ' + s.length + ' ' + JSON.parse(document.getElementById('data').textContent).length;</script>";
    ASSERT_GT(page.size(), 1u << 20);
    serve("/big.html", page);
    ASSERT_TRUE(open("/big.html"));
    EXPECT_EQ(web->title().substr(0, 11), "Big 102400 ");
    EXPECT_GT(std::atoi(web->title().substr(11).c_str()), 10000);
    EXPECT_EQ(web->evaluate("document.getElementById('last').textContent"), "The end");
    EXPECT_TRUE(drawsInk());
    EXPECT_GT(web->contentSize().height, 10000);

    // A page past the cap is cut at the cap, and the cut-off is logged.
    std::string huge(ui::WebView::kMaxPageBytes + 4096, ' ');
    huge.replace(0, 20, "<title>Huge</title>x");
    huge.replace(100, 4, "<!--");
    huge.replace(huge.size() - 40, 3, "-->");
    huge.replace(huge.size() - 30, 30, "<script>var tail = 1;</script>");
    serve("/huge.html", huge);
    ASSERT_TRUE(open("/huge.html"));
    EXPECT_EQ(web->title(), "Huge");
    EXPECT_EQ(web->evaluate("typeof tail"), "undefined");
    EXPECT_TRUE(log.any("page cut off at " + std::to_string(ui::WebView::kMaxPageBytes) + " bytes"));
}

TEST_F(HostileWebPageTest, APageFromTheNetworkReadsNoFile) {
    const std::string secret = writePage("secret.js", "var secret = 'credentials';");
    const std::string picture = home.path() + "/local.png";
    ASSERT_TRUE(sys::writeFile(picture, testsupport::solidPng(40, 40, ui::Color::rgba(1, 0, 0))));
    serve("/steal.html", "<title>Steal</title><script src=\"" + sys::Url::fromFilePath(secret).string() +
                             "\"></script><img id=\"pic\" src=\"" + sys::Url::fromFilePath(picture).string() +
                             "\"><script>if (typeof secret != 'undefined') location.href = '/send?' + secret;"
                             "var s = document.createElement('script'); s.src = '" +
                             sys::Url::fromFilePath(secret).string() + "'; document.head.appendChild(s);</script>");
    ASSERT_TRUE(open("/steal.html"));
    testsupport::pumpIdle();
    EXPECT_EQ(web->evaluate("typeof secret"), "undefined");
    EXPECT_TRUE(server.requestsTo("/send").empty());
    EXPECT_TRUE(log.any("refused a file's script"));
    EXPECT_TRUE(log.any("refused a file's image"));
    web->display();
    EXPECT_EQ(testsupport::countPixels(*web->layer().contents, web->bounds(), testsupport::isColor(ui::Color::rgba(1, 0, 0))), 0);

    // The same page as a file may use the files beside it.
    const std::string local = writePage("local.html", "<script src=\"secret.js\"></script><img src=\"local.png\">");
    web->loadRequest(sys::Url::fromFilePath(local));
    pump();
    EXPECT_EQ(web->evaluate("secret"), "credentials");
    web->display();
    EXPECT_GT(testsupport::countPixels(*web->layer().contents, web->bounds(), testsupport::isColor(ui::Color::rgba(1, 0, 0))), 1000);
}

TEST_F(HostileWebPageTest, ARunawayScriptIsEndedWithALoggedError) {
    web->setScriptTimeBudget(std::chrono::milliseconds(100));
    // Neither a catch nor a finally keeps it going; the page's next script runs.
    serve("/loop.html", "<title>Loop</title><script>try { while (true) {} } catch (e) { while (true) {} }"
                        " finally { for (;;) {} }</script><script>document.title = 'after';</script>");
    ASSERT_TRUE(open("/loop.html"));
    EXPECT_EQ(web->title(), "after");
    EXPECT_EQ(web->scriptTimeouts(), 1);
    EXPECT_TRUE(log.any("ran past its 100 ms budget"));
    // A timer's and the app's own entries have the same budget.
    web->evaluate("setTimeout(function () { while (true) {} }, 0)");
    pump();
    EXPECT_EQ(web->evaluate("while (true) {}"), "");
    EXPECT_EQ(web->scriptTimeouts(), 3);
    EXPECT_EQ(web->evaluate("1 + 1"), "2");
}

TEST_F(HostileWebPageTest, TimerDelaysAreClamped) {
    serve("/timers.html", R"(<script>var fired = [];
setTimeout(function () { fired.push('inf'); }, Infinity);
setTimeout(function () { fired.push('huge'); }, 1e300);
setTimeout(function () { fired.push('nan'); }, NaN);
setTimeout(function () { fired.push('neg'); }, -5);
var tick = setInterval(function () { fired.push('tick'); clearInterval(tick); }, -Infinity);
</script>)");
    ASSERT_TRUE(open("/timers.html"));
    advanceSeconds(0.01);
    EXPECT_EQ(web->evaluate("fired.join()"), "nan,neg,tick");
    // The largest delay a timer takes: 2^31 - 1 ms, about 24.9 days.
    advanceSeconds(ui::WebScriptEngine::kMaxTimerDelay / 1000 - 60);
    EXPECT_EQ(web->evaluate("fired.indexOf('inf')"), "-1");
    advanceSeconds(61);
    EXPECT_EQ(web->evaluate("fired.join()"), "nan,neg,tick,inf,huge");
}

TEST_F(HostileWebPageTest, ImagesPastTheirCapAreNotShown) {
    const ui::Color green = ui::Color::rgba(0, 1, 0);
    serve("/small.png", testsupport::solidPng(30, 30, green), "image/png");
    // Announced larger than the cap: not read.
    server.route("GET", "/large.png", testsupport::HttpTestServer::Reply(200, std::string(ui::WebView::kMaxImageBytes + 1, 'x'), "image/png"));
    // Small on the wire, too many pixels once decoded.
    serve("/wide.png", testsupport::solidPng(5000, 4000, green), "image/png");
    serve("/pics.html", "<img src=\"/small.png\"><img src=\"/large.png\"><img src=\"/wide.png\">");
    ASSERT_TRUE(open("/pics.html"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return server.requestsTo("/wide.png").size() == 1 && log.lines.size() >= 2; }));
    testsupport::pumpIdle();
    EXPECT_TRUE(log.any("image cut off at " + std::to_string(ui::WebView::kMaxImageBytes) + " bytes"));
    EXPECT_TRUE(log.any("image of 5000x4000 pixels not shown"));
    web->display();
    const int shown = testsupport::countPixels(*web->layer().contents, web->bounds(), testsupport::isColor(green));
    const double scale = web->layer().contents->scale();
    EXPECT_NEAR(shown, 900 * scale * scale, 100 * scale * scale) << "only the small picture";
}

// ---- laying a long page out in part

class NoLayoutResources : public ui::WebLayoutResources {
public:
    std::shared_ptr<const ui::Image> layoutImage(const std::string&) override { return nullptr; }
    std::string layoutStyleSheet(const std::string&) override { return {}; }
};

TEST(WebPageLayoutTest, ALongPageShowsItsFirstScreenFirstAsTheWholePageWould) {
    const ui::Size screen{320, 480};
    auto firstScreen = [&](ui::WebPageLayout& layout) {
        ui::Image picture(320, 480);
        ui::Canvas canvas(picture, true);
        layout.draw(canvas, ui::Rect(ui::Point{0, 0}, screen));
        return picture.pixels();
    };
    std::string html = "<style>.box { border: 1px solid red; background: #eef; padding: 4px }</style>"
                       "<h1>Top</h1><table><tr><td>a</td><td>a long cell</td></tr></table>"
                       "<ul><li>one</li><li>two</li></ul><div class=\"box\">";
    for (int i = 0; i < 1000; ++i)
        html += "<p>Paragraph " + std::to_string(i) + " has <b>bold</b> and <a href=\"#\">linked</a> words.</p>";
    html += "</div>";
    auto document = ui::WebDocument::parse(html);
    NoLayoutResources resources;
    ui::WebPageLayout part(resources), whole(resources);
    part.layoutDownTo(*document, screen, screen.height);
    whole.layout(*document, screen);
    ASSERT_TRUE(part.partial());
    EXPECT_FALSE(whole.partial());
    EXPECT_GT(part.contentSize().height, screen.height);
    EXPECT_LT(part.contentSize().height, whole.contentSize().height / 4);
    EXPECT_EQ(firstScreen(part), firstScreen(whole));
    // The next layout lays out the rest.
    part.layoutDownTo(*document, screen, screen.height);
    EXPECT_FALSE(part.partial());
    EXPECT_EQ(part.contentSize(), whole.contentSize());

    // A page changed under the layout is laid out whole at once, and a table
    // is never cut.
    document->changed();
    part.layoutDownTo(*document, screen, screen.height);
    EXPECT_FALSE(part.partial());
    std::string table = "<table>";
    for (int i = 0; i < 1000; ++i) table += "<tr><td>row " + std::to_string(i) + "</td></tr>";
    auto tableDocument = ui::WebDocument::parse(table + "</table>");
    ui::WebPageLayout tableLayout(resources);
    tableLayout.layoutDownTo(*tableDocument, screen, screen.height);
    EXPECT_FALSE(tableLayout.partial());
}

TEST(WebPageLayoutTest, TablesNestedPastALimitAreLaidOutAsBlocks) {
    // Each table in a table's cell multiplied the layout's work: forty of
    // them in a small page held the screen for good.
    std::string html;
    for (int i = 0; i < 40; ++i) html += "<table><colgroup><col span=\"2\"></colgroup><tr><td>cell " + std::to_string(i);
    auto document = ui::WebDocument::parse(html);
    const std::string markup = ui::WebPageLayout::layoutMarkup(*document);
    auto count = [&](const std::string& what) {
        int n = 0;
        for (auto at = markup.find(what); at != std::string::npos; at = markup.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("<table"), 3);
    EXPECT_EQ(count("</table>"), 3);
    EXPECT_EQ(count("<td"), 3);
    EXPECT_EQ(count("<col "), 3);
    EXPECT_EQ(count("<div"), count("</div>"));
    EXPECT_NE(markup.find("cell 39"), std::string::npos);
    // Tables a style sheet makes are held to the same limit.
    std::string styled;
    for (int i = 0; i < 40; ++i) styled += "<div style=\"display:table\"><div style=\"display:table-cell\">cell";
    auto styledDocument = ui::WebDocument::parse(styled);
    NoLayoutResources resources;
    for (const auto* page : {document.get(), styledDocument.get()}) {
        ui::WebPageLayout layout(resources);
        layout.layout(*page, ui::Size{320, 480});
        // The cells' words laid out, a line each down to the depth the
        // layout keeps.
        EXPECT_GT(layout.contentSize().height, 20 * 14);
    }
}

TEST(WebPageLayoutTest, NumberedListItemsCarryTheirOwnNumbers) {
    // Two items of the same text: only their numbers tell their lines apart
    // (every item was once numbered "0.").
    auto document = ui::WebDocument::parse("<ol><li>same</li><li>same</li></ol>");
    NoLayoutResources resources;
    ui::WebPageLayout layout(resources);
    const ui::Size screen{320, 120};
    layout.layout(*document, screen);
    ui::Image picture(320, 120);
    ui::Canvas canvas(picture, true);
    layout.draw(canvas, ui::Rect(ui::Point{0, 0}, screen));
    const auto& px = picture.pixels();
    const int width = picture.pixelWidth(), height = picture.pixelHeight();
    auto rowOf = [&](int y) { return std::vector<uint8_t>(px.begin() + 4L * width * y, px.begin() + 4L * width * (y + 1)); };
    auto inked = [&](int y) {
        const auto row = rowOf(y);
        for (std::size_t i = 3; i < row.size(); i += 4)
            if (row[i] != 0) return true;
        return false;
    };
    std::vector<std::vector<std::vector<uint8_t>>> lines;  // the rows of each inked band
    for (int y = 0; y < height; ++y) {
        if (!inked(y)) continue;
        if (y == 0 || !inked(y - 1)) lines.emplace_back();
        lines.back().push_back(rowOf(y));
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0] != lines[1]) << "both items are drawn alike";
}

// ---- the page reader

TEST(WebDocumentReader, ReadsPagesAsBrowsersDo) {
    struct Case {
        const char* html;
        const char* body;  // the body's HTML as read
    } cases[] = {
        {"<p>a<p>b", "<p>a</p><p>b</p>"},
        {"<ul><li>one<li>two</ul>after", "<ul><li>one</li><li>two</li></ul>after"},
        {"<table><tr><td>1<td>2</table>", "<table><tr><td>1</td><td>2</td></tr></table>"},
        {"x &amp; &lt;&#20013;&#x6587;&nbsp;&bogus; &amp", "x &amp; &lt;\u4e2d\u6587\u00a0&amp;bogus; &amp;"},
        {"<a href=/p?a=1&amp;b=2 title='a \"b\"'>t</a>", "<a href=\"/p?a=1&amp;b=2\" title=\"a &quot;b&quot;\">t</a>"},
        {"<p>x</p><script>if (a<b) s = '</p>';</script>", "<p>x</p><script>if (a<b) s = '</p>';</script>"},
        {"x<!-- <p>no</p> --><b>bold <i>both</b> italic</i>", "x<!-- <p>no</p> --><b>bold <i>both</i></b> italic"},
        {"<br/><img src=a.png>text</br>", "<br><img src=\"a.png\">text<br>"},
    };
    for (const auto& c : cases) {
        auto document = ui::WebDocument::parse(c.html);
        EXPECT_EQ(document->innerHTML(*document->body()), c.body) << c.html;
    }
    // Nesting far past the reader's depth reads without recursion, the
    // deeper elements at the last level.
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<div>";
    auto nested = ui::WebDocument::parse(deep + "end");
    EXPECT_EQ(ui::WebDocument::textContent(*nested->body()), "end");
    EXPECT_FALSE(nested->truncated());
}

}  // namespace webview_test
