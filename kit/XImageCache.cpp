#include "kit/XImageCache.h"

#include <openssl/evp.h>

#include <vector>

#include "kit/DataAdditions.h"
#include "platform/sys/Files.h"
#include "platform/sys/MemoryWarning.h"
#include "platform/sys/Sandbox.h"

namespace {
constexpr const char* kCacheFolder = "image_caches";
constexpr const char* kIOQueueLabel = "com.mirelo.sunfall.imageCacheIO";

std::string sha256Hex(const std::string& s) {
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    if (EVP_Digest(s.data(), s.size(), digest.data(), &len, EVP_sha256(), nullptr) != 1) return {};
    digest.resize(len);
    return hexString(digest);
}
}  // namespace

XImageCache::XImageCache() {
    memoryWarning_ = sys::NotificationCenter::shared().addObserver(
        sys::kApplicationDidReceiveMemoryWarningNotification, [this](const sys::Notification&) { removeAllObjects(); },
        this);
}

XImageCache::~XImageCache() { sys::NotificationCenter::shared().removeObserver(memoryWarning_); }

sys::DispatchQueue& XImageCache::sharedIOQueue() {
    static std::shared_ptr<sys::DispatchQueue> queue = sys::DispatchQueue::createSerial(kIOQueueLabel);
    return *queue;
}

std::string XImageCache::pathForRequest(const std::string& url) {
    return sys::joinPath(sys::joinPath(sys::cachesDirectory(), kCacheFolder), sha256Hex(url));
}

std::string XImageCache::pathForRequest(const sys::HttpRequest& request) {
    return pathForRequest(request.url.string());
}

std::shared_ptr<ui::Image> XImageCache::cachedImageForRequest(const std::string& url) {
    {
        std::lock_guard lk(m_);
        auto it = memory_.find(url);
        if (it != memory_.end()) return it->second;
    }
    auto image = ui::Image::imageWithContentsOfFile(pathForRequest(url));
    if (!image) return nullptr;
    std::lock_guard lk(m_);
    memory_[url] = image;
    return image;
}

std::shared_ptr<ui::Image> XImageCache::cachedImageForRequest(const sys::HttpRequest& request) {
    return cachedImageForRequest(request.url.string());
}

void XImageCache::cacheImage(const std::shared_ptr<ui::Image>& image, const std::string& url) {
    if (!image) return;
    {
        std::lock_guard lk(m_);
        memory_[url] = image;
    }
    std::string path = pathForRequest(url);
    sharedIOQueue().async([image, path] {
        if (sys::fileExists(path)) return;
        // Failures are ignored: the memory level still holds the image.
        if (!sys::createDirectory(sys::deletingLastPathComponent(path), true)) return;
        auto png = image->pngData();
        sys::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    });
}

void XImageCache::cacheImage(const std::shared_ptr<ui::Image>& image, const sys::HttpRequest& request) {
    cacheImage(image, request.url.string());
}

void XImageCache::removeAllObjects() {
    std::lock_guard lk(m_);
    memory_.clear();
}

size_t XImageCache::memoryCount() const {
    std::lock_guard lk(m_);
    return memory_.size();
}
