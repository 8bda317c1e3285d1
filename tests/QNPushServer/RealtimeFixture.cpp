/*
 * Runs the realtime tests against a live local broker. Each ServerSimulator has a mosquitto
 * network thread whose callbacks fill received_ and subscribed_ under m_, while the test reads
 * copies. RealtimeTest starts the broker, writes its port into the client's settings and then
 * attaches a simulator; TearDown ends the clients first and the broker last. waitFor ties the
 * threads together by pumping the main loop while the network threads work.
 */
#include "tests/QNPushServer/RealtimeFixture.h"

#include <atomic>
#include <thread>

#include "QNPushServer/QNPushConfig.h"
#include "app/QNServerConfig.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/UserDefaults.h"
#include "tests/support/RealtimeClients.h"

namespace pushtest {

bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        sys::MainLoop::shared().runUntilIdle();
        // Tested before the deadline, so the predicate runs at least once and a success in the
        // last round still counts.
        if (pred()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

ServerSimulator::ServerSimulator(int port, const std::vector<std::string>& topics) {
    mosquitto_lib_init();
    // Each simulator has its own id: a second one must not push the first off.
    static std::atomic<int> count{0};
    const std::string id = "realtime-server-sim-" + std::to_string(++count);
    // The this pointer comes back as self in the callbacks, so the simulator must stay at its
    // address while the loop runs.
    mosq_ = mosquitto_new(id.c_str(), true, this);
    mosquitto_message_callback_set(mosq_, &ServerSimulator::onMessage);
    mosquitto_subscribe_callback_set(mosq_, &ServerSimulator::onSubscribe);
    mosquitto_connect_callback_set(mosq_, &ServerSimulator::onConnect);
    // Must be in place before the loop starts, because onConnect reads topics_ on the network
    // thread without taking the lock.
    topics_ = topics;
    EXPECT_EQ(mosquitto_connect(mosq_, "127.0.0.1", port, 60), MOSQ_ERR_SUCCESS);
    EXPECT_EQ(mosquitto_loop_start(mosq_), MOSQ_ERR_SUCCESS);
    // Subscribing from the connect callback: a subscription sent before the broker's
    // acknowledgement waited in the library's queue and, on a loaded machine, past the wait.
    std::unique_lock lk(m_);
    // Returns once each topic is acknowledged, two in the fixture's case, so a message published
    // after construction cannot arrive before its subscription.
    EXPECT_TRUE(cv_.wait_for(lk, std::chrono::seconds(30),
                             [&] { return subscribed_ == static_cast<int>(topics.size()); }));
}

void ServerSimulator::onConnect(mosquitto* mosq, void* self, int rc) {
    auto* s = static_cast<ServerSimulator*>(self);
    // A refused connection subscribes to nothing, so the constructor's wait runs out and fails its
    // expectation.
    if (rc != 0) return;
    for (const auto& t : s->topics_) EXPECT_EQ(mosquitto_subscribe(mosq, nullptr, t.c_str(), 1), MOSQ_ERR_SUCCESS);
}

// The order matters: the network thread has to end before the handle is destroyed, as its
// callbacks use both the handle and this object.
ServerSimulator::~ServerSimulator() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, true);
    mosquitto_destroy(mosq_);
}

void ServerSimulator::onMessage(mosquitto*, void* self, const mosquitto_message* msg) {
    auto* s = static_cast<ServerSimulator*>(self);
    std::lock_guard lk(s->m_);
    // The payload has a length and no terminating zero, and the library frees the message after
    // the callback, so topic and bytes are copied.
    s->received_.push_back({msg->topic, std::string(static_cast<const char*>(msg->payload),
                                                    static_cast<size_t>(msg->payloadlen)),
                            msg->retain});
    s->cv_.notify_all();
}

void ServerSimulator::onSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto* s = static_cast<ServerSimulator*>(self);
    std::lock_guard lk(s->m_);
    ++s->subscribed_;
    s->cv_.notify_all();
}

std::vector<ServerSimulator::Received> ServerSimulator::received() const {
    // Hands out a copy made under the lock, so callers can loop over it while the network thread
    // keeps appending.
    std::lock_guard lk(m_);
    return received_;
}

std::vector<ServerSimulator::Received> ServerSimulator::receivedOn(const std::string& topic) const {
    std::vector<Received> out;
    for (auto& r : received())
        if (r.topic == topic) out.push_back(r);
    return out;
}

bool ServerSimulator::waitFor(const std::string& topic, size_t count) {
    // Polls instead of sleeping on cv_, because the client under test may need the main loop to
    // turn before it publishes. More than count messages also satisfy the wait.
    return pushtest::waitFor([&] { return receivedOn(topic).size() >= count; });
}

bool ServerSimulator::publish(const std::string& topic, const std::string& payload, bool retain) {
    // True means the library took the message over, not that the broker has passed it on.
    return mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                             retain) == MOSQ_ERR_SUCCESS;
}

void RealtimeTest::SetUp() {
#ifdef SUNFALL_MQTT_DIRECT_PLUGIN
    broker.addConfigLine(std::string("plugin ") + SUNFALL_MQTT_DIRECT_PLUGIN);
#endif
    // Comes before the settings and the simulator, which both use the broker's port.
    broker.start();
    auto& d = sys::UserDefaults::standard();
    d.setObject("127.0.0.1", QNPushConfig::kRealtimeHostKey);
    d.setObject("127.0.0.1", QNPushConfig::kRealtimeDefaultAddressKey);
    d.setInteger(broker.port(), QNPushConfig::kRealtimePortKey);
    d.setObject(std::string("http://") + kDomain + "/", QNServerConfig::kProductWebHostKey);
    // "verify" lies outside the domain's topics, so it needs a subscription of its own.
    server = std::make_unique<ServerSimulator>(broker.port(), std::vector<std::string>{std::string(kDomain) + "/#", "verify"});
}

void RealtimeTest::TearDown() {
    // Workers and loops end before the broker, the home and the clock go
    // away.
    for (auto& c : clients) EXPECT_TRUE(testsupport::endRealtimeClient(*c));
    clients.clear();
    server.reset();
    broker.stop();
}

std::shared_ptr<LumaraClient> RealtimeTest::makeClient(std::optional<std::string> token) {
    auto c = LumaraClient::create(delegate, std::nullopt, QNPushConfig::productDomain(), QNPushConfig::productKey(),
                                  std::move(token));
    // A failed creation is not recorded, so TearDown can dereference each entry.
    if (c) clients.push_back(c);
    return c;
}

void RealtimeTest::connectAndWait(const std::shared_ptr<LumaraClient>& client) {
    // Comparing with the earlier count makes this work for a second connection too, when an old
    // success is already in the list.
    const size_t before = delegate->connects.size();
    client->connect();
    ASSERT_TRUE(waitFor([&] { return delegate->connects.size() > before; }));
    ASSERT_TRUE(delegate->connects.back());
    ASSERT_EQ(client->connectStatus(), LumaraClient::kConnected);
}

void RealtimeTest::deliver(const std::shared_ptr<LumaraClient>& client, const std::string& path,
                           const nlohmann::json& body) {
    // The path is appended to the domain as it stands, so a caller wanting "<domain>/specify" has
    // to pass the leading slash.
    client->mosquittoClientDidReceiveMessage(*client->mosClient(), MosquittoMessage(client->domain() + path, body.dump(), 1));
}

void RealtimeTest::send(const std::shared_ptr<LumaraClient>& client, const std::string& topic,
                        const std::string& payload) {
#ifndef SUNFALL_MQTT_DIRECT_PLUGIN
    GTEST_SKIP() << "the broker plugin for direct delivery was not built (mosquitto-dev)";
#endif
    // The plugin cuts at the first slash after the client id, so the rest arrives as the topic
    // with its own slashes intact.
    ASSERT_TRUE(server->publish("sim/to/" + client->clientId() + "/" + topic, payload));
}

}  // namespace pushtest
