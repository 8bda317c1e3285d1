// The application's lifecycle and status bar: each step tells the delegate
// and posts its notification, in the platform's order, and a step that does
// not apply to the current state does nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sys/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "tests/support/AppHome.h"

using ui::Application;
using ui::ApplicationState;

namespace {

// Records the delegate's calls and the notifications, in one list.
struct Journal {
    std::vector<std::string> entries;
    // Kept so that the destructor can unregister the handlers, which hold a pointer to this
    // journal.
    std::vector<sys::ObserverToken> tokens;
    // Each handler appends the name it was posted under. The delegate writes to the same list, so
    // the entries show how its calls and the notifications interleave.
    Journal() {
        for (const char* name :
             {ui::kApplicationWillResignActiveNotification, ui::kApplicationDidEnterBackgroundNotification,
              ui::kApplicationWillEnterForegroundNotification, ui::kApplicationDidBecomeActiveNotification,
              ui::kApplicationDidChangeStatusBarOrientationNotification})
            tokens.push_back(sys::NotificationCenter::shared().addObserver(
                name, [this](const sys::Notification& n) { entries.push_back(n.name); }));
    }
    // The shared centre lives on after the journal, and a handler left in it would write to a
    // destroyed object.
    ~Journal() {
        for (auto t : tokens) sys::NotificationCenter::shared().removeObserver(t);
    }
};

// Appends to the same list as the notification handlers, using short names that differ from the
// notification constants, so a test can tell a delegate call from a post.
class JournalDelegate : public ui::ApplicationDelegate {
public:
    explicit JournalDelegate(Journal& j) : journal(j) {}
    // Launching is not recorded, so a launch shows up in the journal only from didBecomeActive
    // onwards.
    bool didFinishLaunchingWithOptions(const nlohmann::json&) override { return true; }
    void applicationDidBecomeActive() override { journal.entries.push_back("didBecomeActive"); }
    void applicationWillResignActive() override { journal.entries.push_back("willResignActive"); }
    void applicationDidEnterBackground() override { journal.entries.push_back("didEnterBackground"); }
    void applicationWillEnterForeground() override { journal.entries.push_back("willEnterForeground"); }
    // Borrowed, not owned: the journal has to be alive whenever the application calls this
    // delegate.
    Journal& journal;
};

using ApplicationTest = testsupport::AppTest;

TEST_F(ApplicationTest, LeavingAndComingBackTellTheDelegateThenPost) {
    Journal journal;
    auto& app = Application::shared();
    app.setDelegate(std::make_shared<JournalDelegate>(journal));

    // One transition: the member function to call, the state expected after it and exactly the
    // entries it adds. An empty list means that the call must do nothing.
    struct Step {
        const char* what;
        void (Application::*call)();
        ApplicationState after;
        std::vector<std::string> entries;
    };
    // The steps form one walk, each starting in the state the previous one left, so their order
    // matters. Leaving from Active gives four entries because the application resigns first;
    // leaving after the alert gives two, as it has already resigned.
    const std::vector<Step> steps = {
        {"launch", &Application::becomeActive, ApplicationState::Active,
         {"didBecomeActive", ui::kApplicationDidBecomeActiveNotification}},
        {"active again", &Application::becomeActive, ApplicationState::Active, {}},
        {"leave", &Application::enterBackground, ApplicationState::Background,
         {"willResignActive", ui::kApplicationWillResignActiveNotification, "didEnterBackground",
          ui::kApplicationDidEnterBackgroundNotification}},
        {"leave again", &Application::enterBackground, ApplicationState::Background, {}},
        {"resign in the background", &Application::resignActive, ApplicationState::Background, {}},
        {"come back", &Application::enterForeground, ApplicationState::Active,
         {"willEnterForeground", ui::kApplicationWillEnterForegroundNotification, "didBecomeActive",
          ui::kApplicationDidBecomeActiveNotification}},
        {"come back while active", &Application::enterForeground, ApplicationState::Active, {}},
        {"an alert over the app", &Application::resignActive, ApplicationState::Inactive,
         {"willResignActive", ui::kApplicationWillResignActiveNotification}},
        {"leave from inactive", &Application::enterBackground, ApplicationState::Background,
         {"didEnterBackground", ui::kApplicationDidEnterBackgroundNotification}},
    };
    for (const auto& step : steps) {
        // Cleared before the call, so that each step is compared with its own entries alone.
        journal.entries.clear();
        (app.*step.call)();
        EXPECT_EQ(journal.entries, step.entries) << step.what;
        EXPECT_EQ(app.applicationState(), step.after) << step.what;
    }
}

TEST_F(ApplicationTest, ApplicationMainLaunchesActiveAndPostsIt) {
    Journal journal;
    auto& app = Application::shared();
    // becomeActive does nothing in the Active state, so the entries expected below appear only if
    // applicationMain leaves this state before it activates.
    app.setApplicationState(ApplicationState::Active);  // left by an earlier run
    EXPECT_EQ(Application::applicationMain(std::make_shared<JournalDelegate>(journal), nlohmann::json::object(),
                                           sys::seconds(0)),
              0);
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"didBecomeActive", ui::kApplicationDidBecomeActiveNotification}));
}

TEST_F(ApplicationTest, StatusBarTurnsPostOnlyOnAChange) {
    Journal journal;
    auto& app = Application::shared();
    EXPECT_EQ(app.statusBarOrientation(), ui::InterfaceOrientation::Portrait);
    // Portrait is already set, so this must leave the journal empty.
    app.setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
    EXPECT_TRUE(journal.entries.empty());
    nlohmann::json info;
    // The journal keeps only names, so a second observer saves the user info. It captures a local
    // and is removed right after the one turn it watches.
    auto token = sys::NotificationCenter::shared().addObserver(
        ui::kApplicationDidChangeStatusBarOrientationNotification,
        [&info](const sys::Notification& n) { info = n.userInfo; });
    app.setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
    sys::NotificationCenter::shared().removeObserver(token);
    EXPECT_EQ(journal.entries, (std::vector<std::string>{ui::kApplicationDidChangeStatusBarOrientationNotification}));
    // The notification carries the orientation from before the turn, and the new one is read from
    // the application. The default of -1 is used if the key is absent.
    EXPECT_EQ(info.value("orientation", -1), static_cast<int>(ui::InterfaceOrientation::Portrait)) << "the old one";
    EXPECT_EQ(app.statusBarOrientation(), ui::InterfaceOrientation::LandscapeLeft);
    // These two orientations were not set above: the other landscape side counts as landscape too,
    // and upside-down still counts as portrait.
    EXPECT_TRUE(Application::isLandscape(ui::InterfaceOrientation::LandscapeRight));
    EXPECT_FALSE(Application::isLandscape(ui::InterfaceOrientation::PortraitUpsideDown));
}

}  // namespace
