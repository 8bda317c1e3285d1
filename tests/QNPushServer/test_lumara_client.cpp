/*
 * Tests LumaraClient from the outside: what it publishes, what it tells its delegate and what it
 * keeps in the user defaults. Published messages are read from the simulator after crossing the
 * broker, while incoming ones are mostly given straight to the client's handler, so only the last
 * test needs the broker plugin. Time limits and back-off are driven by advanceSeconds on virtual
 * time, but broker traffic takes real time. That is why assertions on either side follow a
 * waitFor, and why advanceUntil mixes both clocks.
 */
#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "QNPushServer/LumaraReachability.h"
#include "QNPushServer/QNPushConfig.h"
#include "kit/MD5Encrypt.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/sys/Random.h"
#include "platform/sys/UserDefaults.h"
#include "tests/QNPushServer/RealtimeFixture.h"

namespace {

using nlohmann::json;
using pushtest::RealtimeTest;
using pushtest::waitFor;

std::string upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

class LumaraClientTest : public RealtimeTest {
protected:
    std::string topic(const std::string& path) { return std::string(kDomain) + path; }
    // Advance virtual time in small steps until pred holds (bounded).
    bool advanceUntil(const std::function<bool()>& pred) {
        // The bound is 400 rounds of 20 ms real waiting and 5 virtual seconds, so about 8 s of
        // waiting and 2000 s of virtual time.
        for (int i = 0; i < 400; ++i) {
            // The real wait comes before each step, so network threads get a chance to answer
            // before the next timers fall due.
            if (waitFor(pred, std::chrono::milliseconds(20))) return true;
            advanceSeconds(5);
        }
        return pred();
    }
};

TEST_F(LumaraClientTest, IdentifierIsDerivedOnceAndKept) {
    auto first = makeClient("feed01");
    ASSERT_TRUE(first);
    // The identifier is the MD5 of the bundle identifier followed directly by the token, in upper
    // case.
    EXPECT_EQ(first->clientId(), upper(MD5Encrypt::encrypt(sys::Bundle::main().identifier() + "feed01")));
    EXPECT_EQ(sys::UserDefaults::standard().stringForKey(LumaraClient::kClientUUIDKey), first->clientId());
    // A different token would give a different hash, so equality shows that the stored identifier
    // wins over a new derivation.
    EXPECT_EQ(makeClient("other")->clientId(), first->clientId());

    // Removing the stored value forces a new derivation. Without a token the result is 36
    // characters long, the length of a UUID's text, not the 32 of an MD5.
    sys::UserDefaults::standard().removeObjectForKey(LumaraClient::kClientUUIDKey);
    auto noToken = makeClient(std::nullopt);
    EXPECT_EQ(noToken->deviceToken(), "noToken");
    EXPECT_EQ(noToken->clientId().size(), 36u);
    EXPECT_EQ(noToken->clientId(), upper(noToken->clientId()));

    // The product domain and the product key are both required; leaving out either one gives no
    // client.
    EXPECT_EQ(LumaraClient::create(delegate, std::nullopt, std::nullopt, "k", "t"), nullptr);
    EXPECT_EQ(LumaraClient::create(delegate, std::nullopt, "d", std::nullopt, "t"), nullptr);
}

TEST_F(LumaraClientTest, ConnectSendsTheConnectEventAndTheWillFollowsADrop) {
    // Lets the test see when the client is really destroyed without keeping it alive.
    std::weak_ptr<LumaraClient> weak;
    {
        auto c = makeClient();
        weak = c;
        connectAndWait(c);
        c->connect();  // connected: nothing happens
        ASSERT_TRUE(server->waitFor(topic("/reconnect2")));
        const auto event = server->receivedOn(topic("/reconnect2"))[0];
        // Comparing the whole object also shows what is absent: with no stored timestamps "users"
        // is empty and there is no "broadcast" or "attachment" field.
        EXPECT_EQ(event.json(), (json{{"deviceId", c->clientId()}, {"users", ""}}));
        // The connection drops without a goodbye.
        c->mosClient()->stopNetworkEventLoop();
        ASSERT_TRUE(waitFor([&] { return !c->mosClient()->isNetworkLoopActive(); }));
        // The fixture holds a reference of its own, so it has to go along with c before the client
        // can be destroyed.
        clients.clear();
    }
    ASSERT_TRUE(waitFor([&] { return weak.expired(); }));
    // A broker publishes the will when a connection ends without a DISCONNECT packet, so its
    // arrival shows that none was sent.
    ASSERT_TRUE(server->waitFor("verify"));
    EXPECT_EQ(server->receivedOn("verify")[0].json(),
              (json{{"key", "d93e0f71a5c824b6e7f3019ac2d5b84e"}, {"platform", 6001}}));
}

TEST_F(LumaraClientTest, RegistrationIsPendingUntilAcknowledgedOrTimedOut) {
    auto c = makeClient();
    // Not connected: 700 and nothing pending.
    EXPECT_FALSE(c->registerDeviceWithProductVersion("1.2", "iPhone", json{{"mask", 3}}));
    ASSERT_TRUE(waitFor([&] { return delegate->registerCodes == std::vector<unsigned>{700}; }));
    EXPECT_FALSE(c->isRegistering());
    // A missing product version is refused as well, but without a code: the list still has one
    // entry after the 29.9 seconds below.
    EXPECT_FALSE(c->registerDeviceWithProductVersion(std::nullopt, "iPhone"));

    connectAndWait(c);
    ASSERT_TRUE(c->registerDeviceWithProductVersion("1.2", "iPhone", json{{"oldDeviceId", "a1b2c3"}, {"mask", 3}}));
    // Returns true although nothing is sent. The count of "/register" messages at the end of the
    // test confirms that this call never reached the broker.
    EXPECT_TRUE(c->registerDeviceWithProductVersion("1.2", "iPhone"));  // pending: dropped
    ASSERT_TRUE(server->waitFor(topic("/register")));
    auto body = server->receivedOn(topic("/register"))[0].json();
    EXPECT_EQ(body["deviceId"], c->clientId());
    EXPECT_EQ(body["deviceToken"], "a1b2c3");
    EXPECT_EQ(body["productVersion"], "1.2");
    EXPECT_EQ(body["sdkVersion"], "0.3.9");
    EXPECT_EQ(body["productKey"], "0b7c26e9d31f48a5b6e0c92d7a4f1e83");
    EXPECT_EQ(body["xplatform"], "iPhone");
    EXPECT_EQ(body["oldDeviceId"], "a1b2c3");
    EXPECT_EQ(body["mask"], 3);

    // No acknowledgement within 30 s: 701, and a new request is sent.
    advanceSeconds(29.9);
    // A predicate that never holds keeps the main loop turning for 50 ms, so a 701 that came too
    // early would show up here.
    pushtest::waitFor([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(delegate->registerCodes.size(), 1u);
    // 29.9 + 0.2 makes 30.1 s, just past the limit.
    advanceSeconds(0.2);
    ASSERT_TRUE(waitFor([&] { return delegate->registerCodes.size() == 2; }));
    EXPECT_EQ(delegate->registerCodes[1], 701u);

    // The time-out ended the pending state, so the same call now sends a second request.
    ASSERT_TRUE(c->registerDeviceWithProductVersion("1.2", "iPhone"));
    deliver(c, "/registerack", json{{"code", 200}});
    ASSERT_TRUE(waitFor([&] { return delegate->registerCodes.size() == 3; }));
    EXPECT_EQ(delegate->registerCodes[2], 200u);
    // The timer left running finds nothing pending; a late ack is only a message.
    deliver(c, "/registerack", json{{"code", 500}});
    // Passes the second request's 30 s limit too. It was acknowledged, so no fourth code may
    // follow.
    advanceSeconds(31);
    // Both acknowledgements also reach the general message callback, the late one included.
    ASSERT_TRUE(waitFor([&] { return delegate->messages.size() == 2; }));
    EXPECT_EQ(delegate->registerCodes.size(), 3u);
    ASSERT_TRUE(server->waitFor(topic("/register"), 2));
    // Exactly two: the first request and the one after the time-out.
    EXPECT_EQ(server->receivedOn(topic("/register")).size(), 2u);
}

TEST_F(LumaraClientTest, BindingAndUnbinding) {
    auto c = makeClient();
    connectAndWait(c);
    // A bind without a nonce is refused, and nothing is sent for it.
    EXPECT_FALSE(c->bindUser("u1", "3600", std::nullopt, "sig"));
    ASSERT_TRUE(c->bindUser("u1", "3600", "n1", "sig1", json{{"extra", 1}}));
    ASSERT_TRUE(server->waitFor(topic("/reg_bind")));
    // The timestamp is "0" because nothing is stored for u1 yet, and the extra dictionary's fields
    // sit beside the standard ones.
    EXPECT_EQ(server->receivedOn(topic("/reg_bind"))[0].json(),
              (json{{"deviceId", c->clientId()}, {"user", "u1"}, {"productKey", c->productKey()},
                    {"deviceToken", "a1b2c3"}, {"timestamp", "0"}, {"expire_time", "3600"}, {"nonce", "n1"},
                    {"signature", "sig1"}, {"extra", 1}}));
    // Built by hand, since deliver would dump the text as a quoted JSON string, which parses. An
    // unreadable acknowledgement is reported as 600.
    c->mosquittoClientDidReceiveMessage(*c->mosClient(), MosquittoMessage(topic("/bindack"), std::string("not json"), 1));
    ASSERT_TRUE(waitFor([&] { return delegate->bindCodes == std::vector<unsigned>{600}; }));

    ASSERT_TRUE(c->bindUser("u1", "3600", "n2", "sig2"));
    deliver(c, "/bindack", json{{"code", 200}});
    ASSERT_TRUE(waitFor([&] { return delegate->bindCodes.size() == 2; }));
    EXPECT_EQ(delegate->bindCodes[1], 200u);
    EXPECT_EQ(sys::UserDefaults::standard().dictionaryForKey(LumaraClient::kUserSignatureKey), (json{{"u1", "sig2"}}));
    // Each entry reads domain, user, timestamp and signature. The successful bind has entered u1
    // with timestamp 0.
    EXPECT_EQ(c->getMessageTimestamp(), std::string(kDomain) + ":u1:0:sig2");

    ASSERT_TRUE(c->unbindUser("u1"));
    ASSERT_TRUE(server->waitFor(topic("/cancel_bind")));
    EXPECT_EQ(server->receivedOn(topic("/cancel_bind"))[0].json(),
              (json{{"deviceId", c->clientId()}, {"user", "u1"}, {"deviceToken", "a1b2c3"}}));
    // The signature is blanked by the request itself, before any acknowledgement; the user's key
    // stays in the dictionary.
    EXPECT_EQ(c->userSignature(), (json{{"u1", ""}}));
    deliver(c, "/cancel_bindack", json{{"user", "u1"}, {"code", 200}});
    ASSERT_TRUE(waitFor([&] { return delegate->unbindCodes == std::vector<unsigned>{200}; }));
    // The timestamp entry, in contrast, goes only with the acknowledgement, and the text built
    // from it becomes empty.
    EXPECT_EQ(c->messageTimestamp(), json::object());
    EXPECT_EQ(c->getMessageTimestamp(), "");
    // A number reads as an integer (2.5 is 2); a code an unsigned cannot hold
    // is a bad reply, not the 0 a cast of 1e300 made of it.
    const std::pair<json, unsigned> oddCodes[] = {{1e300, 600}, {-1, 600}, {2.5, 2}, {"201", 201}, {"2x", 600}};
    for (const auto& odd : oddCodes) {
        const json& code = odd.first;
        const unsigned want = odd.second;
        ASSERT_TRUE(c->unbindUser("u1"));
        deliver(c, "/cancel_bindack", json{{"user", "u1"}, {"code", code}});
        ASSERT_TRUE(waitFor([&] { return delegate->unbindCodes.size() >= 2 && delegate->unbindCodes.back() == want; }))
            << code.dump();
        // Cuts the list back to the first 200. Otherwise the second 600 in the table would be
        // satisfied by the code of the round before it.
        delegate->unbindCodes.resize(1);
    }

    // Binding times out like registration does.
    ASSERT_TRUE(c->bindUser("u2", "1", "n", "s"));
    advanceSeconds(30);
    ASSERT_TRUE(waitFor([&] { return delegate->bindCodes.size() == 3; }));
    // The third bind code, after the 600 and the 200 above.
    EXPECT_EQ(delegate->bindCodes[2], 701u);
}

TEST_F(LumaraClientTest, PersonalMessagesAreDeduplicatedAndAcknowledgedPerUser) {
    auto c = makeClient();
    connectAndWait(c);
    // The batch holds a repeat of A, an entry that is not a dictionary and one without "msgId", so
    // two messages are left to deliver.
    const json batch = json::array({
        {{"msgId", "A"}, {"user", "u1"}, {"timestamp", 110}, {"lastTime", 90}},
        {{"msgId", "B"}, {"user", "u2"}, {"type", "x"}, {"timestamp", 120}, {"lastTime", 90}},
        {{"msgId", "A"}, {"user", "u1"}, {"type", 5}, {"timestamp", 130}, {"lastTime", 90}},
        "not an object",
        {{"user", "u1"}},
    });
    deliver(c, "/specify", batch);
    ASSERT_TRUE(waitFor([&] { return delegate->specify.size() == 1; }));
    ASSERT_EQ(delegate->specify[0].size(), 2u);
    EXPECT_EQ(delegate->specify[0][0]["msgId"], "A");
    EXPECT_EQ(delegate->specify[0][1]["msgId"], "B");
    EXPECT_EQ(c->historyMsgId(), (std::vector<std::string>{"A", "B"}));
    // The last usable entry sets the timestamp, here the repeated A with 130, even though it is
    // not delivered again. B's 120 is not stored for u2, since B is not last.
    EXPECT_EQ(c->messageTimestamp(), (json{{"u1", 130}}));

    ASSERT_TRUE(server->waitFor(topic("/ack"), 2));
    std::map<std::string, json> acks;
    // Keyed by user, so the check does not depend on which user's acknowledgement comes first.
    for (auto& r : server->receivedOn(topic("/ack"))) acks[r.json()["user"]] = r.json();
    // Repeats are acknowledged too, hence "A;A". The types line up with the ids and a missing one
    // leaves an empty place: nothing for the first A, 5 for the second, so ";5".
    EXPECT_EQ(acks["u1"], (json{{"user", "u1"}, {"msgIds", "A;A"}, {"types", ";5"}}));
    EXPECT_EQ(acks["u2"], (json{{"user", "u2"}, {"msgIds", "B"}, {"types", "x"}}));

    // Stored 130 is below the batch's last "lastTime": the acks carry it.
    deliver(c, "/specify", json::array({{{"msgId", "C"}, {"user", "u1"}, {"timestamp", 170}, {"lastTime", 150}}}));
    ASSERT_TRUE(server->waitFor(topic("/ack"), 3));
    EXPECT_EQ(server->receivedOn(topic("/ack"))[2].json()["timestamp"], 130);
    EXPECT_EQ(c->messageTimestamp(), (json{{"u1", 170}}));
    // A repeat only: nothing delivered, still acknowledged, no timestamp (lastTime <= stored).
    deliver(c, "/specify", json::array({{{"msgId", "C"}, {"user", "u1"}, {"timestamp", 171}, {"lastTime", 170}}}));
    ASSERT_TRUE(server->waitFor(topic("/ack"), 4));
    EXPECT_FALSE(server->receivedOn(topic("/ack"))[3].json().contains("timestamp"));
    EXPECT_EQ(delegate->specify.size(), 2u);
    // A batch without "lastTime" compares it as 0: only a stored timestamp below 0 goes with the acks.
    deliver(c, "/specify", json::array({{{"msgId", "D"}, {"user", "u1"}, {"timestamp", -1}}}));
    deliver(c, "/specify", json::array({{{"msgId", "E"}, {"user", "u1"}, {"timestamp", 2}}}));
    // Before D the stored value is positive, so D's acknowledgement carries no timestamp. D then
    // stores -1, which is below 0 and goes out with E's.
    ASSERT_TRUE(server->waitFor(topic("/ack"), 6));
    EXPECT_FALSE(server->receivedOn(topic("/ack"))[4].json().contains("timestamp"));
    EXPECT_EQ(server->receivedOn(topic("/ack"))[5].json()["timestamp"], -1);
}

TEST_F(LumaraClientTest, RingOfOneHundredOverwritesInTurn) {
    auto c = makeClient();
    for (int i = 1; i <= 200; ++i)
        deliver(c, "/specify", json::array({{{"msgId", "m" + std::to_string(i)}, {"user", "u"}, {"timestamp", i}}}));
    auto ring = c->historyMsgId();
    // The first hundred ids fill slots 0 to 99 and the second hundred overwrite them, so slot 0
    // holds m101, slot 99 holds m200 and the next write goes to slot 0 again.
    ASSERT_EQ(ring.size(), 100u);
    EXPECT_EQ(ring[0], "m101");
    EXPECT_EQ(ring[99], "m200");
    EXPECT_EQ(c->msgIndex(), 0);
    deliver(c, "/specify", json::array({{{"msgId", "m201"}, {"user", "u"}}}));
    // m201 takes slot 0 and pushes m101 out, which the last step of this test relies on.
    EXPECT_EQ(c->historyMsgId()[0], "m201");
    EXPECT_EQ(c->msgIndex(), 1);
    EXPECT_EQ(c->messageTimestamp(), json::object());  // last message had no timestamp
    // m150 is still remembered, m101 no longer.
    deliver(c, "/specify", json::array({{{"msgId", "m150"}, {"user", "u"}}, {{"msgId", "m101"}, {"user", "u"}}}));
    ASSERT_TRUE(waitFor([&] { return !delegate->specify.empty() && delegate->specify.back()[0]["msgId"] == "m101"; }));
    // m150 still sits in slot 49 and is filtered out, so the batch shrinks to m101 alone.
    EXPECT_EQ(delegate->specify.back().size(), 1u);
}

TEST_F(LumaraClientTest, BroadcastsAndReconnectAcknowledgements) {
    auto c = makeClient();
    // Two entries share an id on purpose: broadcasts are passed on whole, without the duplicate
    // filter of personal messages.
    const json seen = json::array({{{"msgId", "b1"}, {"timestamp", 5}}, {{"msgId", "b1"}, {"timestamp", 7}}});
    deliver(c, "/broadcast", seen);
    deliver(c, "/broadcast", seen);
    deliver(c, "/attachment", json::array({{{"msgId", "t"}, {"timestamp", "9"}}}));
    // Two broadcasts and one attachment, each delivered as its own batch, the repeated one
    // included.
    ASSERT_TRUE(waitFor([&] { return delegate->specify.size() == 3; }));
    EXPECT_EQ(delegate->specify[1], seen);
    // The last entry of a batch sets the value for its kind, so 7 and not 5. The attachment's "9"
    // keeps its text type.
    EXPECT_EQ(c->broadcastMsgTimestamp(), (json{{"broadcast", 7}, {"attachment", "9"}}));
    EXPECT_EQ(sys::UserDefaults::standard().dictionaryForKey(LumaraClient::kBroadcastMsgTimestampKey),
              c->broadcastMsgTimestamp());
    // Broadcast ids do not enter the ring, so they cannot push out personal ones.
    EXPECT_TRUE(c->historyMsgId().empty());

    // Two batches are needed to store both users, as only a batch's last message counts: the first
    // stores 4 for u2, the second 3 for u1.
    deliver(c, "/specify", json::array({{{"msgId", "1"}, {"user", "u1"}, {"timestamp", 3}},
                                        {{"msgId", "2"}, {"user", "u2"}, {"timestamp", 4}}}));
    deliver(c, "/specify", json::array({{{"msgId", "3"}, {"user", "u1"}, {"timestamp", 3}}}));
    // No signature stored: written as the platform writes an absent value.
    EXPECT_EQ(c->getMessageTimestamp(), std::string(kDomain) + ":u1:3:(null);" + kDomain + ":u2:4:(null)");

    connectAndWait(c);
    ASSERT_TRUE(server->waitFor(topic("/reconnect2")));
    EXPECT_EQ(server->receivedOn(topic("/reconnect2"))[0].json(),
              (json{{"deviceId", c->clientId()},
                    {"users", c->getMessageTimestamp()},
                    {"attachment", std::string(kDomain) + ":9"},
                    {"broadcast", std::string(kDomain) + ":7"}}));

    // The path has no slash, so the topic is the domain with the name directly after it. Code 200
    // leaves both entries in place.
    deliver(c, "reconnect2_ack", json{{"code", 200}, {"users", std::string(kDomain) + ":u1:3:x"}});
    EXPECT_EQ(c->messageTimestamp().size(), 2u);
    deliver(c, "reconnect2_ack", json{{"code", 400}, {"users", std::string(kDomain) + ":u1:3:x;bad"}});
    // Code 400 removes the users the reply names. The "bad" part has no user to read and is passed
    // over, so u2 stays.
    EXPECT_EQ(c->messageTimestamp(), (json{{"u2", 4}}));
    EXPECT_EQ(sys::UserDefaults::standard().dictionaryForKey(LumaraClient::kMsgTimestampKey), (json{{"u2", 4}}));
    // Seven in all: two broadcasts, one attachment, two personal batches and two reconnect
    // acknowledgements.
    ASSERT_TRUE(waitFor([&] { return delegate->messages.size() == 7; }));
    EXPECT_EQ(delegate->messages[0]["topic"], topic("/broadcast"));

    // Nested past any real message (100,000 arrays): not JSON to the client.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    for (const char* path : {"/broadcast", "/specify"})
        for (const std::string& payload : {deep, R"([{"msgId":"d","user":"u1","timestamp":)" + deep + "}]"})
            c->mosquittoClientDidReceiveMessage(*c->mosClient(), MosquittoMessage(topic(path), payload, 1));
    // Two topics with two payloads each add four messages to the seven. One payload is nothing but
    // nesting, the other hides it in the timestamp of an otherwise normal entry.
    ASSERT_TRUE(waitFor([&] { return delegate->messages.size() == 11; }));
    EXPECT_EQ(delegate->messages[10]["payload"], nullptr);
    // Still the three broadcast and attachment batches plus the two personal ones: an unreadable
    // payload reaches the general callback only, as null.
    EXPECT_EQ(delegate->specify.size(), 5u);
    EXPECT_EQ(c->broadcastMsgTimestamp(), (json{{"broadcast", 7}, {"attachment", "9"}}));
    EXPECT_EQ(c->messageTimestamp(), (json{{"u2", 4}}));
    // An empty batch has no last timestamp: its kind's entry goes.
    deliver(c, "/attachment", json::array());
    EXPECT_EQ(c->broadcastMsgTimestamp(), (json{{"broadcast", 7}}));
}

TEST_F(LumaraClientTest, StateSurvivesARestart) {
    {
        auto c = makeClient();
        deliver(c, "/specify", json::array({{{"msgId", "p1"}, {"user", "u1"}, {"timestamp", 42}}}));
        // This entry has no "msgId", yet its timestamp is recorded.
        deliver(c, "/broadcast", json::array({{{"timestamp", 8}}}));
        // Drops the fixture's reference so the first client does not live on across the restart; c
        // itself ends with the block.
        clients.clear();
    }
    home.restart();
    auto& d = sys::UserDefaults::standard();
    d.setObject("127.0.0.1", QNPushConfig::kRealtimeHostKey);
    d.setInteger(broker.port(), QNPushConfig::kRealtimePortKey);
    const size_t delivered = delegate->specify.size();
    auto again = makeClient();
    EXPECT_EQ(again->historyMsgId(), std::vector<std::string>{"p1"});
    EXPECT_EQ(again->messageTimestamp(), (json{{"u1", 42}}));
    EXPECT_EQ(again->broadcastMsgTimestamp(), (json{{"broadcast", 8}}));
    deliver(again, "/specify", json::array({{{"msgId", "p1"}, {"user", "u1"}}}));
    // Gives a wrong second delivery 20 ms to show up before the count is compared.
    pushtest::waitFor([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(delegate->specify.size(), delivered);  // p1 was seen before the restart
}

TEST_F(LumaraClientTest, ReconnectsAfterTheBrokerRestarts) {
    // A fixed seed makes the random numbers drawn during the test the same on each run.
    sys::seedRandom(7);
    auto c = makeClient();
    c->useLongConnection();
    connectAndWait(c);
    ASSERT_TRUE(server->waitFor(topic("/reconnect2")));
    // The simulator disconnects while its broker is still up. A new one is made later, with an
    // empty list, so the "/reconnect2" awaited at the end can only come from the second
    // connection.
    server.reset();
    broker.stop();
    // Lost: an immediate attempt (which fails), then the back-off waits.
    ASSERT_TRUE(waitFor([&] { return delegate->disconnects == 1 && c->reconnectAttempts() >= 1; }));
    EXPECT_EQ(c->connectStatus(), LumaraClient::kDisconnected);
    EXPECT_TRUE(c->isReconnecting());
    // The client's stored port is not rewritten, so the broker has to come back on the port it
    // had.
    broker.start();
    server = std::make_unique<pushtest::ServerSimulator>(broker.port(), std::vector<std::string>{topic("/#")});
    ASSERT_TRUE(advanceUntil([&] { return c->connectStatus() == LumaraClient::kConnected; }));
    ASSERT_TRUE(server->waitFor(topic("/reconnect2")));
    ASSERT_TRUE(waitFor([&] { return !c->isReconnecting(); }));
    // Only the two successful connections are in the list; the attempt that failed while the
    // broker was down is not reported as a connect.
    EXPECT_EQ(delegate->connects, (std::vector<bool>{true, true}));
}

TEST_F(LumaraClientTest, UnreachableWorkerStopsAtTheFourthTry) {
    auto c = makeClient();
    c->useLongConnection();
    c->reconnectDelay(false);  // before the first attempt: ignored
    EXPECT_FALSE(c->isReconnecting());
    connectAndWait(c);
    // The host goes away: the watcher disconnects (reason 0, no reconnect).
    LumaraReachability::setFlagsForTarget("127.0.0.1", 0);
    ASSERT_TRUE(waitFor([&] { return delegate->disconnects == 1; }));
    EXPECT_FALSE(c->isReconnecting());
    // With the broker gone, the tries of the worker started below have nothing to connect to.
    server.reset();
    broker.stop();

    c->reconnectDelay(true);
    c->reconnectDelay(true);  // one worker at a time
    // Virtual time moves on until the worker gives up by itself, and the attempt counter then
    // stands at 3.
    ASSERT_TRUE(advanceUntil([&] { return !c->isReconnecting(); }));
    EXPECT_EQ(c->reconnectAttempts(), 3);

    // Back in the foreground with the host reachable again: a new worker.
    LumaraReachability::setFlagsForTarget("127.0.0.1", LumaraReachability::kReachable);
    broker.start();
    // Nothing here calls connect or reconnectDelay: the reachable flag alone has to bring the
    // client back. Tries made before the broker is up may fail, so time is advanced as well.
    ASSERT_TRUE(advanceUntil([&] { return c->connectStatus() == LumaraClient::kConnected; }));
}

TEST_F(LumaraClientTest, BackgroundSavesAndForegroundReconnects) {
    auto c = makeClient();
    connectAndWait(c);
    deliver(c, "/broadcast", json::array());
    // Removed first, so finding the key afterwards shows that the background notification wrote
    // it.
    sys::UserDefaults::standard().removeObjectForKey(LumaraClient::kHistoryMessagesKey);
    sys::NotificationCenter::shared().post(ui::kApplicationDidEnterBackgroundNotification);
    EXPECT_TRUE(sys::UserDefaults::standard().hasKey(LumaraClient::kHistoryMessagesKey));

    ASSERT_TRUE(c->disconnect());
    EXPECT_EQ(c->connectStatus(), LumaraClient::kDisconnected);
    EXPECT_TRUE(c->disconnect());  // not connected: nothing to do
    // One notice for two calls: the second disconnect returns true without telling the delegate.
    ASSERT_TRUE(waitFor([&] { return delegate->disconnects == 1; }));
    EXPECT_FALSE(c->isReconnecting());  // reason 0
    sys::NotificationCenter::shared().post(ui::kApplicationWillEnterForegroundNotification);
    // waitFor does not advance virtual time, so the foreground notification has to lead to a
    // connection without a back-off wait.
    ASSERT_TRUE(waitFor([&] { return c->connectStatus() == LumaraClient::kConnected; }));
}

}  // namespace

namespace {

// The server's messages reach the client through the broker without any
// subscription, and its answers go back the same way.
TEST_F(LumaraClientTest, ServerMessagesArriveThroughTheBroker) {
#ifndef SUNFALL_MQTT_DIRECT_PLUGIN
    GTEST_SKIP() << "the broker plugin for direct delivery was not built (mosquitto-dev)";
#endif
    auto c = makeClient();
    connectAndWait(c);
    ASSERT_TRUE(c->registerDeviceWithProductVersion("1.0", "iPhone"));
    // Takes the full topic, domain included, unlike deliver, which adds the domain itself.
    send(c, topic("/registerack"), R"({"code":200})");
    ASSERT_TRUE(waitFor([&] { return delegate->registerCodes == std::vector<unsigned>{200}; }));

    send(c, topic("/specify"), R"([{"msgId":"s1","user":"u9","type":"t","timestamp":12}])");
    ASSERT_TRUE(server->waitFor(topic("/ack")));
    EXPECT_EQ(server->receivedOn(topic("/ack"))[0].json(), (json{{"user", "u9"}, {"msgIds", "s1"}, {"types", "t"}}));
    // The registration acknowledgement is the first general message, so the personal batch is at
    // index 1.
    ASSERT_TRUE(waitFor([&] { return delegate->specify.size() == 1 && delegate->messages.size() == 2; }));
    EXPECT_EQ(delegate->messages[1], (json{{"topic", topic("/specify")},
                                           {"payload", json::array({{{"msgId", "s1"}, {"user", "u9"}, {"type", "t"}, {"timestamp", 12}}})}}));
    EXPECT_EQ(c->historyMsgId(), std::vector<std::string>{"s1"});
}

}  // namespace
