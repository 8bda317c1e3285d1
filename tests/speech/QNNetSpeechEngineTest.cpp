/*
 * Checks the network scoring client against a loopback HTTP server: how a question type becomes
 * query fields, what the POST carries, and which replies reach the caller as JSON. A test that
 * sends goes through the shared engine's getFeedback, waits while the main loop is served, then
 * reads the collected replies. An empty optional means the request gave nothing; it still counts
 * as a reply, so a failure can be waited for just like a success. The engine outlives each test,
 * while the server and the reply list are new for every one.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

#include "app/SunFallServerAPI.h"
#include "speech/QNNetSpeechEngine.h"
#include "tests/speech/SpeechTestSupport.h"

namespace {

using nlohmann::json;
using speechtest::serveUntil;
using testsupport::HttpTestServer;

class QNNetSpeechEngineTest : public speechtest::SpeechTest {
protected:
    std::vector<std::optional<json>> replies;

    // The completion captures the fixture and appends to replies, so a test that sends waits for
    // its reply before it ends.
    std::shared_ptr<sys::HttpTask> send(const std::string& text, const std::optional<std::string>& voiceID,
                                        QNQuestionType type) {
        return QNNetSpeechEngine::sharedInstance().getFeedback(
            text, mp3Path(), voiceID, type, [this](const std::optional<json>& reply) { replies.push_back(reply); });
    }
    // Returns at once if n replies are already in, and false once serveUntil's 60 seconds of real
    // time have passed. More than n also passes, so a test that forbids extra replies must check
    // the size itself.
    bool waitForReplies(size_t n) {
        return serveUntil([&] { return replies.size() >= n; });
    }
    // The base SetUp comes first: it points the bundle at the fixture folder, and placeRecording
    // copies the sample from there.
    void SetUp() override {
        SpeechTest::SetUp();
        placeRecording();
    }
};

TEST_F(QNNetSpeechEngineTest, CategoriesAndTheirFields) {
    struct Row {
        QNQuestionType type;
        const char* category;
        long isDial;
        long sendId;
    };
    // Only type 1 sets isDial and only type 2 has sendId -7. Types 3 and 99 have no category, and
    // the empty name falls back to sendId -6.
    const Row rows[] = {{0, "getFeedback", 0, -6},
                        {1, "getMKSTResult", 1, -6},
                        {2, "getPronunFeedback", 0, -7},
                        {3, "", 0, -6},
                        {99, "", 0, -6}};
    for (const auto& r : rows) {
        EXPECT_EQ(QNNetSpeechEngine::catagoryForType(r.type), r.category) << r.type;
        EXPECT_EQ(QNNetSpeechEngine::isDialForType(r.type), r.isDial) << r.type;
        EXPECT_EQ(QNNetSpeechEngine::catatoryToSendId(r.category), r.sendId) << r.type;
    }
    EXPECT_EQ(QNNetSpeechEngine::catatoryToType("getFeedback"), 0u);
    EXPECT_EQ(QNNetSpeechEngine::catatoryToType("getPronunFeedback"), 2u);
    EXPECT_EQ(QNNetSpeechEngine::catatoryToType("getMKSTResult"), 1u);
    // An unknown or empty name gives 0, the same value as "getFeedback", so a 0 does not show that
    // the name was recognised.
    EXPECT_EQ(QNNetSpeechEngine::catatoryToType("GetFeedback"), 0u);
    EXPECT_EQ(QNNetSpeechEngine::catatoryToType(""), 0u);
}

TEST_F(QNNetSpeechEngineTest, PostsTheRecordingWithTheQueryFields) {
    server.route("POST", speechtest::kScoringPath,
                 HttpTestServer::Reply(200, R"({"data":{"score":4,"mistake":[]}})", "application/json"));
    storeSession(true, true);
    send("I'm fine", std::string("1024"), 2);
    ASSERT_TRUE(waitForReplies(1));
    ASSERT_TRUE(replies[0].has_value());
    EXPECT_EQ((*replies[0])["data"]["score"], 4);

    const auto seen = server.requestsTo(speechtest::kScoringPath);
    ASSERT_EQ(seen.size(), 1u);
    const auto& r = seen[0];
    EXPECT_EQ(r.method, "POST");
    // The text is percent-encoded twice: the apostrophe becomes %27 and then %2527, the space %20
    // and then %2520.
    const std::string expectedStart =
        "version=2&method=getPronunFeedback&orgData=I%2527m%2520fine&voiceId=1024&isDial=0&sendId=-7&isILT=true&";
    EXPECT_EQ(r.query.substr(0, expectedStart.size()), expectedStart) << r.query;
    // Whatever follows the fixed fields must be the user agent string and nothing else, so the
    // keyfrom value checked next comes from that string.
    EXPECT_EQ(r.query.substr(expectedStart.size()), SunFallServerAPI::userAgentInfoString());
    EXPECT_EQ(r.param("keyfrom"), "sunfall." + sys::Bundle::main().shortVersion() + ".ios");
    EXPECT_EQ(r.header("LEXO_SESS"), "sess-value");
    EXPECT_EQ(r.header("LEXO_LOGIN"), "login-value");

    // Must stop the test on failure, since begin() is dereferenced below.
    ASSERT_EQ(r.parts.size(), 1u);
    const auto& part = r.parts.begin();
    EXPECT_EQ(part->first, "your_file");
    EXPECT_EQ(part->second.filename, "test.mp3");
    EXPECT_EQ(part->second.contentType, "audio/mpeg");
    EXPECT_EQ(part->second.content, mp3Bytes());
}

TEST_F(QNNetSpeechEngineTest, ReadAloudQueryAndAbsentVoiceId) {
    server.route("POST", speechtest::kScoringPath, HttpTestServer::Reply(200, R"({"status":0})", "application/json"));
    // A missing voice id is not left out of the query: it goes as the literal text (null).
    send("Hello, world!", std::nullopt, 1);
    ASSERT_TRUE(waitForReplies(1));
    const auto r = server.requestsTo(speechtest::kScoringPath).at(0);
    EXPECT_NE(r.query.find("method=getMKSTResult&orgData=Hello%252C%2520world%2521&voiceId=(null)&isDial=1&sendId=-6&"),
              std::string::npos)
        << r.query;
}

TEST_F(QNNetSpeechEngineTest, LoginHeadersOnlyWithBothValuesAndOnlyToTheMakersHost) {
    server.route("POST", speechtest::kScoringPath, HttpTestServer::Reply(200, "{}", "application/json"));
    struct Row {
        bool sess, login, makerHost, sent;
    };
    // One row sends the headers: both values stored and the maker's host. With a single value
    // stored, even that one is held back.
    const Row rows[] = {{true, false, true, false},
                        {false, true, true, false},
                        {true, true, true, true},
                        {true, true, false, false}};
    for (const auto& row : rows) {
        // Both keys are cleared here and storeSession empties the credential store, so no value is
        // left from the row before.
        auto& defaults = sys::UserDefaults::standard();
        defaults.removeObjectForKey(kQNSessionKey);
        defaults.removeObjectForKey(kQNLoginKey);
        storeSession(row.sess, row.login);
        // Both addresses lead to the same loopback server, so the host name is the only difference
        // the client can act on.
        defaults.setObject(row.makerHost ? server.urlWithHost(speechtest::kScoringHost, "/") : server.url("/"),
                           QNNetSpeechEngine::kScoringHostKey);
        // Without clearing both, at(0) and waitForReplies(1) would be met by the previous row's
        // request and reply.
        server.clearLog();
        replies.clear();
        send("hi", std::string("1"), 0);
        ASSERT_TRUE(waitForReplies(1));
        const auto r = server.requestsTo(speechtest::kScoringPath).at(0);
        EXPECT_EQ(r.hasHeader("LEXO_SESS"), row.sent) << row.sess << row.login << row.makerHost;
        EXPECT_EQ(r.hasHeader("LEXO_LOGIN"), row.sent) << row.sess << row.login << row.makerHost;
    }
}

TEST_F(QNNetSpeechEngineTest, UnusableRepliesGiveNothing) {
    struct Row {
        int status;
        const char* body;
        bool usable;
    };
    // A usable reply is status 200 with a JSON object as its body. An object under status 500
    // fails, and so does an array under 200.
    const Row rows[] = {{200, R"({"level":"well done"})", true},
                        // The same grade, a byte of its word lost: not UTF-8, so no JSON.
                        {200, R"({"level":"well done","error":[{"word":"很好"}]})", true},
                        {200, "{\"level\":\"well done\",\"error\":[{\"word\":\"\xE5\xBE\xE5\xA5\xBD\"}]}", false},
                        {200, "ok", false},
                        {500, R"({"status":1})", false},
                        {404, "", false},
                        {200, "[1,2]", false}};
    for (const auto& row : rows) {
        server.route("POST", speechtest::kScoringPath, HttpTestServer::Reply(row.status, row.body, "application/json"));
        replies.clear();
        send("hi", std::string("1"), 0);
        ASSERT_TRUE(waitForReplies(1));
        EXPECT_EQ(replies[0].has_value(), row.usable) << row.status << " " << row.body;
    }
}

TEST_F(QNNetSpeechEngineTest, FailuresGiveNothing) {
    // A recording that cannot be read: nothing is sent.
    auto missing = QNNetSpeechEngine::sharedInstance().getFeedback(
        "hi", mp3Path("absent"), std::string("1"), 0, [this](const std::optional<json>& r) { replies.push_back(r); });
    // No task is returned, yet the completion still runs once with nothing, so a caller cannot
    // rely on the task to learn of the failure.
    EXPECT_EQ(missing, nullptr);
    ASSERT_TRUE(waitForReplies(1));
    EXPECT_FALSE(replies[0].has_value());

    // No server there.
    server.stop();
    // The reply from the first half would otherwise satisfy the next wait.
    replies.clear();
    send("hi", std::string("1"), 0);
    ASSERT_TRUE(waitForReplies(1));
    EXPECT_FALSE(replies[0].has_value());
}

TEST_F(QNNetSpeechEngineTest, ASupersededRequestNeverReachesTheNewerOne) {
    replyWhenOpened(200, R"({"status":7})");
    // A separate list shows which completion was called, not just that one was.
    std::vector<std::optional<json>> first;
    auto old = QNNetSpeechEngine::sharedInstance().getFeedback(
        "one", mp3Path(), std::string("1"), 0, [&](const std::optional<json>& r) { first.push_back(r); });
    // The first request must have reached the server before the second starts, or there would be
    // no running request to supersede. The closed gate holds both replies back.
    ASSERT_TRUE(server.waitForRequests(speechtest::kScoringPath, 1));
    send("two", std::string("2"), 0);
    // The old request's cancellation reports after the newer request began.
    old->cancel();
    ASSERT_TRUE(server.waitForRequests(speechtest::kScoringPath, 2));
    gate.open();
    ASSERT_TRUE(waitForReplies(1));
    ASSERT_TRUE(replies[0].has_value());
    EXPECT_EQ((*replies[0])["status"], 7);
    // The predicate never holds, so this serves the main loop for the full 50 ms and gives a stray
    // completion the chance to show up before the counts are checked.
    serveUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(replies.size(), 1u);
}

}  // namespace
