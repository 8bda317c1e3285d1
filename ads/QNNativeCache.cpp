#include "ads/QNNativeCache.h"

#include "ads/QNAdLog.h"
#include "platform/sys/MemoryWarning.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/sys/TestReset.h"

namespace {
std::mutex sharedMutex;
std::shared_ptr<QNNativeCache>& sharedSlot() {
    static std::shared_ptr<QNNativeCache> slot;
    return slot;
}
}  // namespace

std::shared_ptr<QNNativeCache> QNNativeCache::sharedCache() {
    static const bool registered = [] {
        sys::registerResetForTesting("ads.QNNativeCache", [] { QNNativeCache::resetForTesting(); });
        return true;
    }();
    (void)registered;
    std::lock_guard lock(sharedMutex);
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_shared<QNNativeCache>();
    return slot;
}

void QNNativeCache::resetForTesting() {
    std::lock_guard lock(sharedMutex);
    sharedSlot().reset();
}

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

bool QNNativeCache::cachedDataExistsForKey(const std::string& key, int method) {
    if ((method & MemoryAndDisk) && hasInMemory(key)) return true;
    return diskCache_->cachedDataExistsForKey(key);
}

std::optional<QNNativeCache::Data> QNNativeCache::retrieveDataForKey(const std::string& key, int method) {
    if (method & MemoryAndDisk) {
        std::lock_guard lock(m_);
        if (auto it = memory_.find(key); it != memory_.end()) {
            QNLogDebug("RETRIEVE FROM MEMORY: %s", key.c_str());
            return it->second;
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
        memory_[key] = *data;
        QNLogDebug("STORED IN MEMORY: %s", key.c_str());
    }
    return data;
}

void QNNativeCache::storeData(const Data& data, const std::string& key, int method) {
    if (method & MemoryAndDisk) {
        std::lock_guard lock(m_);
        memory_[key] = data;
        QNLogDebug("STORED IN MEMORY: %s", key.c_str());
    }
    diskCache_->storeData(data, key);
    QNLogDebug("STORED ON DISK: %s", key.c_str());
}

void QNNativeCache::setInMemoryCacheEnabled(bool enabled) {
    cacheMethod_ = enabled ? MemoryAndDisk : DiskOnly;
    if (!enabled) removeAllDataFromMemory();
}

void QNNativeCache::removeAllDataFromMemory() {
    std::lock_guard lock(m_);
    memory_.clear();
}

void QNNativeCache::removeAllDataFromCache() {
    removeAllDataFromMemory();
    removeAllDataFromDisk();
}
