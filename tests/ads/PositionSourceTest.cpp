// Ad positions: the reply format with its error texts, and the position
// request against a loopback ad server with its retries on the virtual clock.
#include <gtest/gtest.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "ads/QNAdServerURLBuilder.h"
#include "ads/QNIdentityProvider.h"
#include "ads/QNNativePositionSource.h"
#include "platform/sys/UserDefaults.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"

namespace {

using ui::IndexPath;

// Tests ad positions at two levels. A table of reply bodies goes straight into the deserializer,
// which must yield either positions or a coded error with its exact text. The fixture then runs
// the whole position request against a loopback server: its route handler stamps each request with
// virtual time and sends back the current body, while the completion handler collects answers. A
// test sets the body first, starts a load, and pumps the loop until an answer or a request count
// appears. Comparing request times with collected answers shows when a failure is retried,
// reported at once or silenced by a cancel.
struct PositionReplyCase {
    const char* name;
    const char* body;
    // Compared in the cases without an error; an error case must give no fixed positions at all.
    std::vector<IndexPath> fixed;
    // Checked in the cases without an error; 0 there means no repeating positions.
    unsigned interval;
    long code;            // -1: no error
    const char* message;  // expected error text, if any
};

TEST(PositionReply, ParsesOrExplains) {
    testsupport::QuietLog quiet;
    // The table fixes how lenient the parser is. A number inside a string counts, so "5" gives
    // interval 5, but "5x" reads as 0 and fails the range check. A missing section means section
    // 0, while an explicit null is reported as -1 and refused. Two equal positions collapse into
    // one, and an empty "fixed" array counts as having no positions.
    const PositionReplyCase cases[] = {
        {"fixed only", R"({"fixed":[{"position":3}]})", {{0, 3}}, 0, -1, ""},
        {"example", R"({"fixed":[{"position":2},{"section":1,"position":0}],"repeating":{"interval":10}})",
         {{0, 2}, {1, 0}}, 10, -1, ""},
        {"interval 1", R"({"repeating":{"interval":1}})", {}, 0, 2,
         "\"interval\" value in repeating interval object needs to be between 2 and 65536: 1."},
        {"interval 65537", R"({"repeating":{"interval":65537}})", {}, 0, 2,
         "\"interval\" value in repeating interval object needs to be between 2 and 65536: 65537."},
        {"interval as a string", R"({"repeating":{"interval":"5"}})", {}, 5, -1, ""},
        {"interval string with a letter", R"({"repeating":{"interval":"5x"}})", {}, 0, 2,
         "\"interval\" value in repeating interval object needs to be between 2 and 65536: 0."},
        {"negative position", R"({"fixed":[{"position":-1}]})", {}, 0, 2,
         "Position object has an invalid \"position\" value or is not a positive number: -1."},
        {"null section", R"({"fixed":[{"position":1,"section":null}]})", {}, 0, 2,
         "Position object has an invalid \"section\" value or is not a positive number: -1."},
        {"section as a string", R"({"fixed":[{"position":2,"section":"1"}]})", {{1, 2}}, 0, -1, ""},
        {"fixed not an array", R"({"fixed":{"position":2}})", {}, 0, 2,
         "Expected object for key \"fixed\" to be an array. Actual: {\"position\":2}"},
        {"empty fixed", R"({"fixed":[]})", {}, 0, 2,
         "Positioning object must have either fixed positions or a repeating interval."},
        {"empty object", "{}", {}, 0, 2, "Positioning object must have either fixed positions or a repeating interval."},
        {"position not an object", R"({"fixed":[7]})", {}, 0, 2, "Position object is not a dictionary: 7."},
        {"repeating not an object", R"({"repeating":3})", {}, 0, 2, "Repeating interval object is not a dictionary: 3."},
        {"two equal positions", R"({"fixed":[{"position":4},{"position":4}]})", {{0, 4}}, 0, -1, ""},
        {"empty body", "", {}, 0, 0, "Positioning cannot be created from nil or empty data."},
        {"not JSON", "<html>", {}, 0, 1, "Failed to deserialize JSON."},
        {"a bare number", "5", {}, 0, 1, "Failed to deserialize JSON."},
    };
    for (const auto& c : cases) {
        auto result = QNNativePositionResponseDeserializer::deserializer().clientPositioningForData(c.body);
        // A positioning object comes back even with an error, so the error field is what tells
        // failure from success.
        ASSERT_TRUE(result.positioning) << c.name;
        if (c.code < 0) {
            EXPECT_FALSE(result.error) << c.name << ": " << result.error->message;
            EXPECT_EQ(result.positioning->fixedPositions(), c.fixed) << c.name;
            EXPECT_EQ(result.positioning->repeatingInterval(), c.interval) << c.name;
            continue;
        }
        // From here on the case expects an error, and the positioning that comes with it must be
        // empty.
        ASSERT_TRUE(result.error) << c.name;
        EXPECT_EQ(result.error->domain, "a.mirelo.iossdk.position.deserialization") << c.name;
        EXPECT_EQ(result.error->code, c.code) << c.name;
        EXPECT_EQ(result.error->message, c.message) << c.name;
        EXPECT_TRUE(result.positioning->fixedPositions().empty()) << c.name;
        // Code 1 carries the underlying parse failure along; codes 0 and 2 describe the problem
        // themselves and carry none.
        EXPECT_EQ(result.underlyingError.has_value(), c.code == 1) << c.name;
    }
}

class PositionSourceTest : public testsupport::AppTest {
protected:
    testsupport::HttpTestServer server;
    // Guards requestTimes, which the route handler appends to and requestCount() reads.
    std::mutex m;
    std::vector<double> requestTimes;  // virtual seconds since the start of the test
    // Set when the fixture is constructed, before SetUp() installs the handler that subtracts it.
    sys::SteadyPoint start = sys::Clock::steady();
    // Read when a request arrives, so a test has to set it before loading. The default is not
    // JSON, which leads to retries unless a test replaces it.
    std::string body = "<html>not here</html>";
    struct Answer {
        std::shared_ptr<QNClientAdPositioning> positioning;
        std::optional<sys::Error> error;
    };
    // One entry for each completion call, so the size also shows a handler that ran twice or not
    // at all.
    std::vector<Answer> answers;

    void SetUp() override {
        server.route("GET", "/tarsel/reqpos", [this](const testsupport::HttpTestServer::Request&) {
            std::lock_guard<std::mutex> lock(m);
            requestTimes.push_back(std::chrono::duration<double>(sys::Clock::steady() - start).count());
            return testsupport::HttpTestServer::Reply(200, body, "text/html");
        });
        server.start();
        // Set after the start, when the port can be read from the running server; requests built
        // from this host setting then reach the loopback server.
        sys::UserDefaults::standard().setObject("127.0.0.1:" + std::to_string(server.port()),
                                                QNAdServerURLBuilder::kAdServerHostKey);
    }
    // The handler keeps a pointer to the fixture, so it may run only while the fixture exists.
    QNNativePositionSource::CompletionHandler recorder() {
        return [this](auto positioning, auto error) { answers.push_back({positioning, error}); };
    }
    std::size_t requestCount() {
        std::lock_guard<std::mutex> lock(m);
        return requestTimes.size();
    }
};

TEST_F(PositionSourceTest, EmptyAdUnitFailsAtOnceWithoutARequest) {
    auto source = QNNativePositionSource::create();
    source->loadPositionsWithAdUnitIdentifier("", recorder());
    // Checked without pumping the loop: the handler has to run inside the load call itself.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].error->domain, "a.varno.iossdk.positioningsource");
    EXPECT_EQ(answers[0].error->code, 0);
    // The condition is never true, so this lets two virtual seconds pass and gives a stray request
    // time to show up.
    testsupport::pumpUntil([] { return false; }, sys::seconds(2));
    EXPECT_EQ(requestCount(), 0u);
}

TEST_F(PositionSourceTest, ReplyGivesPositionsAndTheRequestCarriesTheUnit) {
    body = R"({"fixed":[{"position":1}]})";
    auto source = QNNativePositionSource::create();
    source->loadPositionsWithAdUnitIdentifier("home", recorder());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !answers.empty(); }));
    ASSERT_TRUE(answers[0].positioning);
    EXPECT_EQ(answers[0].positioning->fixedPositions(), (std::vector<IndexPath>{{0, 1}}));
    // The unit and the identifier ("ifa:…" or "varno:…") go as they are.
    auto sent = server.requestsTo("/tarsel/reqpos").at(0);
    // Compares the whole query string, so the order of the parameters counts as well as their
    // values.
    EXPECT_EQ(sent.query, "id=home&v=1&nsv=1.0.0&udid=" + QNIdentityProvider::identifier());
}

TEST_F(PositionSourceTest, EmptyReplyMeansNotConfiguredWithoutRetry) {
    body = "";
    auto source = QNNativePositionSource::create();
    source->loadPositionsWithAdUnitIdentifier("home", recorder());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers[0].error->domain, "a.varno.iossdk.positioningsource");
    EXPECT_EQ(answers[0].error->code, 1);
    // Longer than the whole chain of retry waits (1 + 2 + 4 + 8 + 16 + 32 = 63 s), so a retry
    // would be seen.
    advanceSeconds(120);
    EXPECT_EQ(requestCount(), 1u);
}

TEST_F(PositionSourceTest, NonJsonReplyIsRetriedWithDoublingWaits) {
    auto source = QNNativePositionSource::create();
    source->loadPositionsWithAdUnitIdentifier("home", recorder());
    // The error is handed over after the last retry fails, about 63 virtual seconds in, which the
    // limit of 300 leaves room for.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !answers.empty(); }, sys::seconds(300)));
    // The first request and six retries.
    ASSERT_EQ(requestCount(), 7u);
    std::vector<double> waits;
    for (std::size_t i = 1; i < requestTimes.size(); ++i) waits.push_back(requestTimes[i] - requestTimes[i - 1]);
    const std::vector<double> expected{1, 2, 4, 8, 16, 32};
    ASSERT_EQ(waits.size(), expected.size());
    // The tolerance allows for the small amount of time that passes between a reply and the next
    // request beyond the wait itself.
    for (std::size_t i = 0; i < waits.size(); ++i) EXPECT_NEAR(waits[i], expected[i], 0.05) << "wait " << i;
    EXPECT_EQ(source->retryCount(), 6u);
    // The six failures that were retried must not reach the handler; the last one does.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].error->domain, "a.mirelo.iossdk.position.deserialization");
    EXPECT_EQ(answers[0].error->code, 1);
}

TEST_F(PositionSourceTest, CancelDuringARetryWaitStopsEverything) {
    auto source = QNNativePositionSource::create();
    source->loadPositionsWithAdUnitIdentifier("home", recorder());
    // The second request goes out after the first wait of 1 s. If its reply fails too, the next
    // would follow 2 s later.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return requestCount() == 2; }, sys::seconds(10)));
    // The second answer arrives and a retry 2 s later is scheduled; cancel in the wait.
    testsupport::pumpUntil([&] { return false; }, sys::seconds(1));
    source->cancel();
    // The waits left would add up to 2 + 4 + 8 + 16 + 32 = 62 s, so 120 s would reveal any that
    // outlived the cancel.
    testsupport::pumpUntil([&] { return false; }, sys::seconds(120));
    EXPECT_EQ(requestCount(), 2u);
    // Cancelling is silent: the handler gets neither positions nor an error.
    EXPECT_TRUE(answers.empty());
}

}  // namespace
