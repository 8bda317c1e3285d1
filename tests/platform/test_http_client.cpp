/*
 * Runs the HTTP client against a local test server and checks both ends: the response the caller
 * gets and the request the server logged. Most tests register routes, send through the fixture's
 * helper, which pumps the main loop until the completion has run, and then read the log for that
 * path. Blocking and streamed calls skip the pump, since the test thread waits on them directly.
 * Server, cookie store and client are fixture members, so each test starts with fresh ones. In the
 * timing tests the server's pauses, the time-outs and the deadlines are chosen against each other,
 * so changing one number can make a case prove nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <optional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sys/HttpClient.h"
#include "platform/sys/HttpMultipart.h"
#include "platform/sys/MainLoop.h"
#include "tests/support/HeldUrlCache.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/VirtualClock.h"

using sys::HttpErrorCode;
using sys::HttpRequest;
using sys::HttpResponse;
using sys::Url;
using testsupport::HttpTestServer;

namespace {

// The client is declared after the server and the cookie store, so it is destroyed first, while
// both still exist.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { server.start(); }

    // The parse result is dereferenced unchecked, so the path has to form a valid URL with the
    // server's base.
    Url url(const std::string& path) { return *Url::parse(server.url(path)); }

    // Sends on the client and pumps the main loop until the completion ran.
    HttpResponse fetch(HttpRequest request) {
        // Empty until the completion has run, so it serves both as the result and as the pump's
        // stop condition.
        std::optional<HttpResponse> got;
        int calls = 0;
        client.send(std::move(request), [&](const HttpResponse& r) {
            ++calls;
            // Kept in the fixture because the response does not tell which thread delivered it; a
            // test reads it after this helper returns.
            mainThread = sys::MainLoop::shared().isMainThread();
            got = r;
        });
        // The expectation is not fatal: a request that never completes is reported after ten
        // seconds and the helper still returns.
        EXPECT_TRUE(sys::MainLoop::shared().runUntil([&] { return got.has_value(); }, std::chrono::seconds(10)));
        EXPECT_EQ(calls, 1);
        // An empty response stands in when nothing came, so the caller's checks fail normally
        // instead of reading an empty optional.
        return got.value_or(HttpResponse{});
    }

    HttpTestServer server;
    // Shared with the client, so a test can clear the cookies between requests without building a
    // new client.
    std::shared_ptr<sys::CookieStore> cookies = std::make_shared<sys::CookieStore>();
    sys::HttpClient client{cookies};
    bool mainThread = false;
};

TEST_F(HttpClientTest, GetDeliversStatusHeadersAndBodyOnTheMainQueue) {
    // The same header name is sent twice on purpose: the values "1" and "2" must read back joined
    // as "1, 2", and under a lower-case name.
    server.route("GET", "/appdata", HttpTestServer::Reply{200, R"({"ok":true})", "application/json; charset=utf-8",
                                                          {{"X-Extra", "1"}, {"X-Extra", "2"}}});
    // The space in the value goes out as %20, not as a plus sign, and the server must decode it
    // back to "1-2 3".
    auto r = fetch(HttpRequest::get(url("/appdata"), {{"method", "getMissionList"}, {"level", "1-2 3"}}));
    EXPECT_TRUE(mainThread);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.text(), R"({"ok":true})");
    EXPECT_EQ(r.mimeType(), "application/json");
    EXPECT_EQ(r.headers.get("x-extra"), "1, 2");
    EXPECT_EQ(r.url.string(), server.url("/appdata?method=getMissionList&level=1-2%203"));
    auto seen = server.requestsTo("/appdata");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].param("level"), "1-2 3");
}

TEST_F(HttpClientTest, ErrorStatusIsVisibleAndNeverSuccess) {
    // An error status is still an answer from the server: the error field stays empty and the body
    // is readable, and only ok() tells the caller that it failed.
    server.route("GET", "/missing", HttpTestServer::Reply{404, "<html>not here</html>", "text/html", {}});
    server.route("POST", "/broken", HttpTestServer::Reply{500, R"({"error":"2"})", "application/json", {}});
    auto r = fetch(HttpRequest::get(url("/missing")));
    EXPECT_EQ(r.status, 404);
    EXPECT_FALSE(r.error);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.text(), "<html>not here</html>");

    // The blocking call returns the response itself, so no main loop is pumped here, and it must
    // treat an error status as the asynchronous one does.
    auto sync = client.sendSync(HttpRequest::formPost(url("/broken"), {{"a", "b"}}));
    EXPECT_EQ(sync.status, 500);
    EXPECT_FALSE(sync.ok());
    EXPECT_EQ(sync.text(), R"({"error":"2"})");
}

TEST_F(HttpClientTest, TimeOutIsAnErrorNotSuccess) {
    // The reply is held for 2 s against a time-out of 200 ms, so a call that returns in under 2 s
    // cannot have waited for the answer.
    server.route("GET", "/slow", HttpTestServer::Reply{200, "late", "text/plain", {}, std::chrono::seconds(2)});
    HttpRequest request = HttpRequest::get(url("/slow"));
    request.timeout = std::chrono::milliseconds(200);
    auto started = std::chrono::steady_clock::now();
    auto r = fetch(request);
    EXPECT_TRUE(sys::isHttpError(r.error, HttpErrorCode::TimedOut)) << (r.error ? r.error->message : "no error");
    EXPECT_EQ(r.error->domain, sys::kHttpErrorDomain);
    EXPECT_FALSE(r.ok());
    // No reply head came before the time-out, so there is no status to report.
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // One logged request shows that the timed-out request was not sent again behind the caller's
    // back.
    EXPECT_EQ(server.requestsTo("/slow").size(), 1u);

    // The blocking call times out the same way.
    auto sync = client.sendSync(request);
    EXPECT_TRUE(sys::isHttpError(sync.error, HttpErrorCode::TimedOut));
}

// The length a reply's head gives, read one way for the body cap, the web
// view's images and downloads: only a whole number counts.
TEST(HttpResponseLength, OnlyAWholeNumberIsALength) {
    // -1 means that no usable length is known, which differs from "0", a real length. The missing
    // header and the empty one are separate inputs with the same result. The last value has twenty
    // digits and exceeds the signed 64-bit maximum of 9223372036854775807, so it must give -1
    // rather than a wrapped or clamped number.
    const std::pair<std::optional<std::string>, std::int64_t> cases[] = {
        {"4194304", 4194304}, {"0", 0}, {std::nullopt, -1}, {"", -1}, {"-5", -1}, {"12abc", -1}, {"abc", -1},
        {"99999999999999999999", -1},
    };
    for (const auto& [header, length] : cases) {
        SCOPED_TRACE(header.value_or("(none)"));
        HttpResponse r;
        if (header) r.headers.add("Content-Length", *header);
        EXPECT_EQ(r.announcedLength(), length);
    }
}

// A deadline bounds the whole request, however steadily bytes come and
// across redirects, where the time-out only bounds each wait for a byte; a
// cap stops a body as soon as it is announced or read past, streamed or not.
TEST_F(HttpClientTest, ADeadlineBoundsTheWholeRequestAndACapItsBody) {
    using std::chrono::milliseconds;
    // The 25 ms pace stays far below the 200 ms time-out set for each case, so a slow body alone
    // does not trip the time-out and only a deadline can end it early.
    auto trickle = [](std::string body) {
        HttpTestServer::Reply reply{200, std::move(body)};
        reply.pace = milliseconds(25);
        return reply;
    };
    server.route("GET", "/trickle", trickle(std::string(20, 't')));  // 0.5 s, never 0.2 s without a byte
    server.route("GET", "/short-trickle", trickle("abc"));
    // Hop 1 leads to /hop2, hop 2 to /hop3 and hop 3 to /landed, each after 100 ms. Each wait is
    // within the 200 ms time-out, but together they take 300 ms and so pass a 250 ms deadline.
    // Were the deadline restarted at each hop, that case would wrongly succeed.
    for (int hop = 1; hop <= 3; ++hop)
        server.route("GET", "/hop" + std::to_string(hop),
                     HttpTestServer::Reply{302, "", "text/plain",
                                           {{"Location", hop < 3 ? "/hop" + std::to_string(hop + 1) : "/landed"}},
                                           milliseconds(100)});
    server.route("GET", "/landed", HttpTestServer::Reply{200, "landed"});
    server.route("GET", "/eleven", HttpTestServer::Reply{200, "12345678901"});
    server.route("GET", "/ten", HttpTestServer::Reply{200, "1234567890"});
    server.route("GET", "/eleven-trickled", trickle("12345678901"));
    // An empty deadline or cap leaves that limit unset, and an empty error means the request must
    // succeed with the given body.
    struct Case {
        const char* name;
        const char* path;
        std::optional<milliseconds> deadline;
        std::optional<std::size_t> cap;
        bool stream;
        std::optional<HttpErrorCode> error;
        std::string body;
    };
    // The cap is inclusive: with a cap of 10, the ten-byte body arrives whole and the eleven-byte
    // one fails, streamed or not.
    const Case cases[] = {
        {"a trickle within the time-out, no deadline", "/trickle", {}, {}, false, {}, std::string(20, 't')},
        {"a trickle past the deadline", "/trickle", milliseconds(250), {}, false, HttpErrorCode::TimedOut, ""},
        {"a trickle within the deadline", "/short-trickle", milliseconds(2000), {}, false, {}, "abc"},
        {"redirects past the deadline", "/hop1", milliseconds(250), {}, false, HttpErrorCode::TimedOut, ""},
        {"redirects within the deadline", "/hop1", milliseconds(3000), {}, false, {}, "landed"},
        {"a body announced past the cap", "/eleven", {}, 10, false, HttpErrorCode::TooLarge, ""},
        {"a body read past the cap", "/eleven-trickled", {}, 10, false, HttpErrorCode::TooLarge, ""},
        {"a streamed body past the cap", "/eleven", {}, 10, true, HttpErrorCode::TooLarge, ""},
        {"a body at the cap", "/ten", {}, 10, false, {}, "1234567890"},
        {"a streamed body at the cap", "/ten", {}, 10, true, {}, "1234567890"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request = HttpRequest::get(url(c.path));
        request.timeout = milliseconds(200);
        request.deadline = c.deadline;
        request.maxBodyBytes = c.cap;
        HttpResponse r;
        std::string streamed;
        const auto started = std::chrono::steady_clock::now();
        if (c.stream) {
            // The test thread blocks on this promise without pumping the main loop, so the
            // stream's callbacks must not depend on the main thread. Waiting on the future also
            // orders the writes to the streamed text before the checks that read it.
            std::promise<HttpResponse> done;
            sys::HttpStreamHandler handler;
            handler.onData = [&](const std::uint8_t* data, std::size_t size) {
                streamed.append(reinterpret_cast<const char*>(data), size);
                return true;
            };
            handler.onComplete = [&](HttpResponse head) { done.set_value(std::move(head)); };
            client.stream(request, handler);
            r = done.get_future().get();
        } else {
            r = client.sendSync(request);
        }
        // Taken before the checks, so that the time spent on them does not count against the
        // deadline.
        const auto held = std::chrono::steady_clock::now() - started;
        if (c.error) {
            EXPECT_TRUE(sys::isHttpError(r.error, *c.error)) << (r.error ? r.error->message : "no error");
            if (*c.error == HttpErrorCode::TooLarge) {
                // A body that breaks the cap is dropped entirely: the caller gets the error and no
                // partial bytes.
                EXPECT_TRUE(r.body.empty());
                EXPECT_TRUE(streamed.empty()) << "nothing past the cap reaches a stream";
            }
        } else {
            // The message is only evaluated when the expectation fails, which means that an error
            // is present to be dereferenced.
            EXPECT_FALSE(r.error) << r.error->message;
            EXPECT_EQ(c.stream ? streamed : r.text(), c.body);
        }
        // The lower bound catches a request cut off too early, the upper one a deadline noticed
        // late. With 250 ms, the call must take at least 250 ms and less than 650 ms.
        if (c.deadline && c.error) {
            EXPECT_GE(held, *c.deadline);
            EXPECT_LT(held, *c.deadline + milliseconds(400));
        }
    }
}

// A deadline counts from the ask, whatever the client's worker does first:
// requests queued before it whose URL cache's file is locked elsewhere each
// hold the worker for SQLite's busy time, and a blocking call still returns
// at its deadline, a completion comes at once when the worker reaches it.
// A request without a deadline waits for them as it always did.
TEST_F(HttpClientTest, ADeadlineCountsFromTheAskWhateverTheWorkerDoesFirst) {
    using std::chrono::milliseconds;
    server.route("GET", "/queued", HttpTestServer::Reply{200, "queued"});
    server.route("GET", "/asked", HttpTestServer::Reply{200, "asked"});
    // Being negative, it passes the test for "not zero", so the file is locked, but fails the test
    // for "above zero", so no timed release is set up.
    const milliseconds throughout(-1);  // held until the call has returned
    struct Case {
        const char* name;
        int queued;            // cached requests sent just before, the cache's file held
        milliseconds held;     // how long the file stays locked (0: not locked)
        std::optional<milliseconds> deadline;
        bool blocking;         // sendSync, else send
        std::optional<HttpErrorCode> error;
    };
    // The deadline of 600 ms falls inside the 1000 ms lock in the second case, while 3000 ms
    // outlasts the 300 ms lock in the fourth, so the same queue once costs the request its
    // deadline and once only delays it.
    const Case cases[] = {
        {"a blocking call behind two held look-ups", 2, throughout, milliseconds(600), true, HttpErrorCode::TimedOut},
        {"a completion reached after its deadline", 2, milliseconds(1000), milliseconds(600), false,
         HttpErrorCode::TimedOut},
        {"a blocking call with nothing queued", 0, milliseconds(0), milliseconds(600), true, {}},
        {"a blocking call after a short queue within its deadline", 2, milliseconds(300), milliseconds(3000), true, {}},
        {"no deadline: it waits for the queue", 2, milliseconds(1000), {}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::HeldUrlCache held;
        // The file has to be locked before the requests are queued; otherwise they could pass
        // through the cache without holding up the worker.
        if (c.held != milliseconds(0)) held.hold();
        if (c.held > milliseconds(0)) held.releaseAfter(c.held);
        held.queue(client, server.url("/queued"), c.queued);
        // Drops what earlier cases logged for "/asked", so the check for an empty log below speaks
        // of this case alone.
        server.clearLog();
        HttpRequest request = HttpRequest::get(url("/asked"));
        request.deadline = c.deadline;
        const auto started = std::chrono::steady_clock::now();
        const HttpResponse r = c.blocking ? client.sendSync(request) : fetch(request);
        const auto took = std::chrono::steady_clock::now() - started;
        // Ends the lock in the case that holds it throughout. The queue must then drain before the
        // next case starts, or its leftovers would add to that case's measured time.
        held.release();
        ASSERT_TRUE(held.drained());
        if (c.error) {
            EXPECT_TRUE(sys::isHttpError(r.error, *c.error)) << (r.error ? r.error->message : "no error");
            // A completion cannot come before the worker is free, so the later of deadline and
            // lock counts. The second case allows max(600, 1000) + 400 = 1400 ms, and the first,
            // whose lock length is -1, allows 1000 ms.
            EXPECT_LT(took, std::max(*c.deadline, c.held) + milliseconds(400));
            EXPECT_TRUE(server.requestsTo("/asked").empty()) << "a request past its deadline still went out";
        } else {
            EXPECT_FALSE(r.error) << r.error->message;
            EXPECT_EQ(r.text(), "asked");
            // Without this bound the case would also pass if the queue had never held the worker
            // at all.
            EXPECT_GE(took, c.held);
        }
    }
}

TEST_F(HttpClientTest, TransportFailuresAreErrors) {
    // A second server is started and stopped just to get a port on which nothing listens any more.
    // Its URL is taken while it still runs.
    HttpTestServer gone;
    gone.start();
    auto deadUrl = *Url::parse(gone.url("/x"));
    gone.stop();
    auto r = fetch(HttpRequest::get(deadUrl));
    EXPECT_TRUE(sys::isHttpError(r.error, HttpErrorCode::CannotConnect)) << (r.error ? r.error->message : "");
    EXPECT_FALSE(r.ok());

    // Here the connection is made and then breaks during the reply, which must be told apart from
    // a connection that never came about.
    HttpTestServer::Reply broken{200, std::string(10000, 'x'), "application/json"};
    broken.breakOff = true;
    server.route("GET", "/broken", broken);
    auto cut = fetch(HttpRequest::get(url("/broken")));
    EXPECT_TRUE(sys::isHttpError(cut.error, HttpErrorCode::ConnectionLost)) << (cut.error ? cut.error->message : "");
    EXPECT_FALSE(cut.ok());

    // The text parses as a URL, so the failure comes from the client, which reports the scheme
    // through the normal completion.
    auto bad = fetch(HttpRequest::get(*Url::parse("QN://levels/3")));
    EXPECT_TRUE(sys::isHttpError(bad.error, HttpErrorCode::BadUrl));
}

TEST_F(HttpClientTest, AHostNotFoundIsLookedUpOnceForABurstAndThenFailsAtOnce) {
    // ".invalid" names no host anywhere. A burst of identical queries is
    // what name servers drop, each drop costing seconds of real time: the
    // burst asks once, and the requests after it do not ask again.
    const Url nowhere = *Url::parse("http://nowhere.invalid/x");
    // Sized up front and never resized, so each completion can write to its own slot by index.
    std::vector<std::optional<HttpResponse>> got(5);
    for (size_t i = 0; i < got.size(); ++i)
        client.send(HttpRequest::get(nowhere), [&got, i](const HttpResponse& r) { got[i] = r; });
    // Fatal on purpose, because the loop below dereferences every slot.
    ASSERT_TRUE(sys::MainLoop::shared().runUntil(
        [&] { return std::all_of(got.begin(), got.end(), [](const auto& r) { return r.has_value(); }); },
        std::chrono::seconds(30)));
    for (const auto& r : got)
        EXPECT_TRUE(sys::isHttpError(r->error, HttpErrorCode::CannotConnect)) << (r->error ? r->error->message : "");
    EXPECT_EQ(client.nameLookupsForTesting(), 1);
    auto again = fetch(HttpRequest::get(nowhere));
    EXPECT_TRUE(sys::isHttpError(again.error, HttpErrorCode::CannotConnect));
    // The count stays at 1, so the second round was answered from the remembered failure.
    EXPECT_EQ(client.nameLookupsForTesting(), 1);
    // Mapped to the test server, the same name connects at once.
    server.route("GET", "/x", HttpTestServer::Reply{200, "here"});
    // The mapping gives only an address, so the URL has to carry the test server's port itself. It
    // must also win over the failure remembered for this name.
    client.mapHost("nowhere.invalid", "127.0.0.1");
    const auto mapped = *Url::parse("http://nowhere.invalid:" + std::to_string(url("/x").effectivePort()) + "/x");
    EXPECT_EQ(fetch(HttpRequest::get(mapped)).text(), "here");
}

TEST_F(HttpClientTest, CancelCompletesOnceWithCancelled) {
    server.route("GET", "/hang", HttpTestServer::Reply{200, "late", "text/plain", {}, std::chrono::seconds(2)});
    std::optional<HttpResponse> got;
    int calls = 0;
    auto task = client.send(HttpRequest::get(url("/hang")), [&](const HttpResponse& r) {
        ++calls;
        got = r;
    });
    // Cancel once the server holds the request, so the transfer really is in flight.
    ASSERT_TRUE(server.waitForRequests("/hang"));
    task->cancel();
    ASSERT_TRUE(sys::MainLoop::shared().runUntil([&] { return got.has_value(); }, std::chrono::seconds(10)));
    // Cancelling a task that has already completed must do nothing; the call count below would
    // show a second completion.
    task->cancel();
    EXPECT_TRUE(sys::isHttpError(got->error, HttpErrorCode::Cancelled));
    EXPECT_TRUE(task->isFinished());
    // The condition never holds, so this pumps for the full 20 ms and gives a stray second
    // completion the chance to run before the calls are counted.
    sys::MainLoop::shared().runUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(calls, 1);
}

TEST_F(HttpClientTest, FormPostArrivesDecoded) {
    server.route("POST", "/sns", HttpTestServer::Reply{200, "ok"});
    // The value holds quotes, a space, an ampersand, an equals sign and a character outside ASCII.
    // Left unescaped, the ampersand would split the form into an extra field; it goes out as %26,
    // and the character as its three UTF-8 bytes, %E4%B8%AD.
    auto r = fetch(HttpRequest::formPost(url("/sns"), {{"method", "login"}, {"loginInfo", R"({"a":"b c&d=中"})"}}));
    EXPECT_TRUE(r.ok());
    auto seen = server.requestsTo("/sns");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[0].body, "method=login&loginInfo=%7B%22a%22%3A%22b%20c%26d%3D%E4%B8%AD%22%7D");
    EXPECT_EQ(seen[0].param("loginInfo"), R"({"a":"b c&d=中"})");

    // A hand-built body without a content type goes out as a form.
    HttpRequest raw(url("/sns"), "POST");
    // This body is already in its final form, so it must reach the server byte for byte, without
    // being escaped again. The caller also sets the length header here.
    raw.setBody("batchLog=[{\"a\":1}]&count=1");
    raw.headers.add("Content-Length", std::to_string(raw.body.size()));
    EXPECT_TRUE(fetch(raw).ok());
    seen = server.requestsTo("/sns");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[1].body, "batchLog=[{\"a\":1}]&count=1");
}

TEST_F(HttpClientTest, MultipartPartsArriveIntact) {
    server.route("POST", "/m.a", HttpTestServer::Reply{200, R"({"score":3})", "application/json", {}});
    std::vector<std::uint8_t> binary;
    // 40 rounds of 256 give 10240 bytes that cover every byte value, zero included, so code that
    // treats the body as text ending at a zero would cut it short.
    for (int round = 0; round < 40; ++round)
        for (int b = 0; b < 256; ++b) binary.push_back(static_cast<std::uint8_t>(b));
    // Bytes that look like a boundary or CRLF inside the file must survive.
    const std::string tricky = "\r\n--not-the-boundary\r\n";
    binary.insert(binary.end(), tricky.begin(), tricky.end());

    // The boundary is fixed so that the expected content type can be written out in full below.
    sys::MultipartBody body("0722pie7k6j8e4kz1h83ld8p1wza5xGM6SB16JL98JG");
    // A preamble stands before the first boundary and belongs to no part, so the server must find
    // the same parts as without it.
    body.setPreamble("Content-Type: multipart/form-data; boundary=0722pie7k6j8e4kz1h83ld8p1wza5xGM6SB16JL98JG\r\n");
    body.addField("text", "Good morning, 早上好");
    body.addFile("your_file", "test.mp3", sys::mimeTypeForPath("test.mp3"), binary);
    auto r = fetch(HttpRequest::multipartPost(url("/m.a"), body));
    EXPECT_TRUE(r.ok()) << r.status << " " << (r.error ? r.error->message : "") << r.text();

    auto seen = server.requestsTo("/m.a");
    ASSERT_EQ(seen.size(), 1u);
    auto bytes = body.bytes();
    // Comparing inside a plain truth check keeps a failure from printing thousands of binary
    // bytes.
    EXPECT_TRUE(seen[0].body == std::string(bytes.begin(), bytes.end())) << "body differs on the wire";
    EXPECT_EQ(seen[0].header("Content-Type"), "multipart/form-data; boundary=0722pie7k6j8e4kz1h83ld8p1wza5xGM6SB16JL98JG");
    ASSERT_EQ(seen[0].parts.count("your_file"), 1u);
    const auto& file = seen[0].parts.find("your_file")->second;
    EXPECT_EQ(file.filename, "test.mp3");
    EXPECT_EQ(file.contentType, "audio/mpeg");
    EXPECT_TRUE(file.content == std::string(binary.begin(), binary.end())) << "file part differs";
    ASSERT_EQ(seen[0].parts.count("text"), 1u);
    EXPECT_EQ(seen[0].parts.find("text")->second.content, "Good morning, 早上好");
}

TEST_F(HttpClientTest, UploadProgressRisesWhileTheBodyIsSent) {
    server.route("POST", "/big", HttpTestServer::Reply{200, "ok"});
    // Several megabytes cannot go out in one write on loopback.
    const std::size_t size = 6 * 1024 * 1024;
    HttpRequest request(url("/big"), "POST");
    request.body.assign(size, 'x');
    struct Seen {
        std::mutex m;
        std::vector<std::pair<std::int64_t, std::int64_t>> counts;
        bool onWorker = true;
    };
    // The callback holds its own share of this record, which therefore lives as long as either
    // side needs it. The mutex is needed because the counts are written on another thread than the
    // one that checks them.
    auto seen = std::make_shared<Seen>();
    request.uploadProgress = [seen](std::int64_t sent, std::int64_t total) {
        std::lock_guard lock(seen->m);
        seen->counts.emplace_back(sent, total);
        // The flag starts true and a single call on the main thread clears it for good, so it
        // vouches for every call.
        if (sys::MainLoop::shared().isMainThread()) seen->onWorker = false;
    };
    auto r = fetch(std::move(request));
    EXPECT_TRUE(r.ok());
    std::lock_guard lock(seen->m);
    // With at least three reports, there is one between the first and the last, so the rise below
    // is tested on real steps.
    ASSERT_GE(seen->counts.size(), 3u);
    EXPECT_TRUE(seen->onWorker);
    for (std::size_t i = 0; i < seen->counts.size(); ++i) {
        EXPECT_EQ(seen->counts[i].second, static_cast<std::int64_t>(size));
        if (i > 0) {
            // Strictly greater: repeating the same count without new bytes sent is a failure too.
            EXPECT_GT(seen->counts[i].first, seen->counts[i - 1].first);
        }
    }
    // The first report must come before the body is complete and the last must equal its size,
    // which rules out a lone report at the end.
    EXPECT_LT(seen->counts.front().first, static_cast<std::int64_t>(size));
    EXPECT_EQ(seen->counts.back().first, static_cast<std::int64_t>(size));
    EXPECT_EQ(server.requestsTo("/big").at(0).body.size(), size);
}

TEST(MultipartBody, WritesTheExactLayout) {
    sys::MultipartBody body("B");
    // The quote in the name and the line break in the file name are escaped as %22 and %0D%0A;
    // written raw, they would end the quoted value or the header line early.
    body.addField("k", "v").addFile("f\"x", "a\r\n.png", "image/png", {0x00, 0xFF});
    // A part built by hand is written with its headers as given and in the order they were added.
    sys::MultipartBody::Part raw;
    raw.headers.add("Content-Disposition", "form-data; name=\"img\"; filename=\"file\"");
    raw.headers.add("Content-Type", "Multipart/alternative");
    raw.headers.add("Content-Transfer-Encoding", "binary");
    raw.body = {'x'};
    body.addPart(raw);
    auto bytes = body.bytes();
    // The two file bytes are built with an explicit length, because a plain literal would end at
    // its leading zero byte.
    std::string expected =
        "--B\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"f%22x\"; filename=\"a%0D%0A.png\"\r\n"
        "Content-Type: image/png\r\n\r\n" + std::string("\0\xFF", 2) + "\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"img\"; filename=\"file\"\r\n"
        "Content-Type: Multipart/alternative\r\nContent-Transfer-Encoding: binary\r\n\r\nx\r\n"
        "--B--\r\n";
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
    EXPECT_EQ(body.contentType(), "multipart/form-data; boundary=B");
    // Bodies built without a boundary each get their own, so two of them must differ.
    EXPECT_NE(sys::MultipartBody().boundary(), sys::MultipartBody().boundary());
}

TEST_F(HttpClientTest, CookiesGoBackToTheSameHostOnly) {
    // All three names lead to the same address, so the host name alone decides which cookies are
    // sent.
    client.mapHost("www.mirelo.test", "127.0.0.1");
    client.mapHost("api.mirelo.test", "127.0.0.1");
    client.mapHost("other.test", "127.0.0.1");
    server.route("GET", "/login", HttpTestServer::Reply{200, "{}", "application/json",
                                                        {{"Set-Cookie", "LEXO_SESS=abc; Path=/; HttpOnly"},
                                                         {"Set-Cookie", "wide=1; Domain=mirelo.test; Path=/"}}});
    server.route("GET", "/who", HttpTestServer::Reply{200, "me"});
    auto at = [&](const char* host, const char* path) { return *Url::parse(server.urlWithHost(host, path)); };

    ASSERT_TRUE(fetch(HttpRequest::get(at("www.mirelo.test", "/login"))).ok());
    ASSERT_TRUE(fetch(HttpRequest::get(at("www.mirelo.test", "/who"))).ok());
    ASSERT_TRUE(fetch(HttpRequest::get(at("api.mirelo.test", "/who"))).ok());
    ASSERT_TRUE(fetch(HttpRequest::get(at("other.test", "/who"))).ok());
    ASSERT_TRUE(fetch(HttpRequest::get(at("127.0.0.1", "/who"))).ok());
    HttpRequest noCookies = HttpRequest::get(at("www.mirelo.test", "/who"));
    noCookies.useCookies = false;
    ASSERT_TRUE(fetch(noCookies).ok());

    // In order of sending: www gets both cookies, api only the domain-wide one, the unrelated host
    // and the bare address none, and the last request none because it opted out.
    auto seen = server.requestsTo("/who");
    ASSERT_EQ(seen.size(), 5u);
    // The mapping changes where the client connects, not what it asks for: the header keeps the
    // original name.
    EXPECT_EQ(seen[0].header("Host"), "www.mirelo.test:" + std::to_string(server.port()));
    EXPECT_EQ(seen[0].header("Cookie"), "LEXO_SESS=abc; wide=1");
    EXPECT_EQ(seen[1].header("Cookie"), "wide=1");
    EXPECT_FALSE(seen[2].hasHeader("Cookie"));
    EXPECT_FALSE(seen[3].hasHeader("Cookie"));
    EXPECT_FALSE(seen[4].hasHeader("Cookie"));

    // The same with two names of the loopback host itself.
    cookies->clear();
    server.route("GET", "/set", HttpTestServer::Reply{200, "", "text/plain", {{"Set-Cookie", "k=v"}}});
    ASSERT_TRUE(fetch(HttpRequest::get(at("127.0.0.1", "/set"))).ok());
    // Removes the five earlier requests to "/who", so that the indexes below start again from
    // zero.
    server.clearLog();
    ASSERT_TRUE(fetch(HttpRequest::get(at("localhost", "/who"))).ok());
    ASSERT_TRUE(fetch(HttpRequest::get(at("127.0.0.1", "/who"))).ok());
    seen = server.requestsTo("/who");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].hasHeader("Cookie"));
    EXPECT_EQ(seen[1].header("Cookie"), "k=v");
}

TEST_F(HttpClientTest, RedirectsAreFollowedWithCookiesOrHandedBack) {
    // The redirected POST must continue as a GET. The relative location is resolved against the
    // first URL, and the cookie set by the redirect itself must already go with the next request.
    server.route("POST", "/old", HttpTestServer::Reply{302, "", "text/plain",
                                                       {{"Location", "/new?x=1"}, {"Set-Cookie", "hop=1"}}});
    server.route("GET", "/new", HttpTestServer::Reply{200, "landed", "text/plain", {}});
    auto r = fetch(HttpRequest::formPost(url("/old"), {{"a", "1"}}));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.text(), "landed");
    EXPECT_EQ(r.url.string(), server.url("/new?x=1"));
    auto landed = server.requestsTo("/new");
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_EQ(landed[0].method, "GET");
    EXPECT_EQ(landed[0].header("Cookie"), "hop=1");

    server.route("POST", "/upload", HttpTestServer::Reply{302, "", "text/plain", {{"Location", "http://img.test/a.png"}}});
    HttpRequest upload = HttpRequest::formPost(url("/upload"), {});
    // The 302 comes back as the final response with its location readable. It counts as neither a
    // transport error nor a success, so the caller has to look at the status.
    upload.followRedirects = false;
    auto held = fetch(upload);
    EXPECT_EQ(held.status, 302);
    EXPECT_EQ(held.headers.get("Location"), "http://img.test/a.png");
    EXPECT_FALSE(held.ok());

    // The route redirects to itself, so only the client's own limit on redirects can end the
    // request.
    server.route("GET", "/loop", HttpTestServer::Reply{302, "", "text/plain", {{"Location", "/loop"}}});
    EXPECT_TRUE(sys::isHttpError(fetch(HttpRequest::get(url("/loop"))).error, HttpErrorCode::TooManyRedirects));
}

TEST_F(HttpClientTest, InterceptorsSeeEveryRequest) {
    server.route("GET", "/a", HttpTestServer::Reply{200, "a"});
    // The interceptor changes the request before it is sent. The cookie store is empty in this
    // test, so the header can only come from here, and it must be gone once the interceptor is
    // removed.
    int id = client.addInterceptor([](HttpRequest& r) {
        if (r.url.host() == "127.0.0.1") r.headers.set("cookie", "LEXO_SESS=s;LEXO_LOGIN=l");
    });
    fetch(HttpRequest::get(url("/a")));
    client.removeInterceptor(id);
    fetch(HttpRequest::get(url("/a")));
    auto seen = server.requestsTo("/a");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("Cookie"), "LEXO_SESS=s;LEXO_LOGIN=l");
    EXPECT_FALSE(seen[1].hasHeader("Cookie"));
}

TEST_F(HttpClientTest, BlockingCallsFromManyThreads) {
    // The reply echoes the request's own parameter, so an answer handed to the wrong thread would
    // show.
    server.route("GET", "/n", [](const HttpTestServer::Request& r) {
        return HttpTestServer::Reply{200, r.param("i")};
    });
    std::vector<std::thread> threads;
    // Each thread writes only its own slot and all are joined before the slots are read, so no
    // lock is needed.
    std::vector<std::string> answers(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            answers[i] = client.sendSync(HttpRequest::get(url("/n"), {{"i", std::to_string(i)}})).text();
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(answers[i], std::to_string(i));
}

TEST_F(HttpClientTest, CompletionsReachAPumpOnVirtualTime) {
    // A pump on a virtual clock waits for the reply instead of jumping time.
    testsupport::ScopedVirtualClock clock;
    server.route("GET", "/v", HttpTestServer::Reply{200, "v"});
    // The helper's ten-second limit is the risk here: if virtual time jumped ahead while the loop
    // was idle, the limit would pass before the real reply arrived.
    auto r = fetch(HttpRequest::get(url("/v")));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.text(), "v");
}

}  // namespace
