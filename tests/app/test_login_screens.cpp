// The mail-account login screen against the loopback account service.
#include <gtest/gtest.h>

#include "app/QNHalLoginViewController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"
#include "tests/app/AuthServerFixture.h"
#include "tests/support/UiTest.h"

using testsupport::HttpTestServer;

namespace {

struct HalDelegate : QNHalLoginViewControllerDelegate {
    int successes = 0;
    void halvernLoginSuccess() override { ++successes; }
};

class HalLoginTest : public apptest::AuthScreenTest {
protected:
    void SetUp() override {
        AuthScreenTest::SetUp();
        screen = std::make_shared<QNHalLoginViewController>();
        screen->loginDelegate = delegate;
        root->presentViewController(screen, false);
        screen->view();
    }
    void login(const std::string& name, const std::string& pass) {
        screen->accountField->typeText(name);
        screen->passwordField->typeText(pass);
        screen->lastToast.clear();
        screen->halvernLogin();
        ASSERT_TRUE(waitFor([&] { return !screen->lastToast.empty(); }));
    }

    std::shared_ptr<HalDelegate> delegate = std::make_shared<HalDelegate>();
    std::shared_ptr<QNHalLoginViewController> screen;
};

TEST_F(HalLoginTest, PasswordIsHiddenFromTheStartAndEmptyFieldsAreRefused) {
    EXPECT_TRUE(screen->passwordField->secureTextEntry);
    EXPECT_FALSE(screen->accountField->secureTextEntry);
    screen->halvernLogin();
    EXPECT_EQ(screen->lastToast, "用户名不能为空");
    screen->accountField->typeText("ada");
    screen->halvernLogin();
    EXPECT_EQ(screen->lastToast, "密码不能为空");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HalLoginTest, EachFailureShowsItsMessage) {
    server.route("GET", apptest::kRPPath, HttpTestServer::Reply{200, "{}", "application/json"});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"tpcode":460})", "密码错误"},       {R"({"tpcode":420})", "用户不存在"},
        {R"({"tpcode":422})", "账户被锁定"},     {R"({"tpcode":412})", "登录错误超过6次"},
        {R"({"tpcode":503})", "服务器错误"},     {R"({"tpcode":42})", "登录失败"},
        {R"({"userid":"u1"})", "登录失败"},
    };
    for (const auto& [body, message] : cases) {
        server.route("GET", apptest::kLoginPath, HttpTestServer::Reply{200, body, "application/json"});
        login("ada@halvern.com", "pw");
        EXPECT_EQ(screen->lastToast, message) << body;
        EXPECT_TRUE(testsupport::findViewWithText(screen->view(), message)) << body;
    }
    EXPECT_EQ(delegate->successes, 0);
    EXPECT_EQ(root->presentedViewController(), screen);
}

TEST_F(HalLoginTest, SuccessClosesTheScreenThenTellsTheDelegateOnce) {
    server.route("GET", apptest::kLoginPath,
                 HttpTestServer::Reply{200, R"({"userid":"u1","username":"Ada","LEXO-PC":"pc"})", "application/json"});
    login("ada@halvern.com", "pw");
    EXPECT_EQ(screen->lastToast, "登录成功");
    EXPECT_EQ(delegate->successes, 0);
    advanceSeconds(1);
    ASSERT_TRUE(waitFor([&] { return delegate->successes == 1; }));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(sys::UserDefaults::standard().stringForKey("username"), "Ada");
}

}  // namespace
