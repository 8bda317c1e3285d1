// A share picture's read against the loopback server: one deadline for the
// whole read and a cap on the picture, whatever the host does, and the
// deadline counted from the share, whatever the HTTP client does first.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/QNSharePicture.h"
#include "platform/sys/HttpClient.h"
#include "platform/ui/WebView.h"
#include "tests/support/AskedLimits.h"
#include "tests/support/HeldUrlCache.h"
#include "tests/support/HttpTestServer.h"

namespace {

using std::chrono::milliseconds;
using Reply = testsupport::HttpTestServer::Reply;

Reply trickled(std::string body, milliseconds pace) {
    Reply reply(200, std::move(body), "image/png");
    reply.pace = pace;
    return reply;
}

// The test checks that every request asks for the share picture's wait
// and the community images' cap, then cuts the wait it sees so as not to sit
// the ten seconds out.
TEST(SharePicture, OneDeadlineForTheWholeReadAndACapOnItsSize) {
    // The wait the test gives the read in place of the share picture's ten
    // seconds; the rows keep the proportions of the faults met (a trickle
    // of a byte a second for 30 s, ten redirects of 9 s each, a reply in
    // 8 s).
    const milliseconds cut(800);
    testsupport::HttpTestServer server;
    server.start();
    const std::string atTheCap(ui::WebView::kMaxImageBytes, 'p');
    server.route("GET", "/silent.png", Reply(200, "png", "image/png", {}, milliseconds(30000)));
    server.route("GET", "/trickled.png", trickled(std::string(30, 'p'), cut / 10));
    for (int hop = 1; hop <= 10; ++hop)
        server.route("GET", "/hop" + std::to_string(hop),
                     Reply(302, "", "text/plain", {{"Location", hop < 10 ? "/hop" + std::to_string(hop + 1) : "/a.png"}},
                           cut * 9 / 10));
    server.route("GET", "/a.png", Reply(200, "png", "image/png"));
    server.route("GET", "/large.png", Reply(200, atTheCap + "p", "image/png"));
    server.route("GET", "/at-the-cap.png", Reply(200, atTheCap, "image/png"));
    server.route("GET", "/in-time.png", trickled("png", cut * 8 / 10 / 3));

    testsupport::AskedLimits asked(cut);
    struct Case {
        const char* name;
        const char* path;
        std::size_t picture;  // bytes shared
    };
    const Case cases[] = {
        {"a host that never answers", "/silent.png", 0},
        {"a body trickled a byte at a time past the wait", "/trickled.png", 0},
        {"redirects that together take longer than the wait", "/hop1", 0},
        {"a picture larger than the cap", "/large.png", 0},
        {"a whole reply in eight tenths of the wait", "/in-time.png", 3},
        {"a picture at the cap", "/at-the-cap.png", ui::WebView::kMaxImageBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        const auto started = std::chrono::steady_clock::now();
        const auto picture = QNSharePicture::at(server.url(c.path));
        const auto held = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(picture.size(), c.picture);
        EXPECT_LT(held, cut + milliseconds(400)) << "held past the wait";
        EXPECT_EQ(asked.deadline(), milliseconds(QNSharePicture::kWait).count());
        EXPECT_EQ(asked.cap(), ui::WebView::kMaxImageBytes);
    }
    EXPECT_EQ(server.requestsTo("/a.png").size(), 0u) << "the redirects were cut before their end";
}

// The share's wait counts from the share: requests queued before it on the
// client, whose URL cache's file another process holds locked, each hold the
// client's worker for SQLite's busy time (the issue met four, 20 s), and the
// sheet still opens at the share picture's wait, without a picture. This row
// sits that wait out.
TEST(SharePicture, TheWaitCountsFromTheShareWhateverTheClientDoesFirst) {
    testsupport::HttpTestServer server;
    server.route("GET", "/queued", Reply(200, "queued"));
    server.route("GET", "/a.png", Reply(200, "png", "image/png"));
    server.start();
    const milliseconds throughout(-1);  // held until the share has its answer
    struct Case {
        const char* name;
        int queued;         // cached requests sent just before the share
        milliseconds held;  // how long the cache's file stays locked (0: not locked)
        std::size_t picture;
    };
    const Case cases[] = {
        {"three cached requests queued behind a held cache", 3, throughout, 0},
        {"nothing queued", 0, milliseconds(0), 3},
        {"two cached requests queued behind a cache held for a second", 2, milliseconds(1000), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::HeldUrlCache held;
        if (c.held != milliseconds(0)) held.hold();
        if (c.held > milliseconds(0)) held.releaseAfter(c.held);
        held.queue(sys::HttpClient::shared(), server.url("/queued"), c.queued);
        const auto started = std::chrono::steady_clock::now();
        const auto picture = QNSharePicture::at(server.url("/a.png"));
        const auto took = std::chrono::steady_clock::now() - started;
        held.release();
        EXPECT_EQ(picture.size(), c.picture);
        EXPECT_LT(took, milliseconds(QNSharePicture::kWait) + milliseconds(400)) << "held past the wait";
    }
}

}  // namespace
