/*
 * Runs HttpDownload against a test server and checks both the files left on disk and the requests
 * the server saw. A test builds a download, starts it, then pumps the shared main loop until the
 * callbacks have put the wanted state into the fixture. The server can hold a reply part way,
 * which gives pause, cancel and time-out a known byte offset to act at. Each test has a server and
 * a temporary directory of its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/sys/HttpDownload.h"
#include "platform/sys/MainLoop.h"
#include "tests/support/HttpTestServer.h"

using sys::HttpDownload;
using sys::HttpErrorCode;
using sys::HttpRequest;
using sys::HttpResponse;
using sys::Url;
using testsupport::HttpTestServer;
namespace fs = std::filesystem;

namespace {

// The fixed seed gives the same bytes in each run, so a failure can be repeated. They include
// zeros and line breaks, which text handling would damage.
std::string randomBytes(size_t n) {
    std::mt19937 gen(42);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// A file that cannot be opened reads as an empty string, so comparing it with served content fails
// without throwing.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives up after ten seconds and returns false. Callers assert on it, because going on would
// dereference an empty result.
bool pump(const std::function<bool()>& pred) {
    return sys::MainLoop::shared().runUntil(pred, std::chrono::seconds(10));
}

class HttpDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.start();
        std::string pattern = (fs::temp_directory_path() / "sunfall-download-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so dir can be set only after this
        // call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Returns the download not yet started, so a test can first plant a partial file or set an
    // accept check. Downloads made here share the fixture's progress and result fields, so a
    // second one in the same test needs result reset first.
    std::shared_ptr<HttpDownload> download(const std::string& path, const std::string& name) {
        auto d = HttpDownload::create(HttpRequest::get(*Url::parse(server.url(path))), (dir / name).string(), client);
        d->setProgress([this](std::int64_t received, std::int64_t expected) {
            lastReceived = received;
            lastExpected = expected;
        });
        d->setCompletion([this](const HttpResponse& r) {
            // Counted apart from result, since a second completion would only overwrite that
            // unnoticed.
            ++completions;
            result = r;
        });
        return d;
    }

    HttpTestServer server;
    sys::HttpClient client{std::make_shared<sys::CookieStore>()};
    fs::path dir;
    std::int64_t lastReceived = 0, lastExpected = 0;
    int completions = 0;
    std::optional<HttpResponse> result;
};

TEST_F(HttpDownloadTest, PausedDownloadResumesWithRangeAndIsByteIdentical) {
    const std::string content = randomBytes(300 * 1024 + 17);
    const long long held = 64 * 1024;
    server.serveFile("/3-2-1-4-0-1.zip", content, "application/zip", held);
    auto d = download("/3-2-1-4-0-1.zip", "3-2-1-4-0-1.zip");
    d->start();
    ASSERT_TRUE(pump([&] { return lastReceived >= held; }));
    // The expected size is the whole 307217 bytes, although only the first 65536 need have
    // arrived.
    EXPECT_EQ(lastExpected, static_cast<std::int64_t>(content.size()));
    EXPECT_FALSE(fs::exists(d->destination()));  // only the partial file exists while it runs

    d->pause();
    EXPECT_EQ(d->state(), HttpDownload::State::Paused);
    d->resume();
    ASSERT_TRUE(pump([&] { return result.has_value(); }));

    EXPECT_FALSE(result->error) << result->error->message;
    // 206 is the status of the second reply: the rest came as a range, not as the whole file
    // again.
    EXPECT_EQ(result->status, 206);
    EXPECT_EQ(d->state(), HttpDownload::State::Completed);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(readFile(d->destination()) == content) << "the file differs from the served bytes";
    EXPECT_FALSE(fs::exists(d->partialPath()));
    // Progress counts the bytes from before the pause too: 307217, not the 241681 of the second
    // reply.
    EXPECT_EQ(lastReceived, static_cast<std::int64_t>(content.size()));

    auto seen = server.requestsTo("/3-2-1-4-0-1.zip");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].hasHeader("Range"));
    // Offsets in a Range count from zero, so with 65536 bytes held the first one missing is number
    // 65536.
    EXPECT_EQ(seen[1].header("Range"), "bytes=" + std::to_string(held) + "-");
}

TEST_F(HttpDownloadTest, ServerThatIgnoresRangeRestartsTheFile) {
    const std::string content = randomBytes(5000);
    server.route("GET", "/whole", HttpTestServer::Reply{200, content, "application/zip"});
    auto d = download("/whole", "whole.zip");
    // The temporary stream closes at the end of this statement, so all 33 bytes are on disk before
    // the download looks for them.
    std::ofstream(d->partialPath(), std::ios::binary) << "stale bytes of an earlier attempt";
    d->start();
    ASSERT_TRUE(pump([&] { return result.has_value(); }));
    EXPECT_FALSE(result->error);
    EXPECT_EQ(server.requestsTo("/whole")[0].header("Range"), "bytes=33-");
    // The 200 reply carries the whole file, so it has to replace the stale bytes; appending would
    // leave 5033 bytes instead of 5000.
    EXPECT_TRUE(readFile(d->destination()) == content);
}

// A partial file that is a link is not the download's own: it is neither
// resumed nor written through (the file it names stays as it was).
TEST_F(HttpDownloadTest, APartialFileThatIsALinkIsReplacedNotWrittenThrough) {
    const std::string content = randomBytes(5000);
    server.route("GET", "/whole", HttpTestServer::Reply{200, content, "application/zip"});
    auto d = download("/whole", "whole.zip");
    const fs::path outside = dir / "outside.txt";
    std::ofstream(outside, std::ios::binary) << "the learner's own";
    fs::create_symlink(outside, d->partialPath());
    d->start();
    ASSERT_TRUE(pump([&] { return result.has_value(); }));
    EXPECT_FALSE(result->error);
    // Counting the 17 bytes behind the link as progress would have sent "bytes=17-".
    EXPECT_FALSE(server.requestsTo("/whole")[0].hasHeader("Range"));
    EXPECT_EQ(readFile(outside), "the learner's own");
    // symlink_status does not follow links, so a destination that is itself a link fails here even
    // if its target has the right bytes.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d->destination())));
    EXPECT_TRUE(readFile(d->destination()) == content);
}

TEST_F(HttpDownloadTest, RefusedRepliesFailAndLeaveNoFile) {
    server.route("GET", "/missing.zip", HttpTestServer::Reply{404, "<html>no</html>", "text/html"});
    server.route("GET", "/page.zip", HttpTestServer::Reply{200, "<html>login</html>", "text/html"});

    auto d = download("/missing.zip", "a.zip");
    d->start();
    ASSERT_TRUE(pump([&] { return result.has_value(); }));
    EXPECT_TRUE(sys::isHttpError(result->error, HttpErrorCode::Rejected));
    EXPECT_EQ(result->status, 404);
    EXPECT_EQ(d->state(), HttpDownload::State::Failed);
    EXPECT_FALSE(fs::exists(d->destination()));

    // Without this the next pump would return at once on the 404 reply.
    result.reset();
    auto gated = download("/page.zip", "b.zip");
    // The reply is a plain 200, so its type alone gets it refused; the result keeps that status
    // beside the Rejected error.
    gated->setAccept([](const HttpResponse& head) { return head.mimeType() == "application/zip"; });
    gated->start();
    ASSERT_TRUE(pump([&] { return result.has_value(); }));
    EXPECT_TRUE(sys::isHttpError(result->error, HttpErrorCode::Rejected));
    EXPECT_EQ(result->status, 200);
    EXPECT_FALSE(fs::exists(gated->destination()));
}

TEST_F(HttpDownloadTest, CancelStopsAndRemovesThePartialFile) {
    server.serveFile("/big.zip", randomBytes(200 * 1024), "application/zip", 32 * 1024);
    auto d = download("/big.zip", "big.zip");
    d->start();
    ASSERT_TRUE(pump([&] { return lastReceived >= 32 * 1024; }));
    d->cancel();
    EXPECT_EQ(d->state(), HttpDownload::State::Cancelled);
    // The state changes within cancel, but the partial file may go a little later, so its removal
    // is waited for.
    ASSERT_TRUE(pump([&] { return !fs::exists(d->partialPath()); }));
    EXPECT_FALSE(fs::exists(d->destination()));
    EXPECT_EQ(completions, 0);
}

TEST_F(HttpDownloadTest, TimeOutFailsAndKeepsTheBytesForLater) {
    const std::string content = randomBytes(100 * 1024);
    server.serveFile("/stall.zip", content, "application/zip", 16 * 1024);
    // Built without the fixture's helper because the request needs a timeout of its own.
    HttpRequest request = HttpRequest::get(*Url::parse(server.url("/stall.zip")));
    request.timeout = std::chrono::milliseconds(200);
    auto d = HttpDownload::create(request, (dir / "stall.zip").string(), client);
    d->setCompletion([this](const HttpResponse& r) { result = r; });
    d->start();
    ASSERT_TRUE(pump([&] { return result.has_value(); }));
    EXPECT_TRUE(sys::isHttpError(result->error, HttpErrorCode::TimedOut));
    EXPECT_EQ(fs::file_size(d->partialPath()), 16u * 1024);

    result.reset();
    // A timed-out download can be taken up again on the same object, and its completion is called
    // a second time.
    d->resume();
    ASSERT_TRUE(pump([&] { return result.has_value(); }));
    EXPECT_FALSE(result->error);
    EXPECT_TRUE(readFile(d->destination()) == content);
}

}  // namespace
