/*
 * Drives a MosquittoClient against a broker on the local machine and checks what its delegate is
 * told. Callbacks are recorded in vectors under a mutex, and the test thread polls those vectors
 * under the same mutex until waitFor succeeds or gives up. A simulator subscribed to "d/#" and
 * "verify" shows what the broker really passed on. The broker has to be running before a client or
 * the simulator is built, because both are given its port. The last test needs no broker and
 * converts raw library messages directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "QNPushServer/Mosquitto/MosquittoClient.h"
#include "platform/sys/Log.h"
#include "tests/QNPushServer/RealtimeFixture.h"

namespace {

using pushtest::ServerSimulator;
using pushtest::waitFor;

// Keeps a copy of each message, so a test can look at it long after the callback has returned. The
// mutex is there because callbacks may come from a thread other than the test's.
struct WrapperEvents : MosquittoClientDelegate {
    std::mutex m;
    std::vector<unsigned> connacks;
    std::vector<unsigned> disconnects;
    std::vector<MosquittoMessage> published;
    std::vector<MosquittoMessage> subscribed;

    void mosquittoClientDidReceiveConnectionResponse(MosquittoClient&, unsigned code) override {
        std::lock_guard lk(m);
        connacks.push_back(code);
    }
    void mosquittoClientDidDisconnectReason(MosquittoClient&, unsigned reason) override {
        std::lock_guard lk(m);
        disconnects.push_back(reason);
    }
    void mosquittoClientDidPublishMessage(MosquittoClient&, const MosquittoMessage& message) override {
        std::lock_guard lk(m);
        published.push_back(message);
    }
    void mosquittoClientDidSubscribe(MosquittoClient&, const MosquittoMessage& message) override {
        std::lock_guard lk(m);
        subscribed.push_back(message);
    }
    // Runs f with the lock held. The auto return type drops references, so the caller gets a copy
    // that stays valid after the unlock. f must not call read again: the mutex is not recursive.
    template <class F>
    auto read(F f) {
        std::lock_guard lk(m);
        return f();
    }
};

class MosquittoClientTest : public testsupport::AppRealClockTest {
protected:
    void SetUp() override {
        broker.start();
        server = std::make_unique<ServerSimulator>(broker.port(), std::vector<std::string>{"d/#", "verify"});
    }
    // Clients made here all report to the same events object, so its vectors go on growing across
    // a reconnect.
    std::shared_ptr<MosquittoClient> make(const std::string& id) {
        return MosquittoClient::create(id, "127.0.0.1", static_cast<std::uint16_t>(broker.port()), true, events);
    }
    // Polls after asking the loop to stop, since the request alone is not taken as proof that the
    // loop has ended.
    void waitLoopEnd(const std::shared_ptr<MosquittoClient>& c) {
        c->stopNetworkEventLoop();
        EXPECT_TRUE(waitFor([&] { return !c->isNetworkLoopActive(); }));
    }

    // Members are destroyed in reverse order, so the simulator goes before the broker it is
    // connected to.
    testsupport::MosquittoBroker broker;
    std::unique_ptr<ServerSimulator> server;
    std::shared_ptr<WrapperEvents> events = std::make_shared<WrapperEvents>();
};

TEST_F(MosquittoClientTest, EmptyIdentifierIsRefusedWithALogLine) {
    std::vector<std::string> lines;
    sys::setLogSink([&](sys::LogLevel, const std::string& line) { lines.push_back(line); });
    sys::setLogLevel(sys::LogLevel::Info);
    EXPECT_EQ(make(""), nullptr);
    // The sink holds a reference to the local lines, so it is removed before the ASSERT below can
    // return from the test.
    sys::setLogSink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("invalid identifier"), std::string::npos);
}

// The device's identifiers are 32 or 36 characters, beyond MQTT 3.1's 23:
// the broker must take them, publications arrive retained at QoS 1, and a
// publish acknowledgement carries only the message id.
TEST_F(MosquittoClientTest, LongIdentifierConnectsAndPublishesRetained) {
    auto c = make("0123456789ABCDEF0123456789ABCDEF-XYZ");
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->connect());
    // A true result from connect() is not yet the broker's answer. That comes later as a code in
    // the callback, where 0 means accepted.
    ASSERT_TRUE(waitFor([&] { return events->read([&] { return !events->connacks.empty(); }); }));
    EXPECT_EQ(events->read([&] { return events->connacks[0]; }), 0u);

    ASSERT_TRUE(c->publish(MosquittoMessage("d/hello", std::string("{\"a\":1}"), 1)));
    ASSERT_TRUE(server->waitFor("d/hello"));
    ASSERT_TRUE(waitFor([&] { return events->read([&] { return !events->published.empty(); }); }));
    const auto acked = events->read([&] { return events->published[0]; });
    EXPECT_NE(acked.messageID, MosquittoMessage::kNoMessageID);
    EXPECT_TRUE(acked.topic.empty());

    // Retained: a later subscriber still gets it.
    ServerSimulator late(broker.port(), {"d/hello"});
    ASSERT_TRUE(late.waitFor("d/hello"));
    // A broker sets this flag when it sends a stored message to a new subscription, so true here
    // proves the message came from the store and not from the live publish.
    EXPECT_TRUE(late.receivedOn("d/hello")[0].retained);
    EXPECT_EQ(late.receivedOn("d/hello")[0].payload, "{\"a\":1}");

    // Asked-for disconnect: reason 0, and the loop ends.
    ASSERT_TRUE(c->disconnect());
    ASSERT_TRUE(waitFor([&] { return events->read([&] { return !events->disconnects.empty(); }); }));
    EXPECT_EQ(events->read([&] { return events->disconnects[0]; }), 0u);
    EXPECT_TRUE(waitFor([&] { return !c->isNetworkLoopActive(); }));
}

TEST_F(MosquittoClientTest, WillIsDeliveredWhenTheConnectionDropsUnasked) {
    std::weak_ptr<MosquittoClient> weak;
    {
        auto c = make("will-client");
        weak = c;
        const std::string statement = "{\"key\":\"k\",\"platform\":6001}";
        // The will travels inside the MQTT connect packet, so it has to be set before connect().
        ASSERT_TRUE(c->setWill({"verify", std::vector<std::uint8_t>(statement.begin(), statement.end()), 1}));
        ASSERT_TRUE(c->connect());
        ASSERT_TRUE(waitFor([&] { return events->read([&] { return !events->connacks.empty(); }); }));
        // Ends the loop without calling disconnect(). An MQTT disconnect would make the broker
        // discard the will, and nothing would reach "verify".
        waitLoopEnd(c);
    }
    // The last owner went away: the socket closes without an MQTT disconnect.
    ASSERT_TRUE(waitFor([&] { return weak.expired(); }));
    ASSERT_TRUE(server->waitFor("verify"));
    EXPECT_EQ(server->receivedOn("verify")[0].payload, "{\"key\":\"k\",\"platform\":6001}");
}

TEST_F(MosquittoClientTest, BrokerStopReportsANonZeroReasonAndEndsTheLoop) {
    auto c = make("stop-client");
    ASSERT_TRUE(c->connect());
    ASSERT_TRUE(waitFor([&] { return events->read([&] { return !events->connacks.empty(); }); }));
    c->startNetworkEventLoop();  // already running: nothing new
    EXPECT_TRUE(c->isNetworkLoopActive());
    server.reset();
    broker.stop();
    ASSERT_TRUE(waitFor([&] { return events->read([&] { return !events->disconnects.empty(); }); }));
    EXPECT_NE(events->read([&] { return events->disconnects[0]; }), 0u);
    EXPECT_TRUE(waitFor([&] { return !c->isNetworkLoopActive(); }));
    EXPECT_FALSE(c->reconnect());  // nothing listens now

    broker.start();
    // The client still has the port it was created with, so this depends on the broker coming back
    // on the same one.
    ASSERT_TRUE(c->reconnect());
    EXPECT_TRUE(c->isNetworkLoopActive());
    // The first connection's entry is still in the vector, so the new answer is the second one, at
    // index 1.
    ASSERT_TRUE(waitFor([&] { return events->read([&] { return events->connacks.size() == 2; }); }));
    EXPECT_EQ(events->read([&] { return events->connacks[1]; }), 0u);
    c->disconnect();
    waitLoopEnd(c);
}

TEST_F(MosquittoClientTest, SubscriptionAcknowledgementHandsBackTheCachedRecord) {
    auto c = make("sub-client");
    ASSERT_TRUE(c->connect());
    MosquittoMessage sub("d/x", std::nullopt, 1);
    ASSERT_TRUE(c->subscribe(sub));
    // subscribe() writes the id it was given into the caller's record, which lets the
    // acknowledgement be matched to this request below.
    EXPECT_NE(sub.messageID, MosquittoMessage::kNoMessageID);
    ASSERT_TRUE(waitFor([&] { return events->read([&] { return !events->subscribed.empty(); }); }));
    const auto got = events->read([&] { return events->subscribed[0]; });
    EXPECT_EQ(got.topic, "d/x");
    EXPECT_EQ(got.messageID, sub.messageID);
    EXPECT_EQ(got.grantedQoS, std::vector<int>{1});

    std::optional<sys::Error> error;
    // In MQTT "#" may only be the last level of a filter, so this one is malformed. The refusal
    // comes back through the return value and the error, not through a callback.
    MosquittoMessage bad("d/#/x", std::nullopt, 1);
    EXPECT_FALSE(c->subscribe(bad, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, MosquittoClient::kErrorDomain);
    c->disconnect();
    waitLoopEnd(c);
}

TEST(MosquittoMessageTest, PayloadThatIsNotUtf8HasNoText) {
    char topic[] = "t";
    // The first byte is a plain "{", but 0xff can never occur in UTF-8, so the whole payload is
    // left without text while the id is still taken over.
    unsigned char bytes[] = {0x7b, 0xff, 0xfe};
    mosquitto_message raw{};
    raw.mid = 7;
    raw.topic = topic;
    raw.payload = bytes;
    raw.payloadlen = 3;
    raw.qos = 1;
    MosquittoMessage m(raw);
    EXPECT_EQ(m.messageID, 7u);
    EXPECT_FALSE(m.payload);
    unsigned char ok[] = {0xe4, 0xbd, 0xa0};
    // These three bytes form one UTF-8 character. payloadlen is still 3 from the case above and
    // fits this array too.
    raw.payload = ok;
    EXPECT_EQ(MosquittoMessage(raw).payload, std::string("\xe4\xbd\xa0"));
    // A record hashes as its id; a will prints its statement as data prints.
    EXPECT_EQ(m.hash(), 7u);
    const MosquittoWillMessage will{"verify", {'{', '"', 'k', '"', ':', '1', '}'}, 1};
    // The seven statement bytes print as hex in groups of four: 7b226b22 for {"k" and 3a317d for
    // :1}.
    EXPECT_EQ(will.description(), "MosquittoWillMessage <topic = verify statement = <7b226b22 3a317d> qos = 1>");
}

}  // namespace
