/*
 * Keeps each key's bytes in one file and trims the folder in the background. Lookups, reads and
 * writes run as synchronous blocks on one serial queue, so they block the caller and cannot
 * overlap each other or the removals of a size check. Stored bytes add to a counter that starts a
 * size check at its trigger, and building a cache starts one too. Shared carries the queue and the
 * folder path, which is all a running check needs.
 */
#include "ads/QNDiskLRUCache.h"

#include <algorithm>
#include <mutex>

#include "ads/QNAdHelpers.h"
#include "ads/QNAdLog.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"

namespace {
// Seconds from 1970 to the platform's reference date (2001-01-01 GMT).
constexpr double kReferenceDateOffset = 978307200;

double referenceSeconds(sys::TimePoint t) {
    // Counts from 2001 instead of 1970: a time 978307260 seconds after the 1970 epoch becomes 60.
    return std::chrono::duration<double>(t.time_since_epoch()).count() - kReferenceDateOffset;
}
}  // namespace

// What background size checks need after the cache object may have gone.
struct QNDiskLRUCache::Shared {
    std::shared_ptr<sys::DispatchQueue> io;
    std::string path;
};

QNDiskLRUCache::QNDiskLRUCache() : shared_(std::make_shared<Shared>()) {
    shared_->io = sys::DispatchQueue::createSerial(kIOQueueLabel);
    diskCachePath_ = sys::joinPath(sys::cachesDirectory(), kDirectoryName);
    shared_->path = diskCachePath_;
    if (!sys::directoryExists(diskCachePath_)) sys::createDirectory(diskCachePath_, true);
    // Must come last: the check copies shared_ and uses its queue and path, and it lists the
    // folder made just above.
    ensureCacheSizeLimit();
}

std::shared_ptr<QNDiskLRUCache> QNDiskLRUCache::sharedDiskCache() {
    // The pointer is allocated and never freed, so the shared cache is not destroyed during static
    // teardown at exit.
    static auto& cache = *new std::shared_ptr<QNDiskLRUCache>(std::make_shared<QNDiskLRUCache>());
    return cache;
}

std::string QNDiskLRUCache::cacheFilePathForKey(const std::string& key) const {
    // Hashing turns a key of any length, slashes included, into a flat file name of fixed length.
    return sys::joinPath(diskCachePath_, QNHexSHA1OfString(key));
}

bool QNDiskLRUCache::cachedDataExistsForKey(const std::string& key) {
    bool exists = false;
    std::string path = cacheFilePathForKey(key);
    shared_->io->sync([&] { exists = sys::fileExists(path); });
    return exists;
}

std::optional<std::vector<std::uint8_t>> QNDiskLRUCache::retrieveDataForKey(const std::string& key) {
    std::optional<std::vector<std::uint8_t>> data;
    std::string path = cacheFilePathForKey(key);
    shared_->io->sync([&] {
        if (!sys::fileExists(path)) return;
        auto text = sys::readFile(path);
        if (!text) return;
        // A file that reads as empty gives a present but empty vector, which callers can tell from
        // a missing one.
        data.emplace(text->begin(), text->end());
        // A read is a use: it moves the file to the young end of the order.
        sys::touch(path);
    });
    return data;
}

void QNDiskLRUCache::storeData(const std::vector<std::uint8_t>& data, const std::string& key) {
    std::string path = cacheFilePathForKey(key);
    std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    shared_->io->sync([&] {
        if (sys::fileExists(path))
            sys::writeFileAtomically(path, bytes);
        else
            sys::writeFile(path, bytes);
        sys::touch(path);
    });
    // Takes the new total from the atomic addition itself. Two stores of 6291456 bytes make
    // 12582912, which passes the 10485760 trigger, so the counter returns to 0 and a check starts.
    // Rewriting an existing key counts its full size again.
    std::uint64_t total = numBytesStored_ += data.size();
    if (total >= kSizeCheckTriggerBytes) {
        numBytesStored_ = 0;
        ensureCacheSizeLimit();
    }
}

void QNDiskLRUCache::removeAllCachedFiles() {
    // The listing is made on the calling thread before the removals are queued, so a file stored
    // after it is not in the list and stays.
    auto files = cacheFilesSortedByModDate();
    shared_->io->sync([&] {
        for (const auto& f : files) sys::removeItem(f.filePath);
    });
}

namespace {
std::vector<QNDiskLRUCacheFile> listCacheFiles(const std::string& folder) {
    std::vector<QNDiskLRUCacheFile> files;
    for (const auto& name : sys::listDirectory(folder)) {
        if (name.empty() || name[0] == '.') continue;
        QNDiskLRUCacheFile f;
        f.filePath = sys::joinPath(folder, name);
        // Unreadable attributes count as size 0 and the oldest date, so the
        // file is taken as expired.
        auto size = sys::fileSize(f.filePath);
        auto date = sys::modificationDate(f.filePath);
        if (size && date) {
            f.fileSize = *size;
            f.lastModTimestamp = referenceSeconds(*date);
        }
        files.push_back(std::move(f));
    }
    // Oldest first, the order in which the size check removes files. Equal dates keep the order of
    // the directory listing.
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return a.lastModTimestamp < b.lastModTimestamp;
    });
    return files;
}

std::vector<QNDiskLRUCacheFile> expiredFiles(const std::vector<QNDiskLRUCacheFile>& files) {
    double now = referenceSeconds(sys::Clock::now());
    std::vector<QNDiskLRUCacheFile> expired;
    // The limit is inclusive: a file exactly 604800 seconds old is expired. A timestamp left at 0
    // gives an age counted from 2001, far past the limit.
    for (const auto& f : files)
        if (now - f.lastModTimestamp >= QNDiskLRUCache::kMaxAgeSeconds) expired.push_back(f);
    return expired;
}

std::uint64_t totalSize(const std::vector<QNDiskLRUCacheFile>& files) {
    std::uint64_t total = 0;
    for (const auto& f : files) total += f.fileSize;
    QNLogDebug("Current cache size %llu bytes", static_cast<unsigned long long>(total));
    return total;
}
}  // namespace

std::vector<QNDiskLRUCacheFile> QNDiskLRUCache::cacheFilesSortedByModDate() const {
    return listCacheFiles(diskCachePath_);
}

std::vector<QNDiskLRUCacheFile> QNDiskLRUCache::expiredCachedFilesInArray(
    const std::vector<QNDiskLRUCacheFile>& files) const {
    return expiredFiles(files);
}

std::uint64_t QNDiskLRUCache::sizeOfCacheFilesInArray(const std::vector<QNDiskLRUCacheFile>& files) const {
    return totalSize(files);
}

void QNDiskLRUCache::ensureCacheSizeLimit() {
    ++sizeChecksStarted_;
    // The listing is taken away from the I/O queue; the removals run on it.
    // A check holds only the queue and the folder, so it may outlive the
    // cache object.
    auto shared = shared_;
    sys::DispatchQueue::global(sys::QueuePriority::Background).async([shared] {
        QNLogDebug("Checking cache size...");
        auto listing = std::make_shared<std::vector<QNDiskLRUCacheFile>>(listCacheFiles(shared->path));
        shared->io->async([listing] {
            // expiredFiles returns copies, so erasing from the listing inside the loop does not
            // disturb the iteration. Expired files go first, whatever the total size, and no
            // longer count towards it.
            for (const auto& f : expiredFiles(*listing)) {
                QNLogDebug("Trying to remove %s from cache due to expiration", f.filePath.c_str());
                sys::removeItem(f.filePath);
                listing->erase(std::find_if(listing->begin(), listing->end(),
                                            [&](const auto& g) { return g.filePath == f.filePath; }));
            }
            // A total exactly equal to the budget still counts as too large.
            if (totalSize(*listing) < kSizeBudgetBytes) return;
            // Removes from the front, the least recently used end, and measures again after each
            // removal. Files of 50, 40 and 30 MiB total 120; removing the first leaves 70, under
            // 100, so the loop stops.
            while (!listing->empty()) {
                QNLogDebug("Trying to remove %s from cache due to size", listing->front().filePath.c_str());
                sys::removeItem(listing->front().filePath);
                listing->erase(listing->begin());
                if (totalSize(*listing) < kSizeBudgetBytes) break;
            }
        });
    });
}
