// Ad server answers: header parsing, the communicator against a loopback
// server, and the tracker.
#include <gtest/gtest.h>

#include "ads/QNAdServerCommunicator.h"
#include "ads/QNCoreInstanceProvider.h"
#include "ads/QNCustomEventRegistry.h"
#include "platform/sys/Log.h"
#include "platform/sys/UserDefaults.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"

namespace {

using Headers = sys::HttpHeaders;

// Follows an ad server answer from raw headers to the delegate. The first tests build a
// configuration straight from headers and check defaults, limits and fallbacks; the later ones
// load URLs from a loopback server through the communicator, which reports either a configuration
// or an error to a recording delegate. The tracker then uses the URLs held in a configuration to
// report impressions and clicks. Answers arrive only while the loop is pumped, so the tests wait
// on the delegate's call count or on the server's request list.
QNAdConfiguration configFor(const Headers& h, const std::string& body = {}) {
    return QNAdConfiguration(h, std::vector<std::uint8_t>(body.begin(), body.end()));
}

TEST(AdConfiguration, AdTypeNetworkTypeAndCustomEventClass) {
    std::vector<std::string> lines;
    sys::setLogSink([&](sys::LogLevel, const std::string& l) { lines.push_back(l); });
    // X-Fulladtype takes precedence over X-Adtype for the network type. The event class it leads
    // to is not registered, so the class stays empty and one line is logged; the configuration is
    // still built.
    auto full = configFor({{"X-Adtype", "interstitial"}, {"X-Fulladtype", "admob_full"}});
    // The sink refers to the local vector, so it is removed before an assertion can leave the
    // test.
    sys::setLogSink(nullptr);
    EXPECT_EQ(full.adType, 1u);
    EXPECT_EQ(full.networkType, "admob_full");
    EXPECT_EQ(full.customEventClass, "");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Could not find custom event class named QNGoogleAdMobInterstitialCustomEvent"),
              std::string::npos);

    EXPECT_EQ(configFor({{"X-Adtype", "json"}}).adType, 0u);
    EXPECT_EQ(configFor({{"X-Adtype", "json"}}).networkType, "json");
    // An orientation header alone turns the same json answer from type 0 into type 1.
    EXPECT_EQ(configFor({{"X-Adtype", "json"}, {"X-Orientation", "p"}}).adType, 1u);
    auto none = configFor({});
    EXPECT_EQ(none.networkType, "");
    // With no type header all 64 bits are set, which keeps a missing type apart from the valid
    // type 0.
    EXPECT_EQ(none.adType, ~std::uint64_t{0});
    EXPECT_EQ(none.orientationType, 2u);

    // A server cannot name a type outside the registry; a registered kind is taken.
    QNCustomEventRegistry::shared().add("QNTestOnlyEvent", [] { return nullptr; });
    EXPECT_EQ(configFor({{"X-Adtype", "json"}, {"X-Custom-Event-Class-Name", "QNTestOnlyEvent"}}).customEventClass,
              "QNTestOnlyEvent");
}

TEST(AdConfiguration, HeaderValueRules) {
    struct Case { const char* refresh; double refreshExpected; const char* timeout; double timeoutExpected; };
    // A refresh of 2 is raised to the minimum of 5, while 7.5 and 30 pass unchanged. A timeout
    // that is negative or does not start with a number becomes -1; "7 seconds" is read up to the
    // end of its leading number and gives 7.
    for (auto c : {Case{"2", 5, "abc", -1}, Case{"30", 30, "-3", -1}, Case{"7.5", 7.5, "7 seconds", 7}}) {
        auto conf = configFor({{"X-Refreshtime", c.refresh}, {"X-AdTimeout", c.timeout}});
        EXPECT_EQ(conf.refreshInterval, c.refreshExpected) << c.refresh;
        EXPECT_EQ(conf.adTimeoutInterval, c.timeoutExpected) << c.timeout;
    }
    auto d = configFor({});
    // The minimum of 5 applies only to a value that was sent; a missing header stays at -1.
    EXPECT_EQ(d.refreshInterval, -1);
    EXPECT_TRUE(d.shouldInterceptLinks);
    EXPECT_FALSE(d.scrollable);
    EXPECT_FALSE(d.precacheRequired);
    EXPECT_FALSE(d.hasPreferredSize());
    EXPECT_EQ(d.clickDetectionURLPrefix(), "");

    auto c = configFor({{"X-Interceptlinks", "0"},
                        {"X-Scrollable", " yes"},
                        {"X-PrecacheRequired", "1"},
                        {"X-Width", "320"},
                        {"X-Height", "50.5"},
                        {"X-Orientation", "l"},
                        {"X-Clickthrough", "http://t/click"},
                        {"X-Imptracker", "http://t/imp"},
                        {"X-Failurl", "http://t/fail"},
                        {"X-Launchpage", "http://t/launch"},
                        {"X-Nativeparams", R"({"a": null, "b": 1})"},
                        {"X-Custom-Event-Class-Data", "not json"},
                        {"X-DspCreativeid", "cr9"}},
                       "body");
    EXPECT_FALSE(c.shouldInterceptLinks);
    // The header value was " yes" with a leading blank, so neither the blank nor the word form
    // keeps it from reading as true.
    EXPECT_TRUE(c.scrollable);
    EXPECT_TRUE(c.precacheRequired);
    EXPECT_EQ(c.preferredSize.width, 320);
    EXPECT_EQ(c.preferredSize.height, 50.5);
    EXPECT_EQ(c.orientationType, 1u);
    EXPECT_EQ(c.clickTrackingURL->string(), "http://t/click");
    EXPECT_EQ(c.impressionTrackingURL->string(), "http://t/imp");
    EXPECT_EQ(c.failoverURL->string(), "http://t/fail");
    // The prefix comes from X-Launchpage, not from the click tracking URL in X-Clickthrough.
    EXPECT_EQ(c.clickDetectionURLPrefix(), "http://t/launch");
    // The null member is dropped while the header is read, so users of the parameters see an
    // absent key instead of a null.
    EXPECT_EQ(*c.nativeSDKParameters, nlohmann::json::parse(R"({"b": 1})"));
    EXPECT_EQ(*c.customEventClassData, *c.nativeSDKParameters);  // bad class data falls back
    EXPECT_EQ(c.dspCreativeId, "cr9");
    EXPECT_EQ(c.adResponseHTMLString(), "body");
}

// Keeps successes and failures apart but counts them together, so a test can tell a second or
// wrong kind of call from the single one it expects.
struct RecordingDelegate : QNAdServerCommunicatorDelegate {
    std::vector<std::shared_ptr<QNAdConfiguration>> configs;
    std::vector<sys::Error> errors;
    void communicatorDidReceiveAdConfiguration(const std::shared_ptr<QNAdConfiguration>& c) override {
        configs.push_back(c);
    }
    void communicatorDidFailWithError(const sys::Error& e) override { errors.push_back(e); }
    size_t calls() const { return configs.size() + errors.size(); }
};

class AdServerCommunicator : public testsupport::AppRealClockTest {
protected:
    testsupport::HttpTestServer server;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    // Members are initialized in the order they are declared, so the delegate must stay above this
    // line.
    std::shared_ptr<QNAdServerCommunicator> communicator = QNAdServerCommunicator::create(delegate);
    void SetUp() override {
        server.start();
        // The agent text has to be registered before the first request, because the provider fixes
        // it at first use.
        sys::UserDefaults::standard().registerDefaults({{"UserAgent", "AdTestAgent/2"}});
    }
    sys::Url url(const std::string& path) { return *sys::Url::parse(server.url(path)); }
    // n counts the calls since the test began, not since the last load. The wait ends at n or
    // more, and the idle pump then gives a surplus call the chance to arrive, so that the exact
    // counts checked afterwards mean something.
    void waitCalls(size_t n) {
        ASSERT_TRUE(testsupport::pumpUntil([&] { return delegate->calls() >= n; }));
        testsupport::pumpIdle();
    }
};

TEST_F(AdServerCommunicator, AnswerBecomesConfigurationWithUserAgent) {
    server.route("GET", "/ad", testsupport::HttpTestServer::Reply(200, R"({"k":1})", "application/json",
                                                                   {{"X-Adtype", "json"}, {"X-Clickthrough", "http://c/"}}));
    communicator->loadURL(url("/ad"));
    // The load has only been started here; its answer cannot reach the delegate until the loop is
    // pumped.
    EXPECT_TRUE(communicator->loading());
    waitCalls(1);
    EXPECT_FALSE(communicator->loading());
    ASSERT_EQ(delegate->configs.size(), 1u);
    EXPECT_EQ(delegate->configs[0]->networkType, "json");
    EXPECT_EQ(delegate->configs[0]->adResponseHTMLString(), R"({"k":1})");
    EXPECT_EQ(server.requestsTo("/ad").at(0).header("User-Agent"), "AdTestAgent/2");
}

TEST_F(AdServerCommunicator, StatusFourHundredUpFailsOnceAndThreeOhFourSucceeds) {
    // No route is set for this path, so the server answers 404. That must give one error and no
    // configuration.
    communicator->loadURL(url("/missing"));
    waitCalls(1);
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_EQ(delegate->errors[0].code, 404);
    EXPECT_EQ(delegate->errors[0].message, "Varno returned status code 404.");

    // 304 lies below the limit of 400, so even without a body it counts as an answer: one
    // configuration is added and the error count stays at 1.
    server.route("GET", "/same", testsupport::HttpTestServer::Reply(304));
    communicator->loadURL(url("/same"));
    waitCalls(2);
    EXPECT_EQ(delegate->configs.size(), 1u);
    EXPECT_EQ(delegate->errors.size(), 1u);
}

TEST_F(AdServerCommunicator, NewLoadCancelsTheRunningOneSilently) {
    // The 300 ms delay keeps this request open while the next load starts, so there is a running
    // one to cancel.
    server.route("GET", "/slow",
                 testsupport::HttpTestServer::Reply(200, "", "text/plain", {{"X-Adtype", "slow"}},
                                                    std::chrono::milliseconds(300)));
    server.route("GET", "/fast", testsupport::HttpTestServer::Reply(200, "", "text/plain", {{"X-Adtype", "fast"}}));
    communicator->loadURL(url("/slow"));
    communicator->loadURL(url("/fast"));
    waitCalls(1);
    ASSERT_EQ(delegate->configs.size(), 1u);
    EXPECT_EQ(delegate->configs[0]->networkType, "fast");
    // Replacing a load is not a failure: the dropped request must not reach the delegate as an
    // error.
    EXPECT_TRUE(delegate->errors.empty());

    // cancel ends a load without a call; the next load is answered alone.
    communicator->loadURL(url("/slow"));
    communicator->cancel();
    EXPECT_FALSE(communicator->loading());
    communicator->loadURL(url("/fast"));
    waitCalls(2);
    // Four loads were started in this test and two were cut short, which leaves exactly two calls.
    EXPECT_EQ(delegate->calls(), 2u);
    EXPECT_EQ(delegate->configs[1]->networkType, "fast");
}

TEST_F(AdServerCommunicator, TrackerFiresImpressionAndClickUrls) {
    auto conf = configFor({{"X-Imptracker", server.url("/imp")}, {"X-Clickthrough", server.url("/clk")}});
    auto tracker = QNCoreInstanceProvider::sharedProvider().sharedQNAnalyticsTracker();
    EXPECT_EQ(QNCoreInstanceProvider::sharedProvider().sharedQNAnalyticsTracker(), tracker);
    tracker->trackImpressionForConfiguration(conf);
    tracker->trackClickForConfiguration(conf);
    // The tracker reports nothing back to the test, so arrival is observed on the server's side.
    ASSERT_TRUE(server.waitForRequests("/imp"));
    ASSERT_TRUE(server.waitForRequests("/clk"));
    // Tracking requests carry the same configured agent as the ad request itself.
    EXPECT_EQ(server.requestsTo("/clk").at(0).header("User-Agent"), "AdTestAgent/2");
    tracker->trackImpressionForConfiguration(configFor({}));  // no URL: nothing sent, no failure
    testsupport::pumpIdle();
}

}  // namespace
