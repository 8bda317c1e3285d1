#pragma once
// What the realtime tests share: a broker per test, a stand-in for the
// realtime server that watches everything the device publishes, a delegate
// that records what the client tells it, and bounded waits in real time
// (broker traffic arrives on the network threads) that keep the main loop
// turning.
#include <mosquitto.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QNPushServer/LumaraClient.h"
#include "tests/support/AppHome.h"
#include "tests/support/MosquittoBroker.h"

namespace pushtest {

// Pump the main loop until pred() holds or limit passes in real time.
bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10));

// An MQTT client in the role of the realtime server: it subscribes to the
// product domain's topics and to the will topic and keeps what arrives.
class ServerSimulator {
public:
    struct Received {
        std::string topic;
        std::string payload;
        bool retained = false;
        nlohmann::json json() const { return nlohmann::json::parse(payload, nullptr, false); }
    };

    ServerSimulator(int port, const std::vector<std::string>& topics);
    ~ServerSimulator();

    std::vector<Received> received() const;
    std::vector<Received> receivedOn(const std::string& topic) const;
    // Waits (bounded) until count messages arrived on topic.
    bool waitFor(const std::string& topic, size_t count = 1);
    bool publish(const std::string& topic, const std::string& payload, bool retain = false);

private:
    static void onMessage(mosquitto*, void*, const mosquitto_message*);
    static void onSubscribe(mosquitto*, void*, int, int, const int*);
    static void onConnect(mosquitto*, void*, int);
    mosquitto* mosq_ = nullptr;
    std::vector<std::string> topics_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<Received> received_;
    int subscribed_ = 0;
};

class RecordingDelegate : public LumaraDelegate {
public:
    std::vector<bool> connects;
    std::vector<unsigned> registerCodes;
    std::vector<unsigned> bindCodes;
    std::vector<unsigned> unbindCodes;
    std::vector<nlohmann::json> specify;
    std::vector<nlohmann::json> messages;
    int disconnects = 0;

    void lumaraClientDidConnect(LumaraClient&, bool success) override { connects.push_back(success); }
    void lumaraClientDidRegisterDeviceResponse(LumaraClient&, unsigned code) override { registerCodes.push_back(code); }
    void lumaraClientDidDisconnect(LumaraClient&) override { ++disconnects; }
    void lumaraClientDidBindUserResponse(LumaraClient&, unsigned code) override { bindCodes.push_back(code); }
    void lumaraClientDidUnbindUserResponse(LumaraClient&, unsigned code) override { unbindCodes.push_back(code); }
    void lumaraClientDidReceiveSpecifyMessage(LumaraClient&, const nlohmann::json& m) override { specify.push_back(m); }
    void lumaraClientDidReceiveMessage(LumaraClient&, const nlohmann::json& m) override { messages.push_back(m); }
};

// Temporary home on virtual time, a fresh broker, the realtime settings
// pointing at it, and a simulator on "<domain>/#" and "verify".
class RealtimeTest : public testsupport::AppTest {
protected:
    static constexpr const char* kDomain = "sunfall.test";
    void SetUp() override;
    void TearDown() override;

    // A client of the product domain (no identifier given).
    std::shared_ptr<LumaraClient> makeClient(std::optional<std::string> token = std::string("a1b2c3"));
    // connect() and wait for the acknowledgement.
    void connectAndWait(const std::shared_ptr<LumaraClient>& client);
    // An incoming message handed to the client's handler directly.
    void deliver(const std::shared_ptr<LumaraClient>& client, const std::string& path, const nlohmann::json& body);

    // An incoming message sent by the server stand-in through the broker
    // to this client alone (the client subscribes to nothing).
    void send(const std::shared_ptr<LumaraClient>& client, const std::string& topic, const std::string& payload);

    testsupport::MosquittoBroker broker;
    std::unique_ptr<ServerSimulator> server;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::vector<std::shared_ptr<LumaraClient>> clients;
};

}  // namespace pushtest
