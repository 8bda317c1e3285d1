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

QNNativeCache::QNNativeCache() : diskCache_(std::make_shared<QNDiskLRUCache>()) {
    observer_ = sys::NotificationCenter::shared().addObserver(
        sys::kApplicationDidReceiveMemoryWarningNotification,
        [this](const sys::Notification&) { didReceiveMemoryWarning(); }, this);
}

QNNativeCache::~QNNativeCache() { sys::NotificationCenter::shared().removeObserver(observer_); }

bool QNNativeCache::hasInMemory(const std::string& key) const {
    std::lock_guard lock(m_);
    return memory_.count(key) > 0;
}

int QNNativeCache::cacheMethod() const {
    std::lock_guard lock(m_);
    return cacheMethod_;
}

void QNNativeCache::keepInMemoryLocked(const std::string& key, const Data& data) {
    if (auto it = memory_.find(key); it != memory_.end()) {
        memoryBytes_ -= it->second.data.size();
        uses_.erase(it->second.use);
        memory_.erase(it);
    }
    if (data.size() > memoryLimit_) return;
    uses_.push_front(key);
    memory_[key] = Entry{data, uses_.begin()};
    memoryBytes_ += data.size();
    QNLogDebug("STORED IN MEMORY: %s", key.c_str());
    trimMemoryLocked();
}

void QNNativeCache::trimMemoryLocked() {
    while (memoryBytes_ > memoryLimit_ && !uses_.empty()) {
        const auto it = memory_.find(uses_.back());
        memoryBytes_ -= it->second.data.size();
        memory_.erase(it);
        uses_.pop_back();
    }
}

bool QNNativeCache::cachedDataExistsForKey(const std::string& key, int method) {
    if ((method & MemoryAndDisk) && hasInMemory(key)) return true;
    return diskCache_->cachedDataExistsForKey(key);
}

std::optional<QNNativeCache::Data> QNNativeCache::retrieveDataForKey(const std::string& key, int method) {
    if (method & MemoryAndDisk) {
        std::lock_guard lock(m_);
        if (auto it = memory_.find(key); it != memory_.end()) {
            QNLogDebug("RETRIEVE FROM MEMORY: %s", key.c_str());
            uses_.splice(uses_.begin(), uses_, it->second.use);
            return it->second.data;
        }
    }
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

void QNNativeCache::setInMemoryCacheEnabled(bool enabled) {
    {
        std::lock_guard lock(m_);
        cacheMethod_ = enabled ? MemoryAndDisk : DiskOnly;
    }
    if (!enabled) removeAllDataFromMemory();
}

void QNNativeCache::setMemoryLimitBytes(std::size_t bytes) {
    std::lock_guard lock(m_);
    memoryLimit_ = bytes;
    trimMemoryLocked();
}

std::size_t QNNativeCache::memoryLimitBytes() const {
    std::lock_guard lock(m_);
    return memoryLimit_;
}

std::size_t QNNativeCache::memoryBytes() const {
    std::lock_guard lock(m_);
    return memoryBytes_;
}

void QNNativeCache::removeAllDataFromMemory() {
    std::lock_guard lock(m_);
    memory_.clear();
    uses_.clear();
    memoryBytes_ = 0;
}

void QNNativeCache::removeAllDataFromCache() {
    removeAllDataFromMemory();
    removeAllDataFromDisk();
}
