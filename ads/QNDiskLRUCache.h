#pragma once
// The ad image disk cache: one file per key in Caches/"a.mirelo.diskCache",
// named by the SHA-1 of the key. A file's modification date is its last use
// (reads and writes stamp it), its size its cost; size checks remove files
// 7 days old or more, then the least recently used until the folder is
// under 100 MiB. Every file access runs on one serial I/O queue.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/DispatchQueue.h"

struct QNDiskLRUCacheFile {
    std::string filePath;
    double lastModTimestamp = 0;  // seconds since 1 January 2001, GMT
    std::uint64_t fileSize = 0;
};

class QNDiskLRUCache {
public:
    static constexpr const char* kDirectoryName = "a.mirelo.diskCache";
    static constexpr const char* kIOQueueLabel = "a.mirelo.diskCacheIOQueue";
    static constexpr std::uint64_t kSizeCheckTriggerBytes = 10485760;
    static constexpr double kMaxAgeSeconds = 604800;
    static constexpr std::uint64_t kSizeBudgetBytes = 104857600;

    // Creates the folder when missing and starts a size check.
    QNDiskLRUCache();
    // One per process (the native cache makes its own).
    static std::shared_ptr<QNDiskLRUCache> sharedDiskCache();

    bool cachedDataExistsForKey(const std::string& key);
    // The bytes stored under key (stamping the file as used), or nothing.
    std::optional<std::vector<std::uint8_t>> retrieveDataForKey(const std::string& key);
    void storeData(const std::vector<std::uint8_t>& data, const std::string& key);
    void removeAllCachedFiles();

    // Starts a size check in the background and returns at once.
    void ensureCacheSizeLimit();
    std::vector<QNDiskLRUCacheFile> expiredCachedFilesInArray(const std::vector<QNDiskLRUCacheFile>& files) const;
    // Cache files, least recently used first ("." names left out).
    std::vector<QNDiskLRUCacheFile> cacheFilesSortedByModDate() const;
    std::uint64_t sizeOfCacheFilesInArray(const std::vector<QNDiskLRUCacheFile>& files) const;
    std::string cacheFilePathForKey(const std::string& key) const;

    const std::string& diskCachePath() const { return diskCachePath_; }
    std::uint64_t numBytesStoredForSizeCheck() const { return numBytesStored_; }
    // How many size checks were started (for tests).
    int sizeChecksStarted() const { return sizeChecksStarted_; }

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::string diskCachePath_;
    std::atomic<std::uint64_t> numBytesStored_{0};
    std::atomic<int> sizeChecksStarted_{0};
};
