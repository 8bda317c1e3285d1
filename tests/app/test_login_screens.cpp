// The mail-account login screen against the loopback account service, and
// the simpler address completion beside it.
#include <gtest/gtest.h>

#include "app/AppHooks.h"
#include "app/EmailFilter.h"
#include "app/QNHalLoginViewController.h"
#include "platform/sys/Device.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Window.h"
#include "tests/app/AuthServerFixture.h"
#include "tests/support/Pixels.h"
#include "tests/support/UiTest.h"

using testsupport::HttpTestServer;

namespace {

// Counts the calls instead of setting a flag, so that a test can tell one success report from two.
struct HalDelegate : QNHalLoginViewControllerDelegate {
    int successes = 0;
    void halvernLoginSuccess() override { ++successes; }
};

// Presents a fresh login screen for each test, on the server and root controller that the base
// fixture supplies. Tests either call the screen's methods themselves or go through login(), which
// returns once a toast has been shown.
class HalLoginTest : public apptest::AuthScreenTest {
protected:
    void SetUp() override {
        AuthScreenTest::SetUp();
        screen = std::make_shared<QNHalLoginViewController>();
        // The delegate is in place before the screen is presented, so no report can go out without
        // being counted.
        screen->loginDelegate = delegate;
        root->presentViewController(screen, false);
        // The returned view is dropped. The call is made for its effect, before a test reads the
        // text fields.
        screen->view();
    }
    // Typing replaces what a field held, so login() can be called again on the same screen, as the
    // loop over failures does. It returns as soon as some toast is up; the caller checks which
    // one.
    void login(const std::string& name, const std::string& pass) {
        screen->accountField->typeText(name);
        screen->passwordField->typeText(pass);
        // The old message has to go before the attempt starts. Left in place, it would satisfy the
        // wait below at once and a row would be compared with the previous row's toast. Clearing
        // after halvernLogin() could wipe a toast shown during that call.
        screen->lastToast.clear();
        screen->halvernLogin();
        // ASSERT_TRUE returns from login() only, which is why the helper returns void. After a
        // timeout the calling test still runs its own checks, with lastToast empty.
        ASSERT_TRUE(waitFor([&] { return !screen->lastToast.empty(); }));
    }

    // Shared with the fixture, so the count can still be read after the screen has closed.
    std::shared_ptr<HalDelegate> delegate = std::make_shared<HalDelegate>();
    std::shared_ptr<QNHalLoginViewController> screen;
};

// The fields are checked in order, account first: with both empty the account message shows, and
// once "ada" is typed the password message takes its place.
TEST_F(HalLoginTest, PasswordIsHiddenFromTheStartAndEmptyFieldsAreRefused) {
    EXPECT_TRUE(screen->passwordField->secureTextEntry);
    EXPECT_FALSE(screen->accountField->secureTextEntry);
    screen->halvernLogin();
    EXPECT_EQ(screen->lastToast, "用户名不能为空");
    screen->accountField->typeText("ada");
    screen->halvernLogin();
    EXPECT_EQ(screen->lastToast, "密码不能为空");
    // Both refusals are made on the device, so the server must not have seen a request, not even
    // the one for key info.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HalLoginTest, EachFailureShowsItsMessage) {
    // The key request is answered with an empty object, so what differs between the rows is the
    // login reply alone.
    server.route("GET", apptest::kRPPath, HttpTestServer::Reply{200, "{}", "application/json"});
    // Five codes have a message of their own. The last two rows share the general one: 42 is a
    // code without its own message, and the final body has no code at all. That body's userid is
    // not enough for a success; the success test's reply also carries username and LEXO-PC.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"tpcode":460})", "密码错误"},       {R"({"tpcode":420})", "用户不存在"},
        {R"({"tpcode":422})", "账户被锁定"},     {R"({"tpcode":412})", "登录错误超过6次"},
        {R"({"tpcode":503})", "服务器错误"},     {R"({"tpcode":42})", "登录失败"},
        {R"({"userid":"u1"})", "登录失败"},
    };
    for (const auto& [body, message] : cases) {
        // Routing the same path again replaces the answer of the row before, so one screen goes
        // through all the rows.
        server.route("GET", apptest::kLoginPath, HttpTestServer::Reply{200, body, "application/json"});
        login("ada@halvern.com", "pw");
        EXPECT_EQ(screen->lastToast, message) << body;
        // lastToast is only the screen's record of the message. This looks for the text in the
        // view tree, where the user would see it.
        EXPECT_TRUE(testsupport::findViewWithText(screen->view(), message)) << body;
    }
    // Checked after all seven failures: none was reported as a success, and the screen is still up
    // for another try.
    EXPECT_EQ(delegate->successes, 0);
    EXPECT_EQ(root->presentedViewController(), screen);
}

// The order is toast, then close, then delegate. The test sees the toast while the count is still
// 0, moves time on by a second, and finds the screen already gone when the count reaches 1.
TEST_F(HalLoginTest, SuccessClosesTheScreenThenTellsTheDelegateOnce) {
    server.route("GET", apptest::kLoginPath,
                 HttpTestServer::Reply{200, R"({"userid":"u1","username":"Ada","LEXO-PC":"pc"})", "application/json"});
    login("ada@halvern.com", "pw");
    EXPECT_EQ(screen->lastToast, "登录成功");
    // Must be read before time is advanced, because the report is due only after the toast has had
    // its time.
    EXPECT_EQ(delegate->successes, 0);
    advanceSeconds(1);
    ASSERT_TRUE(waitFor([&] { return delegate->successes == 1; }));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // The fixture still holds the screen after it was dismissed, so its properties can be read
    // here.
    EXPECT_EQ(screen->modalTransitionStyle, ui::ModalTransitionCrossDissolve) << "it fades out";
    // The stored name is the reply's username, "Ada", not the address that was typed.
    EXPECT_EQ(sys::UserDefaults::standard().stringForKey("username"), "Ada");
}

// complete() is static and is tested without a screen. For a typed text it returns the rows to
// list and the text the field should hold afterwards, which differs from the typed text when a
// surplus "@" is taken back.
TEST(HalLoginCompletion, TheDomainListFollowsWhatIsTyped) {
    const auto& domains = QNHalLoginViewController::mailArr();
    ASSERT_EQ(domains.size(), 11u);
    std::vector<std::string> all, allAfterAt;
    // Built in the order of mailArr(), and the vectors are compared whole, so the order of the
    // rows is tested along with their content.
    for (const auto& d : domains) all.push_back("ada@" + d);
    // What follows the "@" is matched as a prefix: "halvern.net" finds itself and
    // "halvern.net.cn". With "ada@e@x" only the "e" between the two signs counts, which gives the
    // three example domains, and the text is left alone; a second "@" is removed when it is the
    // last character typed, as in "ada@@".
    struct Case {
        const char* typed;
        std::vector<std::string> rows;
        const char* edit;  // the field's text afterwards
    } cases[] = {
        {"", {}, ""},
        {"ada", all, "ada"},
        {"ada@", all, "ada@"},
        {"@", {}, ""},                       // an address cannot start with "@"
        {"ada@@", {}, "ada@"},               // the second "@" is taken back
        {"ada@halvern.c", {"ada@halvern.com", "ada@halvern.cn", "ada@halvern.com.cn", "ada@halvern.cc"},
         "ada@halvern.c"},
        {"ada@halvern.net", {"ada@halvern.net", "ada@halvern.net.cn"}, "ada@halvern.net"},
        {"ada@example.o", {"ada@example.org"}, "ada@example.o"},
        {"ada@Halvern", {}, "ada@Halvern"},  // case counts
        {"ada@zz", {}, "ada@zz"},
        {"ada@e@x", {"ada@example.com", "ada@example.net", "ada@example.org"}, "ada@e@x"},
    };
    for (const auto& c : cases) {
        const auto got = QNHalLoginViewController::complete(c.typed);
        EXPECT_EQ(got.rows, c.rows) << c.typed;
        EXPECT_EQ(got.edit, c.edit) << c.typed;
    }
}

TEST(EmailFilterCompletion, ItsOwnDomainsMatchedWhateverTheCaseAndAccents) {
    const auto& domains = EmailFilter::domains();
    ASSERT_EQ(domains.size(), 5u);
    std::vector<std::string> all;
    for (const auto& d : domains) all.push_back("ada@" + d);
    // Only the domain is compared loosely. The part before the "@" is copied into the row as
    // typed, and a second "@" anywhere leaves the list empty.
    struct Case {
        const char* typed;
        std::vector<std::string> rows;
    } cases[] = {
        {"", {}},
        {"ada", all},
        {"ada@", all},
        {"@", {"@halvern.com", "@halvern.net", "@halvern.cn", "@example.com", "@example.net"}},
        {"ada@halvern.c", {"ada@halvern.com", "ada@halvern.cn"}},
        {"ada@HALVERN.N", {"ada@halvern.net"}},
        {"ada@hálvérn", {"ada@halvern.com", "ada@halvern.net", "ada@halvern.cn"}},
        {"ada@ÉXAMPLE.C", {"ada@example.com"}},
        {"Ádá@e", {"Ádá@example.com", "Ádá@example.net"}},  // the name stays as typed
        {"ada@zz", {}},
        {"ada@hal@", {}},
        {"ada@@", {}},
        {"ada@e@x", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(EmailFilter::filterEmails(c.typed), c.rows) << c.typed;
}

// Adds a fixed small screen and a recorder for opened links to the login fixture, for tests that
// check frames, focus and keyboard movement.
class HalLoginScreenTest : public HalLoginTest {
protected:
    void SetUp() override {
        // A screen of 568 points, on which the keyboard covers the password
        // field only.
        auto& device = sys::Device::current();
        // The size has to be set before the base set-up, which builds and presents the screen. The
        // keyboard test's numbers hold for a height of 568 only.
        device.screenWidth = 320;
        device.screenHeight = 568;
        HalLoginTest::SetUp();
        // The installed hooks are copied and one of them is replaced, so the others keep working
        // as they were.
        auto hooks = appHooks();
        hooks.openURLAction = [this](const nlohmann::json& action) { opened.push_back(action); };
        installAppHooks(hooks);
        // Frames are compared right at the start of some tests, so layout is settled here.
        window->layoutIfNeeded();
    }
    void type(const std::string& text) { screen->accountField->typeText(text); }
    // The URL actions the screen handed to the navigator.
    std::vector<nlohmann::json> opened;
    // The row count comes from the table and the texts from tipsArr. If the table claims more rows
    // than the array holds, at() throws instead of reading past the end.
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        auto& table = *screen->mailTableView;
        for (int r = 0; r < table.numberOfRowsInSection(0); ++r) out.push_back(screen->tipsArr.at(size_t(r)));
        return out;
    }
};

TEST_F(HalLoginScreenTest, TheScreenAsTheLearnerSeesIt) {
    testsupport::keepPicture(*ui::renderView(*window, window->bounds(), 2, true), "hal_login");
    // Positions are worked out from the screen's size. For a width of 320 the login button starts
    // at (320 - 145) / 2 = 87.5.
    const double W = ui::Screen::bounds().width(), H = ui::Screen::bounds().height();
    EXPECT_EQ(screen->loginBtn->frame(), ui::Rect((W - 145) / 2, 290, 145, 48));
    // Nothing has been typed yet, so the button starts out disabled. The completion test shows
    // what enables it.
    EXPECT_FALSE(screen->loginBtn->enabled());
    for (auto [state, name] : {std::pair{ui::StateNormal, "login_btn_activated"},
                               std::pair{ui::StateDisabled, "login_btn_disabled"},
                               std::pair{ui::StateHighlighted, "login_btn_pressed"}}) {
        auto image = screen->loginBtn->backgroundImageForState(state);
        ASSERT_TRUE(image) << name;
        // Equal sizes alone would prove little, since a missing picture gives a placeholder on
        // both sides of the comparison. This makes sure that the bundle really has the picture.
        EXPECT_FALSE(ui::Image::imageNamed(name)->isPlaceholder()) << name << " is in the bundle";
        EXPECT_EQ(image->size(), ui::Image::imageNamed(name)->size()) << name;
    }
    EXPECT_EQ(screen->closeButton->imageForState(ui::StateNormal)->name(), "pron_close");
    EXPECT_EQ(screen->closeButton->imageForState(ui::StateHighlighted)->name(), "pron_close_pressed");
    EXPECT_EQ(screen->closeButton->frame(), ui::Rect(W - 48, 0, 48, 48));
    EXPECT_EQ(screen->registerLabel->text(), "注册新账号");
    EXPECT_EQ(screen->registerLabel->frame(), ui::Rect((W - 70) / 2, H - 80, 70, 20));
    EXPECT_EQ(screen->findPwdLabel->text(), "忘记密码?");
    EXPECT_EQ(screen->findPwdLabel->frame(), ui::Rect(8, 240, 70, 20));
    EXPECT_EQ(screen->noteTip->frame(), ui::Rect(0, H - 80, 20, 20));
    EXPECT_TRUE(screen->noteTip->hidden());
    for (auto* field : {screen->accountField.get(), screen->passwordField.get()}) {
        // The text starts 8 points in from the field's left edge. On a width of 320 it has 320 -
        // 16 - 16 = 288 points.
        EXPECT_EQ(field->textRectForBounds(field->bounds()), ui::Rect(8, 0, W - 16 - 16, 43));
        EXPECT_EQ(field->inputAccessoryView, screen->keyboardBar);
    }
    // The keyboard test's shift of 35 points is worked out from this top edge.
    EXPECT_EQ(screen->passwordField->frame().minY(), 193);
    EXPECT_EQ(screen->keyboardBar->doneButton->currentTitle(), "完成");
    EXPECT_EQ(screen->keyboardBar->frame().size, (ui::Size{320, 30}));
}

// One table is followed through a run of edits, so the order matters: the height that one edit
// leaves behind is what a later edit is checked against.
TEST_F(HalLoginScreenTest, TheCompletionListUnderTheAccountField) {
    auto& table = *screen->mailTableView;
    EXPECT_TRUE(table.hidden());
    // The list hangs 2 points under the account field, which starts at 135 and is 43 high: 135 +
    // 43 + 2 = 180.
    EXPECT_EQ(table.frame(), ui::Rect(8, 135 + 43 + 2, ui::Screen::bounds().width() - 16, 120));
    type("ada");
    EXPECT_FALSE(table.hidden());
    EXPECT_EQ(listed().size(), 11u);
    EXPECT_EQ(table.frame().height(), 120);
    // Two domains match, so the table shrinks from 120 to 2 * 30 = 60.
    type("ada@halvern.o");
    EXPECT_EQ(listed(), (std::vector<std::string>{"ada@halvern.org", "ada@halvern.org.cn"}));
    EXPECT_EQ(table.frame().height(), 60) << "30 points a row for three rows or fewer";
    type("ada@halvern.o@");
    EXPECT_EQ(screen->accountField->text(), "ada@halvern.o");
    EXPECT_TRUE(table.hidden());
    type("ada@");
    EXPECT_EQ(listed().size(), 11u);
    testsupport::keepPicture(*ui::renderView(*window, window->bounds(), 2, true), "hal_login_completion");
    EXPECT_EQ(table.frame().height(), 60) << "the height stays for later edits";
    type("@");
    EXPECT_EQ(screen->accountField->text(), "");
    EXPECT_TRUE(table.hidden());

    // Three domains or more may match "h"; the second row is tapped, and its whole address
    // replaces the typed text.
    type("ada@h");
    table.selectRowByTap({0, 1});
    EXPECT_EQ(screen->accountField->text(), "ada@halvern.net");
    EXPECT_TRUE(table.hidden());
    // Choosing a row moves the focus on to the password. That ends editing in the account field,
    // which enables the login button while the password is still empty.
    EXPECT_TRUE(screen->passwordField->isFirstResponder());
    EXPECT_FALSE(screen->accountField->isFirstResponder());
    EXPECT_TRUE(screen->loginBtn->enabled()) << "an end of editing with text enables the login";
}

// Follows the view's top edge through two ways of putting the keyboard away: touching the view,
// which animates the return, and the bar's button, which does not.
TEST_F(HalLoginScreenTest, TheViewMovesForTheKeyboardAndComesBack) {
    auto y = [&] { return screen->view()->frame().minY(); };
    // e = the field's top + 44 + 120 - (view height - 246): on the 568
    // points of this window the keyboard would cover the password field only.
    ASSERT_EQ(screen->view()->frame().height(), 568);
    screen->accountField->becomeFirstResponder();
    // The account field starts at 135: 135 + 44 + 120 - (568 - 246) = -23. Nothing is covered, so
    // the view stays.
    EXPECT_EQ(y(), 0);
    screen->passwordField->becomeFirstResponder();
    // The password field starts at 193: 193 + 44 + 120 - 322 = 35, so the view goes up by 35
    // points.
    EXPECT_EQ(y(), -35);
    EXPECT_EQ(screen->view()->frame().height(), 568) << "moved, not resized";
    // Cleared after the upward move, so that the log holds only the animation of the way back.
    ui::View::clearAnimationLog();
    screen->touchOnView();
    EXPECT_EQ(y(), 0);
    EXPECT_EQ(ui::View::animationLog(), (std::vector<double>{0.3}));
    EXPECT_FALSE(screen->passwordField->isFirstResponder());
    // Focusing the field again lifts the view once more, which gives the bar's button something to
    // undo.
    screen->passwordField->becomeFirstResponder();
    ui::View::clearAnimationLog();
    testsupport::tap(screen->keyboardBar->doneButton);
    EXPECT_EQ(y(), 0);
    EXPECT_TRUE(ui::View::animationLog().empty()) << "the keyboard bar puts the view back at once";
    EXPECT_FALSE(screen->passwordField->isFirstResponder());
}

TEST_F(HalLoginScreenTest, TheLinksOpenTheServicesPages) {
    const std::string host = QNAuthServerURL::accountHost();
    struct Case {
        std::shared_ptr<ui::Label> link;
        std::string url;
    } cases[] = {{screen->registerLabel, host + "/reg/regClient.jsp?from=sunfall.ios"},
                 {screen->findPwdLabel, host + "/getpasswd/RetakePassword.jsp?from=sunfall.ios"}};
    for (const auto& c : cases) {
        // The field gets the focus first, so that the check after the tap can show that opening a
        // link ends editing.
        screen->accountField->becomeFirstResponder();
        auto tap = std::dynamic_pointer_cast<ui::TapGestureRecognizer>(c.link->gestureRecognizers().at(0));
        ASSERT_TRUE(tap);
        EXPECT_TRUE(c.link->userInteractionEnabled());
        // The recognizer is given a point rather than a view, so the label's middle is converted
        // out of the label's own coordinates.
        const ui::Rect r = c.link->convertRectTo(c.link->bounds(), nullptr);
        EXPECT_TRUE(tap->tap({r.midX(), r.midY()}));
        EXPECT_FALSE(screen->accountField->isFirstResponder()) << c.url;
        // A link action for the app's navigator, titled as the registration page.
        ASSERT_EQ(opened.size(), 1u) << c.url;
        // The whole object is compared, so an extra key would fail too.
        EXPECT_EQ(opened[0], (nlohmann::json{{"type", 0}, {"url", c.url}, {"title", "注册新账号"}}));
        // Emptied so that the second link also finds exactly one action.
        opened.clear();
    }
}

}  // namespace
