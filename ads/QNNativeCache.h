#pragma once
// The process-wide ad image cache: a memory layer (emptied on memory
// warnings) in front of the disk cache. Keys are image URLs' absolute
// strings; values the downloaded bytes. Thread-safe.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ads/QNDiskLRUCache.h"

class QNNativeCache {
public:
    enum CacheMethod : int { DiskOnly = 0, MemoryAndDisk = 1 };
    using Data = std::vector<std::uint8_t>;

    static std::shared_ptr<QNNativeCache> sharedCache();
    QNNativeCache();
    ~QNNativeCache();

    bool cachedDataExistsForKey(const std::string& key) { return cachedDataExistsForKey(key, cacheMethod_); }
    std::optional<Data> retrieveDataForKey(const std::string& key) { return retrieveDataForKey(key, cacheMethod_); }
    void storeData(const Data& data, const std::string& key) { storeData(data, key, cacheMethod_); }

    bool cachedDataExistsForKey(const std::string& key, int method);
    std::optional<Data> retrieveDataForKey(const std::string& key, int method);
    void storeData(const Data& data, const std::string& key, int method);

    void setInMemoryCacheEnabled(bool enabled);
    void removeAllDataFromMemory();
    void removeAllDataFromDisk() { diskCache_->removeAllCachedFiles(); }
    void removeAllDataFromCache();
    void didReceiveMemoryWarning() { removeAllDataFromMemory(); }

    bool hasInMemory(const std::string& key) const;
    QNDiskLRUCache& diskCache() { return *diskCache_; }

    // Test-only: the next sharedCache() is a new cache (for a new home).
    static void resetForTesting();

private:
    mutable std::mutex m_;
    std::map<std::string, Data> memory_;
    std::shared_ptr<QNDiskLRUCache> diskCache_;
    int cacheMethod_ = MemoryAndDisk;
    std::uint64_t observer_ = 0;
};
