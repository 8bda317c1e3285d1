#include <gtest/gtest.h>

#include "kit/XImageCache.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"
#include "platform/sys/MemoryWarning.h"
#include "platform/ui/Color.h"
#include "tests/support/AppHome.h"

using namespace testsupport;

namespace {
std::shared_ptr<ui::Image> solid(const ui::Color& c) {
    auto image = std::make_shared<ui::Image>(4, 3);
    image->fill(c);
    return image;
}
bool sameColour(const std::shared_ptr<ui::Image>& image, const ui::Color& c) {
    return image && image->pixelAt(1, 1) == c;
}
void waitForWrites() { ASSERT_TRUE(sys::waitForBackgroundIdle(std::chrono::seconds(10))); }
}  // namespace

class ImageCacheTest : public AppTest {
protected:
    ui::Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
};

TEST_F(ImageCacheTest, MemoryThenDiskAndPurgeOnMemoryWarning) {
    XImageCache cache;
    const std::string url = "http://img.example.com/a/b.png";
    EXPECT_FALSE(cache.cachedImageForRequest(url));
    auto image = solid(red);
    cache.cacheImage(image, url);
    EXPECT_EQ(cache.cachedImageForRequest(url), image);  // the very object from memory
    waitForWrites();
    EXPECT_TRUE(sys::fileExists(XImageCache::pathForRequest(url)));

    sys::NotificationCenter::shared().post(sys::kApplicationDidReceiveMemoryWarningNotification);
    EXPECT_EQ(cache.memoryCount(), 0u);
    auto fromDisk = cache.cachedImageForRequest(url);
    EXPECT_NE(fromDisk, image);
    EXPECT_TRUE(sameColour(fromDisk, red));
    EXPECT_EQ(cache.memoryCount(), 1u);

    // A second image for the URL replaces the memory copy, not the file.
    cache.cacheImage(solid(blue), url);
    EXPECT_TRUE(sameColour(cache.cachedImageForRequest(url), blue));
    waitForWrites();
    cache.removeAllObjects();
    EXPECT_TRUE(sameColour(cache.cachedImageForRequest(url), red));

    // Another cache of the process (or a later run) finds the file too.
    XImageCache other;
    EXPECT_TRUE(sameColour(other.cachedImageForRequest(sys::HttpRequest(*sys::Url::parse(url))), red));
}

TEST_F(ImageCacheTest, FilesAreNamedByTheUrlWithSlashesAndColonsMadeUnderscores) {
    XImageCache cache;
    const std::string slash = "http://h/x/y.png", colon = "http://h/x:y.png";
    EXPECT_EQ(sys::lastPathComponent(XImageCache::pathForRequest(slash)), "http___h_x_y.png");
    EXPECT_EQ(sys::lastPathComponent(sys::deletingLastPathComponent(XImageCache::pathForRequest(slash))),
              "image_caches");
    // Two URLs that differ only there share one file: the first image stored stays.
    EXPECT_EQ(XImageCache::pathForRequest(slash), XImageCache::pathForRequest(colon));
    cache.cacheImage(solid(red), slash);
    cache.cacheImage(solid(blue), colon);
    waitForWrites();
    cache.removeAllObjects();
    EXPECT_TRUE(sameColour(cache.cachedImageForRequest(slash), red));
    EXPECT_TRUE(sameColour(cache.cachedImageForRequest(colon), red));
}

TEST_F(ImageCacheTest, UndecodableFileGivesNothing) {
    XImageCache cache;
    const std::string url = "http://h/broken.png";
    std::string path = XImageCache::pathForRequest(url);
    ASSERT_TRUE(sys::createDirectory(sys::deletingLastPathComponent(path), true));
    ASSERT_TRUE(sys::writeFile(path, "not a png"));
    EXPECT_FALSE(cache.cachedImageForRequest(url));
    EXPECT_EQ(cache.memoryCount(), 0u);
}

#include <atomic>
#include <thread>

#include "kit/MainThreadFix.h"

TEST_F(ImageCacheTest, ProgressViewRemovalRunsOnTheMainThread) {
    std::thread::id ranOn;
    removeFromSuperviewOnMainThread([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    std::atomic<bool> returned{false};
    auto busy = std::make_unique<sys::MainLoop::Pending>();  // so the pump waits for the thread
    std::thread other([&] {
        removeFromSuperviewOnMainThread([&] { ranOn = std::this_thread::get_id(); });
        returned = true;  // only after the removal has run
        // The pump may already wait for a post that is not coming: wake it
        // to look again, or it waits out its whole limit.
        sys::MainLoop::shared().wake();
    });
    EXPECT_TRUE(pumpUntil([&] { return returned.load(); }));
    busy.reset();
    other.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(ImageCacheTest, LimitsDropTheLeastRecentlyUsedImagesAndOldOrSurplusFiles) {
    XImageCache cache;
    const size_t one = XImageCache::costOf(*solid(red));
    const std::string a = "http://h/a.png", b = "http://h/b.png", c = "http://h/c.png";
    cache.cacheImage(solid(red), a);
    cache.cacheImage(solid(red), b);
    waitForWrites();
    // Room for two: a is used again, so the third image pushes b out.
    cache.setLimits({std::chrono::seconds(0), 0, 2 * one});
    EXPECT_TRUE(cache.cachedImageForRequest(a));
    cache.cacheImage(solid(blue), c);
    waitForWrites();
    EXPECT_EQ(cache.memoryCount(), 2u);
    EXPECT_EQ(cache.memoryCost(), 2 * one);
    cache.removeAllObjects();

    // Files: a is 31 days old, b 2 days, c 1 day; each file's size alike.
    const auto now = sys::Clock::now();
    sys::setModificationDate(XImageCache::pathForRequest(a), now - std::chrono::hours(24 * 31));
    sys::setModificationDate(XImageCache::pathForRequest(b), now - std::chrono::hours(48));
    sys::setModificationDate(XImageCache::pathForRequest(c), now - std::chrono::hours(24));
    EXPECT_TRUE(cache.cachedImageForRequest(a)) << "no age limit yet";
    cache.removeAllObjects();
    const auto fileSize = *sys::fileSize(XImageCache::pathForRequest(c));
    cache.setLimits({std::chrono::seconds(2592000), fileSize, 0});
    EXPECT_FALSE(cache.cachedImageForRequest(a)) << "expired, whether or not the clean has run";
    waitForWrites();
    EXPECT_FALSE(sys::fileExists(XImageCache::pathForRequest(a))) << "expired";
    EXPECT_FALSE(sys::fileExists(XImageCache::pathForRequest(b))) << "the oldest of the rest, past the size";
    EXPECT_TRUE(sys::fileExists(XImageCache::pathForRequest(c)));
}
