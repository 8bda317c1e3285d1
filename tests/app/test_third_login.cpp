// The social-account web login: key info, the service's page loaded in the
// web view, its form filled in and sent as a learner would, the success
// page that closes the screen, the page's timing, the bar's back button and
// title, and the gradient behind the view.
#include <gtest/gtest.h>

#include "app/QNAnalyticsKit.h"
#include "app/QNThirdLoginViewController.h"
#include "kit/Palette.h"
#include "kit/XAppearance.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/WebDocument.h"
#include "platform/ui/Window.h"
#include "tests/app/AuthServerFixture.h"
#include "tests/support/Pixels.h"

using testsupport::HttpTestServer;

namespace {

// The object passed along is ignored; only the number of reports matters, so that a second one
// shows up.
struct ThirdDelegate : QNThirdLoginViewControllerDelegate {
    int successes = 0;
    void loginSuccess(const std::shared_ptr<void>&) override { ++successes; }
};

// The service's web-login page: a form that posts the account and password.
constexpr const char* kLoginPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>QQ帐号登录</title>
<style>body{font-family:sans-serif} input{width:100%} .row{margin:8px 0}</style></head>
<body><h2>登录以继续</h2>
<form method="post" action="/login/acc/web/submit">
<div class="row"><input id="user" name="u" placeholder="QQ号码"></div>
<div class="row"><input id="pass" name="p" type="password" placeholder="密码"></div>
<input type="hidden" name="tp" value="cqq-third">
<button id="go" type="submit">登录</button>
</form></body></html>)";

// Sets up the routes that are the same for all tests. The login page differs, so a test routes it
// before calling present(), which starts the loading.
class ThirdLoginTest : public apptest::AuthScreenTest {
protected:
    void SetUp() override {
        AuthScreenTest::SetUp();
        // The page's address is built with this pci: the form test looks for "pci=p1" in the first
        // navigation.
        server.route("GET", apptest::kRPPath,
                     HttpTestServer::Reply{200, R"({"pci":"p1","pc":"k1"})", "application/json"});
        server.route("GET", "/login/acc/mobile/success", HttpTestServer::Reply{200, "ok", "text/html"});
    }
    // The screen goes into a navigation controller, and that is what root presents. Tests
    // therefore check root for null instead of comparing it with the screen.
    void present(const std::string& type) {
        screen = std::make_shared<QNThirdLoginViewController>(type);
        screen->delegate = delegate;
        root->presentViewController(ui::NavigationController::createWithRoot(screen), false);
        screen->view();
    }
    // Taps the middle of the page's element with that id.
    bool tapElement(const std::string& id) {
        // An id that is not on the page gives no frame, and the function returns false without
        // tapping. Callers assert on the result, so a changed page fails at the tap.
        auto frame = screen->loginWebView->frameOfElement(id);
        return frame && screen->loginWebView->tapAt({frame->midX(), frame->midY()});
    }

    std::shared_ptr<ThirdDelegate> delegate = std::make_shared<ThirdDelegate>();
    std::shared_ptr<QNThirdLoginViewController> screen;
};

// Runs the whole way through: key info, page, typed form, redirect, success page, closed screen.
// Then it goes back over what the server received and which navigations the screen was asked
// about.
TEST_F(ThirdLoginTest, TheLearnerFillsInTheServicesFormAndTheSuccessPageClosesTheScreen) {
    server.route("GET", apptest::kLoginPath, HttpTestServer::Reply{200, kLoginPage, "text/html; charset=utf-8"});
    // The service checks the account and sends the page to the success page.
    server.route("POST", "/login/acc/web/submit", [](const HttpTestServer::Request& r) {
        // The password mixes Chinese characters with a space, so it matches only if the form
        // encoded both correctly. A mismatch gets the "wrong" page, the success page is never
        // reached, and the wait for the delegate times out.
        const bool good = r.param("u") == "10001" && r.param("p") == "秘密 pass";
        return good ? HttpTestServer::Reply{302, "", "text/html", {{"Location", "/login/acc/mobile/success"}}}
                    : HttpTestServer::Reply{200, "<p>wrong</p>", "text/html"};
    });
    present("qq");
    EXPECT_EQ(screen->loginText->text(), "QQ登录");
    EXPECT_EQ(server.requestsTo(apptest::kRPPath).at(0).param("tp"), "cqq-third");
    auto& web = *screen->loginWebView;
    // Not loading is also true before a load begins, so the title is needed to show that this page
    // has arrived.
    ASSERT_TRUE(waitFor([&] { return !web.isLoading() && web.title() == "QQ帐号登录"; }));
    EXPECT_FALSE(screen->indicatorView->isAnimating());

    ASSERT_TRUE(tapElement("user"));
    EXPECT_EQ(web.focusedField(), web.document().elementById("user")->id);
    web.typeText("10001");
    ASSERT_TRUE(tapElement("pass"));
    web.typeText("秘密 pass");
    // Reads the value through the page's script, which shows that the typing reached the document.
    EXPECT_EQ(web.evaluate("document.getElementById('user').value"), "10001");
    web.display();
    auto filled = ui::renderView(*ui::Window::keyWindow(), 2);
    testsupport::keepPicture(*filled, "web_login_filled");
    // The typed account shows in its field.
    const auto field = web.convertRectTo(*web.frameOfElement("user"), ui::Window::keyWindow().get());
    // Dark, visible pixels inside the field are the typed digits. The count only has to pass 20,
    // so the exact font does not matter.
    EXPECT_GT(testsupport::countPixels(*filled, field, [](const ui::Color& c) { return c.alphaByte() > 0 && c.redByte() < 80; }), 20);
    ASSERT_TRUE(tapElement("go"));
    ASSERT_TRUE(waitFor([&] { return delegate->successes > 0; }));
    // The wait above ends at the first report. Letting background work and queued events finish
    // gives a second report the chance to arrive before the count is compared with 1.
    sys::waitForBackgroundIdle(sys::seconds(5));
    testsupport::pumpIdle();
    EXPECT_EQ(delegate->successes, 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);

    const auto sent = server.requestsTo("/login/acc/web/submit");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(sent[0].param("tp"), "cqq-third") << "hidden fields go too";
    // Every navigation was put to the screen: the page, the form, the redirect.
    std::vector<std::string> asked;
    for (const auto& r : web.requests()) asked.push_back(r.method + " " + r.url.string());
    ASSERT_EQ(asked.size(), 3u);
    // Only this part of the address is compared, so the host in front and whatever follows are
    // left open.
    EXPECT_NE(asked[0].find("/login/acc/login?app=mobile&product=LEXO&tp=cqq-third&cf=7&pci=p1&um=true"),
              std::string::npos);
    EXPECT_EQ(asked[1], "POST " + server.urlWithHost(apptest::kAccountHost, "/login/acc/web/submit"));
    EXPECT_EQ(web.requests()[1].type, ui::WebNavigationType::FormSubmitted);
    EXPECT_EQ(asked[2], "GET " + QNAuthServerURL::loginSuccessPage()) << "a 302 after a POST is fetched with GET";
    EXPECT_EQ(web.requests()[0].timeout, std::chrono::seconds(60));
}

TEST_F(ThirdLoginTest, ThePageIsTimedWhileOnDisplayBackIsAPictureAndTheTitleIsCentred) {
    server.route("GET", apptest::kLoginPath, HttpTestServer::Reply{200, "<title>登录</title>", "text/html"});
    // The analytics object is shared, so records made earlier have to go before the pages are
    // counted.
    QNAnalyticsKit::shared().clearRecords();
    present("sina");
    // Reads the records afresh at each call and keeps only page starts and ends, so other events
    // cannot disturb the comparison.
    auto pages = [] {
        std::vector<std::pair<QNAnalyticsKit::Kind, std::string>> out;
        for (const auto& r : QNAnalyticsKit::shared().records())
            if (r.kind == QNAnalyticsKit::Kind::PageBegin || r.kind == QNAnalyticsKit::Kind::PageEnd)
                out.emplace_back(r.kind, r.name);
        return out;
    };
    using Kind = QNAnalyticsKit::Kind;
    ASSERT_TRUE(waitFor([&] { return !pages().empty(); }));
    EXPECT_EQ(pages(), (decltype(pages()){{Kind::PageBegin, "ThirdLoginViewController"}}));

    auto& back = *screen->backButton;
    EXPECT_EQ(back.currentTitle(), "");
    for (auto [state, name] : {std::pair{ui::StateNormal, "back_normal.png"}, std::pair{ui::StateHighlighted, "back_press.png"}}) {
        auto image = back.imageForState(state);
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->name(), name);
        EXPECT_FALSE(image->isPlaceholder()) << name;
    }
    ASSERT_TRUE(waitFor([&] { return !screen->loginWebView->isLoading(); }));
    auto shown = ui::renderView(*ui::Window::keyWindow(), 2);
    testsupport::keepPicture(*shown, "web_login_back");
    // The title's text, a still text view, is centred on the screen.
    EXPECT_FALSE(screen->loginText->userInteractionEnabled());
    EXPECT_EQ(screen->loginText->textColor(), ui::Color::black());
    const double W = ui::Screen::bounds().width();
    // The starting values are the wrong way round on purpose: if no dark pixel is found, right
    // stays below left and the ASSERT_GE after the loops catches it.
    int left = shown->pixelWidth(), right = -1;
    // The picture has two pixels to a point, hence the factors of 2. The search covers 20 to 64
    // points down and starts 70 points in, which keeps the back button out of it.
    for (int y = 20 * 2; y < 64 * 2; ++y)
        for (int x = 70 * 2; x < shown->pixelWidth(); ++x)
            if (shown->pixelAt(x, y).redByte() < 100) left = std::min(left, x), right = std::max(right, x);
    ASSERT_GE(right, left);
    // Half of left + right + 1 is the centre in pixels, and half of that is the centre in points.
    // Ink from pixel 280 to 469 gives 750 / 4 = 187.5, the middle of a screen 375 points wide.
    EXPECT_NEAR((left + right + 1) / 4.0, W / 2, 2) << "ink from " << left / 2.0 << " to " << (right + 1) / 2.0;
    // The chevron shows in the bar's left corner.
    const auto corner = back.convertRectTo(back.bounds(), ui::Window::keyWindow().get());
    EXPECT_GT(testsupport::countPixels(*shown, corner, testsupport::isColor(XColorWithHex(palette::kBrandGreen))), 20);

    back.sendActionsForControlEvents(ui::TouchUpInside);
    ASSERT_TRUE(waitFor([&] { return root->presentedViewController() == nullptr; }));
    // The end is recorded once the screen has gone, and the start is not repeated.
    EXPECT_EQ(pages(), (decltype(pages()){{Kind::PageBegin, "ThirdLoginViewController"},
                                          {Kind::PageEnd, "ThirdLoginViewController"}}));
}

TEST_F(ThirdLoginTest, AnEvenGradientLiesBehindTheWholeView) {
    server.route("GET", apptest::kLoginPath, HttpTestServer::Reply{200, "<title>登录</title>", "text/html"});
    present("qq");
    auto view = screen->view();
    ASSERT_FALSE(view->layer().sublayers().empty());
    // The first sublayer is the one drawn furthest back, so the gradient has to be at the front of
    // this list.
    auto gradient = std::dynamic_pointer_cast<ui::GradientLayer>(view->layer().sublayers().front());
    ASSERT_TRUE(gradient);
    EXPECT_EQ(gradient->frame, view->bounds());
    const auto page = XColorWithHex(palette::kDarkText);
    // Both ends have the same colour, so the gradient looks flat. That is what lets the last check
    // ask for one colour in all the pixels.
    EXPECT_EQ(gradient->colors, (std::vector<ui::Color>{page, page}));
    // It shows wherever the page's container does not cover it.
    screen->loginWebViewCon->setHidden(true);
    auto bare = ui::renderView(*view, 1);
    EXPECT_EQ(testsupport::countPixels(*bare, view->bounds(), testsupport::isColor(page)),
              bare->pixelWidth() * bare->pixelHeight());
}

TEST_F(ThirdLoginTest, BackReportsNothingAndAnUnknownTypeLoadsAnEmptyType) {
    server.route("GET", apptest::kLoginPath, HttpTestServer::Reply{200, "<title>登录</title><form>", "text/html"});
    present("other");
    // For a type it does not know, the screen skips the key request and goes straight to the login
    // page, with an empty tp.
    EXPECT_TRUE(server.requestsTo(apptest::kRPPath).empty());
    ASSERT_TRUE(waitFor([&] { return !server.requestsTo(apptest::kLoginPath).empty(); }));
    EXPECT_EQ(server.requestsTo(apptest::kLoginPath)[0].param("tp"), "");
    ASSERT_TRUE(waitFor([&] { return !screen->loginWebView->isLoading(); }));
    EXPECT_EQ(screen->loginWebView->title(), "登录");
    screen->backButton->sendActionsForControlEvents(ui::TouchUpInside);
    ASSERT_TRUE(waitFor([&] { return root->presentedViewController() == nullptr; }));
    // Leaving by the back button closes the screen as a success does, but the delegate hears
    // nothing.
    EXPECT_EQ(delegate->successes, 0);
}

}  // namespace
