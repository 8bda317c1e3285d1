// The native ad source's preload queue against a loopback ad server:
// requests one at a time up to three ads, backs off after failures on the
// virtual clock, and hands out only fresh ads.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include <nlohmann/json.hpp>

#include "ads/QNAdServerURLBuilder.h"
#include "ads/QNNativeAd.h"
#include "ads/QNNativeAdSource.h"
#include "ads/QNVarnoNativeCustomEvent.h"
#include "platform/sys/UserDefaults.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"

namespace {

using ServerReply = testsupport::HttpTestServer::Reply;

class SourceDelegateCount : public QNNativeAdSourceDelegate {
public:
    int told = 0;
    void adSourceDidFinishRequest(QNNativeAdSource&) override { ++told; }
};

// A loopback ad server that answers from a script, then with a default.
class ScriptedAdServer {
public:
    testsupport::HttpTestServer server;
    std::mutex m;
    std::deque<ServerReply> script;
    std::optional<ServerReply> fallback;
    std::vector<double> times;       // virtual seconds since start
    std::vector<std::string> seqs;   // "seq" of each request
    sys::SteadyPoint start = sys::Clock::steady();

    ServerReply adReply() {
        nlohmann::json ad{{"imptracker", {server.url("/imp")}}, {"clktracker", "http://c/t"}, {"title", "Learn"}};
        return ServerReply(200, ad.dump(), "application/json",
                           {{"X-Adtype", "json"}, {"X-Clickthrough", server.url("/click")}});
    }
    static ServerReply noFill() { return ServerReply(200, "", "text/plain", {{"X-Adtype", "clear"}}); }

    void start_() {
        server.route("GET", "/tarsel/request.s", [this](const testsupport::HttpTestServer::Request& r) {
            std::lock_guard<std::mutex> lock(m);
            times.push_back(std::chrono::duration<double>(sys::Clock::steady() - start).count());
            seqs.push_back(r.param("seq"));
            if (!script.empty()) {
                auto reply = script.front();
                script.pop_front();
                return reply;
            }
            return fallback.value_or(noFill());
        });
        server.start();
        sys::UserDefaults::standard().setObject("127.0.0.1:" + std::to_string(server.port()),
                                                QNAdServerURLBuilder::kAdServerHostKey);
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(m);
        return times.size();
    }
};

class AdSourceTest : public testsupport::AppTest {
protected:
    ScriptedAdServer ads;
    std::shared_ptr<SourceDelegateCount> delegate = std::make_shared<SourceDelegateCount>();
    std::shared_ptr<QNNativeAdSource> source = QNNativeAdSource::source(delegate);
    void SetUp() override { ads.start_(); }
    // A request under way keeps itself alive until it answers: let it.
    void TearDown() override {
        auto queue = source->queueForAdUnitIdentifier("home");
        source.reset();
        if (queue) {
            EXPECT_TRUE(testsupport::pumpUntil([&] { return !queue->isAdLoading(); }));
        }
    }
    void settle(double seconds = 0.01) { testsupport::pumpUntil([] { return false; }, sys::seconds(seconds)); }
};

TEST_F(AdSourceTest, ThreeRequestsOneAfterAnotherThenWaitsForATake) {
    ads.fallback = ads.adReply();
    source->loadAdsWithAdUnitIdentifier("home", std::nullopt);
    auto queue = source->queueForAdUnitIdentifier("home");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return queue->count() == 3 && !queue->isAdLoading(); }));
    settle(5);
    EXPECT_EQ(ads.count(), 3u);
    EXPECT_EQ(ads.seqs, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(delegate->told, 1);  // once, when the first ad came
    auto ad = source->dequeueAdForAdUnitIdentifier("home");
    ASSERT_TRUE(ad);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return queue->count() == 3 && !queue->isAdLoading(); }));
    EXPECT_EQ(ads.count(), 4u);
    EXPECT_EQ(ads.seqs.back(), "3");

    // A second load for the unit starts over with a new queue.
    source->loadAdsWithAdUnitIdentifier("home", std::nullopt);
    EXPECT_TRUE(queue->delegate.expired());
    EXPECT_NE(source->queueForAdUnitIdentifier("home"), queue);
    EXPECT_EQ(source->queueForAdUnitIdentifier("home")->count(), 0u);
}

TEST_F(AdSourceTest, FailuresBackOffAndTimeOutAfterSixteenWaits) {
    ads.fallback = ServerReply(500);
    source->loadAdsWithAdUnitIdentifier("home", std::nullopt);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return ads.count() >= 18; }, sys::seconds(1200)));
    std::vector<double> waits;
    for (std::size_t i = 1; i < 18; ++i) waits.push_back(ads.times[i] - ads.times[i - 1]);
    EXPECT_NEAR(waits[0], 0, 0.05);
    EXPECT_NEAR(waits[1], 1, 0.05);
    EXPECT_NEAR(waits[2], 1.5, 0.05);
    EXPECT_NEAR(waits[4], 3.375, 0.05);
    EXPECT_NEAR(waits[15], 291.93, 0.05);  // 1.5 to the power 14
    EXPECT_NEAR(waits[16], 0, 0.05);       // timed out: the cycle starts over at once
    for (auto& seq : ads.seqs) EXPECT_EQ(seq, "0");  // server errors do not advance the sequence
}

TEST_F(AdSourceTest, NoFillAdvancesTheSequenceAndASuccessResetsTheBackOff) {
    ads.script = {ScriptedAdServer::noFill(), ServerReply(500), ads.adReply(), ServerReply(500)};
    ads.fallback = ads.adReply();
    source->loadAdsWithAdUnitIdentifier("home", std::nullopt);
    auto queue = source->queueForAdUnitIdentifier("home");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return ads.count() >= 6 && !queue->isAdLoading(); }, sys::seconds(30)));
    EXPECT_EQ(std::vector<std::string>(ads.seqs.begin(), ads.seqs.begin() + 6),
              (std::vector<std::string>{"0", "1", "1", "2", "2", "3"}));
    // Waits: 0 after the first failure, 1 after the second; the success
    // resets the count, so the failure after it waits 0 again.
    EXPECT_NEAR(ads.times[1] - ads.times[0], 0, 0.05);
    EXPECT_NEAR(ads.times[2] - ads.times[1], 1, 0.05);
    EXPECT_NEAR(ads.times[3] - ads.times[2], 0, 0.05);
    EXPECT_NEAR(ads.times[4] - ads.times[3], 0, 0.05);
}

TEST_F(AdSourceTest, FreshnessWindowAndStaleAdsDropped) {
    nlohmann::json json{{"imptracker", {"http://i/1"}}, {"clktracker", "http://c/t"}};
    auto makeAd = [&] { return QNNativeAd::create(QNVarnoNativeAdAdapter::create(json)); };
    auto old = makeAd();
    advanceSeconds(990);
    auto young = makeAd();
    advanceSeconds(9.9);
    EXPECT_TRUE(QNNativeAdSourceQueue::isAdAgeValid(*young, 900));
    EXPECT_FALSE(QNNativeAdSourceQueue::isAdAgeValid(*old, 900));
    auto edge = makeAd();
    advanceSeconds(899.9);
    EXPECT_TRUE(QNNativeAdSourceQueue::isAdAgeValid(*edge, 900));
    advanceSeconds(0.1);
    EXPECT_FALSE(QNNativeAdSourceQueue::isAdAgeValid(*edge, 900));

    auto queue = QNNativeAdSourceQueue::create("home", std::nullopt);
    auto aged = makeAd();
    advanceSeconds(990);
    auto fresh = makeAd();
    advanceSeconds(10);
    queue->addNativeAd(aged);
    queue->addNativeAd(fresh);
    EXPECT_EQ(queue->dequeueAdWithMaxAge(900), fresh);
    EXPECT_EQ(queue->count(), 0u);
    EXPECT_TRUE(queue->isAdLoading());  // taking ads lets the queue request again
    queue->cancelRequests();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !queue->isAdLoading(); }));
}

}  // namespace
