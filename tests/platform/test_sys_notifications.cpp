/*
 * Exercises the shared notification centre: delivery by name and sender, the ways to remove an
 * observer, and observers tied to an object's lifetime. post() runs the handlers before it
 * returns, so counts are checked straight after it, while postOnMain() delivers only once the main
 * loop runs.
 */
#include <string>
#include <vector>

#include "platform/sys/NotificationCenter.h"
#include "tests/support/AppHome.h"

using sys::Notification;
using sys::NotificationCenter;
using testsupport::AppTest;

using NotificationTest = AppTest;

namespace {
NotificationCenter& centre() { return NotificationCenter::shared(); }
}  // namespace

TEST_F(NotificationTest, ObserversHearTheirNameInOrderWithUserInfo) {
    std::vector<std::string> heard;
    centre().addObserver("QNLoadingDidFinishNotificationName",
                         [&](const Notification& n) { heard.push_back("a:" + n.userInfo["level"].dump()); });
    centre().addObserver("QNLoadingDidFinishNotificationName",
                         [&](const Notification&) { heard.push_back("b"); });
    centre().addObserver("other", [&](const Notification&) { heard.push_back("other"); });
    centre().post("QNLoadingDidFinishNotificationName", {{"level", 3}});
    EXPECT_EQ(heard, (std::vector<std::string>{"a:3", "b"}));
}

TEST_F(NotificationTest, RemovedObserversStopReceiving) {
    int byToken = 0, byOwner = 0, byOwnerAndName = 0, kept = 0;
    int ownerA = 0, ownerB = 0;  // their addresses identify two owners
    auto token = centre().addObserver("tick", [&](const Notification&) { ++byToken; });
    centre().addObserver("tick", [&](const Notification&) { ++byOwner; }, &ownerA);
    centre().addObserver("tock", [&](const Notification&) { ++byOwner; }, &ownerA);
    centre().addObserver("tick", [&](const Notification&) { ++byOwnerAndName; }, &ownerB);
    centre().addObserver("tock", [&](const Notification&) { ++kept; }, &ownerB);
    centre().post("tick");
    centre().post("tock");

    // Each name has been posted once by now. The second round reaches only ownerB's "tock"
    // observer, so kept ends at 2, while byOwner stays at 2, one for each name.
    centre().removeObserver(token);
    centre().removeObserver(&ownerA);
    centre().removeObserver(&ownerB, "tick");
    centre().post("tick");
    centre().post("tock");
    EXPECT_EQ(byToken, 1);
    EXPECT_EQ(byOwner, 2);
    EXPECT_EQ(byOwnerAndName, 1);
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(centre().observerCount(), 1u);
}

TEST_F(NotificationTest, ObserverRemovedByAnEarlierHandlerOfThePostHearsNothing) {
    int second = 0;
    sys::ObserverToken t2 = 0;
    // t2 is captured by reference because it gets its value only after this registration. This
    // handler runs first, so the post must notice a removal made during its own delivery.
    centre().addObserver("n", [&](const Notification&) { centre().removeObserver(t2); });
    t2 = centre().addObserver("n", [&](const Notification&) { ++second; });
    centre().post("n");
    EXPECT_EQ(second, 0);
}

TEST_F(NotificationTest, WeakObserverGoesAwayWithItsObject) {
    struct Screen {
        int heard = 0;
    };
    auto screen = std::make_shared<Screen>();
    // The handler receives the object as an argument; capturing the shared pointer would keep the
    // screen alive and defeat the weak registration.
    centre().addWeakObserver<Screen>("reach", screen, [](Screen& s, const Notification&) { ++s.heard; });
    centre().post("reach");
    EXPECT_EQ(screen->heard, 1);
    screen.reset();
    centre().post("reach");
    EXPECT_EQ(centre().observerCount("reach"), 0u);
}

TEST_F(NotificationTest, SenderFilterAndPostOnMain) {
    int fromA = 0, any = 0;
    int a = 0, b = 0;
    centre().addObserver("s", [&](const Notification&) { ++fromA; }, nullptr, &a);
    // Posts with a sender add 1 and those without add 10, so 12 means two direct posts and one
    // through the loop. Only the post from a passes the other observer's filter.
    centre().addObserver("s", [&](const Notification& n) { any += n.sender ? 1 : 10; });
    centre().post("s", nullptr, &a);
    centre().post("s", nullptr, &b);
    centre().postOnMain("s");
    EXPECT_EQ(any, 2);  // not yet delivered: it waits for the loop
    sys::MainLoop::shared().runUntilIdle();
    EXPECT_EQ(fromA, 1);
    EXPECT_EQ(any, 12);
}
