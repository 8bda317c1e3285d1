// The 3-second rule on the virtual clock, against the real local engine and
// a loopback scoring server whose reply the test releases at a chosen time.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

#include "platform/sys/Clock.h"
#include "platform/sys/Reachability.h"
#include "speech/QNSpeechEngine.h"
#include "tests/speech/SpeechTestSupport.h"

namespace {

using nlohmann::json;
using speechtest::serveUntil;

struct Delivery {
    std::optional<json> result;
    QNSpeechResultSource source;
    double at;  // seconds after the request started
};

// The device's score in its parsed ScoreResult JSON.
long long deviceScore(const Delivery& d) {
    return d.result ? d.result->at("data").at("score").get<long long>() : -1;
}

class QNSpeechEngineTest : public speechtest::SpeechTest {
protected:
    std::vector<Delivery> deliveries;
    sys::SteadyPoint start{};
    std::shared_ptr<sys::Operation> local;
    std::shared_ptr<sys::HttpTask> net;

    void SetUp() override {
        SpeechTest::SetUp();
        QNLocalSpeechEngine::shareEngine();
        placeRecording();
    }

    QNSpeechEngine::Completion recorder(std::vector<Delivery>& into) {
        return [this, &into](const std::optional<json>& result, QNSpeechResultSource source) {
            into.push_back({result, source, now()});
        };
    }
    double now() const { return sys::toSeconds(sys::Clock::steady() - start); }

    // Starts a request with its local scoring held back.
    void request(QNQuestionType type = 0, const std::string& text = speechtest::kSampleText) {
        QNLocalSpeechEngine::globalQueue().setSuspended(true);
        start = sys::Clock::steady();
        auto& engine = QNSpeechEngine::sharedInstance();
        engine.getFeedback(text, placeRecording(), mp3Path(), std::string("7"), type, recorder(deliveries));
        local = engine.localOperation();
        net = engine.netOperation();
        ASSERT_TRUE(local && net);
        ASSERT_TRUE(server.waitForRequests(speechtest::kScoringPath, 1));
    }
    void advanceTo(double seconds) { advance(start + sys::seconds(seconds) - sys::Clock::steady()); }
    // The local text arrives at that time.
    void localAt(double seconds) {
        advanceTo(seconds);
        QNLocalSpeechEngine::globalQueue().setSuspended(false);
        ASSERT_TRUE(serveUntil([&] { return local->isFinished(); }));
    }
    // The server answers at that time.
    void networkAt(double seconds) {
        advanceTo(seconds);
        gate.open();
        ASSERT_TRUE(settled(net));
    }
    // The request has ended and its report has been handled on the main loop.
    static bool settled(const std::shared_ptr<sys::HttpTask>& task) {
        const bool done = serveUntil(
            [&] { return task->isFinished() && sys::MainLoop::shared().pendingCount() == 0; });
        sys::MainLoop::shared().runUntilIdle();
        return done;
    }
};

TEST_F(QNSpeechEngineTest, OnlineLocalResultWaitsForThreeSeconds) {
    replyWhenOpened(200, R"({"level":"excellent"})");
    request();
    localAt(1.2);
    advanceTo(2.999);
    EXPECT_TRUE(deliveries.empty());
    advanceTo(3.0);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].source, QNSpeechResultSourceLocal);
    EXPECT_DOUBLE_EQ(deliveries[0].at, 3.0);
    // The scorer's ScoreResult JSON, parsed.
    ASSERT_TRUE(deliveries[0].result);
    const json& local = *deliveries[0].result;
    EXPECT_EQ(local.size(), 4u) << local;
    EXPECT_EQ(local.at("status"), 0) << local;
    EXPECT_EQ(local.at("errmsg"), "") << local;
    EXPECT_TRUE(local.at("time").is_number_integer()) << local;
    EXPECT_TRUE(local.at("data").at("mistake").is_array()) << local;
    EXPECT_GT(deviceScore(deliveries[0]), 0) << local;
    // The network request lost and was cancelled.
    EXPECT_TRUE(settled(net));
    EXPECT_EQ(QNSpeechEngine::sharedInstance().netOperation(), nullptr);
    EXPECT_TRUE(QNSpeechEngine::sharedInstance().successFlag());
}

TEST_F(QNSpeechEngineTest, NetworkResultBeforeThreeSecondsWins) {
    replyWhenOpened(200, R"({"level":"excellent"})");
    request();
    localAt(1.0);
    networkAt(2.5);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].source, QNSpeechResultSourceNetwork);
    EXPECT_DOUBLE_EQ(deliveries[0].at, 2.5);
    EXPECT_EQ(deliveries[0].result, json::parse(R"({"level":"excellent"})")) << "the reply as it came";
    // The waiting local result is dropped.
    advanceTo(4.0);
    EXPECT_EQ(deliveries.size(), 1u);
}

TEST_F(QNSpeechEngineTest, LateNetworkResultLoses) {
    replyWhenOpened(200, R"({"level":"excellent"})");
    request();
    localAt(1.0);
    advanceTo(3.0);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].source, QNSpeechResultSourceLocal);
    EXPECT_TRUE(settled(net));
    advanceTo(3.5);
    gate.open();
    serveUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(deliveries.size(), 1u);
}

TEST_F(QNSpeechEngineTest, LocalResultAfterThreeSecondsIsTakenAtOnce) {
    replyWhenOpened(200, R"({"level":"excellent"})");
    request();
    localAt(4.0);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].source, QNSpeechResultSourceLocal);
    EXPECT_DOUBLE_EQ(deliveries[0].at, 4.0);
}

TEST_F(QNSpeechEngineTest, OfflineLocalResultIsTakenAtOnce) {
    replyWhenOpened(200, R"({"level":"excellent"})");
    sys::Reachability::shared().setStatus(sys::Reachability::Status::NotReachable);
    request();
    localAt(1.0);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].source, QNSpeechResultSourceLocal);
    EXPECT_DOUBLE_EQ(deliveries[0].at, 1.0);
}

TEST_F(QNSpeechEngineTest, UnusableNetworkReplyLeavesItToTheLocalResult) {
    replyWhenOpened(500, R"({"status":1})");
    request(9);
    networkAt(0.5);
    EXPECT_TRUE(deliveries.empty());
    localAt(1.0);
    advanceTo(3.0);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].source, QNSpeechResultSourceLocal);
    // A question type above 2 scores nothing on the device and asks the
    // server with an empty method.
    EXPECT_EQ(deviceScore(deliveries[0]), 0);
    const auto sent = server.requestsTo(speechtest::kScoringPath).at(0);
    EXPECT_NE(sent.query.find("&method=&"), std::string::npos) << sent.query;
    EXPECT_NE(sent.query.find("&isDial=0&sendId=-6&"), std::string::npos) << sent.query;
}

TEST_F(QNSpeechEngineTest, CategoryFormPicksTheQuestionType) {
    server.route("POST", speechtest::kScoringPath,
                 testsupport::HttpTestServer::Reply(200, R"({"status":2})", "application/json"));
    QNLocalSpeechEngine::globalQueue().setSuspended(true);
    QNSpeechEngine::sharedInstance().getFeedbackCatagory("hi", placeRecording(), mp3Path(), std::nullopt, true,
                                                         "getPronunFeedback", recorder(deliveries));
    ASSERT_TRUE(serveUntil([&] { return !deliveries.empty(); }));
    EXPECT_EQ(deliveries[0].source, QNSpeechResultSourceNetwork);
    EXPECT_EQ(deliveries[0].result, json::parse(R"({"status":2})"));
    const auto sent = server.requestsTo(speechtest::kScoringPath).at(0);
    EXPECT_NE(sent.query.find("method=getPronunFeedback&"), std::string::npos) << sent.query;
    EXPECT_NE(sent.query.find("&isDial=0&sendId=-7&"), std::string::npos) << sent.query;
}

// A device's text that is not JSON (or no text at all) is still the
// device's result: nothing, from the device, under the same 3 seconds; a
// server reply that is not JSON never completes.
TEST_F(QNSpeechEngineTest, ADeviceTextThatIsNotJsonCompletesWithNothing) {
    // A bare value is no JSON document either, as the platform reads one.
    const std::optional<std::string> texts[] = {std::string("ok"), std::string("{\"status\":0,"), std::string("5"),
                                                std::nullopt};
    for (const auto& text : texts) {
        SCOPED_TRACE(text.value_or("(no text)"));
        deliveries.clear();
        replyWhenOpened(200, "ok");
        QNLocalSpeechEngine::reportNextTextForTesting(text);
        request();
        networkAt(0.5);
        localAt(1.0);
        advanceTo(2.999);
        EXPECT_TRUE(deliveries.empty());
        advanceTo(3.0);
        ASSERT_EQ(deliveries.size(), 1u);
        EXPECT_EQ(deliveries[0].result, std::nullopt);
        EXPECT_EQ(deliveries[0].source, QNSpeechResultSourceLocal);
    }
}

TEST_F(QNSpeechEngineTest, ASupersededRequestNeverCompletesTheNewerOne) {
    replyWhenOpened(200, R"({"level":"excellent"})");
    std::vector<Delivery> first;
    auto& engine = QNSpeechEngine::sharedInstance();
    // The first request's local scoring is running when the second starts.
    start = sys::Clock::steady();
    engine.getFeedback(speechtest::kSampleText, placeRecording(), mp3Path(), std::string("1"), 0, recorder(first));
    auto oldLocal = engine.localOperation();
    // Not serving the main loop: the scoring cannot hand its result over yet.
    for (int i = 0; i < 30000 && !oldLocal->isExecuting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(oldLocal->isExecuting());

    advanceSeconds(0.5);
    request(7, "good morning");
    // The old scoring reports (its text is a real score) and is dropped.
    QNLocalSpeechEngine::globalQueue().setSuspended(false);
    ASSERT_TRUE(serveUntil([&] { return oldLocal->isFinished(); }));
    localAt(1.0);
    advanceTo(3.0);
    gate.open();
    serveUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(first.empty());
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_DOUBLE_EQ(deliveries[0].at, 3.0);
    EXPECT_EQ(deviceScore(deliveries[0]), 0) << "the newer request's type scores nothing";
}

}  // namespace
