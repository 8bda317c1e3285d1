// The social-account web login: key info, the service's page loaded through
// the page view, and the success page that closes the screen.
#include <gtest/gtest.h>

#include "app/QNThirdLoginViewController.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/app/AuthServerFixture.h"

using testsupport::HttpTestServer;

namespace {

struct ThirdDelegate : QNThirdLoginViewControllerDelegate {
    int successes = 0;
    void loginSuccess(const std::shared_ptr<void>&) override { ++successes; }
};

class ThirdLoginTest : public apptest::AuthScreenTest {
protected:
    void SetUp() override {
        AuthScreenTest::SetUp();
        server.route("GET", apptest::kRPPath,
                     HttpTestServer::Reply{200, R"({"pci":"p1","pc":"k1"})", "application/json"});
        server.route("GET", "/login/acc/mobile/success", HttpTestServer::Reply{200, "ok", "text/html"});
    }
    void present(const std::string& type) {
        screen = std::make_shared<QNThirdLoginViewController>(type);
        screen->delegate = delegate;
        root->presentViewController(ui::NavigationController::createWithRoot(screen), false);
        screen->view();
    }

    std::shared_ptr<ThirdDelegate> delegate = std::make_shared<ThirdDelegate>();
    std::shared_ptr<QNThirdLoginViewController> screen;
};

TEST_F(ThirdLoginTest, SuccessPageClosesTheScreenAndReportsOnce) {
    // The service's page signs the learner in and sends it to the success page.
    server.route("GET", apptest::kLoginPath,
                 HttpTestServer::Reply{302, "", "text/html", {{"Location", "/login/acc/mobile/success"}}});
    present("qq");
    EXPECT_EQ(screen->loginText->text(), "QQ登录");
    EXPECT_EQ(server.requestsTo(apptest::kRPPath).at(0).param("tp"), "cqq-third");
    ASSERT_TRUE(waitFor([&] { return delegate->successes > 0; }));
    sys::waitForBackgroundIdle(sys::seconds(5));
    testsupport::pumpIdle();
    EXPECT_EQ(delegate->successes, 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    const auto& nav = screen->loginWebView->navigations();
    ASSERT_EQ(nav.size(), 2u);
    EXPECT_NE(nav[0].find("/login/acc/login?app=mobile&product=LEXO&tp=cqq-third&cf=7&pci=p1&um=true"),
              std::string::npos);
    EXPECT_EQ(nav[1], QNAuthServerURL::loginSuccessPage());
}

TEST_F(ThirdLoginTest, BackReportsNothingAndAnUnknownTypeLoadsAnEmptyType) {
    server.route("GET", apptest::kLoginPath, HttpTestServer::Reply{200, "<form>", "text/html"});
    present("other");
    EXPECT_TRUE(server.requestsTo(apptest::kRPPath).empty());
    ASSERT_TRUE(waitFor([&] { return !server.requestsTo(apptest::kLoginPath).empty(); }));
    EXPECT_EQ(server.requestsTo(apptest::kLoginPath)[0].param("tp"), "");
    ASSERT_TRUE(waitFor([&] { return !screen->loginWebView->isLoading(); }));
    EXPECT_EQ(screen->loginWebView->pageText(), "<form>");
    screen->backButton->sendActionsForControlEvents(ui::TouchUpInside);
    ASSERT_TRUE(waitFor([&] { return root->presentedViewController() == nullptr; }));
    EXPECT_EQ(delegate->successes, 0);
}

}  // namespace
