/*
 * Runs the push client end to end against a local HTTP server and a real broker. Registering a
 * token sends a GET to /register, the mask in the reply goes into a registration published over
 * the realtime connection, and an accepted acknowledgement leads to a report. Delays are passed
 * with advanceSeconds, while waitFor waits in real time for the network. The client under test is
 * a shared instance, so it is reset after each test.
 */
#include <gtest/gtest.h>

#include "QNPushServer/QNPushClient.h"
#include "QNPushServer/QNPushConfig.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/sys/UserDefaults.h"
#include "tests/QNPushServer/RealtimeFixture.h"
#include "tests/support/HttpTestServer.h"

namespace {

using nlohmann::json;
using pushtest::waitFor;
using Reply = testsupport::HttpTestServer::Reply;

class PushClientTest : public pushtest::RealtimeTest {
protected:
    void SetUp() override {
        RealtimeTest::SetUp();
        http.start();
        // Set before a test first registers, so that requests go to the local server.
        sys::UserDefaults::standard().setObject(http.url("/"), QNPushConfig::kRegisterBaseURLKey);
        // This version shows up twice in the results: in the keyfrom part of the HTTP query and as
        // productVersion in the realtime registration.
        sys::Bundle::main().setInfo(sys::Bundle::kShortVersionKey, "2.5");
    }
    void TearDown() override {
        // Takes the current client while the shared instance can still give it out; after the
        // reset it could no longer be reached that way.
        if (auto c = push()->lumaraClient()) clients.push_back(c);
        QNPushClient::resetForTesting();
        RealtimeTest::TearDown();
    }
    std::shared_ptr<QNPushClient> push() { return QNPushClient::sharedInstance(); }
    std::string topic(const std::string& path) { return std::string(kDomain) + path; }
    // Register token and wait for the reply and for the realtime connection.
    bool registerAndConnect(const std::string& token) {
        std::optional<bool> done;
        push()->registerDeviceTokenComplete(token, [&](bool ok) { done = ok; });
        // The reply and the connection may come in either order, so both are polled together. done
        // is read only after the wait has succeeded, when it surely holds a value. The result is
        // false on a timeout as well as on a failed registration.
        return waitFor([&] {
            auto c = push()->lumaraClient();
            return done.has_value() && c && c->connectStatus() == LumaraClient::kConnected;
        }) && *done;
    }

    testsupport::HttpTestServer http;
};

TEST_F(PushClientTest, NothingWithoutAToken) {
    // Without an argument the call uses a token registered earlier, and here there is none.
    push()->registerDeviceToken();
    EXPECT_FALSE(push()->lumaraClient());
    EXPECT_TRUE(http.requests().empty());
}

TEST_F(PushClientTest, MaskFromTheReplyGoesIntoRegistrationAndReport) {
    struct Case {
        const char* name;
        Reply reply;
        int mask;
    } cases[] = {
        {"mask 3", Reply(200, R"({"mask":3})", "application/json"), 3},
        // Read as an integer; a mask past the integer's range is none.
        {"mask 3.7", Reply(200, R"({"mask":3.7})", "application/json"), 3},
        {"mask 1e300", Reply(200, R"({"mask":1e300})", "application/json"), 0},
        {"no mask", Reply(200, R"({"other":1})", "application/json"), 0},
        // A byte that is not UTF-8 makes the reply no JSON, so it has no mask.
        {"mask 3 beside a byte that is not UTF-8", Reply(200, "{\"mask\":3,\"note\":\"\xff\"}", "application/json"), 0},
        {"mask 3 beside UTF-8 text", Reply(200, R"({"mask":3,"note":"好"})", "application/json"), 3},
        {"empty body", Reply(200, ""), 0},
        {"not JSON, error status", Reply(500, "oops"), 0},
    };
    // The simulator keeps messages from earlier cases, so each case waits for one more than the
    // last: the third waits for three registrations, and back() is then its own.
    size_t round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        http.route("GET", "/register", c.reply);
        // Succeeds for the 500 reply too: an HTTP answer of any of these kinds counts as done, and
        // only its mask is lost.
        ASSERT_TRUE(registerAndConnect("ab12cd"));
        EXPECT_EQ(push()->mask(), c.mask);
        // The realtime registration is sent one second after the reply, so the clock has to be
        // moved before it can arrive.
        advanceSeconds(1);
        ASSERT_TRUE(server->waitFor(topic("/register"), round));
        const auto reg = server->receivedOn(topic("/register")).back().json();
        EXPECT_EQ(reg["oldDeviceId"], "ab12cd");
        EXPECT_EQ(reg["mask"], c.mask);
        EXPECT_EQ(reg["productVersion"], "2.5");
        EXPECT_EQ(reg["xplatform"], "iPhone");
        // The report waits for this acknowledgement, and code 200 is what lets it go out.
        deliver(push()->lumaraClient(), "/registerack", json{{"code", 200}});
        ASSERT_TRUE(server->waitFor(topic("/reportInfo"), round));
        EXPECT_EQ(server->receivedOn(topic("/reportInfo")).back().json(),
                  (json{{"oldDeviceId", "ab12cd"}, {"mask", c.mask}, {"deviceId", push()->lumaraClient()->clientId()}}));
    }
    const auto sent = http.requestsTo("/register");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].query, "token=ab12cd&keyfrom=sunfall.2.5.ios&push=on");
    // Exactly one report per accepted registration.
    pushtest::waitFor([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(server->receivedOn(topic("/reportInfo")).size(), round);
}

TEST_F(PushClientTest, RefusedRegistrationIsNotReported) {
    http.route("GET", "/register", Reply(200, R"({"mask":1})", "application/json"));
    ASSERT_TRUE(registerAndConnect("aa"));
    advanceSeconds(1);
    ASSERT_TRUE(server->waitFor(topic("/register")));
    deliver(push()->lumaraClient(), "/registerack", json{{"code", 403}});
    // The predicate is never true, so this simply waits 100 ms and gives an unwanted report time
    // to arrive before its absence is checked.
    pushtest::waitFor([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(server->receivedOn(topic("/reportInfo")).empty());
}

TEST_F(PushClientTest, TransportErrorSkipsTheRealtimeRegistration) {
    // With the server stopped there is no HTTP answer at all, unlike the 500 case above, and the
    // callback gets false.
    http.stop();
    std::optional<bool> done;
    push()->registerDeviceTokenComplete("cafe", [&](bool ok) { done = ok; });
    ASSERT_TRUE(waitFor([&] { return done.has_value(); }));
    EXPECT_FALSE(*done);
    // The connection still comes up, so the missing registration below is due to the HTTP failure
    // and not to a client that could not send.
    ASSERT_TRUE(waitFor([&] { return push()->lumaraClient()->connectStatus() == LumaraClient::kConnected; }));
    // Goes past the one-second delay, so a registration that had been scheduled would have been
    // sent by now.
    advanceSeconds(2);
    pushtest::waitFor([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(server->receivedOn(topic("/register")).empty());
}

TEST_F(PushClientTest, SecondRegistrationReplacesAndClosesTheFirstClient) {
    http.route("GET", "/register", Reply(200, "{}", "application/json"));
    ASSERT_TRUE(registerAndConnect("t1"));
    // Holding the old client keeps it alive, so its status can still be read after it has been
    // replaced.
    auto first = push()->lumaraClient();
    clients.push_back(first);
    push()->registerDeviceToken();  // the reminder switch turned on again
    ASSERT_TRUE(waitFor([&] {
        auto c = push()->lumaraClient();
        return c != first && c->connectStatus() == LumaraClient::kConnected && http.requestsTo("/register").size() == 2;
    }));
    EXPECT_EQ(first->connectStatus(), LumaraClient::kDisconnected);
    EXPECT_EQ(push()->lumaraClient()->clientId(), first->clientId());
    advanceSeconds(1);
    ASSERT_TRUE(server->waitFor(topic("/register"), 1));
}

// The connection is not up one second after the reply: that registration
// fails and is not tried again when the connection comes up; the next
// registration goes through.
TEST_F(PushClientTest, ARegistrationBeforeTheConnectionIsUpStaysFailedUntilTheNext) {
    http.route("GET", "/register", Reply(200, R"({"mask":2})", "application/json"));
    server.reset();
    broker.stop();
    std::optional<bool> done;
    push()->registerDeviceTokenComplete("5eed", [&](bool ok) { done = ok; });
    // The HTTP reply arrives although the broker is down, which leaves the client with a mask but
    // no connection.
    ASSERT_TRUE(waitFor([&] { return done.has_value() && push()->lumaraClient()->isReconnecting(); }));
    advanceSeconds(1);
    // Let the attempt run on its queue while the broker is still down.
    pushtest::waitFor([] { return false; }, std::chrono::milliseconds(300));
    broker.start();
    // Subscribes to the whole domain before the client is back, so a late retry would be seen.
    server = std::make_unique<pushtest::ServerSimulator>(broker.port(), std::vector<std::string>{topic("/#")});
    const auto connected = [&] { return push()->lumaraClient()->connectStatus() == LumaraClient::kConnected; };
    // Each round moves the clock 5 seconds to let reconnect delays run out, then gives the network
    // up to 20 ms of real time. That is at most 500 seconds on the clock but only about 2 seconds
    // of waiting.
    for (int i = 0; i < 100 && !connected(); ++i) {
        advanceSeconds(5);
        pushtest::waitFor(connected, std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(waitFor(connected));
    advanceSeconds(5);
    pushtest::waitFor([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(server->receivedOn(topic("/register")).empty());

    // Cleared so that the wait below cannot pass on the result of the first registration.
    done.reset();
    push()->registerDeviceTokenComplete("5eed", [&](bool ok) { done = ok; });
    ASSERT_TRUE(waitFor([&] { return done.has_value() && connected(); }));
    advanceSeconds(1);
    ASSERT_TRUE(server->waitFor(topic("/register")));
    // Index 0 is the first registration the simulator has seen, which confirms again that the
    // failed one was never sent.
    EXPECT_EQ(server->receivedOn(topic("/register"))[0].json()["mask"], 2);
}

TEST_F(PushClientTest, QueryAsksTheSystemForNotifications) {
    json asked;
    auto token = sys::NotificationCenter::shared().addObserver(
        QNPushClient::kRemoteNotificationRequestNotification, [&](const sys::Notification& n) { asked = n.userInfo; });
    push()->queryDeviceToken();
    // Checked without waiting, so the notification has to be delivered before queryDeviceToken()
    // returns.
    EXPECT_EQ(asked, (json{{"types", 7}, {"userNotificationSettings", true}}));
    // The observer refers to the local asked, so it is removed before the test ends. The check
    // above is an EXPECT, so a mismatch still reaches this line.
    sys::NotificationCenter::shared().removeObserver(token);
}

}  // namespace
