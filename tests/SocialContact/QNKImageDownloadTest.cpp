// Page image downloads against a real loopback server: how many run at
// once, and what the URL cache behind them answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "SocialContact/bridge/QNKImageDownloadManager.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/Url.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/VirtualClock.h"

namespace qnk_image_download_test {

using nlohmann::json;
using Reply = testsupport::HttpTestServer::Reply;

// Runs on the real clock, because the server's handlers really sleep while downloads wait for
// them.
class QNKImageDownloads : public testsupport::AppRealClockTest {
protected:
    testsupport::HttpTestServer server;

    void SetUp() override { server.start(); }

    // The final answer of one download of url.
    json download(const std::string& url) {
        json last;
        bool done = false;
        // The callback may come more than once, and a rate of 100 marks the final answer. It
        // writes to locals by reference, so the function has to keep pumping until that answer has
        // come.
        QNKImageDownloadManager::sharedInstance().downloadImageWithURL(
            url,
            [&](const json& a) {
                last = a;
                done = a.value("rate", 0) == 100;
            },
            false);
        EXPECT_TRUE(testsupport::pumpUntil([&] { return done; }));
        return last;
    }
    static json answered(const std::string& localId) {
        return {{"code", 1000}, {"errMsg", ""}, {"localId", localId}, {"rate", 100}};
    }
    static std::string fileURL(const std::string& url) {
        // Pages get a file address, derived from the path that the image address maps to.
        return sys::Url::fromFilePath(QNKImageDownloadManager::pathForImageURLString(url)).string();
    }
};

TEST_F(QNKImageDownloads, AtMostThreeRunAtOnceAndEveryOneCompletes) {
    std::atomic<int> inFlight{0}, most{0};
    for (int i = 0; i < 8; ++i) {
        server.route("GET", "/img/" + std::to_string(i) + ".png", [&](const auto&) {
            const int now = ++inFlight;
            int seen = most.load();
            // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends
            // either with this count stored or with a higher one found from another request.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            // Long enough for requests to overlap, so that the limit is really reached.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            --inFlight;
            return Reply(200, "PNGDATA", "image/png");
        });
    }
    std::vector<json> answers;
    for (int i = 0; i < 8; ++i)
        QNKImageDownloadManager::sharedInstance().downloadImageWithURL(
            server.url("/img/" + std::to_string(i) + ".png"), [&](const json& a) { answers.push_back(a); }, false);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return answers.size() == 8; }));
    // Equality checks both sides: no more than the limit, and not one after the other either.
    EXPECT_EQ(most.load(), QNKImageDownloadManager::kMaxConcurrentDownloads);
    for (int i = 0; i < 8; ++i) {
        const std::string url = server.url("/img/" + std::to_string(i) + ".png");
        // Downloads may finish in any order, so each answer is searched for instead of being
        // compared by position.
        EXPECT_NE(std::find(answers.begin(), answers.end(), answered(fileURL(url))), answers.end()) << url;
        EXPECT_EQ(sys::readFile(QNKImageDownloadManager::pathForImageURLString(url)).value_or(""), "PNGDATA");
    }
}

TEST_F(QNKImageDownloads, AnImageWhoseFileWasClearedComesFromTheURLCacheInMemoryThenOnDisk) {
    server.route("GET", "/img/a.png", Reply(200, "PNGDATA", "image/png"));
    const std::string url = server.url("/img/a.png");
    const std::string file = QNKImageDownloadManager::pathForImageURLString(url);
    EXPECT_EQ(download(url), answered(fileURL(url)));
    const auto caches = sys::subpaths(sys::cachesDirectory());
    EXPECT_TRUE(std::any_of(caches.begin(), caches.end(), [](const std::string& p) {
        return sys::lastPathComponent(p) == "Cache.db";
    })) << "the URL cache is kept in the app's caches folder";

    // With the image file gone, the next answer cannot come from it and has to be rebuilt from the
    // cached reply.
    sys::removeItem(file);
    EXPECT_EQ(download(url), answered(fileURL(url))) << "from memory";
    EXPECT_EQ(sys::readFile(file).value_or(""), "PNGDATA");

    home.restart();  // a new manager, its memory empty
    sys::removeItem(file);
    EXPECT_EQ(download(url), answered(fileURL(url))) << "from disk";
    EXPECT_EQ(sys::readFile(file).value_or(""), "PNGDATA");
    // Three downloads were answered, but the server was asked just for the first.
    EXPECT_EQ(server.requestsTo("/img/a.png").size(), 1u);
}

TEST_F(QNKImageDownloads, AReplyThatIsNot2xxIsNotKeptSoTheNextAttemptReachesTheServer) {
    std::atomic<int> asked{0};
    server.route("GET", "/img/late.png", [&](const auto&) {
        // The first request gets an error page and later ones get the image. One download call
        // makes both, since a failed attempt is repeated within it.
        return ++asked == 1 ? Reply(404, "<html>not found</html>", "text/html") : Reply(200, "PNGDATA", "image/png");
    });
    const std::string url = server.url("/img/late.png");
    EXPECT_EQ(download(url), answered(fileURL(url)));
    // A kept 404 would have answered the second attempt without a second request.
    EXPECT_EQ(server.requestsTo("/img/late.png").size(), 2u);
    EXPECT_EQ(sys::readFile(QNKImageDownloadManager::pathForImageURLString(url)).value_or(""), "PNGDATA");
}

}  // namespace qnk_image_download_test
