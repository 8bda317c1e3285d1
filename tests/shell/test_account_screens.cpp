// The login choices, the first screen with its guide, and the profile page,
// opened through the app's routes against the loopback account service.
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "SocialContact/SCMessageAgent.h"
#include "app/QNAuthServerURL.h"
#include "app/QNCredentialStore.h"
#include "app/QNDotManager.h"
#include "app/QNHeadImage.h"
#include "app/QNProfileButton.h"
#include "app/QNRoutes.h"
#include "kit/Palette.h"
#include "kit/URLAction.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "lessons/JWDataManager.h"
#include "platform/sys/Database.h"
#include "platform/sys/Device.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/ui/Image.h"
#include "profile/QNLessonWebViewController.h"
#include "shell/QNHookInstaller.h"
#include "app/QNAnalyticsKit.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/UiTest.h"

namespace {

using nlohmann::json;
using testsupport::HttpTestServer;

constexpr const char* kAccountsHost = "acc.doroz.com";
// The token login, the web login's page and the mail login all ask for this path. A test that goes
// through more than one of them has to set the route again before the next one starts.
constexpr const char* kAccountLoginPath = "/login/acc/login";

// Encodes a real picture, so that the app's own decoding runs on the downloaded bytes. It is 2 by
// 2 pixels, and the progress test recognises the loaded portrait by a pixelWidth of 2, so the two
// numbers change together.
std::string onePixelPng() {
    ui::Image image(2, 2);
    image.fill(ui::Color::rgba(0, 0.5, 0));
    const auto bytes = image.pngData();
    return std::string(bytes.begin(), bytes.end());
}

// Adds the account service to the shell fixture: its host, its login reply and a head image, all
// on the one loopback server. Tests open a screen by its route, act on its buttons or on the login
// kits, then wait for the loading screen, which shows that the login went through, and read the
// requests the server recorded.
class AccountScreensTest : public shelltest::ShellTest {
protected:
    // The base SetUp runs first because the server must be up before its address goes into the
    // defaults. The analytics records and the two login kits are shared objects that outlive a
    // test, so events and an appInstalled left at true by an earlier test are cleared here.
    void SetUp() override {
        ShellTest::SetUp();
        sys::HttpClient::shared().mapHost(kAccountsHost, "127.0.0.1");
        sys::UserDefaults::standard().setObject(server.urlWithHost(kAccountsHost, "/"),
                                                QNAuthServerURL::kAccountHostKey);
        server.route("GET", "/head.png", HttpTestServer::Reply{200, onePixelPng(), "image/png"});
        // The login call is posted to the same /sns path as the score request, so this empty
        // document answers both.
        serveScores(json::object());
        QNAnalyticsKit::shared().clearRecords();
        auto& kit = *QNLoginViewController::tencentOAuth();
        kit.appInstalled = false;
        QNLoginViewController::getWeiboInstance()->appInstalled = false;
    }

    // The token login's reply: an account with a head image on the server.
    void serveTokenLogin(const std::string& from) {
        // The first cookie line opens with XLEXO_SESS, whose name ends in the wanted one. A parser
        // that only searched for "LEXO_SESS=" would take the wrong value; the tests expect s7. The
        // two session cookies come in separate Set-Cookie headers, so both headers have to be
        // read.
        server.route("GET", kAccountLoginPath,
                     HttpTestServer::Reply{200,
                                           json{{"userid", "u7"}, {"username", "Mei"}, {"LEXO-PC", "pc7"},
                                                {"from", from}, {"imageurl_big", server.url("/head.png")}}
                                               .dump(),
                                           "application/json",
                                           {{"Set-Cookie", "XLEXO_SESS=evil; LEXO_SESS=s7; Path=/"},
                                            {"Set-Cookie", "LEXO_LOGIN=l7; Path=/"}}});
    }

    // The route table with the first screen at the root, as the launch leaves it.
    void startShell() {
        // openLogin may run more than once in a test. A login route that is already known means
        // the shell is up, and going on would open a second first screen. The map is filled before
        // the open because the route is looked up in it.
        if (QNNavigator::navigator()->urlMap().match(routes::kLogin)) return;
        delegate->setupURLMap();
        openWithQueryAnimated(routes::kLogin, nullptr, false);
    }

    // kLogin leads to the first screen and kRealLogin to the login choices, which open on top of
    // it. Calling view() loads the screen, so its buttons exist when the test reaches for them.
    // The result is null when the route gives another class, hence the ASSERT in each caller.
    std::shared_ptr<QNLoginViewController> openLogin() {
        startShell();
        auto vc = std::dynamic_pointer_cast<QNLoginViewController>(openURL(routes::kRealLogin));
        if (vc) vc->view();
        return vc;
    }

    // The app server's login calls, each one's record.
    std::vector<json> serverLoginRecords() {
        // Score requests share the path, so only those whose method is "login" count. Parsing runs
        // with exceptions off: a malformed loginInfo becomes a discarded value that fails the
        // comparisons instead of throwing out of the wait loop.
        std::vector<json> out;
        for (const auto& r : server.requestsTo("/sns"))
            if (r.param("method") == "login") out.push_back(json::parse(r.param("loginInfo"), nullptr, false));
        return out;
    }

    // Looks through the whole navigator, presented layers included, so it holds even when the
    // loading screen is not the top one.
    bool loadingOpened() { return !screensOf<QNLoadingViewController>().empty(); }
};

// The positions are checked relative to the navigation bar, the neighbouring button or the bottom
// edge, so they hold for any tall screen. The terms box starts ticked: the first tap clears it and
// disables all three buttons, the second enables them again.
TEST_F(AccountScreensTest, LoginScreenLayoutAndTheTermsBoxEnableTheThreeWaysIn) {
    auto screen = openLogin();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), "登录");
    EXPECT_TRUE(screen->backButton());
    EXPECT_EQ(screen->qqButton->frame().origin.y, screen->qnNavigationBarHeight() + 64);
    EXPECT_EQ(screen->sinaButton->frame().origin.y, screen->qqButton->frame().maxY() + 40);
    EXPECT_EQ(screen->checkButton->frame().origin.y, screen->view()->bounds().size.height - 112);
    EXPECT_LT(screen->checkButton->frame().maxX(), screen->rulesButton->frame().origin.x);
    EXPECT_TRUE(testsupport::findViewWithText(screen->view(), "Halvern通行证登录"));
    EXPECT_TRUE(screen->checkButton->selected());

    const std::vector<std::shared_ptr<ui::Button>> ways = {screen->qqButton, screen->sinaButton, screen->halButton};
    testsupport::tap(screen->checkButton);
    for (const auto& b : ways) EXPECT_FALSE(b->enabled());
    testsupport::tap(screen->checkButton);
    for (const auto& b : ways) EXPECT_TRUE(b->enabled());

    // A screen under 500 points high keeps the buttons and the box closer in.
    auto& device = sys::Device::current();
    // The device is shared by the whole process, and a screen takes its size when its view loads,
    // so a new controller is made after the change. On 480 points the box stands at 480 - 96 =
    // 384.
    device.screenWidth = 320;
    device.screenHeight = 480;
    auto small = std::make_shared<QNLoginViewController>();
    small->view();
    EXPECT_EQ(small->view()->bounds().size.height, 480);
    EXPECT_EQ(small->qqButton->frame().origin.y, small->qnNavigationBarHeight() + 32);
    EXPECT_EQ(small->checkButton->frame().origin.y, 480 - 96);
    EXPECT_EQ(small->mascot->frame().maxY(), 480);
    // Puts the usual size back for the tests that follow. The checks on the small screen are
    // EXPECTs, which do not return early, so a failed one still gets here.
    device.screenWidth = 375;
    device.screenHeight = 667;
}

// Follows one login through the installed app: the tap starts the kit's authorisation, the kit's
// answer sends the token to the account service, and the reply is stored, reported to the app
// server and used to fetch the head image. The last steps run on their own after the loading
// screen opens, so each has its own wait.
TEST_F(AccountScreensTest, ChatAppTokenLoginStoresTheAccountFetchesTheHeadAndOpensTheCourse) {
    serveTokenLogin("qq");
    auto screen = openLogin();
    ASSERT_TRUE(screen);
    auto kit = QNLoginViewController::tencentOAuth();
    kit->appInstalled = true;
    testsupport::tap(screen->qqButton);
    ASSERT_TRUE(kit->authorising());
    EXPECT_EQ(kit->requestedPermissions(), std::vector<std::string>{"all"});
    EXPECT_FALSE(screen->presentedViewController());

    // The token holds a space, an ampersand and an equals sign. Put into the query unescaped, it
    // would end at "tok en" and leave a separate parameter x with the value 1; the empty x below
    // shows that it arrived whole.
    kit->answerAuthorised("tok en&x=1", "open7");
    ASSERT_TRUE(waitFor([&] { return loadingOpened(); }));
    const auto login = server.requestsTo(kAccountLoginPath).at(0);
    EXPECT_EQ(login.param("access_token"), "tok en&x=1");
    EXPECT_EQ(login.param("opid"), "open7");
    EXPECT_EQ(login.param("acc"), "cqq-third");
    EXPECT_EQ(login.param("x"), "");

    EXPECT_TRUE(QNFirstViewController::isLogin());
    EXPECT_EQ(QNCredentialStore::stringForKey("LEXO_SESS"), "s7");
    ASSERT_TRUE(waitFor([&] { return serverLoginRecords().size() == 1; }));
    const json record = serverLoginRecords()[0];
    // The seven fields are type, userid, username, imageurl_big and the three session values. The
    // count catches a field that is added or dropped without the app server being told.
    EXPECT_EQ(record.size(), 7u);
    EXPECT_EQ(record["type"], "cqq-third");
    EXPECT_EQ(record["userid"], "u7");
    EXPECT_EQ(record["LEXO_SESS"], "s7");
    EXPECT_EQ(record["LEXO_LOGIN"], "l7");
    EXPECT_EQ(record["LEXO-PC"], "pc7");

    // The stored path is relative to the documents folder and is set once the picture is in its
    // final place. Waiting for it as well as for the download count makes the file checks below
    // independent of the order in which the two change.
    ASSERT_TRUE(waitFor([&] { return QNHeadImage::downloadsInFlight() == 0 &&
                                     sys::UserDefaults::standard().stringForKey("localImg_big") == "/lorixDB/u7.png"; }));
    EXPECT_TRUE(sys::fileExists(sys::documentsDirectory() + "/lorixDB/u7.png"));
    EXPECT_FALSE(sys::fileExists(sys::documentsDirectory() + "/lorixDB/u7_temp.png"));
    EXPECT_EQ(screen->dataManager->userID(), "u7");
    const auto events = QNAnalyticsKit::shared().eventNames();
    EXPECT_NE(std::find(events.begin(), events.end(), "LoginInQQ"), events.end());
}

// One screen goes through both ways in. The kit's appInstalled is read at the tap, so switching it
// between two taps on the same button is enough to change the way taken.
TEST_F(AccountScreensTest, SocialNetworkLoginWithItsAppOrElseThroughTheWebScreen) {
    serveTokenLogin("tsina-third");
    auto screen = openLogin();
    ASSERT_TRUE(screen);
    // Without the network's app the web-login screen comes up; back leaves
    // the learner on the choices with nothing sent to the app server.
    server.route("GET", "/login/acc/rp", HttpTestServer::Reply{200, R"({"pci":"p1","pc":"k1"})", "application/json"});
    testsupport::tap(screen->sinaButton);
    ASSERT_TRUE(screen->thirdLoginVC);
    EXPECT_EQ(QNThirdLoginViewController::loginType(), "sina");
    EXPECT_EQ(screen->thirdLoginVC->navigationController()->presentingViewController(), screen->navigationController());
    screen->thirdLoginVC->cancelLogin();
    // The web screen leaves with an animation, so the presented controller is waited for. The
    // second tap needs the choices free of it.
    ASSERT_TRUE(waitFor([&] { return !screen->navigationController()->presentedViewController(); }));
    EXPECT_FALSE(loadingOpened());

    auto kit = QNLoginViewController::getWeiboInstance();
    kit->appInstalled = true;
    testsupport::tap(screen->sinaButton);
    ASSERT_TRUE(kit->loggingIn());
    // The network app's answer comes back to the app on the kit's scheme.
    EXPECT_TRUE(delegate->openURL("wb" + kit->appKey() + "://response", "", nullptr));
    kit->answerAuthorised("w1");
    ASSERT_TRUE(waitFor([&] { return loadingOpened(); }));
    // Takes the last request rather than the first, since the web screen opened earlier in this
    // test can ask for the same path.
    const auto login = server.requestsTo(kAccountLoginPath).back();
    EXPECT_EQ(login.param("access_token"), "w1");
    EXPECT_EQ(login.param("acc"), "tsina-third");
    // Only the chat app's login has an open id. Looking at the parameter map tells a missing
    // parameter from an empty one, which comparing with an empty string would not.
    EXPECT_FALSE(login.params.count("opid"));
    ASSERT_TRUE(waitFor([&] { return serverLoginRecords().size() == 1; }));
    EXPECT_EQ(serverLoginRecords()[0]["type"], "tsina-third");
}

TEST_F(AccountScreensTest, WebLoginAndMailLoginEachCloseWithTheSameSteps) {
    auto screen = openLogin();
    ASSERT_TRUE(screen);
    // The web login end to end: the chat app is missing, so the service's
    // page signs the learner in and sends it to the success page; the screen
    // closes, the poll answers the session and cq confirms it.
    server.route("GET", "/login/acc/rp", HttpTestServer::Reply{200, R"({"pci":"p1","pc":"k1"})", "application/json"});
    // The redirect stands for a learner who signs in at once: the page answers 302 and lands on
    // the success path, and the screen takes that as its sign to close and poll.
    server.route("GET", kAccountLoginPath,
                 HttpTestServer::Reply{302, "", "text/html", {{"Location", "/login/acc/mobile/success"}}});
    server.route("GET", "/login/acc/mobile/success", HttpTestServer::Reply{200, "ok", "text/html"});
    server.route("GET", "/login/acc/poll",
                 HttpTestServer::Reply{200, R"({"login":true,"userid":"u8","username":"Wen","LEXO-PC":"pc8"})",
                                       "application/json", {{"Set-Cookie", "LEXO_SESS=s8; LEXO_LOGIN=l8"}}});
    server.route("GET", "/login/acc/co/cq", HttpTestServer::Reply{200, R"({"login":true})", "application/json"});
    testsupport::tap(screen->qqButton);
    ASSERT_TRUE(screen->thirdLoginVC);
    EXPECT_EQ(QNThirdLoginViewController::loginType(), "qq");
    ASSERT_TRUE(waitFor([&] { return loadingOpened(); }));
    EXPECT_TRUE(screensOf<QNThirdLoginViewController>().empty());
    EXPECT_EQ(server.requestsTo("/login/acc/poll").size(), 1u);
    // The poll has to carry the pc value from the rp reply, here k1, as a header; this ties the
    // poll to the login that was started.
    EXPECT_EQ(server.requestsTo("/login/acc/poll").at(0).header("pc"), "k1");
    ASSERT_TRUE(waitFor([&] { return serverLoginRecords().size() == 1; }));
    EXPECT_EQ(serverLoginRecords()[0]["LEXO_SESS"], "s8");

    // A mail-account login: no head image is fetched.
    auto again = openLogin();
    testsupport::tap(again->halButton);
    auto hal = std::dynamic_pointer_cast<QNHalLoginViewController>(topScreen());
    ASSERT_TRUE(hal);
    // The controller has several bases, so the delegate part may lie at another address than the
    // object itself. The cast makes both sides point to the same part before they are compared.
    ASSERT_EQ(hal->loginDelegate.get(), static_cast<QNHalLoginViewControllerDelegate*>(again.get()));
    // Replaces the redirect set for the web login. The reply still names a picture, so the empty
    // /head.png list at the end shows that the mail login chose not to fetch it.
    server.route("GET", kAccountLoginPath,
                 HttpTestServer::Reply{200, R"({"userid":"u9","username":"Ada","LEXO-PC":"pc9",
                                               "imageurl_big":")" + server.url("/head.png") + R"("})",
                                       "application/json"});
    hal->accountField->typeText("ada@halvern.com");
    hal->passwordField->typeText("pw");
    hal->halvernLogin();
    ASSERT_TRUE(waitFor([&] { return serverLoginRecords().size() == 2; }));
    EXPECT_EQ(serverLoginRecords()[1]["userid"], "u9");
    EXPECT_EQ(QNHeadImage::downloadsInFlight(), 0u);
    EXPECT_TRUE(server.requestsTo("/head.png").empty());
}

TEST_F(AccountScreensTest, TheMailLoginsLinksOpenTheServicesPagesOnTheOperationPage) {
    installLibraryHooks();
    auto login = openLogin();
    ASSERT_TRUE(login);
    testsupport::tap(login->halButton);
    auto hal = std::dynamic_pointer_cast<QNHalLoginViewController>(topScreen());
    ASSERT_TRUE(hal);
    // Each pair joins a link's method with the page it must open. The page is popped without
    // animation at the end of a round, so the mail login is on top again when the next one starts.
    for (auto [open, url] : {std::pair{&QNHalLoginViewController::registerAccount, QNAuthServerURL::registerPage()},
                             std::pair{&QNHalLoginViewController::findPwd, QNAuthServerURL::retakePasswordPage()}}) {
        ((*hal).*open)();
        auto page = std::dynamic_pointer_cast<QNLessonWebViewController>(topScreen());
        ASSERT_TRUE(page) << url;
        EXPECT_EQ(page->navigatorQuery().value("URL", ""), url);
        EXPECT_EQ(page->navigatorQuery().value("Title", ""), "注册新账号");
        page->navigationController()->popViewControllerAnimated(false);
    }
}

TEST_F(AccountScreensTest, LoginRecordTypesAndValues) {
    auto& d = sys::UserDefaults::standard();
    struct Case {
        const char* from;
        const char* type;
    };
    // Only "qq" is translated, to "cqq-third"; the other values go into the record as they are.
    // The last round leaves "ktrtoken" in the defaults, and the checks after the loop count on it.
    for (const Case c : {Case{"qq", "cqq-third"}, Case{"tsina-third", "tsina-third"}, Case{"ktrtoken", "ktrtoken"}}) {
        d.setObject(c.from, "from");
        EXPECT_EQ(QNLoginViewController::loginRecord()["type"], c.type) << c.from;
    }
    d.removeObjectForKey("imageurl_big");
    // An escaped quote in a value stays inside that value.
    d.setObject("Mei%22,%22type%22:%22x", "username");
    // Each %22 decodes to a quote. If the record were put together as text first, this name would
    // close its own string and add a second type of "x". Instead the name keeps its quotes, the
    // type stays "ktrtoken", and the removed image address comes out as an empty string, not as a
    // missing field.
    const json record = QNLoginViewController::loginRecord();
    EXPECT_EQ(record.size(), 7u);
    EXPECT_EQ(record["imageurl_big"], "");
    EXPECT_EQ(record["username"], "Mei\",\"type\":\"x");
    EXPECT_EQ(record["type"], "ktrtoken");
    EXPECT_EQ(record["LEXO_SESS"], "");
}

TEST_F(AccountScreensTest, IsLoginAndTheHeadImageDownload) {
    auto& d = sys::UserDefaults::standard();
    d.setObject("", "username");
    d.setObject(server.url("/head.png"), "imageurl_big");
    d.setObject("u1", kQNUserIDKey);
    // A user id alone is not a login: with an empty name the answer is no, and no download starts
    // although a picture address is set.
    EXPECT_FALSE(QNFirstViewController::isLogin());
    EXPECT_EQ(QNHeadImage::downloadsInFlight(), 0u);
    d.setObject("learner", "username");
    // Each yes fetches the picture; a yes while it is on its way leaves it
    // to the running download (two would share one temporary file and the
    // first to finish could move the other's half-written file into place).
    EXPECT_TRUE(QNFirstViewController::isLogin());
    EXPECT_TRUE(QNFirstViewController::isLogin());
    EXPECT_EQ(QNHeadImage::downloadsInFlight(), 1u);
    ASSERT_TRUE(waitFor([&] { return QNHeadImage::downloadsInFlight() == 0; }));
    EXPECT_EQ(server.requestsTo("/head.png").size(), 1u);
    EXPECT_EQ(d.stringForKey("localImg_big"), "/lorixDB/u1.png");
    EXPECT_TRUE(sys::fileExists(sys::documentsDirectory() + "/lorixDB/u1.png"));
    EXPECT_FALSE(sys::fileExists(sys::documentsDirectory() + "/lorixDB/u1_temp.png"));
    EXPECT_TRUE(QNFirstViewController::isLogin());
    ASSERT_TRUE(waitFor([&] { return QNHeadImage::downloadsInFlight() == 0; }));
    // The rule is one download at a time, not one for good. The first two calls shared one
    // request, and the call after it had finished made the second.
    EXPECT_EQ(server.requestsTo("/head.png").size(), 2u);

    // A user id that would leave the folder names no file.
    for (const char* id : {"../x", "a/b", "..", ""}) EXPECT_FALSE(QNHeadImage::relativePath(id)) << id;
    d.setObject("../../Library/x", kQNUserIDKey);
    // The id only decides whether there is a file to write to, so the learner still counts as
    // signed in while the picture is left out.
    EXPECT_TRUE(QNFirstViewController::isLogin());
    EXPECT_EQ(QNHeadImage::downloadsInFlight(), 0u);
}

// Goes through the real launch instead of startShell, so whatever the launch puts in front has to
// be gone once the clock has moved on 30 seconds; only then is the first screen on top.
TEST_F(AccountScreensTest, FirstScreenShowsTheGuideAndJoinsThroughTheLoginChoices) {
    ASSERT_TRUE(launch());
    auto first = screensOf<QNFirstViewController>();
    ASSERT_EQ(first.size(), 1u);
    auto screen = first[0];
    advanceSeconds(30);
    ASSERT_EQ(topClass(), "QNFirstViewController");
    auto guide = screen->firstGuideView;
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->superview().get(), screen->view().get());
    EXPECT_EQ(screen->loginButton->superview().get(), guide.get());
    EXPECT_EQ(screen->loginButton->currentTitle(), "立即加入");
    EXPECT_EQ(screen->loginButton->frame().maxY(), screen->view()->bounds().size.height);

    testsupport::tap(screen->loginButton);
    EXPECT_EQ(topClass(), "QNLoginViewController");
    const auto events = QNAnalyticsKit::shared().eventNames();
    EXPECT_NE(std::find(events.begin(), events.end(), "Joinnow"), events.end());
    // Back on the first screen a new guide replaces the old one.
    dismiss(*topScreen());
    ASSERT_TRUE(waitFor([&] { return topClass() == "QNFirstViewController"; }));
    EXPECT_TRUE(screen->firstGuideView);
    // The local pointer keeps the old guide alive, so a new one cannot come to lie at the same
    // address and the comparison is reliable.
    EXPECT_NE(screen->firstGuideView, guide);
    EXPECT_FALSE(guide->superview());
}

// Builds the guide by itself at 320 by 568 and drives it through the scroll offset alone, which
// sets the page, the transforms and the timer.
TEST_F(AccountScreensTest, GuideFollowsTheScrollAndTurnsTheRingOnTheLastPage) {
    auto button = ui::Button::create();
    auto guide = QNFirstGuideView::create({0, 0, 320, 568}, button);
    const double W = 320;
    EXPECT_EQ(guide->guideTitles[0]->frame().origin.y, float(568 / 1.4117647f));
    EXPECT_EQ(guide->black_board->frame().origin.y, 40 + 8);
    // In a transform of scale s and angle t, b is s times sin t. The phone therefore starts at
    // half size, turned by 0.1 radians, which gives about 0.05; at offset 22.5 it is upright and
    // at full size, with a = 1 and b = 0.
    EXPECT_NEAR(guide->phone->transform().b, 0.5 * std::sin(0.1), 1e-6);

    auto scroll = guide->guideScrollView;
    scroll->setContentOffset({22.5, 0});
    EXPECT_EQ(guide->phone->transform().b, 0);
    EXPECT_EQ(guide->phone->transform().a, 1);
    scroll->setContentOffset({W, 0});
    EXPECT_EQ(guide->black_board->transform().a, 0);
    EXPECT_EQ(guide->guide_2_iconCon->transform().a, 1);
    EXPECT_EQ(guide->currentPage, 1);
    EXPECT_FALSE(guide->autoStarShine);

    scroll->setContentOffset({2 * W, 0});
    EXPECT_EQ(guide->currentPage, 2);
    ASSERT_TRUE(guide->autoStarShine);
    // The ring turns by one kRingStep for each frame of the timer. Advancing by exactly one frame
    // and then letting the loop run gives four separate steps; a single long advance might not.
    for (int i = 0; i < 4; ++i) {
        advance(guide->autoStarShine->frameDuration());
        testsupport::pumpIdle();
    }
    EXPECT_FALSE(guide->guide_ring->hidden());
    EXPECT_NEAR(guide->ringRotate, 4 * QNFirstGuideView::kRingStep, 1e-6);
    // Leaving the last page must drop the timer along with the ring and the star, or it would go
    // on turning a ring that nobody sees.
    scroll->setContentOffset({W, 0});
    EXPECT_TRUE(guide->guide_ring->hidden());
    EXPECT_TRUE(guide->starImgViews[2]->hidden());
    EXPECT_FALSE(guide->autoStarShine);

    // Each matching name adds one. The offset was set four times, yet the slide is recorded once.
    int slides = 0;
    for (const auto& name : QNAnalyticsKit::shared().eventNames()) slides += name == QNFirstGuideView::kSlideEvent;
    EXPECT_EQ(slides, 1);
}

TEST_F(AccountScreensTest, ProfilePageShowsTheLearnerTheNumbersAndTheBadge) {
    auto& d = sys::UserDefaults::standard();
    signInUser();
    // One number for each day from Monday: the 2 in third place marks Wednesday, the day the strip
    // must show in green, while the 1s before it must not be green.
    d.setObject(json::array({1, 1, 2, 0, 0, 0, 0}), "daily");
    QNDotManager::sharedInstance()->setIsHidden(false);
    startShell();
    auto screen = std::dynamic_pointer_cast<QNPersonViewController>(openURL(routes::kProfile));
    ASSERT_TRUE(screen);
    screen->view();
    EXPECT_EQ(screen->nickName->text(), "learner");
    EXPECT_EQ(screen->starLabel->text(), "0");
    // No lesson row yet: its goal is 0, and the bar stays finite and empty.
    EXPECT_TRUE(std::isfinite(screen->levelValue));
    // With a goal of 0 the share would be 0 divided by 0, which is not a number and would spoil
    // the bar's width, so the page has to treat this case as an empty bar.
    EXPECT_EQ(screen->levelValue, 0);
    EXPECT_EQ(screen->levelLabel->text(), "0/0");
    EXPECT_EQ(screen->levelLabel->textColor(), ui::Color::white());
    EXPECT_EQ(screen->headerImg->image()->name(), "portraitbig.png");
    // Without a picture the portrait is empty inside its white border.
    EXPECT_FALSE(screen->headerImg->backgroundColor() && screen->headerImg->backgroundColor()->alpha > 0);
    // The caption with its star before it is one piece at x (W - its width) / 2 on the card.
    EXPECT_NEAR(left(*screen->labelStarImg) + right(*screen->levelLabel), screen->winsize.width, 1e-6);
    EXPECT_EQ(std::make_shared<QNProfileButton>()->headView->image()->name(), "portraitbig.png");

    // The strip: the third day is the green check-in day.
    EXPECT_TRUE(testsupport::findViewWithText(screen->daysView, "WED"));
    int green = 0;
    for (const auto& v : screen->daysView->subviews())
        if (auto img = std::dynamic_pointer_cast<ui::ImageView>(v);
            img && img->backgroundColor() && *img->backgroundColor() == XColorWithHex(palette::kSoftGreen)) {
            ++green;
            EXPECT_EQ(img->image()->name(), "sign_right.png");
        }
    EXPECT_EQ(green, 1);

    // The badge follows the community's message agent.
    auto agent = SCMessageAgent::sharedInstance();
    for (const auto& [count, text] : std::vector<std::pair<int, std::string>>{{7, "7"}, {100, "99+"}}) {
        agent->setMessageCount(count);
        EXPECT_FALSE(screen->dotBadge->hidden());
        EXPECT_EQ(screen->dotNumberLabel->text(), text);
    }
    // The open page follows each change of the count by itself: 7 is shown as it is, 100 is cut to
    // "99+", and 0 hides the badge.
    agent->setMessageCount(0);
    EXPECT_TRUE(screen->dotBadge->hidden());
    // Each appearance asks the server for the count again.
    const size_t asked = server.requestsTo("/message/faxian").size();
    screen->viewWillAppear(false);
    EXPECT_TRUE(server.waitForRequests("/message/faxian", asked + 1));

    EXPECT_FALSE(screen->redPoint->hidden());
    testsupport::tap(screen->feedBtn);
    EXPECT_TRUE(screen->redPoint->hidden());
    EXPECT_EQ(topClass(), "FeedbackViewController");
}

TEST_F(AccountScreensTest, ProfilePageProgressTowardsTheNextLessonAndAWebPortrait) {
    signInUser();
    startShell();
    JWDataManager data;
    data.createTable();
    // An ASSERT inside a lambda leaves only the lambda. A failed statement marks the test as
    // failed, but the test body goes on.
    auto put = [&](const std::string& sql, const sys::DbArgs& args) {
        ASSERT_TRUE(sys::DatabaseQueue::forPath(data.databasePath())->inDatabase([&](sys::Database& db) {
            ASSERT_TRUE(db.execute(sql, args)) << sql;
        }));
    };
    // A lesson is the row whose level, unit and mission are 0. Here dependOn holds the number of
    // stars its progress bar counts towards, and lockStatus is 1 for an open lesson; the last open
    // one is the learner's current lesson.
    const char* lessonRow =
        "insert into lesson_info(id,lessonId,levelId,unitId,missionId,type,lockStatus,dependOn,titleChs) "
        "values(?,?,0,0,0,0,?,?,?)";
    put(lessonRow, {"1-0-0-0-0-0", 1, 1, "40", "入门"});
    put(lessonRow, {"2-0-0-0-0-0", 2, 0, "60", "进阶"});
    put("insert into lesson_info(id,lessonId,levelId,unitId,missionId,type,score) values('1-1-1-1-0-0',1,1,1,1,1,0)",
        {});
    // A portrait address in capitals is a web address all the same.
    std::string address = server.url("/head.png");
    address.replace(0, 4, "HTTP");
    sys::UserDefaults::standard().setObject(address, "localImg_big");

    struct Case {
        int score;
        double bar;
        const char* caption;
    };
    // Stars past the goal fill the bar and still count in the caption.
    for (const Case c : {Case{1, 0.08, "1/40"}, Case{0, 0, "0/40"}, Case{20, 0.5, "20/40"}, Case{50, 1, "50/40"}}) {
        // The score is written before the page opens, and each round opens a new page, so the
        // numbers are read afresh from the table.
        put("update lesson_info set score=? where id='1-1-1-1-0-0'", {c.score});
        auto screen = std::dynamic_pointer_cast<QNPersonViewController>(openURL(routes::kProfile));
        ASSERT_TRUE(screen);
        screen->view();
        EXPECT_EQ(screen->starLabel->text(), std::to_string(c.score));
        // The bar is stars divided by goal, with limits. 20 of 40 gives 0.5, or 80 of the 160
        // points. 1 of 40 would be 0.025 but is shown as 0.08, 12.8 points wide, while 0 stays
        // empty; 50 of 40 stops at 1.
        EXPECT_NEAR(screen->levelValue, c.bar, 1e-6) << c.score;
        EXPECT_NEAR(screen->level->frame().size.width, 160 * c.bar, 1e-3) << c.score;
        EXPECT_EQ(screen->levelLabel->text(), c.caption);
        EXPECT_EQ(screen->fromTitle->text(), "入门");
        EXPECT_EQ(screen->toTitle->text(), "进阶");
        // Both titles are sized to their text where they stand.
        for (const auto& title : {screen->fromTitle, screen->toTitle}) {
            EXPECT_EQ(title->frame().size, title->sizeThatFits({50, 24}));
            EXPECT_EQ(top(*title), 154);
        }
        EXPECT_EQ(left(*screen->fromTitle), 8);
        EXPECT_EQ(screen->fromLabel->text(), "1");
        EXPECT_EQ(screen->toLabel->text(), "2");
        // The web portrait arrives after the page is up, so a placeholder stands in for it until
        // then.
        ASSERT_TRUE(waitFor([&] { return !screen->headerImg->image()->isPlaceholder(); }));
        EXPECT_EQ(screen->headerImg->image()->pixelWidth(), 2);
        dismiss(*screen);
        ASSERT_TRUE(waitFor([&] { return topClass() == "QNFirstViewController"; }));
    }
    // On the course's last lesson the strip leads to the trophy, not to a
    // lesson that does not exist.
    put("update lesson_info set lockStatus=1 where id='2-0-0-0-0-0'", {});
    auto screen = std::dynamic_pointer_cast<QNPersonViewController>(openURL(routes::kProfile));
    ASSERT_TRUE(screen);
    screen->view();
    EXPECT_EQ(screen->fromLabel->text(), "2");
    EXPECT_EQ(screen->fromTitle->text(), "进阶");
    // The 50 stars from the last round belong to a mission of lesson 1. Lesson 2 has no mission
    // rows, so its caption starts from 0 against its own goal of 60.
    EXPECT_EQ(screen->levelLabel->text(), "0/60");
    EXPECT_EQ(screen->toLabel->text(), "");
    EXPECT_EQ(screen->toTitle->text(), "");
    EXPECT_EQ(screen->toCircle->image()->name(), "trophy");
}

}  // namespace
