// The settings screen on the app's own routes: a confirmed logout leaves the
// learner logged out on the first screen, whatever was opened above it.
#include <gtest/gtest.h>

#include "app/QNAuthServer.h"
#include "app/QNCredentialStore.h"
#include "app/QNRoutes.h"
#include "kit/URLAction.h"
#include "shell/QNFirstViewController.h"
#include "profile/QNSettingViewController.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/UiTest.h"

using namespace shelltest;

namespace {

// Opens login, settings and about by URL, pops back to settings and logs out by tapping its table
// and answering the question, then reads the screen stack, the login state and the credential
// store. The URL map is set up before the first route is opened, and about is popped before the
// tap so that settings is on top again.
class SettingsLogoutShell : public ShellTest {};

TEST_F(SettingsLogoutShell, ConfirmedLogoutReturnsToTheFirstScreenLoggedOut) {
    delegate->setupURLMap();
    signInUser();
    // Stored beforehand so that the null check at the end shows a removal, not a key that was
    // never there.
    QNCredentialStore::setObject("pc", QNAuthServer::kCredentialKey);
    openWithQueryAnimated(routes::kLogin, nullptr, false);
    auto settings =
        std::dynamic_pointer_cast<QNSettingViewController>(openWithQueryAnimated(routes::kSetting, nullptr, false));
    ASSERT_TRUE(settings);
    openWithQueryAnimated(routes::kAbout, nullptr, false);
    const auto top = topScreen();
    ASSERT_TRUE(top);
    const ui::ViewController& screen = *top;
    ASSERT_EQ(xTypeName(typeid(screen)), "QNAboutViewController");
    QNNavigator::navigator()->frontNavigationController()->popViewControllerAnimated(false);
    ASSERT_EQ(topScreen(), settings);

    settings->tableView()->selectRowByTap(ui::IndexPath::forRow(1, 0));
    ASSERT_TRUE(testsupport::answerAlert("确认退出？", "是"));
    testsupport::pumpIdle();
    EXPECT_EQ(topClass(), "QNFirstViewController");
    EXPECT_EQ(screens().size(), 1u);
    EXPECT_FALSE(QNFirstViewController::isLogin());
    EXPECT_TRUE(QNCredentialStore::objectForKey(QNAuthServer::kCredentialKey).is_null());
}

}  // namespace
