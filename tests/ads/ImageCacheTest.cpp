// Ad image caches: the disk cache's least-recently-used rules on virtual
// time, the download queue against a loopback server, and native ads that
// load only once their images are cached.
#include <gtest/gtest.h>

#include <filesystem>

#include "ads/QNAdHelpers.h"
#include "ads/QNNativeCache.h"
#include "ads/QNVarnoNativeCustomEvent.h"
#include "platform/sys/Files.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/MemoryWarning.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/sys/Sandbox.h"
#include "platform/ui/Image.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"

namespace {

using Reply = testsupport::HttpTestServer::Reply;

// The picture itself is blank; what matters to the tests is that the bytes decode as a PNG of
// exactly w by h pixels. They are returned as a string because that is what a Reply takes as its
// body.
std::string png(int w, int h) {
    auto data = ui::Image(w, h).pngData();
    return std::string(data.begin(), data.end());
}

// Fixture for the rules that depend on file ages and sizes. The cache is built anew for each test,
// and settle() runs before the test body so that background work pending after construction is
// over before a test lays out its files.
class DiskCache : public testsupport::AppTest {
protected:
    std::unique_ptr<QNDiskLRUCache> cache;
    void SetUp() override {
        cache = std::make_unique<QNDiskLRUCache>();
        settle();
    }
    // The ASSERT sits in a void helper, so a timeout is reported as a failure but returns only
    // from settle(); the calling test runs on.
    static void settle() { ASSERT_TRUE(sys::waitForBackgroundIdle(std::chrono::seconds(10))); }
    // A sparse file of the size whose last use was ageSeconds ago.
    std::string put(const std::string& key, std::uint64_t size, double ageSeconds) {
        std::string path = cache->cacheFilePathForKey(key);
        // The file has to exist before resize_file can lengthen it. The added range reads as
        // zeros, so a file of 60 MiB costs no real writing where the file system supports sparse
        // files.
        sys::writeFile(path, "");
        std::filesystem::resize_file(path, size);
        // The date is set last because writing and resizing both refresh it. This date is what the
        // cache takes as the time of last use, so setting it earlier would make each file look
        // new.
        sys::setModificationDate(path, sys::Clock::now() - std::chrono::duration_cast<sys::TimePoint::duration>(
                                                              sys::seconds(ageSeconds)));
        return path;
    }
    // The sweep may still be at work in the background when ensureCacheSizeLimit() returns, so
    // looking at the files is only meaningful after settle().
    void check() {
        cache->ensureCacheSizeLimit();
        settle();
    }
};

TEST_F(DiskCache, StoresUnderTheDigestOfTheUtf8Key) {
    // The two values differ in length and content, so if both keys led to one file the second
    // write would show up in the first read.
    std::vector<std::uint8_t> a{1, 2, 3}, b{4, 5};
    cache->storeData(a, "http://i/图片1.png");
    cache->storeData(b, "http://i/图片2.png");
    EXPECT_EQ(cache->retrieveDataForKey("http://i/图片1.png"), a);
    EXPECT_EQ(cache->retrieveDataForKey("http://i/图片2.png"), b) << "non-ASCII keys must not share a file";
    // This is the SHA-1 of "abc" in lowercase hex, with no extension added. Another digest or
    // another spelling of it would leave files already on a device unreachable under their keys.
    EXPECT_EQ(sys::lastPathComponent(cache->cacheFilePathForKey("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_FALSE(cache->retrieveDataForKey("missing"));
    EXPECT_TRUE(cache->cachedDataExistsForKey("http://i/图片1.png"));
}

TEST_F(DiskCache, ExpiryIsAtExactlySevenDaysAndDotFilesAreLeftAlone) {
    // Seven days are 7 * 24 * 3600 = 604800 seconds. A file of exactly that age goes and one a
    // second younger stays, which can be told apart only because virtual time stands still between
    // put() and the sweep.
    auto old = put("old", 10, 604800);
    auto young = put("young", 10, 604799);
    std::string dot = sys::joinPath(cache->diskCachePath(), ".keep");
    sys::writeFile(dot, "x");
    // Thirty days is far past the expiry, so the file cannot owe its survival to its age.
    sys::setModificationDate(dot, sys::Clock::now() - std::chrono::hours(24 * 30));
    check();
    EXPECT_FALSE(sys::fileExists(old));
    EXPECT_TRUE(sys::fileExists(young));
    EXPECT_TRUE(sys::fileExists(dot));
}

TEST_F(DiskCache, SizeEvictionRemovesLeastRecentlyUsedUntilUnderTheBudget) {
    // The budget is 100 MiB, 104857600 bytes. The three files take 1 + 62914560 + 41943038 =
    // 104857599, one byte short of it, so not even "a", the oldest, is removed.
    const std::uint64_t mib = 1048576;
    // 104857599 bytes in all: nothing goes.
    auto a = put("a", 1, 300);
    auto b = put("b", 60 * mib, 200);
    auto c = put("c", 40 * mib - 2, 100);
    check();
    EXPECT_TRUE(sys::fileExists(a) && sys::fileExists(b) && sys::fileExists(c));

    // One more byte reaches the budget; reading "a" makes it the newest, so
    // "b" (then nothing more) goes.
    advanceSeconds(1);
    // The total is now exactly 104857600, and reaching the budget is enough to start eviction.
    put("d", 1, 50);
    // Reading renews the last use of "a". Without it "a" would be the oldest and its single byte
    // would bring the total back under the budget, leaving "b" in place. With it "b" goes first,
    // and the 41943040 bytes left need no further removal.
    EXPECT_TRUE(cache->retrieveDataForKey("a"));
    check();
    EXPECT_TRUE(sys::fileExists(a));
    EXPECT_FALSE(sys::fileExists(b));
    EXPECT_TRUE(sys::fileExists(c));
}

TEST_F(DiskCache, WritesStartASizeCheckEveryTenMebibytes) {
    // Checks may have been started before this point, so the test compares against this count and
    // not against zero.
    int before = cache->sizeChecksStarted();
    // The total aimed at is one byte below 10 MiB. It divides evenly into three chunks of 3495253
    // bytes, so the remainder stored as "rest" is empty; it keeps the sum right should the number
    // of chunks change.
    std::vector<std::uint8_t> chunk(10485759 / 3, 0);
    for (int i = 0; i < 3; ++i) cache->storeData(chunk, "k" + std::to_string(i));
    std::vector<std::uint8_t> rest(10485759 - 3 * chunk.size(), 0);
    cache->storeData(rest, "rest");
    EXPECT_EQ(cache->numBytesStoredForSizeCheck(), 10485759u);
    EXPECT_EQ(cache->sizeChecksStarted(), before);
    // This byte brings the count to 10485760. The check starts on reaching the mark, not on
    // passing it, and the counter begins again at zero.
    cache->storeData({1}, "one");
    EXPECT_EQ(cache->sizeChecksStarted(), before + 1);
    EXPECT_EQ(cache->numBytesStoredForSizeCheck(), 0u);
    settle();
}

TEST_F(DiskCache, MemoryWarningLeavesTheDiskCopy) {
    QNNativeCache native;
    native.storeData({7}, "k");
    EXPECT_TRUE(native.hasInMemory("k"));
    // The next line looks at the memory layer without pumping or waiting, so the observer has to
    // empty it before post() returns.
    sys::NotificationCenter::shared().post(sys::kApplicationDidReceiveMemoryWarningNotification);
    EXPECT_FALSE(native.hasInMemory("k"));
    // With the memory copy gone this read is served from disk, and it also puts the entry back
    // into memory, as the line after it shows.
    EXPECT_EQ(native.retrieveDataForKey("k"), (std::vector<std::uint8_t>{7}));
    EXPECT_TRUE(native.hasInMemory("k"));
    settle();
}

TEST_F(DiskCache, MemoryLayerDropsTheEntryUsedLongestAgoPastItsLimit) {
    QNNativeCache native;
    EXPECT_EQ(native.memoryLimitBytes(), QNNativeCache::kDefaultMemoryLimitBytes);
    native.setMemoryLimitBytes(10);
    native.storeData(QNNativeCache::Data(4, 1), "a");
    native.storeData(QNNativeCache::Data(4, 2), "b");
    native.retrieveDataForKey("a");                      // b is now the one used longest ago
    native.storeData(QNNativeCache::Data(4, 3), "c");  // 12 bytes: b goes
    EXPECT_TRUE(native.hasInMemory("a"));
    EXPECT_FALSE(native.hasInMemory("b"));
    EXPECT_TRUE(native.hasInMemory("c"));
    EXPECT_EQ(native.memoryBytes(), 8u);
    // Storing a key again replaces its bytes rather than counting them twice.
    native.storeData(QNNativeCache::Data(6, 4), "c");
    // "a" holds 4 bytes and "c" now 6. A total equal to the limit of 10 is allowed, so nothing is
    // dropped; counting the old 4 bytes of "c" as well would have given 14.
    EXPECT_EQ(native.memoryBytes(), 10u);
    // Larger than the whole limit: on disk only.
    native.storeData(QNNativeCache::Data(11, 5), "big");
    EXPECT_FALSE(native.hasInMemory("big"));
    EXPECT_EQ(native.retrieveDataForKey("big"), QNNativeCache::Data(11, 5));
    EXPECT_EQ(native.retrieveDataForKey("b"), QNNativeCache::Data(4, 2));
    // Lowering the limit trims at once, oldest first.
    native.setMemoryLimitBytes(6);
    // "b" was read back from disk just before and is the newest entry. Together with the 6 bytes
    // of "c" it would exceed the new limit, so its own 4 bytes are what remains.
    EXPECT_EQ(native.memoryBytes(), 4u);
    EXPECT_TRUE(native.hasInMemory("b"));
    settle();
}

// Fixture on the real clock, since these tests wait for actual traffic over the loopback
// interface. No route is set for /missing.png, which is how the tests get their 404.
class ImageDownloads : public testsupport::AppRealClockTest {
protected:
    testsupport::HttpTestServer server;
    void SetUp() override {
        server.start();
        server.route("GET", "/ok.png", Reply(200, png(1024, 1024), "image/png"));
        // One column more than /ok.png, which is accepted: 1025 exceeds 1024 in width, and 1049600
        // pixels exceed 1048576 in area.
        server.route("GET", "/big.png", Reply(200, png(1025, 1024), "image/png"));
        // The status is 200, so a download of this page can fail only because of what it contains.
        server.route("GET", "/page.html", Reply(200, "<html>not an image</html>", "text/html"));
        server.route("GET", "/hello", Reply(200, "", "text/plain", {{"Set-Cookie", "seen=1; Path=/"}}));
    }
    // Downloads still running could otherwise reach for the server member after the fixture has
    // destroyed it.
    void TearDown() override { ASSERT_TRUE(sys::waitForBackgroundIdle(std::chrono::seconds(10))); }
    sys::Url url(const std::string& path) { return *sys::Url::parse(server.url(path)); }
};

TEST_F(ImageDownloads, BatchCachesGoodImagesAndReportsFailuresInOrderOnTheMainQueue) {
    // A cookie the image host set earlier goes with the download, as with any
    // plain request.
    ASSERT_TRUE(sys::HttpClient::shared().sendSync(sys::HttpRequest(url("/hello"))).ok());
    QNImageDownloadQueue queue;
    // The outer optional tells whether the callback has run, the inner one whether it brought
    // errors. A callback without errors therefore still ends the wait, with an empty inner value.
    std::optional<std::optional<std::vector<sys::Error>>> result;
    bool onMain = false, okCachedByThen = false;
    queue.addDownloadImageURLs({url("/ok.png"), url("/big.png"), url("/page.html"), url("/missing.png")},
                               [&](const auto& errors) {
                                   onMain = sys::isMainThread();
                                   // This is looked up inside the callback because the order is
                                   // the point: the image must be cached before completion is
                                   // reported. A lookup after the pump would not prove that.
                                   okCachedByThen = QNNativeCache::sharedCache()->cachedDataExistsForKey(
                                       server.url("/ok.png"));
                                   result = errors;
                               });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(okCachedByThen);
    ASSERT_EQ(server.requestsTo("/ok.png").size(), 1u);
    EXPECT_EQ(server.requestsTo("/ok.png")[0].header("Cookie"), "seen=1");
    ASSERT_TRUE(*result);
    ASSERT_EQ((*result)->size(), 3u) << "1025 x 1024, HTML and 404";
    // The expected error borrows the message of the actual one, so only domain and code are pinned
    // down and the wording is free to change.
    for (const auto& e : **result) EXPECT_EQ(e, (sys::Error{"a.mirelo.nativeads", -1003, e.message}));
    auto cache = QNNativeCache::sharedCache();
    EXPECT_FALSE(cache->cachedDataExistsForKey(server.url("/big.png")));
    EXPECT_FALSE(cache->cachedDataExistsForKey(server.url("/page.html")));

    // A cached URL is skipped: no request, no error.
    result.reset();
    queue.addDownloadImageURLs({url("/ok.png")}, [&](const auto& errors) { result = errors; });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_EQ(server.requestsTo("/ok.png").size(), 1u);
}

// Keeps whichever answer the custom event gives. imageKey must be set before the request is made,
// because the cache is queried from within the load callback to capture its state at that moment.
class Recorder : public QNNativeCustomEventDelegate {
public:
    std::shared_ptr<QNNativeAd> ad;
    std::optional<sys::Error> error;
    bool imageCachedAtLoad = false;
    std::string imageKey;
    void nativeCustomEventDidLoadAd(const std::shared_ptr<QNNativeAd>& a) override {
        ad = a;
        imageCachedAtLoad = QNNativeCache::sharedCache()->cachedDataExistsForKey(imageKey);
    }
    void nativeCustomEventDidFailToLoadAdWithError(const sys::Error& e) override { error = e; }
};

TEST_F(ImageDownloads, NativeAdLoadsOnlyOnceItsImagesAreCached) {
    struct Case {
        const char* image;
        bool loads;
    };
    for (const auto& c : {Case{"/ok.png", true}, Case{"/missing.png", false}}) {
        auto recorder = std::make_shared<Recorder>();
        recorder->imageKey = server.url(c.image);
        QNVarnoNativeCustomEvent event;
        event.delegate = recorder;
        // In this JSON library the braces around a single string make an array of one element, so
        // imptracker is a list while clktracker is a plain string. The event is given its picture
        // as mainImage, whereas the adapter in the next test is given it as mainimage.
        event.requestAdWithCustomEventInfo(nlohmann::json{{"imptracker", {"http://i/1"}},
                                                          {"clktracker", "http://c/1"},
                                                          {"mainImage", server.url(c.image)}});
        EXPECT_FALSE(recorder->ad || recorder->error) << "nothing is reported before the download";
        // Either answer ends the wait, so a wrong outcome is reported by the branches below and
        // not as a timeout.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return recorder->ad || recorder->error; })) << c.image;
        if (c.loads) {
            EXPECT_TRUE(recorder->ad);
            EXPECT_TRUE(recorder->imageCachedAtLoad);
        } else {
            ASSERT_TRUE(recorder->error);
            // The event answers with a code of its own, not with the -1003 that the download queue
            // gives for a single image.
            EXPECT_EQ(recorder->error->code, -1001);
        }
    }
}

TEST_F(ImageDownloads, AdImageLoadsFromTheCacheIntoTheViewThatStillShowsIt) {
    // Both ads share this adapter and hence the same picture, so the pixels could not tell which
    // ad a view shows. That is why the last check asks for the ad tied to the view.
    auto adapter = QNVarnoNativeAdAdapter::create(
        {{"imptracker", {"http://i/1"}}, {"clktracker", "http://c/1"}, {"mainimage", server.url("/ok.png")}});
    auto ad = QNNativeAd::create(adapter);
    auto other = QNNativeAd::create(adapter);
    auto view = std::make_shared<ui::ImageView>();
    auto recycled = std::make_shared<ui::ImageView>();
    ad->loadImageIntoImageView(view);  // a cache miss: downloaded again
    ad->loadImageIntoImageView(recycled);
    other->loadImageIntoImageView(recycled);  // the cell now shows another ad
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view->image() != nullptr; }));
    EXPECT_EQ(view->image()->pixelWidth(), 1024);
    // Image loads ask the main thread whether the view still shows their ad.
    ASSERT_TRUE(testsupport::pumpUntil([] { return sys::backgroundTaskCount() == 0; }));
    // Finished background work may have left calls waiting on the main thread. Running them gives
    // the first ad's late load its chance to touch the recycled view before the check.
    testsupport::pumpIdle();
    EXPECT_EQ(qn_nativeAd(*recycled), other);
}

}  // namespace
