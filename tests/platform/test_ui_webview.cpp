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

    // The budget is the page's code's alone: a page given no time at all
    // still gets its window and document once it is given some.
    web->setScriptTimeBudget(std::chrono::milliseconds(0));
    serve("/none.html", "<title>None</title>");
    ASSERT_TRUE(open("/none.html"));
    web->setScriptTimeBudget(std::chrono::milliseconds(100));
    EXPECT_EQ(web->evaluate("typeof document.createElement"), "function");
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

TEST_F(HostileWebPageTest, PagesPastTheirBoundsAreCutAndKeepWorking) {
    // Each page meets one bound: it says so in the log and goes on with
    // what fits (a page whose scripts spent the page's budget answers no
    // more script). The pictures: as large as a picture may be, under an
    // address of its own each.
    const auto large = ui::Image(4096, 4096).pngData();
    serve("/large.png", std::string(large.begin(), large.end()), "image/png");
    std::string pictures = "<title>Pictures</title>";
    for (int i = 0; i < 4; ++i) pictures += "<img src=\"/large.png?" + std::to_string(i) + "\">";
    std::string attributes = "<title>Attributes</title><p";
    for (int i = 0; i < 30000; ++i) attributes += " a" + std::to_string(i);
    // No layout of it meets a bound (each takes a few million selector
    // steps), but the timer has it laid out anew a hundred times a second,
    // for good.
    std::string busy = "<title>Busy</title><style>section div div div div div div div div div p { color: red }</style>";
    for (int i = 0; i < 22; ++i) busy += "<div>";
    busy += "<p>deep</p><script>setInterval(function () { document.body.appendChild(document.createElement('p')); }, 10);"
            "</script>";
    struct Row {
        const char* what;
        std::string page;
        const char* logged;
        const char* check;  // a script run after, and its answer
        const char* answer;
        std::chrono::milliseconds budget = std::chrono::milliseconds(200);  // the page's budget is five times it
        std::uint64_t layoutWork = ui::WebPageLayout::kMaxPageLayoutWork;
    } rows[] = {
        {"decoded pictures", pictures, "pictures take more than 128 MB decoded", "document.title", "Pictures"},
        {"a script filling the document",
         "<script>var made = 0, big = 'x'.repeat(1 << 20);"
         "try { for (;;) { document.body.appendChild(document.createElement('p')).setAttribute('data-x', big); ++made; } }"
         " catch (e) {}</script>",
         "document is full", "made >= 30 && made < 32", "true", std::chrono::milliseconds(10000)},
        {"a loop in a repeating timer", "<script>setInterval(function () { for (;;) {} }, 10);</script>",
         "scripts used up their 1000 ms budget", "1 + 1", ""},
        {"joining a long array", "<script>new Array(30000000).join('x');</script>", "ran past its 200 ms budget",
         "1 + 1", "2"},
        {"allocating at the heap's ceiling",
         "<script>var keep = [], big = 'x'.repeat(1 << 20);"
         "try { for (;;) keep.push(big + keep.length); } catch (e) {}"
         "try { for (;;) keep.push({n: keep.length}); } catch (e) {}"
         "for (;;) { try { keep.push({n: 1}); } catch (e) {} }</script>",
         "ran past its 200 ms budget", "1 + 1", "2"},
        {"a backtracking expression", "<script>/^(a+)+$/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!');</script>",
         "ran past its 200 ms budget", "1 + 1", "2"},
        {"thirty thousand attributes", attributes + ">text</p>", "page read in part", "document.title", "Attributes"},
        {"a script filling the document with text",
         "<script>var made = 0, big = 'x'.repeat(1 << 20);"
         "try { for (;;) { document.body.appendChild(document.createTextNode(big)); ++made; } } catch (e) {}</script>",
         "document is full", "made >= 30 && made < 32", "true", std::chrono::milliseconds(10000)},
        // A few layouts' work here; then the page stays as it was laid out
        // while its script goes on.
        {"a timer changing a page of costly selectors", busy, "layouts used up their work",
         "document.getElementsByTagName('p').length > 100", "true", std::chrono::milliseconds(200),
         ui::WebPageLayout::kMaxStyleWork},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        log.lines.clear();
        web->setScriptTimeBudget(row.budget);
        web->setScriptPageBudget(row.budget * 5);
        web->setLayoutPageWork(row.layoutWork);
        const std::string path = "/row" + std::to_string(n++) + ".html";
        serve(path, row.page);
        ASSERT_TRUE(open(path));
        // Pictures arrive after the page, when the network (and a busy
        // machine) brings them: the bound is waited for, within a limit.
        testsupport::pumpUntil([&] { return log.any(row.logged); });
        advanceSeconds(1);
        web->display();
        EXPECT_TRUE(log.any(row.logged));
        EXPECT_EQ(web->evaluate(row.check), row.answer);
    }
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

TEST(WebPageLayoutTest, AsMuchOfAPageIsLaidOutAsItsStyleWorkAllows) {
    // The layout library tries every selector on every element, and a
    // selector's other parts walk the element's siblings or ancestors: a
    // page's first elements are laid out, as many as its selectors times
    // its elements allow, and at most a bound of nodes.
    auto count = [](const std::string& markup, const std::string& what) {
        int n = 0;
        for (auto at = markup.find(what); at != std::string::npos; at = markup.find(what, at + 1)) ++n;
        return n;
    };
    // The pages are built node by node: reading pages this long is bounded
    // in processor time, which a busy machine stretches, and a page read in
    // part would be cut before the layout's bounds are reached.
    auto element = [](ui::WebDocument& d, ui::WebNode& parent, const char* name, std::string text = {},
                      std::string classes = {}) -> ui::WebNode& {
        ui::WebNode* e = d.create(ui::WebNode::Kind::Element, name);
        ui::WebNode* t = text.empty() ? nullptr : d.create(ui::WebNode::Kind::Text, std::move(text));
        if (!e || !d.insert(parent, *e) || (t && !d.insert(*e, *t)) ||
            (!classes.empty() && !d.setAttribute(*e, "class", std::move(classes))))
            throw std::length_error("a test page past the document's bounds");
        return *e;
    };
    auto paragraphs = ui::WebDocument::parse("");
    std::string rules;
    for (int i = 0; i < 2000; ++i) rules += ".s ~ .t" + std::to_string(i) + ", .s .u" + std::to_string(i) + " { color: red }\n";
    element(*paragraphs, *paragraphs->head(), "style", rules);
    for (int i = 0; i < 15000; ++i)
        element(*paragraphs, *paragraphs->body(), "p", "x", "s t" + std::to_string(i % 2000));
    auto table = ui::WebDocument::parse("");
    ui::WebNode& rows = element(*table, element(*table, *table->body(), "table"), "tbody");
    for (int i = 0; i < 34000; ++i) element(*table, element(*table, rows, "tr"), "td", "x");
    // The paragraphs laid out: the style work over the page's 4000
    // selectors and the master sheet's (under 200).
    const int most = int(ui::WebPageLayout::kMaxStyleWork / 4000), least = int(ui::WebPageLayout::kMaxStyleWork / 4200);
    struct Case {
        const ui::WebDocument& page;
        int leastParagraphs, mostParagraphs, rows;  // as laid out
    } cases[] = {
        {*paragraphs, least, most, 0},
        // A row is three nodes: its cell and the cell's text.
        {*table, 0, 0, int(ui::WebPageLayout::kMaxLayoutNodes / 3)},
    };
    for (const auto& c : cases) {
        const std::string markup = ui::WebPageLayout::layoutMarkup(c.page);
        EXPECT_GE(count(markup, "<p "), c.leastParagraphs);
        EXPECT_LE(count(markup, "<p "), c.mostParagraphs);
        EXPECT_NEAR(count(markup, "<tr>"), c.rows, 2);
        EXPECT_EQ(count(markup, "<tr>"), count(markup, "</tr>"));
        EXPECT_EQ(count(markup, "<p "), count(markup, "</p>"));
    }
    // Selectors whose parts can be met many ways (each of the ancestors
    // tried for each part) stop matching once twice that work is spent.
    std::string nested = "<style>section div div div div div div div div div div p { color: red }</style>";
    for (int i = 0; i < 60; ++i) nested += "<div>";
    auto document = ui::WebDocument::parse(nested + "<p>deep</p>");
    NoLayoutResources resources;
    ui::WebPageLayout layout(resources);
    layout.layout(*document, ui::Size{320, 480});
    EXPECT_NE(layout.cutNote().find("took more matching"), std::string::npos) << layout.cutNote();
    EXPECT_GT(layout.contentSize().height, 0);
}

TEST(WebPageLayoutTest, OnlyTheVisiblePartOfAPageIsDrawn) {
    // A screen shows a screenful of glyphs: the long words (a page's, or
    // the text nodes a script adds) reach millions of points past the
    // screen's right edge.
    const std::string word(4u << 20, 'x');
    auto scripted = ui::WebDocument::parse("<title>Text</title>");
    for (int i = 0; i < 4; ++i) {
        ui::WebNode* text = scripted->create(ui::WebNode::Kind::Text, word.substr(0, 1u << 20));
        ASSERT_TRUE(text && scripted->insert(*scripted->body(), *text));
    }
    const std::shared_ptr<ui::WebDocument> pages[] = {ui::WebDocument::parse("<p>" + word + "</p>"),
                                                      std::move(scripted)};
    NoLayoutResources resources;
    const ui::Size screen{320, 480};
    for (const auto& page : pages) {
        ui::WebPageLayout layout(resources);
        layout.layoutDownTo(*page, screen, screen.height);
        ui::Image picture(320, 480);
        ui::Canvas canvas(picture, true);
        layout.draw(canvas, ui::Rect(ui::Point{0, 0}, screen));
        EXPECT_GT(layout.glyphsDrawn(), 10u);
        // A glyph is more than 4 points wide and 4 high.
        EXPECT_LT(layout.glyphsDrawn(), std::size_t(screen.width * screen.height / 16));
    }
}

// The page laid out for a screen of that size and drawn, at one pixel a point.
ui::Image drawnPage(const std::string& html, ui::Size screen) {
    auto document = ui::WebDocument::parse(html);
    NoLayoutResources resources;
    ui::WebPageLayout layout(resources);
    layout.layout(*document, screen);
    ui::Image picture(int(screen.width), int(screen.height));
    {
        ui::Canvas canvas(picture, true);
        layout.draw(canvas, ui::Rect(ui::Point{0, 0}, screen));
    }
    return picture;
}

TEST(WebPageLayoutTest, NumberedListItemsCarryTheirOwnNumbers) {
    // Two items of the same text: only their numbers tell their lines apart
    // (every item was once numbered "0.").
    const ui::Image picture = drawnPage("<ol><li>same</li><li>same</li></ol>", ui::Size{320, 120});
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

TEST(WebPageLayoutTest, ClosingPunctuationNeverStartsALine) {
    // Seven 10-point characters and a full stop in 75 points: the stop takes
    // the character before it to the second line.
    const ui::Image picture = drawnPage(
        "<body style='margin:0'><p style='margin:0;width:75px;font-size:10px'>\u516c\u56ed\u5728\u94f6\u884c"
        "\u65c1\u8fb9\u3002</p></body>",
        ui::Size{100, 40});
    // The rightmost inked column of each 12-point line.
    auto rightmost = [&](int top) {
        int right = -1;
        for (int y = top; y < top + 12; ++y)
            for (int x = 0; x < picture.pixelWidth(); ++x)
                if (picture.pixelAt(x, y).alphaByte() > 0) right = std::max(right, x);
        return right;
    };
    EXPECT_LT(rightmost(0), 60) << "six characters on the first line";
    EXPECT_GT(rightmost(12), 10) << "a character and the stop on the second";
}

// ---- the page reader

TEST(WebDocumentReader, ReadsPagesAsBrowsersDo) {
    std::string attributes, kept;
    for (int i = 0; i < 300; ++i) {
        attributes += " a" + std::to_string(i);
        if (i < int(ui::WebDocument::kMaxAttributes)) kept += " a" + std::to_string(i) + "=\"\"";
    }
    struct Case {
        std::string html;
        std::string body;  // the body's HTML as read
    } cases[] = {
        {"<p>a<p>b", "<p>a</p><p>b</p>"},
        {"<ul><li>one<li>two</ul>after", "<ul><li>one</li><li>two</li></ul>after"},
        {"<table><tr><td>1<td>2</table>", "<table><tbody><tr><td>1</td><td>2</td></tr></tbody></table>"},
        {"x &amp; &lt;&#20013;&#x6587;&nbsp;&bogus; &amp", "x &amp; &lt;\u4e2d\u6587\u00a0&amp;bogus; &amp;"},
        {"<a href=/p?a=1&amp;b=2 title='a \"b\"'>t</a>", "<a href=\"/p?a=1&amp;b=2\" title=\"a &quot;b&quot;\">t</a>"},
        {"<p>x</p><script>if (a<b) s = '</p>';</script>", "<p>x</p><script>if (a<b) s = '</p>';</script>"},
        {"x<!-- <p>no</p> --><b>bold <i>both</b> italic</i>", "x<!-- <p>no</p> --><b>bold <i>both</i></b><i> italic</i>"},
        {"<br/><img src=a.png>text</br>", "<br><img src=\"a.png\">text<br>"},
        // Attributes past the bound are left out.
        {"<p" + attributes + ">x", "<p" + kept + ">x</p>"},
    };
    for (const auto& c : cases) {
        auto document = ui::WebDocument::parse(c.html);
        EXPECT_EQ(document->innerHTML(*document->body()), c.body) << c.html;
    }
    // Nesting far past the document's depth reads without recursion, the
    // deeper elements at the last level.
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<div>";
    auto nested = ui::WebDocument::parse(deep + "end");
    EXPECT_EQ(ui::WebDocument::textContent(*nested->body()), "end");
    EXPECT_FALSE(nested->truncated());
    EXPECT_EQ(nested->readLength(), deep.size() + 3);

    // Markup that costs the parser more than its length allows is read in
    // part: its open elements are searched at every tag, and formatting left
    // open is copied into every paragraph (a tag's attributes, searched at
    // every attribute, are a row of PagesPastTheirBoundsAreCutAndKeepWorking).
    std::string costly[2];
    for (int i = 0; i < 50000; ++i) costly[0] += "<div>";
    costly[1] = "<div>";
    for (int i = 0; i < 1000; ++i) costly[1] += "<b id=" + std::to_string(i) + ">";
    costly[1] += "</div>";
    for (int i = 0; i < 10000; ++i) costly[1] += "<p>x</p>";
    for (const std::string& page : costly) {
        auto doc = ui::WebDocument::parse("<title>Costly</title>" + page + "<p id=end>end</p>");
        EXPECT_LT(doc->readLength(), page.size() / 2);
        EXPECT_EQ(doc->title(), "Costly");
        EXPECT_TRUE(doc->body());
    }
}

}  // namespace webview_test
