// Multi-ads requests against a loopback ad server: creative ids excluded
// across requests, failures answered, and the impression report.
#include <gtest/gtest.h>

#include <atomic>

#include "ads/QNAdServerURLBuilder.h"
#include "ads/QNMultiAdsProvider.h"
#include "ads/QNVarnoNativeCustomEvent.h"
#include "platform/sys/UserDefaults.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LogLines.h"

namespace {

using Reply = testsupport::HttpTestServer::Reply;
using json = nlohmann::json;

// Drives the multi-ads provider over real HTTP to a server on the loopback address. SetUp stores
// the server's port under the ad server host key, the tests route canned replies, get() asks for
// three ads and pumps until the callback has run, and lastParam() reads back the query the server
// saw. The provider is shared and remembers creative ids between requests, so they are cleaned
// before and after a test; otherwise one test's ids would turn up in the next one's cid and thin
// out its ads.
class MultiAds : public testsupport::AppRealClockTest {
protected:
    testsupport::HttpTestServer server;
    struct Outcome {
        std::vector<json> ads;
        std::optional<sys::Error> error;
    };

    void SetUp() override {
        server.start();
        sys::UserDefaults::standard().setObject("127.0.0.1:" + std::to_string(server.port()),
                                                QNAdServerURLBuilder::kAdServerHostKey);
        QNMultiAdsProvider::cleanRecievedIds();
    }
    void TearDown() override { QNMultiAdsProvider::cleanRecievedIds(); }
    // Routing the same path again replaces the reply, so a test can change the server's answer
    // between two calls of get().
    void answer(Reply reply) { server.route("GET", "/tarsel/request.s", std::move(reply)); }
    static Reply ads(const json& body) { return Reply(200, body.dump(), "application/json", {{"X-Adtype", "json"}}); }
    Outcome get() {
        // The optional tells "not answered yet" from an answer with no ads and no error. If the
        // wait runs out, the test is marked failed and goes on with an empty Outcome.
        std::optional<Outcome> out;
        QNMultiAdsProvider::getAdsForSlot("slot1", "上海", 3, [&](const auto& a, const auto& e) { out = Outcome{a, e}; });
        EXPECT_TRUE(testsupport::pumpUntil([&] { return out.has_value(); }));
        return out.value_or(Outcome{});
    }
    std::string lastParam(const std::string& name) {
        auto log = server.requestsTo("/tarsel/request.s");
        return log.empty() ? "" : log.back().param(name);
    }
};

TEST_F(MultiAds, CreativeIdsAreExcludedAcrossRequests) {
    // Both ads come through, but the second has no id to remember, so c1 alone is excluded from
    // here on.
    answer(ads(json::array({{{"creativeid", "c1"}, {"title", "a"}}, {{"title", "no id"}}})));
    auto first = get();
    ASSERT_FALSE(first.error);
    EXPECT_EQ(first.ads.size(), 2u);
    EXPECT_EQ(lastParam("mulna"), "1");
    EXPECT_EQ(lastParam("ran"), "3");
    EXPECT_EQ(lastParam("cid"), "");
    EXPECT_EQ(lastParam("q"), "上海");

    // Four ads are sent and c1 is dropped as already received, which leaves c2, c3 and the one
    // without an id: three, with c2 now first.
    answer(ads(json::array({{{"creativeid", "c1"}}, {{"creativeid", "c2"}}, {{"creativeid", "c3"}}, {{"title", "no id"}}})));
    auto second = get();
    EXPECT_EQ(lastParam("cid"), "c1");
    ASSERT_EQ(second.ads.size(), 3u) << "c1 was received before; the one without an id always comes";
    EXPECT_EQ(second.ads[0]["creativeid"], "c2");
    get();
    // The third request shows what the second answer added: c2 and c3 follow c1 in order of
    // receipt, and c1 is not listed twice although it was sent twice.
    EXPECT_EQ(lastParam("cid"), "c1,c2,c3");

    // With the ids forgotten, cid is empty again and the same four-ad answer arrives whole, c1
    // included.
    QNMultiAdsProvider::cleanRecievedIds();
    auto afterClean = get();
    EXPECT_EQ(lastParam("cid"), "");
    EXPECT_EQ(afterClean.ads.size(), 4u);
}

TEST_F(MultiAds, FailuresAnswerTheCaller) {
    // A kind the server may name, but one of the single native ad path.
    QNVarnoNativeCustomEvent::registerKind();
    // The headers are taken by value, so the two that name the native kind are added to the
    // helper's own copy, after an X-Failurl if the case gave one.
    auto namingNativeKind = [&](std::vector<std::pair<std::string, std::string>> headers) {
        headers.push_back({"X-Adtype", "custom"});
        headers.push_back({"X-Custom-Event-Class-Name", kQNVarnoNativeCustomEventClass});
        return Reply(200, "[]", "application/json", std::move(headers));
    };
    const std::string notMultiLine =
        "VARNO: **** Custom Event Class: QNVarnoNativeCustomEvent does not extend QNMultiAdsCustomEvent ****";
    server.route("GET", "/fail", Reply(200, "", "text/plain", {{"X-Adtype", "clear"}}));
    struct Case {
        const char* name;
        Reply reply;
        long code;
        std::string logged;
    };
    const Case cases[] = {
        {"body not an array", ads(json{{"creativeid", "c1"}}), -1001, ""},
        {"clear", Reply(200, "", "text/plain", {{"X-Adtype", "clear"}}), -1002, ""},
        {"server error", Reply(500), -1000, ""},
        {"no multi-ads event, no failover", namingNativeKind({}), -1001, notMultiLine},
        // The failover answer has no ads: its -1002 shows it was followed.
        {"no multi-ads event, failover", namingNativeKind({{"X-Failurl", server.url("/fail")}}), -1002, notMultiLine},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that a line logged by one case cannot satisfy the next.
        testsupport::LogLines log;
        answer(c.reply);
        auto out = get();
        // An assertion rather than an expectation, because the error is dereferenced right after
        // it.
        ASSERT_TRUE(out.error) << c.name;
        EXPECT_EQ(out.error->code, c.code) << c.name;
        EXPECT_EQ(QNMultiAdsProvider::sharedInstance().request(), nullptr) << c.name;
        // An empty text means the case makes no claim about the log.
        EXPECT_TRUE(c.logged.empty() || log.any(c.logged)) << c.name;
    }
    // Of the five cases one names this address, so a single request also shows that the others
    // went nowhere else.
    EXPECT_EQ(server.requestsTo("/fail").size(), 1u);
    // Failovers are followed as long as the server sends them.
    for (int i = 1; i <= 4; ++i)
        server.route("GET", "/chain/" + std::to_string(i),
                     namingNativeKind({{"X-Failurl", server.url("/chain/" + std::to_string(i + 1))}}));
    server.route("GET", "/chain/5", Reply(200, "", "text/plain", {{"X-Adtype", "clear"}}));
    // The way is request.s, /chain/1 and on to /chain/5. The first five answers name the wrong
    // kind and the last says clear, so -1002 together with one request to /chain/5 proves that all
    // five hops were made.
    answer(namingNativeKind({{"X-Failurl", server.url("/chain/1")}}));
    const auto chained = get();
    ASSERT_TRUE(chained.error);
    EXPECT_EQ(chained.error->code, -1002);
    EXPECT_EQ(server.requestsTo("/chain/5").size(), 1u);
    // The failed requests left nothing loading: a new one is answered.
    answer(ads(json::array({{{"creativeid", "x"}}})));
    EXPECT_EQ(get().ads.size(), 1u);

    // Two at once: the first answer clears the provider's request while the
    // second still loads, and the second is answered all the same.
    std::atomic<int> asked{0};
    // The counter picks the delay: the first request to arrive sees 0 and is answered at once, the
    // second sees 1 and waits 500 ms, which keeps it loading while the first is handled. It is
    // atomic so that the count holds if requests are served on other threads.
    server.route("GET", "/tarsel/request.s", [&](const testsupport::HttpTestServer::Request&) {
        return Reply(200, "[]", "application/json", {{"X-Adtype", "json"}},
                     std::chrono::milliseconds(asked++ ? 500 : 0));
    });
    int answered = 0;
    bool clearedAtFirst = false;
    for (int i = 0; i < 2; ++i)
        QNMultiAdsProvider::getAdsForSlot("slot1", "", 1, [&](const auto&, const auto&) {
            // The provider's request has to be read inside the first callback, while the slower
            // load is still open. By the time both are answered, a cleared request would prove
            // nothing.
            if (answered++ == 0) clearedAtFirst = !QNMultiAdsProvider::sharedInstance().request();
        });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return answered == 2; }));
    EXPECT_TRUE(clearedAtFirst);
}

TEST_F(MultiAds, ImpressionsArePostedAsOneCommaList) {
    server.route("POST", "/tarsel/mimpr.s", Reply(200));
    server.route("GET", "/clk", Reply(200));
    QNMultiAdsProvider::recordImpression({"id1", "id2"});
    QNMultiAdsProvider::recordClickUrl(*sys::Url::parse(server.url("/clk")));
    // Neither report has a callback to wait on, so the test waits for the server to see them
    // before it reads the log; at(0) would throw on an empty one.
    ASSERT_TRUE(server.waitForRequests("/tarsel/mimpr.s"));
    ASSERT_TRUE(server.waitForRequests("/clk"));
    auto impression = server.requestsTo("/tarsel/mimpr.s").at(0);
    EXPECT_EQ(impression.body, "id1,id2");
    EXPECT_EQ(impression.param("v"), "1");
    EXPECT_FALSE(impression.header("User-Agent").empty());
}

}  // namespace
