#pragma once
// The process-wide ad image cache: a memory layer (emptied on memory
// warnings) in front of the disk cache. Keys are image URLs' absolute
// strings; values the downloaded bytes. The memory layer keeps at most
// memoryLimitBytes() of them (8 MiB unless set), dropping the entry used
// longest ago first; an entry larger than the limit stays on disk only.
// Thread-safe: every member may be called from any thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ads/QNDiskLRUCache.h"
#include "kit/LruMemory.h"

class QNNativeCache {
public:
    enum CacheMethod : int { DiskOnly = 0, MemoryAndDisk = 1 };
    using Data = std::vector<std::uint8_t>;
    static constexpr std::size_t kDefaultMemoryLimitBytes = 8 << 20;

    static std::shared_ptr<QNNativeCache> sharedCache();
    QNNativeCache();
    ~QNNativeCache();

    bool cachedDataExistsForKey(const std::string& key) { return cachedDataExistsForKey(key, cacheMethod()); }
    std::optional<Data> retrieveDataForKey(const std::string& key) { return retrieveDataForKey(key, cacheMethod()); }
    void storeData(const Data& data, const std::string& key) { storeData(data, key, cacheMethod()); }

    bool cachedDataExistsForKey(const std::string& key, int method);
    std::optional<Data> retrieveDataForKey(const std::string& key, int method);
    void storeData(const Data& data, const std::string& key, int method);

    void setInMemoryCacheEnabled(bool enabled);
    // Lowering the limit drops the entries used longest ago at once.
    void setMemoryLimitBytes(std::size_t bytes);
    std::size_t memoryLimitBytes() const;
    std::size_t memoryBytes() const;
    void removeAllDataFromMemory();
    void removeAllDataFromDisk() { diskCache_->removeAllCachedFiles(); }
    void removeAllDataFromCache();
    void didReceiveMemoryWarning() { removeAllDataFromMemory(); }

    bool hasInMemory(const std::string& key) const;
    QNDiskLRUCache& diskCache() { return *diskCache_; }

    // Test-only: the next sharedCache() is a new cache (for a new home).
    static void resetForTesting();

private:
    int cacheMethod() const;
    // Under m_.
    void keepInMemoryLocked(const std::string& key, const Data& data);

    mutable std::mutex m_;
    LruMemory<Data> memory_{kDefaultMemoryLimitBytes};  // under m_
    std::shared_ptr<QNDiskLRUCache> diskCache_;
    int cacheMethod_ = MemoryAndDisk;
    std::uint64_t observer_ = 0;
};
