// The JSON data loader against a real loopback server, on the virtual clock.
#include <gtest/gtest.h>

#include "kit/JWDataLoader.h"
#include "kit/MutableDataHelper.h"
#include "kit/MutableURLRequestHelper.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Log.h"
#include "platform/sys/Reachability.h"
#include "tests/support/HttpTestServer.h"

using nlohmann::json;
using testsupport::HttpTestServer;

namespace {

// Records what the loader reports.
struct LoaderRecorder : JWDataLoaderDelegate {
    // Successes and failures are kept as lists, not flags, so a test can tell one report from a
    // repeated one.
    std::vector<json> loaded;
    std::vector<json> failures;
    int progress = 0;
    void dataLoaderDidLoadWithData(JWDataLoader&, const json& data) override { loaded.push_back(data); }
    void dataLoaderDidLoadFailed(JWDataLoader&, const json& failure) override { failures.push_back(failure); }
    void dataLoaderOnProgress(JWDataLoader&, float p) override {
        // Progress is expected only as a finished 1.0, never as a fraction.
        EXPECT_EQ(p, 1.0f);
        ++progress;
    }
    bool done() const { return !loaded.empty() || !failures.empty(); }
};

class DataLoader : public ::testing::Test {
protected:
    // The main loop, the reachability state and the clock are global, so leftovers of an earlier
    // test are cleared first. With the virtual clock installed, a time-out fires only when a test
    // advances the time.
    void SetUp() override {
        sys::MainLoop::shared().resetForTesting();
        sys::Reachability::shared().resetForTesting();
        clock = std::make_shared<sys::VirtualClock>();
        sys::Clock::install(clock);
        server.start();
        // Holds its answer back for 60 seconds, far beyond the loader's six-second limit, so a
        // load of this path stays open until it is cancelled or times out.
        server.route("GET", "/hang", HttpTestServer::Reply{200, "{}", "application/json", {}, std::chrono::seconds(60)});
        server.route("POST", "/hang", HttpTestServer::Reply{200, "{}", "application/json", {}, std::chrono::seconds(60)});
    }
    void TearDown() override {
        server.stop();
        sys::Clock::install(nullptr);
        sys::MainLoop::shared().resetForTesting();
        sys::Reachability::shared().resetForTesting();
    }

    // A reply that closes its connection, so that stopping the server does
    // not wait for idle keep-alive connections.
    static HttpTestServer::Reply reply(std::string body, int status = 200, std::string type = "application/json") {
        return HttpTestServer::Reply{status, std::move(body), std::move(type), {{"Connection", "close"}}};
    }
    // Sets up a loader without starting it, so that a test can still change its path or choose
    // between GET and POST.
    std::shared_ptr<JWDataLoader> loader(const std::string& path, std::shared_ptr<LoaderRecorder> recorder) {
        auto l = JWDataLoader::create(server.url(path));
        l->setDelegate(std::move(recorder));
        return l;
    }
    // Pumps the main loop until the recorder heard back (bounded).
    bool pumpUntilDone(const LoaderRecorder& r) {
        // Returns false when nothing is heard in time, so a lost report fails the test and does
        // not hang it.
        return sys::MainLoop::shared().runUntil([&] { return r.done(); }, std::chrono::seconds(5));
    }
    // The report for failures that the loader words itself, with error set to false. A parse
    // failure has the same four keys but carries the parser's message under error, so it cannot be
    // compared with this.
    static json failure(int code, const std::string& msg, const std::string& data) {
        return json{{"error", false}, {"code", code}, {"msg", msg}, {"data", data}};
    }

    std::shared_ptr<sys::VirtualClock> clock;
    HttpTestServer server;
};

}  // namespace

TEST_F(DataLoader, RepliesByKind) {
    // Each case sets either loaded or code, and that choice decides which branch of the loop
    // checks it.
    struct Case {
        std::string body;
        int status;
        std::optional<json> loaded;
        std::optional<int> code;
        std::string msg;
    };
    // Objects and arrays count as data. A bare number or string is valid JSON but is turned down
    // with 1001, and text that does not parse gives 1003. The last case nests 100000 arrays, which
    // must end as a parse error and not exhaust the stack.
    const Case cases[] = {
        {R"({"a":[1,2]})", 200, json{{"a", {1, 2}}}, std::nullopt, ""},
        {"[]", 200, json::array(), std::nullopt, ""},
        {R"({"error":1})", 500, json{{"error", 1}}, std::nullopt, ""},  // the status is not tested
        {"5", 200, std::nullopt, 1001, "Unknown Format"},
        {"\"text\"", 200, std::nullopt, 1001, "Unknown Format"},
        {"<html>oops</html>", 200, std::nullopt, 1003, "Parse Error"},
        {"", 200, std::nullopt, 1003, "Parse Error"},
        {R"({"n":1e400})", 200, std::nullopt, 1003, "Parse Error"},  // beyond a double
        {std::string(100000, '[') + std::string(100000, ']'), 200, std::nullopt, 1003, "Parse Error"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A path of its own for each case keeps one reply from being served to another.
        const std::string path = "/reply" + std::to_string(n++);
        server.route("GET", path, reply(c.body, c.status));
        auto recorder = std::make_shared<LoaderRecorder>();
        auto l = loader(path, recorder);
        l->load();
        ASSERT_TRUE(pumpUntilDone(*recorder)) << c.body;
        if (c.loaded) {
            ASSERT_EQ(recorder->loaded.size(), 1u) << c.body;
            EXPECT_EQ(recorder->loaded[0], *c.loaded);
            EXPECT_EQ(l->loadedData(), *c.loaded);
            EXPECT_EQ(l->statusCode(), c.status);
        } else {
            ASSERT_EQ(recorder->failures.size(), 1u) << c.body;
            const json& f = recorder->failures[0];
            EXPECT_EQ(f["code"], *c.code) << c.body;
            EXPECT_EQ(f["msg"], c.msg) << c.body;
            // The failure hands back the body as received, so the delegate can still see what the
            // server said.
            EXPECT_EQ(f["data"], c.body) << c.body;
            EXPECT_EQ(f.size(), 4u);
            if (*c.code == 1001) {
                EXPECT_EQ(f["error"], false);
            } else {
                EXPECT_TRUE(f["error"].is_string());  // the parser's message
            }
        }
        // An empty body brings no data, hence no progress call; otherwise there is exactly one,
        // also when parsing fails.
        EXPECT_EQ(recorder->progress, c.body.empty() ? 0 : 1) << c.body;
    }
}

TEST_F(DataLoader, ReplyThatIsNeitherTextNorJsonHasEmptyData) {
    // 0xFF and 0xFE cannot occur in UTF-8, so this body cannot be carried as a JSON string. The
    // failure then holds empty data in place of the raw bytes.
    server.route("GET", "/bytes", reply("\xff\xfe\x00", 200, "application/octet-stream"));
    auto recorder = std::make_shared<LoaderRecorder>();
    auto l = loader("/bytes", recorder);
    l->load();
    ASSERT_TRUE(pumpUntilDone(*recorder));
    ASSERT_EQ(recorder->failures.size(), 1u);
    EXPECT_EQ(recorder->failures[0]["code"], 1003);
    EXPECT_EQ(recorder->failures[0]["msg"], "Parse Error");
    EXPECT_EQ(recorder->failures[0]["data"], "");
}

TEST_F(DataLoader, OfflinePostReports1002AtOnceWithoutTransfer) {
    sys::Reachability::shared().setStatus(sys::Reachability::Status::NotReachable);
    auto recorder = std::make_shared<LoaderRecorder>();
    auto l = loader("/form", recorder);
    l->load(FormDictionary{{"text", std::string("x")}});
    // There is no pumping before this check: the failure is reported inside load() itself, before
    // it returns.
    ASSERT_EQ(recorder->failures.size(), 1u);
    EXPECT_EQ(recorder->failures[0], failure(1002, "Connet refused", ""));
    EXPECT_FALSE(l->connection());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DataLoader, PostSendsTheMultipartBody) {
    server.route("POST", "/form", reply(R"({"ok":1})", 200, "application/json"));
    auto recorder = std::make_shared<LoaderRecorder>();
    auto l = loader("/form", recorder);
    const FormDictionary form{{"text", std::string("hello world")}, {"voice", std::vector<uint8_t>{1, 2, 3}}};
    l->load(form);
    ASSERT_TRUE(pumpUntilDone(*recorder));
    ASSERT_EQ(recorder->loaded.size(), 1u);
    const auto seen = server.requestsTo("/form");
    ASSERT_EQ(seen.size(), 1u);
    const auto body = dataRFC2045WithDictionary(form);
    // The body must equal what the form builder gives for the same dictionary, byte for byte. The
    // parts checked below come from the server's own parsing, which shows that the header's
    // boundary matches the body.
    EXPECT_EQ(seen[0].body, std::string(body.begin(), body.end()));
    EXPECT_EQ(seen[0].header("Content-Type"), "multipart/form-data; boundary=" + std::string(kMultipartBoundary));
    EXPECT_EQ(seen[0].parts.find("text")->second.content, "hello world");
    EXPECT_EQ(seen[0].parts.find("voice")->second.filename, "file");
}

TEST_F(DataLoader, HungServerTimesOutAfterSixSeconds) {
    auto recorder = std::make_shared<LoaderRecorder>();
    auto l = loader("/hang", recorder);
    l->load();
    // Time moves only after the request has reached the server, so the time-out hits a transfer
    // that is really under way.
    ASSERT_TRUE(server.waitForRequests("/hang"));
    clock->advance(sys::seconds(5.9));
    EXPECT_FALSE(recorder->done());
    // 5.9 + 0.2 = 6.1 seconds, just past the limit of six. The failure arrives during advance(),
    // without pumping the loop.
    clock->advance(sys::seconds(0.2));
    ASSERT_EQ(recorder->failures.size(), 1u);
    // The code is the same 1003 as for a parse error; only the message tells the two apart.
    EXPECT_EQ(recorder->failures[0], failure(1003, "Load timeout", ""));
    clock->advance(sys::seconds(30));
    EXPECT_EQ(recorder->failures.size(), 1u);  // once
}

TEST_F(DataLoader, TwoLoadsKeepTheirOwnTimeOuts) {
    server.route("GET", "/fast", reply(R"({"fast":true})", 200, "application/json"));
    auto hungRecorder = std::make_shared<LoaderRecorder>();
    auto fastRecorder = std::make_shared<LoaderRecorder>();
    auto fast = loader("/fast", fastRecorder);
    auto hung = loader("/hang", hungRecorder);
    fast->load();
    // The fast load starts at 0 and the hung one at 3, so their limits fall at 6 and 9. The steps
    // below stop at 6.5, between the two, and at 9.5, after both.
    clock->advance(sys::seconds(3));
    hung->load();
    ASSERT_TRUE(pumpUntilDone(*fastRecorder));
    ASSERT_EQ(fastRecorder->loaded.size(), 1u);
    // Past the first load's six seconds: no time-out for the load that succeeded.
    clock->advance(sys::seconds(3.5));
    EXPECT_TRUE(fastRecorder->failures.empty());
    EXPECT_FALSE(hungRecorder->done());
    // The second load still times out on its own schedule.
    clock->advance(sys::seconds(3));
    ASSERT_EQ(hungRecorder->failures.size(), 1u);
    EXPECT_EQ(hungRecorder->failures[0]["msg"], "Load timeout");
    EXPECT_TRUE(fastRecorder->failures.empty());
}

TEST_F(DataLoader, NewLoadCancelsTheOneInProgressAndCancelStopsAll) {
    server.route("GET", "/fast", reply(R"({"fast":true})", 200, "application/json"));
    auto recorder = std::make_shared<LoaderRecorder>();
    auto l = loader("/hang", recorder);
    l->load();
    ASSERT_TRUE(server.waitForRequests("/hang"));
    // Changing the path does not start anything; the load() that follows drops the hanging
    // transfer and its time-out with it.
    l->setPath(server.url("/fast"));
    l->load();
    ASSERT_TRUE(pumpUntilDone(*recorder));
    EXPECT_EQ(recorder->loaded.size(), 1u);
    // Well past the first load's limit: a time-out left over from it would show up here as a
    // failure.
    clock->advance(sys::seconds(10));
    EXPECT_TRUE(recorder->failures.empty());

    auto quiet = std::make_shared<LoaderRecorder>();
    auto c = loader("/hang", quiet);
    c->load();
    // Cancelling is silent. The delegate hears neither success nor failure, so a caller that waits
    // for a report must not rely on one after this.
    c->cancel();
    EXPECT_FALSE(c->connection());
    clock->advance(sys::seconds(10));
    EXPECT_FALSE(quiet->done());
}

TEST_F(DataLoader, ReplyBodiesAreNotLogged) {
    std::vector<std::string> lines;
    // The log level and the sink are global, so the level is kept here and put back before the
    // checks. The sink refers to the local list of lines and has to be removed before that goes
    // away.
    const sys::LogLevel level = sys::logLevel();
    sys::setLogLevel(sys::LogLevel::Debug);
    sys::setLogSink([&](sys::LogLevel, const std::string& line) { lines.push_back(line); });
    server.route("GET", "/secret", reply(R"({"token":"s3cr3t-value"})", 200, "application/json"));
    // Plain text fails to parse, so this body takes the failure path, where it is passed on as
    // data. Neither path may write it to the log.
    server.route("GET", "/secret-text", reply("s3cr3t-value", 200, "text/plain"));
    for (const char* path : {"/secret", "/secret-text"}) {
        auto recorder = std::make_shared<LoaderRecorder>();
        auto l = loader(path, recorder);
        l->load();
        ASSERT_TRUE(pumpUntilDone(*recorder));
    }
    sys::setLogSink(nullptr);
    sys::setLogLevel(level);
    // Without any log lines the loop below would pass without testing anything.
    EXPECT_FALSE(lines.empty());
    for (const auto& line : lines) EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
}

TEST_F(DataLoader, PathAndUrlStayInStep) {
    auto l = JWDataLoader::create(std::string("http://127.0.0.1:1/a?b=1"));
    ASSERT_TRUE(l->url());
    EXPECT_EQ(l->url()->string(), "http://127.0.0.1:1/a?b=1");
    l->setUrl(sys::Url::parse("http://127.0.0.1:1/c"));
    EXPECT_EQ(l->path(), "http://127.0.0.1:1/c");
    // Text that is no URL clears the URL as well, so the loader does not go on using the earlier
    // address.
    l->setPath("not a url");
    EXPECT_FALSE(l->url());
    auto recorder = std::make_shared<LoaderRecorder>();
    l->setDelegate(recorder);
    l->load();  // no URL: nothing happens
    EXPECT_FALSE(l->connection());
    // Without a URL the text call returns an empty string and the JSON call returns nothing, so
    // callers must test the two differently.
    EXPECT_EQ(l->sendSynchronousGetText(), "");
    EXPECT_EQ(l->sendSynchronousGET(), std::nullopt);
}

TEST_F(DataLoader, BlockingCalls) {
    server.route("GET", "/json", reply(R"({"k":"v"})", 200, "application/json"));
    server.route("GET", "/text", reply("plain é", 200, "text/plain"));
    server.route("GET", "/bytes", reply("\xff\xfe", 200, "application/octet-stream"));
    server.route("POST", "/post", reply("[1]", 200, "application/json"));
    EXPECT_EQ(JWDataLoader::create(server.url("/json"))->sendSynchronousGET(), (json{{"k", "v"}}));
    // The request succeeds, but the body is not JSON, and the blocking call has no failure report
    // to give: the result is just absent. The text call does the same for bytes that are not valid
    // text.
    EXPECT_EQ(JWDataLoader::create(server.url("/text"))->sendSynchronousGET(), std::nullopt);
    EXPECT_EQ(JWDataLoader::create(server.url("/text"))->sendSynchronousGetText(), "plain é");
    EXPECT_EQ(JWDataLoader::create(server.url("/bytes"))->sendSynchronousGetText(), std::nullopt);
    // The body goes out as ASCII, so é becomes a single question mark although it takes two bytes
    // in UTF-8. "a=1&b=?" is then 7 bytes, which is the Content-Length expected below.
    EXPECT_EQ(JWDataLoader::create(server.url("/post"))->sendSynchronousPOST("a=1&b=é"), json::array({1}));
    const auto seen = server.requestsTo("/post");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, "a=1&b=?");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[0].header("Content-Length"), "7");
}

TEST(RequestBuilder, BodiesByMethodAndType) {
    const sys::Url url = *sys::Url::parse("http://127.0.0.1:1/p");
    const FormDictionary content{{"q", std::string("a b")}};
    // For a GET the content is ignored, whatever type is named, while the extra headers are still
    // set.
    const auto get = requestWithURL(url, "GET", "multipart/form-data", {{"X-A", "1"}}, content);
    EXPECT_EQ(get.method, "GET");
    EXPECT_TRUE(get.body.empty());
    EXPECT_EQ(get.headers.get("X-A"), "1");
    EXPECT_EQ(get.timeout, std::chrono::seconds(240));

    const auto form = requestWithURL(url, "POST", "application/x-www-form-urlencoded", {}, content);
    EXPECT_EQ(std::string(form.body.begin(), form.body.end()), "q=a%20b");
    // The type argument selects the encoding and is not copied into a header here. The multipart
    // request does set one, because the receiver needs the boundary to split the body.
    EXPECT_FALSE(form.headers.has("Content-Type"));

    const auto multi = requestWithURL(url, "POST", "multipart/form-data", {}, content);
    EXPECT_EQ(multi.body, dataRFC2045WithDictionary(content));
    EXPECT_EQ(multi.headers.get("Content-Type"),
              "multipart/form-data; boundary=0722pie7k6j8e4kz1h83ld8p1wza5xGM6SB16JL98JG");

    // Absent content gives an empty body even for a POST. An empty dictionary is different: it
    // would still be written with its closing delimiter.
    EXPECT_TRUE(requestWithURL(url, "POST", "multipart/form-data", {}, std::nullopt).body.empty());
}
