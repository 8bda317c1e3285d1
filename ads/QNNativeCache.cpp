/*
 * Serves image bytes from memory when it can and from disk otherwise, copying disk hits back into
 * memory. The method argument decides whether the memory layer takes part, while the disk layer is
 * used in either mode. One mutex guards the memory layer and the mode; it is not recursive, so
 * methods that lock it must not be called while it is held.
 */
#include "ads/QNNativeCache.h"

#include "ads/QNAdLog.h"
#include "platform/sys/MemoryWarning.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/sys/Shared.h"

namespace {
// A new home for each test: the next ask makes a new cache.
sys::Shared<QNNativeCache>& sharedSlot() {
    static sys::Shared<QNNativeCache> cache("ads.QNNativeCache", sys::kRemake);
    return cache;
}
}  // namespace

std::shared_ptr<QNNativeCache> QNNativeCache::sharedCache() { return sharedSlot().pointer(); }

void QNNativeCache::resetForTesting() { sharedSlot().resetForTesting(); }

// The observer captures a bare this, so the destructor has to remove it before the object goes
// away.
QNNativeCache::QNNativeCache() : diskCache_(std::make_shared<QNDiskLRUCache>()) {
    observer_ = sys::NotificationCenter::shared().addObserver(
        sys::kApplicationDidReceiveMemoryWarningNotification,
        [this](const sys::Notification&) { didReceiveMemoryWarning(); }, this);
}

QNNativeCache::~QNNativeCache() { sys::NotificationCenter::shared().removeObserver(observer_); }

bool QNNativeCache::hasInMemory(const std::string& key) const {
    std::lock_guard lock(m_);
    return memory_.contains(key);
}

int QNNativeCache::cacheMethod() const {
    std::lock_guard lock(m_);
    return cacheMethod_;
}

// The cost of an entry is its byte count. A refused entry is simply not logged, and callers need
// no result because the disk holds the data.
void QNNativeCache::keepInMemoryLocked(const std::string& key, const Data& data) {
    if (memory_.put(key, data, data.size())) QNLogDebug("STORED IN MEMORY: %s", key.c_str());
}

bool QNNativeCache::cachedDataExistsForKey(const std::string& key, int method) {
    if ((method & MemoryAndDisk) && hasInMemory(key)) return true;
    return diskCache_->cachedDataExistsForKey(key);
}

std::optional<QNNativeCache::Data> QNNativeCache::retrieveDataForKey(const std::string& key, int method) {
    if (method & MemoryAndDisk) {
        std::lock_guard lock(m_);
        if (const Data* data = memory_.use(key)) {
            QNLogDebug("RETRIEVE FROM MEMORY: %s", key.c_str());
            // Copied out while the lock is held, since another thread could evict the entry once
            // it is released.
            return *data;
        }
    }
    // The disk is read without holding m_, so a slow read does not block memory lookups on other
    // threads.
    auto data = diskCache_->retrieveDataForKey(key);
    if (!data) {
        QNLogDebug("RETRIEVE FAILED: %s", key.c_str());
        return std::nullopt;
    }
    if (method & MemoryAndDisk) {
        QNLogDebug("RETRIEVE FROM DISK: %s", key.c_str());
        std::lock_guard lock(m_);
        keepInMemoryLocked(key, *data);
    }
    return data;
}

void QNNativeCache::storeData(const Data& data, const std::string& key, int method) {
    if (method & MemoryAndDisk) {
        std::lock_guard lock(m_);
        keepInMemoryLocked(key, data);
    }
    diskCache_->storeData(data, key);
    QNLogDebug("STORED ON DISK: %s", key.c_str());
}

// The inner block releases m_ before removeAllDataFromMemory locks it again; without it this would
// deadlock. The mode changes first, so calls that read it afterwards do not refill the memory
// being cleared.
void QNNativeCache::setInMemoryCacheEnabled(bool enabled) {
    {
        std::lock_guard lock(m_);
        cacheMethod_ = enabled ? MemoryAndDisk : DiskOnly;
    }
    if (!enabled) removeAllDataFromMemory();
}

void QNNativeCache::setMemoryLimitBytes(std::size_t bytes) {
    std::lock_guard lock(m_);
    memory_.setLimit(bytes);
}

std::size_t QNNativeCache::memoryLimitBytes() const {
    std::lock_guard lock(m_);
    // Dereferenced without a check because the memory layer is built with a limit and
    // setMemoryLimitBytes only replaces it with another.
    return *memory_.limit();
}

std::size_t QNNativeCache::memoryBytes() const {
    std::lock_guard lock(m_);
    return memory_.cost();
}

void QNNativeCache::removeAllDataFromMemory() {
    std::lock_guard lock(m_);
    memory_.clear();
}

// The two layers are cleared one after the other, not as one atomic step.
void QNNativeCache::removeAllDataFromCache() {
    removeAllDataFromMemory();
    removeAllDataFromDisk();
}
