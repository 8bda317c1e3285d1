// A share picture's read against the loopback server: one deadline for the
// whole read and a cap on the picture, whatever the host does. The test
// checks that every request asks for the share picture's wait and the
// community images' cap, then cuts the wait it sees so as not to sit the
// ten seconds out.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/QNSharePicture.h"
#include "platform/ui/WebView.h"
#include "tests/support/AskedLimits.h"
#include "tests/support/HttpTestServer.h"

namespace {

using std::chrono::milliseconds;
using Reply = testsupport::HttpTestServer::Reply;

Reply trickled(std::string body, milliseconds pace) {
    Reply reply(200, std::move(body), "image/png");
    reply.pace = pace;
    return reply;
}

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

}  // namespace
