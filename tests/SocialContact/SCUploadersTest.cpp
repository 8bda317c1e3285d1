// The community uploaders and the message-count poll against loopback servers.
#include <gtest/gtest.h>

#include <mutex>

#include "SocialContact/SCAudioUploader.h"
#include "SocialContact/SCImageUploader.h"
#include "SocialContact/SCMessageAgent.h"
#include "SocialContact/SCServerConfig.h"
#include "SocialContact/storage/BLSUploadManager.h"
#include "app/QNServerConfig.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Files.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Image.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"

namespace sc_uploaders_test {

using ServerReply = testsupport::HttpTestServer::Reply;
using ServerRequest = testsupport::HttpTestServer::Request;

// Collects what an upload completion reports. The call count is kept beside the result so that a
// test can tell one completion from two, which the last url and success alone would hide.
struct UploadAnswer {
    std::mutex m;
    int calls = 0;
    std::optional<std::string> url;
    bool success = false;
};

// The completion holds its own reference to the record, so one that arrives after the test has
// stopped waiting still writes to live memory. All three fields change under one lock.
SCUploadCompletion answerInto(const std::shared_ptr<UploadAnswer>& a) {
    return [a](const std::optional<std::string>& url, bool ok) {
        std::lock_guard lock(a->m);
        ++a->calls;
        a->url = url;
        a->success = ok;
    };
}

// The tests poll this and then read url and success without the lock. That works because a
// non-zero count is seen only after the completion has released the mutex, with the other fields
// already written.
int callsOf(const std::shared_ptr<UploadAnswer>& a) {
    std::lock_guard lock(a->m);
    return a->calls;
}

// Points the settings the uploaders read at one loopback server. A voice upload asks /token for
// bucket, object and token, then posts the file to /bucket/object on an upload host named by the
// /lbs reply; an image is posted to /img/upload. Each test routes the replies it needs and
// inspects the requests the server recorded.
class SCUploadersTest : public testsupport::AppTest {
protected:
    testsupport::HttpTestServer server;
    std::string base;
    void SetUp() override {
        BLSUploadManager::resetForTesting();
        server.start();
        base = server.url("/");
        // url("/") ends in a slash; without dropping it, base + "/img" would contain two.
        base.pop_back();
        auto& defaults = sys::UserDefaults::standard();
        defaults.setObject(base, BLSConfig::kLbsHostKey);
        defaults.setObject(base, SCServerConfig::kTokenHostKey);
        defaults.setObject(base + "/img", SCServerConfig::kImageHostKey);
        // This host appears only as the prefix of the address answered for a voice file; the bytes
        // themselves go to the loopback server.
        defaults.setObject("http://pub.example", SCServerConfig::kPublicHostKey);
        // The lookup reply names this same server as the single upload host, which is why the
        // chunk requests can be routed and counted here.
        server.route("GET", "/lbs", ServerReply(200, R"({"lbs":"http://127.0.0.1/lbs","upload":[")" + base + "\"]}",
                                                "application/json"));
    }
    // The server's address differs from what the next test will use, so the upload manager is
    // reset again once the server has stopped.
    void TearDown() override {
        sys::DispatchQueue::global().sync([] {});
        server.stop();
        BLSUploadManager::resetForTesting();
    }
    // Runs one voice upload to its end. It uses EXPECT because a fatal ASSERT cannot be used in a
    // function that returns a value; on a timeout the caller gets a record with zero calls and
    // success false.
    std::shared_ptr<UploadAnswer> uploadVoice(const std::string& path) {
        auto a = std::make_shared<UploadAnswer>();
        SCAudioUploader::uploadAudio(path, answerInto(a));
        EXPECT_TRUE(testsupport::pumpUntil([&] { return callsOf(a) > 0; }));
        return a;
    }
};

TEST_F(SCUploadersTest, VoiceTokenFailuresAnswerNothing) {
    const std::string path = sys::temporaryDirectory() + "/recorded.aac";
    ASSERT_TRUE(sys::writeFile(path, "aac!"));
    // The storage would take the file: only the token reply refuses.
    server.route("POST", "/b/o", ServerReply(200, R"({"offset":4})", "application/json"));
    // The three replies with code 7 carry complete data, so the code alone must cause the refusal,
    // whether it is an integer, a string or a floating-point number. The last one has an accepted
    // code but nothing to name a bucket or object.
    const ServerReply replies[] = {
        ServerReply(200, ""),                                    // no data
        ServerReply(200, "<html>busy</html>", "text/html"),      // not JSON
        ServerReply(200, R"({"code":7,"data":{"Bucket":"b","Object":"o","token":"t"}})", "application/json"),
        ServerReply(200, R"({"code":"7","data":{"Bucket":"b","Object":"o","token":"t"}})", "application/json"),
        ServerReply(200, R"({"code":7.0,"data":{"Bucket":"b","Object":"o","token":"t"}})", "application/json"),
        ServerReply(200, R"({"code":0})", "application/json"),  // no data: the storage client refuses
    };
    for (const auto& reply : replies) {
        // Routing the same path again replaces the previous reply, so each round sees its own
        // token answer.
        server.route("GET", "/token", reply);
        auto a = uploadVoice(path);
        EXPECT_FALSE(a->success) << reply.body;
        EXPECT_FALSE(a->url) << reply.body;
        EXPECT_EQ(a->calls, 1);
    }
    // Checked once after all six rounds: none of the refusals may have sent a single byte to the
    // storage path.
    EXPECT_TRUE(server.requestsTo("/b/o").empty());
    // The token service is not there at all.
    server.stop();
    // With the server stopped the completion must still arrive, as a failure. TearDown then calls
    // stop() a second time, so stop() has to tolerate being repeated.
    auto a = uploadVoice(path);
    EXPECT_FALSE(a->success);
}

TEST_F(SCUploadersTest, VoiceUploadAnswersThePublicAddress) {
    // The name holds "@" and "&" to exercise the escaping of the token query checked below.
    const std::string path = sys::temporaryDirectory() + "/recorded@1&2.aac";
    ASSERT_TRUE(sys::writeFile(path, "aac-bytes"));
    server.route("GET", "/token",
                 ServerReply(200, R"({"code":0,"data":{"Bucket":"voice","Object":"2026/a.aac","token":"tk"}})",
                             "application/json"));
    // The offset of 9 is the length of "aac-bytes", which tells the client that the whole file has
    // arrived, so one request is enough.
    server.route("POST", "/voice/2026/a.aac", ServerReply(200, R"({"offset":9})", "application/json"));
    auto a = uploadVoice(path);
    ASSERT_TRUE(a->success);
    // The address is the public host, the bucket "voice" and the object "2026/a.aac" joined by
    // slashes. The object's own slash stays as it is.
    EXPECT_EQ(a->url, "http://pub.example/voice/2026/a.aac");
    const auto token = server.requestsTo("/token");
    ASSERT_EQ(token.size(), 1u);
    // Read "%262" as "%26", the escaped "&", followed by the digit 2. Unescaped, the "&" would end
    // the name at "recorded@1" and start another parameter.
    EXPECT_EQ(token[0].query, "name=recorded@1%262.aac");  // the bare file name, one value
    const auto chunks = server.requestsTo("/voice/2026/a.aac");
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].body, "aac-bytes");
    // The token from the first reply has to travel with the chunk as a header.
    EXPECT_EQ(chunks[0].header("x-bls-token"), "tk");
}

// For an image, the upload host's 302 is the success answer and its Location is the picture's
// address, so the client must report the redirect and not load it.
TEST_F(SCUploadersTest, ImageRedirectCompletesOnceWithItsLocation) {
    // The form is checked as the request is handled. A lambda that returns a reply cannot use
    // ASSERT, hence the explicit test against end() before the part is dereferenced.
    server.route("POST", "/img/upload", [](const ServerRequest& r) {
        EXPECT_EQ(r.query, "method=uploadImage&product=lexo&tourl=");
        const auto part = r.parts.find("fileToUpload");
        EXPECT_NE(part, r.parts.end());
        if (part != r.parts.end()) {
            EXPECT_EQ(part->second.filename, "image.png");
            EXPECT_EQ(part->second.contentType, "image/png");
        }
        return ServerReply(302, "", "text/plain", {{"Location", "http://pic.example/p/1.png"}});
    });
    auto image = std::make_shared<ui::Image>(4, 4);
    image->fill(ui::Color::rgba(1, 0, 0));
    auto a = std::make_shared<UploadAnswer>();
    SCImageUploader::sharedInstance().uploadImage(image, answerInto(a));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return callsOf(a) > 0; }));
    // Gives a second completion the chance to arrive; without this the count of 1 would be read
    // too early to prove anything.
    testsupport::pumpIdle();
    EXPECT_EQ(a->calls, 1);
    EXPECT_TRUE(a->success);
    EXPECT_EQ(a->url, "http://pic.example/p/1.png");
    const auto sent = server.requestsTo("/img/upload");
    ASSERT_EQ(sent.size(), 1u);
    // Decoding the uploaded bytes shows that the part holds a real image of the original width,
    // and not just the right file name and content type.
    const auto decoded = ui::Image::imageWithData(
        std::vector<std::uint8_t>(sent[0].parts.begin()->second.content.begin(), sent[0].parts.begin()->second.content.end()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelWidth(), 4);
    EXPECT_TRUE(server.requestsTo("/p/1.png").empty());  // the redirect is not followed
}

// A status of 200 is a failure here, and so is a 302 whose Location is absent or is not a web
// address. The second half covers redirects that are followed: 307 and 308 repeat the POST with
// its body, and the 302 at the end of the chain supplies the result.
TEST_F(SCUploadersTest, ImageAnswersOtherThanTheRedirectFailOnce) {
    const ServerReply replies[] = {
        ServerReply(200, "stored"),                                               // success without the redirect
        ServerReply(500, "no"),                                                   // an error status
        ServerReply(302, "", "text/plain"),                                       // a 302 without Location
        ServerReply(302, "", "text/plain", {{"Location", "javascript:alert(1)"}}),  // not an address
    };
    const std::string path = home.path() + "/photo.jpg";
    ASSERT_TRUE(sys::writeFile(path, "not really a png"));
    for (const auto& reply : replies) {
        // The same record is never reused between rounds, so a late completion of one round cannot
        // raise the count of the next.
        server.route("POST", "/img/upload", reply);
        auto a = std::make_shared<UploadAnswer>();
        SCImageUploader::sharedInstance().uploadImagePath(path, answerInto(a));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return callsOf(a) > 0; }));
        testsupport::pumpIdle();
        EXPECT_EQ(a->calls, 1) << reply.status;
        EXPECT_FALSE(a->success) << reply.status;
    }
    // Another redirect is followed and its outcome decides.
    server.route("POST", "/img/upload", ServerReply(307, "", "text/plain", {{"Location", "/img/again"}}));
    // The 307 gave a relative Location, which resolves against the same server; this 302 then ends
    // the chain.
    server.route("POST", "/img/again", ServerReply(302, "", "text/plain", {{"Location", "https://pic.example/2.png"}}));
    auto a = std::make_shared<UploadAnswer>();
    SCImageUploader::sharedInstance().uploadImageData({1, 2, 3}, answerInto(a));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return callsOf(a) > 0; }));
    EXPECT_EQ(a->url, "https://pic.example/2.png");
    // The bytes 1, 2, 3 must reach the second path too, which proves that the body was sent again
    // and not dropped on the redirect.
    EXPECT_EQ(server.requestsTo("/img/again").at(0).parts.begin()->second.content, std::string("\x01\x02\x03"));

    // So is a redirect to another host: the picture goes where the upload
    // host sends it, and that host's 302 decides.
    sys::HttpClient::shared().mapHost("pictures.sc-test", "127.0.0.1");
    // The invented host name is mapped to loopback, so the client sees a change of host while the
    // request still lands on this server and its port.
    const std::string elsewhere = "http://pictures.sc-test:" + std::to_string(server.port()) + "/img/moved";
    server.route("POST", "/img/upload", ServerReply(308, "", "text/plain", {{"Location", elsewhere}}));
    server.route("POST", "/img/moved", ServerReply(302, "", "text/plain", {{"Location", "https://pic.example/3.png"}}));
    auto b = std::make_shared<UploadAnswer>();
    SCImageUploader::sharedInstance().uploadImageData({4, 5, 6}, answerInto(b));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return callsOf(b) > 0; }));
    EXPECT_TRUE(b->success);
    EXPECT_EQ(b->url, "https://pic.example/3.png");
    const auto moved = server.requestsTo("/img/moved");
    ASSERT_EQ(moved.size(), 1u);
    // Both names lead to the same server, so the Host header is what shows that the client adopted
    // the new host.
    EXPECT_EQ(moved[0].header("Host"), "pictures.sc-test:" + std::to_string(server.port()));
    EXPECT_EQ(moved[0].parts.begin()->second.content, std::string("\x04\x05\x06"));
}

// Drives the message-count agent with a clock the tests advance themselves, so a 30-second
// interval passes without real waiting. The default reply carries a count of 3.
class SCMessageAgentTest : public testsupport::AppTest {
protected:
    testsupport::HttpTestServer server;
    std::shared_ptr<SCMessageAgent> agent;
    void SetUp() override {
        server.start();
        sys::UserDefaults::standard().setObject(server.url("/"), QNServerConfig::kDictWebHostKey);
        server.route("GET", "/message/faxian", ServerReply(200, R"({"forum":{"count":3}})", "application/json"));
        // The host setting and the route are in place before the old shared agent is discarded and
        // a new one created, so the new agent starts with no count or subscribers from another
        // test.
        SCMessageAgent::resetForTesting();
        agent = SCMessageAgent::sharedInstance();
    }
    void TearDown() override {
        // The fixture's own reference goes first; otherwise it would keep the agent alive past the
        // reset and the server's stop.
        agent.reset();
        SCMessageAgent::resetForTesting();
        server.stop();
    }
    // Lets virtual time pass and waits for the requests it started.
    void passSeconds(double s, std::size_t requestsBy) {
        advanceSeconds(s);
        // requestsBy is the total since the server started, not the number of new requests: the
        // second tick waits for 2, not 1. A failed ASSERT leaves only this helper, and the calling
        // test goes on.
        ASSERT_TRUE(server.waitForRequests("/message/faxian", requestsBy));
        // The predicate is never true, so this pumps for the full 0.01 seconds and lets replies be
        // delivered.
        testsupport::pumpUntil([&] { return false; }, sys::seconds(0.01));
    }
};

TEST_F(SCMessageAgentTest, PollTicksEvery30SecondsForAllSubscribers) {
    sys::UserDefaults::standard().setObject("u 7@x.example&a", "userid");
    std::vector<int> first, second;
    // Both subscribers join the same shared agent, and each list is expected to begin with the
    // initial count of 0, before any reply.
    auto s1 = agent->messageSignal().subscribe([&](const int& c) { first.push_back(c); });
    auto s2 = SCMessageAgent::sharedInstance()->messageSignal().subscribe([&](const int& c) { second.push_back(c); });
    // Stops just short of the interval: 29.9 seconds must send nothing, and the next 0.1 completes
    // the 30.
    advanceSeconds(29.9);
    testsupport::pumpIdle();
    EXPECT_TRUE(server.requestsTo("/message/faxian").empty());
    passSeconds(0.1, 1);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return agent->messageCount() == 3; }));
    // One value: "&" escaped, "@" as it is.
    EXPECT_EQ(server.requestsTo("/message/faxian")[0].query, "app=forum&userid=u%207@x.example%26a");
    server.route("GET", "/message/faxian", ServerReply(200, R"({"forum":{"count":5}})", "application/json"));
    passSeconds(30, 2);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return agent->messageCount() == 5; }));
    // After 60 seconds a timer per subscriber would have made four requests; a shared one makes
    // two.
    EXPECT_EQ(server.requestsTo("/message/faxian").size(), 2u);  // one interval for both
    EXPECT_EQ(first, (std::vector<int>{0, 3, 5}));
    EXPECT_EQ(second, first);

    // A refresh asks at once; a failure keeps the count.
    server.route("GET", "/message/faxian", ServerReply(500, "down"));
    agent->refreshMessageCount();
    ASSERT_TRUE(server.waitForRequests("/message/faxian", 3));
    // An unchanged count cannot be waited for, so the test pumps for a fixed time in which the
    // failed reply could have altered it.
    testsupport::pumpUntil([&] { return false; }, sys::seconds(0.2));
    EXPECT_EQ(agent->messageCount(), 5);
    // A reply without the count sets 0.
    server.route("GET", "/message/faxian", ServerReply(200, R"({"other":1})", "application/json"));
    agent->refreshMessageCount();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return agent->messageCount() == 0; }));
    // The count is read by its integer value; one past the counter's range is none.
    const std::pair<const char*, int> counts[] = {
        {R"({"forum":{"count":"2x"}})", 2}, {R"({"forum":{"count":2.7}})", 2}, {R"({"forum":{"count":-2}})", -2},
        {R"({"forum":{"count":1e300}})", 0}, {R"({"forum":{"count":5000000000}})", 0}, {"[1]", 0}};
    // "2x" counts by its leading digits, 2.7 is cut to 2 and a negative number is kept. 5000000000
    // lies above 2147483647, the largest 32-bit int, so it gives 0, as does an array in place of
    // an object.
    for (const auto& [body, expected] : counts) {
        // The reset to 4 makes each wait meaningful. The first two bodies both give 2, so without
        // it the second wait would succeed before its reply arrived.
        agent->setMessageCount(4);
        server.route("GET", "/message/faxian", ServerReply(200, body, "application/json"));
        agent->refreshMessageCount();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return agent->messageCount() == expected; })) << body;
    }
    // A bare value is no JSON reply: the count stays.
    server.route("GET", "/message/faxian", ServerReply(200, "5", "application/json"));
    agent->setMessageCount(4);
    agent->refreshMessageCount();
    // The eleventh request: two timer ticks, the failed refresh, the reply without a count, six
    // from the table and this one. A further refresh added above changes this number.
    ASSERT_TRUE(server.waitForRequests("/message/faxian", 11));
    testsupport::pumpUntil([&] { return false; }, sys::seconds(0.2));
    EXPECT_EQ(agent->messageCount(), 4);
}

// Separates a missing user id from an empty one. With none, the refresh sets the count to 0 at
// once, which is why it is checked without pumping.
TEST_F(SCMessageAgentTest, NoUserMeansNoRequestAndNoMessages) {
    agent->setMessageCount(4);
    agent->refreshMessageCount();
    EXPECT_EQ(agent->messageCount(), 0);
    agent->getUserID = [] { return std::optional<std::string>(""); };  // logged out: the empty id is asked for
    agent->refreshMessageCount();
    ASSERT_TRUE(server.waitForRequests("/message/faxian", 1));
    EXPECT_EQ(server.requestsTo("/message/faxian")[0].query, "app=forum&userid=");
    // The reply routed in SetUp still applies, so the count moves from 0 to 3.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return agent->messageCount() == 3; }));
}

}  // namespace sc_uploaders_test
