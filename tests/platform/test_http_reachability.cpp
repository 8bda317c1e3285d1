/*
 * Checks that Reachability answers with a new status as soon as it is set, while observers and the
 * notification centre hear of it in order as the main loop runs.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/sys/MainLoop.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/sys/Reachability.h"

using Status = sys::Reachability::Status;

namespace {

class ReachabilityTest : public ::testing::Test {
protected:
    // The instance is process-wide, so a status left by one test would reach the next.
    void SetUp() override { sys::Reachability::shared().resetForTesting(); }
    void TearDown() override { sys::Reachability::shared().resetForTesting(); }
};

TEST_F(ReachabilityTest, StartsReachableAndAnnouncesChangesOnTheMainQueue) {
    auto& r = sys::Reachability::shared();
    EXPECT_TRUE(r.connected());
    EXPECT_TRUE(r.wifi());

    std::vector<Status> heard;
    bool onMain = true;
    int id = r.addObserver([&](Status s) {
        // One call off the main thread makes this false for good.
        onMain = onMain && sys::MainLoop::shared().isMainThread();
        heard.push_back(s);
    });
    std::vector<int> posted;
    auto token = sys::NotificationCenter::shared().addObserver(
        sys::Reachability::kChangedNotification,
        [&](const sys::Notification& n) { posted.push_back(n.userInfo["status"].get<int>()); });
    // Set from another thread to show that the news still arrives on the main one; the join fixes
    // the order of the changes.
    std::thread([&] { r.setStatus(Status::NotReachable); }).join();
    r.setStatus(Status::NotReachable);  // no change, no news
    EXPECT_FALSE(r.connected());
    r.setStatus(Status::ReachableViaWWAN);
    EXPECT_TRUE(r.connected());
    EXPECT_FALSE(r.wifi());
    ASSERT_TRUE(sys::MainLoop::shared().runUntil([&] { return heard.size() >= 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(heard, (std::vector<Status>{Status::NotReachable, Status::ReachableViaWWAN}));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(posted, (std::vector<int>{static_cast<int>(Status::NotReachable), static_cast<int>(Status::ReachableViaWWAN)}));
    sys::NotificationCenter::shared().removeObserver(token);

    r.removeObserver(id);
    r.setStatus(Status::ReachableViaWiFi);
    // The predicate is never true, so the loop runs for its full 20 ms and an announcement to the
    // removed observer would have time to show.
    sys::MainLoop::shared().runUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(heard.size(), 2u);
}

}  // namespace
