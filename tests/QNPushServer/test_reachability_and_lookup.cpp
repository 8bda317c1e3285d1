/*
 * Checks two separate things: how connection flags become a reachability status, and how one IP
 * address is chosen for a host name. The reachability tests plant flags for a named target, or
 * change the status of the whole device, and then read the result through a LumaraReachability
 * object. The lookup tests put a fake resolver and a local HTTP name service in front of
 * LumaraHostRequest, then compare the chosen address and the list left in the user defaults.
 * Flags, resolver and defaults are set through static or shared objects, so a test has to set up
 * what it relies on.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "QNPushServer/LumaraHostRequest.h"
#include "QNPushServer/LumaraReachability.h"
#include "QNPushServer/QNPushConfig.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/sys/Random.h"
#include "platform/sys/Reachability.h"
#include <set>
#include "platform/sys/UserDefaults.h"
#include "tests/QNPushServer/RealtimeFixture.h"
#include "tests/support/HttpTestServer.h"

namespace {

using R = LumaraReachability;

class ReachabilityTest : public testsupport::AppTest {};

TEST_F(ReachabilityTest, FlagTable) {
    // In the text column a dash marks an unset flag, so "-R c-iCDld" is reachable without WWAN. A
    // required connection alone does not rule a target out: the last row needs one and still
    // counts as WiFi, while the third row, which adds the transient flag, is not reachable. The
    // two "WR" rows have the same flags and differ only in onWWAN, which changes the status but
    // not the text.
    struct Case {
        std::uint32_t flags;
        bool onWWAN;
        bool reachable;
        R::Status status;
        const char* text;
    } cases[] = {
        {0, true, false, R::NotReachable, "-- -------"},
        {R::kReachable, true, true, R::ReachableViaWiFi, "-R -------"},
        {R::kReachable | R::kConnectionRequired | R::kTransientConnection, true, false, R::NotReachable, "-R ct-----"},
        {R::kReachable | R::kIsWWAN, true, true, R::ReachableViaWWAN, "WR -------"},
        {R::kReachable | R::kIsWWAN, false, false, R::NotReachable, "WR -------"},
        {R::kReachable | R::kConnectionRequired | R::kInterventionRequired | R::kConnectionOnTraffic |
             R::kConnectionOnDemand | R::kIsLocalAddress | R::kIsDirect,
         true, true, R::ReachableViaWiFi, "-R c-iCDld"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The rows share one target, so each row overwrites the flags of the row before. They are
        // planted before the object is created.
        R::setFlagsForTarget("host.test", c.flags);
        auto r = R::reachabilityWithHostname("host.test");
        r->reachableOnWWAN = c.onWWAN;
        EXPECT_EQ(r->isReachable(), c.reachable);
        EXPECT_EQ(r->currentReachabilityStatus(), c.status);
        EXPECT_EQ(r->currentReachabilityFlags(), c.text);
    }
    // Connection required plus on demand, without the transient flag, still reads as WiFi.
    R::setFlagsForTarget("host.test", R::kReachable | R::kConnectionRequired | R::kConnectionOnDemand);
    auto r = R::reachabilityWithHostname("host.test");
    EXPECT_TRUE(r->isConnectionOnDemand());
    EXPECT_FALSE(r->isInterventionRequired());
    EXPECT_EQ(r->currentReachabilityString(), "WiFi");
    // An empty name and an address that cannot be parsed give a null pointer, so a caller has to
    // check before use.
    EXPECT_EQ(R::reachabilityWithHostname(""), nullptr);
    EXPECT_EQ(R::reachabilityWithAddress("not an address"), nullptr);
    EXPECT_EQ(R::reachabilityForInternetConnection()->target(), "0.0.0.0");
}

TEST_F(ReachabilityTest, TargetsWithoutFlagsFollowTheDevice) {
    // No flags are planted for this name, so its status comes from sys::Reachability. The same
    // object follows both changes below without being created again.
    auto r = R::reachabilityWithHostname("plain.test");
    EXPECT_EQ(r->currentReachabilityStatus(), R::ReachableViaWiFi);
    sys::Reachability::shared().setStatus(sys::Reachability::Status::ReachableViaWWAN);
    EXPECT_EQ(r->currentReachabilityStatus(), R::ReachableViaWWAN);
    sys::Reachability::shared().setStatus(sys::Reachability::Status::NotReachable);
    EXPECT_FALSE(r->isReachable());
}

// A running notifier keeps its monitor alive and calls the blocks off the
// main thread, then posts the notification on the main thread.
TEST_F(ReachabilityTest, NotifierKeepsTheMonitorAliveAndReportsChanges) {
    // The blocks run on another thread and need atomics. The notification count can be a plain int
    // because it changes on the main thread, where the test also reads it.
    std::atomic<int> up{0}, down{0};
    std::atomic<bool> offMain{true};
    int notes = 0;
    auto token = sys::NotificationCenter::shared().addObserver(R::kChangedNotification,
                                                               [&](const sys::Notification&) { ++notes; });
    std::weak_ptr<R> weak;
    {
        // This is the only strong reference the test holds. It ends with the scope, so a weak
        // pointer that has not expired afterwards shows that the running notifier holds its own.
        auto r = R::reachabilityWithHostname("watched.test");
        r->reachableBlock = [&](R&) {
            if (sys::MainLoop::shared().isMainThread()) offMain = false;
            ++up;
        };
        r->unreachableBlock = [&](R&) { ++down; };
        ASSERT_TRUE(r->startNotifier());
        weak = r;
    }
    ASSERT_FALSE(weak.expired());
    // The target counted as reachable before, so zero flags are a change: one call of the
    // unreachable block and one notification.
    R::setFlagsForTarget("watched.test", 0);
    ASSERT_TRUE(pushtest::waitFor([&] { return down == 1 && notes == 1; }));
    // The counters are not reset, so the second change brings the notifications to 2 while up
    // reaches 1. Both conditions are waited for together because block and notification arrive on
    // different threads.
    R::setFlagsForTarget("watched.test", R::kReachable);
    ASSERT_TRUE(pushtest::waitFor([&] { return up == 1 && notes == 2; }));
    EXPECT_TRUE(offMain);
    // Work already queued may still hold the monitor after the stop, so the test waits for the
    // background to go idle before it expects the object to be gone.
    weak.lock()->stopNotifier();
    ASSERT_TRUE(sys::waitForBackgroundIdle(std::chrono::seconds(10)));
    EXPECT_TRUE(weak.expired());
    // The observer captures a local variable by reference and must not outlive this function.
    sys::NotificationCenter::shared().removeObserver(token);
}

class HostLookupTest : public testsupport::AppTest {
protected:
    void SetUp() override {
        http.start();
        auto& d = sys::UserDefaults::standard();
        d.setObject("127.0.0.1:" + std::to_string(http.port()), QNPushConfig::kStatsHostKey);
        d.setObject("10.0.0.1", QNPushConfig::kRealtimeDefaultAddressKey);
    }
    void TearDown() override { LumaraHostRequest::setResolverForTesting(nullptr); }
    void resolveTo(std::vector<std::string> ips) {
        // The addresses are captured by value because the resolver is called after this function
        // has returned.
        LumaraHostRequest::setResolverForTesting([ips](const std::string&) { return ips; });
    }
    void nameServiceAnswers(int status, const std::string& body) {
        http.route("GET", "/dns/publicIps", testsupport::HttpTestServer::Reply(status, body, "application/json"));
    }
    nlohmann::json known() { return sys::UserDefaults::standard().arrayForKey(LumaraHostRequest::kServerHostsKey); }

    testsupport::HttpTestServer http;
};

TEST_F(HostLookupTest, ResolverAnswerIsTrustedOnlyWhenItsFirstAddressIsKnown) {
    struct Case {
        const char* name;
        std::vector<std::string> resolved;
        nlohmann::json stored;  // null: nothing stored
        int status;
        std::string body;
        // The pick among several addresses is random, so a row lists all acceptable results
        // instead of one.
        std::vector<std::string> allowed;
        nlohmann::json storedAfter;
        bool asksService;
    } cases[] = {
        {"first start, resolver answer unknown: service list replaces the default", {"203.0.113.9"}, nullptr, 200,
         R"({"publicIps":["203.0.113.5","203.0.113.6"]})", {"203.0.113.5", "203.0.113.6"},
         {"203.0.113.5", "203.0.113.6"}, true},
        {"[a, b] with a known: resolver decides", {"203.0.113.1", "203.0.113.2"}, {"203.0.113.1"}, 200, "{}",
         {"203.0.113.1", "203.0.113.2"}, {"203.0.113.1"}, false},
        {"[b, a] with only a known: the service decides", {"203.0.113.2", "203.0.113.1"}, {"203.0.113.1"}, 200,
         R"({"publicIps":["203.0.113.7"]})", {"203.0.113.7"}, {"203.0.113.7"}, true},
        {"no network at all: the default address", {}, nullptr, 503, "", {"10.0.0.1"}, {"10.0.0.1"}, true},
        {"service answers an empty list: the stored list", {}, {"203.0.113.3"}, 200, R"({"publicIps":[]})",
         {"203.0.113.3"}, {"203.0.113.3"}, true},
        {"service answers no object: the stored list", {"203.0.113.9"}, {"203.0.113.3"}, 200, "[1]", {"203.0.113.3"},
         {"203.0.113.3"}, true},
        // A byte that is not UTF-8 makes the body no JSON; UTF-8 beside the list is fine.
        {"service answers an address with a byte that is not UTF-8: the stored list", {"203.0.113.9"},
         {"203.0.113.3"}, 200, "{\"publicIps\":[\"203.0.113.\xff\"]}", {"203.0.113.3"}, {"203.0.113.3"}, true},
        {"service answers with UTF-8 text beside the list: its list", {"203.0.113.9"}, {"203.0.113.3"}, 200,
         R"({"publicIps":["203.0.113.8"],"note":"好"})", {"203.0.113.8"}, {"203.0.113.8"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http.clearLog();
        // A lookup can rewrite the stored list, so each row starts from its own. A null row
        // removes the key, which stands for a first start.
        if (c.stored.is_null()) sys::UserDefaults::standard().removeObjectForKey(LumaraHostRequest::kServerHostsKey);
        else sys::UserDefaults::standard().setObject(c.stored, LumaraHostRequest::kServerHostsKey);
        resolveTo(c.resolved);
        nameServiceAnswers(c.status, c.body);
        const std::string chosen = LumaraHostRequest::getIPByHost("rt.example.test");
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), chosen), c.allowed.end()) << chosen;
        EXPECT_EQ(known(), c.storedAfter);
        const auto asked = http.requestsTo("/dns/publicIps");
        // When the resolver's answer is accepted, no request at all may reach the name service.
        EXPECT_EQ(!asked.empty(), c.asksService);
        if (!asked.empty()) {
            EXPECT_EQ(asked[0].query, "domain=rt.example.test");
        }
    }
}

TEST_F(HostLookupTest, TheNameServiceIsAskedForTheNameAsItIs) {
    // An empty resolver answer forces the question to the name service. The plus sign has to
    // appear in the query unescaped.
    resolveTo({});
    nameServiceAnswers(200, R"({"publicIps":["203.0.113.5"]})");
    EXPECT_EQ(LumaraHostRequest::getIPByHost("rt+1.example.test"), "203.0.113.5");
    const auto asked = http.requestsTo("/dns/publicIps");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].query, "domain=rt+1.example.test");
}

TEST_F(HostLookupTest, PickIsRandomAmongSeveral) {
    EXPECT_EQ(LumaraHostRequest::selectIp({"a"}), "a");
    std::set<std::string> seen;
    // The fixed seed makes the draws repeatable. With 64 fair draws from three values, the chance
    // of missing one is about 3 * (2/3)^64, which is negligible.
    sys::seedRandom(42);
    for (int i = 0; i < 64; ++i) seen.insert(LumaraHostRequest::selectIp({"a", "b", "c"}));
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(HostLookupTest, SystemResolverGivesDottedAddresses) {
    // Null removes the fake and brings back the system resolver. A literal address resolves
    // without any name server, so the test needs no network.
    LumaraHostRequest::setResolverForTesting(nullptr);
    EXPECT_EQ(LumaraHostRequest::nslookup("127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
    EXPECT_TRUE(LumaraHostRequest::nslookup("").empty());
}

}  // namespace
