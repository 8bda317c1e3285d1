/*
 * Looks an image up in memory, then in its file, and stores new images in both. The memory level
 * belongs to one cache object and is guarded by m_; the folder and the serial I/O queue are
 * shared, so one cache's disk limits also trim files that another wrote. Writes and clean-ups take
 * turns on that queue, while lookups read files on the calling thread. m_ is not recursive: code
 * that holds it must not call limits() or another method that locks it.
 */
#include "kit/XImageCache.h"

#include <algorithm>
#include <vector>

#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"
#include "platform/sys/MemoryWarning.h"
#include "platform/sys/Sandbox.h"

namespace {
constexpr const char* kCacheFolder = "image_caches";
constexpr const char* kIOQueueLabel = "com.mirelo.sunfall.imageCacheIO";

// The URL with every "/" and ":" made "_": one flat folder of files.
std::string fileNameOf(std::string url) {
    std::replace_if(url.begin(), url.end(), [](char c) { return c == '/' || c == ':'; }, '_');
    return url;
}
}  // namespace

XImageCache::XImageCache() {
    memoryWarning_ = sys::NotificationCenter::shared().addObserver(
        sys::kApplicationDidReceiveMemoryWarningNotification, [this](const sys::Notification&) { removeAllObjects(); },
        this);
}

// The observer captures this, so it has to be gone before the object is.
XImageCache::~XImageCache() { sys::NotificationCenter::shared().removeObserver(memoryWarning_); }

sys::DispatchQueue& XImageCache::sharedIOQueue() {
    // Never destroyed: its writes may still be under way at exit.
    static auto& queue = *new std::shared_ptr<sys::DispatchQueue>(sys::DispatchQueue::createSerial(kIOQueueLabel));
    return *queue;
}

std::string XImageCache::pathForRequest(const std::string& url) {
    return sys::joinPath(sys::joinPath(sys::cachesDirectory(), kCacheFolder), fileNameOf(url));
}

std::string XImageCache::pathForRequest(const sys::HttpRequest& request) {
    return pathForRequest(request.url.string());
}

size_t XImageCache::costOf(const ui::Image& image) {
    // Widened before multiplying, so that the product does not overflow int; 100 x 50 pixels cost
    // 20000.
    return size_t(image.pixelWidth()) * size_t(image.pixelHeight()) * 4;
}

std::shared_ptr<ui::Image> XImageCache::cachedImageForRequest(const std::string& url) {
    {
        // Released before the file is read, so a slow read does not hold up other threads. Two
        // threads that miss together may both read the file.
        std::lock_guard lk(m_);
        if (const auto* image = memory_.use(url)) return *image;
    }
    const std::string path = pathForRequest(url);
    const auto maxAge = limits().maxAge;
    if (maxAge.count() > 0) {
        const auto written = sys::modificationDate(path);
        // Age is checked for files only; a memory hit is returned however old it is. The expired
        // file stays where it is until cleanFiles removes it.
        if (written && sys::Clock::now() - *written > maxAge) return nullptr;
    }
    auto image = ui::Image::imageWithContentsOfFile(path);
    if (!image) return nullptr;
    std::lock_guard lk(m_);
    memory_.put(url, image, costOf(*image));
    return image;
}

std::shared_ptr<ui::Image> XImageCache::cachedImageForRequest(const sys::HttpRequest& request) {
    return cachedImageForRequest(request.url.string());
}

void XImageCache::cacheImage(const std::shared_ptr<ui::Image>& image, const std::string& url) {
    if (!image) return;
    {
        std::lock_guard lk(m_);
        memory_.put(url, image, costOf(*image));
    }
    std::string path = pathForRequest(url);
    // The lambda holds the image and the path by value, so the write does not need this cache to
    // stay alive.
    sharedIOQueue().async([image, path] {
        if (sys::fileExists(path)) return;
        // Failures are ignored: the memory level still holds the image.
        if (!sys::createDirectory(sys::deletingLastPathComponent(path), true)) return;
        auto png = image->pngData();
        // Dated by the process clock, which ages the file.
        if (sys::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size())))
            sys::touch(path);
    });
}

void XImageCache::cacheImage(const std::shared_ptr<ui::Image>& image, const sys::HttpRequest& request) {
    cacheImage(image, request.url.string());
}

void XImageCache::removeAllObjects() {
    std::lock_guard lk(m_);
    memory_.clear();
}

size_t XImageCache::memoryCost() const {
    std::lock_guard lk(m_);
    return memory_.cost();
}

void XImageCache::setLimits(const Limits& limits) {
    {
        std::lock_guard lk(m_);
        limits_ = limits;
        memory_.setLimit(limits.maxMemoryCost ? std::optional(limits.maxMemoryCost) : std::nullopt);
    }
    // Called after the lock is released: cleanDisk calls limits(), which locks m_ again and would
    // deadlock.
    cleanDisk();
}

XImageCache::Limits XImageCache::limits() const {
    std::lock_guard lk(m_);
    return limits_;
}

void XImageCache::cleanDisk() {
    // The limits are copied when the clean-up is asked for and cleanFiles is static, so the cache
    // may be gone by the time it runs.
    sharedIOQueue().async([limits = limits()] { cleanFiles(limits); });
}

void XImageCache::cleanFiles(const Limits& limits) {
    const std::string folder = sys::joinPath(sys::cachesDirectory(), kCacheFolder);
    struct File {
        std::string path;
        sys::TimePoint written;
        std::uint64_t size;
    };
    std::vector<File> kept;
    std::uint64_t total = 0;
    const auto now = sys::Clock::now();
    for (const auto& name : sys::listDirectory(folder)) {
        File f{sys::joinPath(folder, name), {}, 0};
        const auto written = sys::modificationDate(f.path);
        const auto size = sys::fileSize(f.path);
        // An entry without a date or a size is neither removed nor counted.
        if (!written || !size) continue;
        if (limits.maxAge.count() > 0 && now - *written > limits.maxAge) {
            sys::removeItem(f.path);
            continue;
        }
        f.written = *written;
        f.size = *size;
        total += f.size;
        kept.push_back(std::move(f));
    }
    if (limits.maxDiskBytes == 0 || total <= limits.maxDiskBytes) return;
    std::sort(kept.begin(), kept.end(), [](const File& a, const File& b) { return a.written < b.written; });
    for (const auto& f : kept) {
        if (total <= limits.maxDiskBytes) break;
        // A file that cannot be removed still counts, so the next oldest is tried. Three files of
        // 40 bytes against a limit of 100 lose only the oldest: 120 falls to 80.
        if (sys::removeItem(f.path)) total -= f.size;
    }
}

size_t XImageCache::memoryCount() const {
    std::lock_guard lk(m_);
    return memory_.count();
}
