#pragma once
// A URL cache in a folder of the test's own whose file another connection
// holds locked, as another process of the app's home may, and requests
// through it queued on an HTTP client: each look-up waits out SQLite's busy
// time on the client's worker before the request goes to the network, and
// holds every request queued behind it that long.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/sys/Database.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/URLCache.h"

namespace testsupport {

class HeldUrlCache {
public:
    // Makes the cache's file (with one reply kept in it), not yet locked.
    HeldUrlCache();
    // Lets go of the lock and waits (bounded) for every queued request to answer.
    ~HeldUrlCache();
    HeldUrlCache(const HeldUrlCache&) = delete;
    HeldUrlCache& operator=(const HeldUrlCache&) = delete;

    // Takes the file's lock; release() or, with a time, a thread after that
    // long lets go of it.
    void hold();
    void release();
    void releaseAfter(std::chrono::milliseconds held);

    // Sends count GETs of address + "?n" (none kept) through the cache on
    // client, the kept reply answering when it may; their completions run
    // on the main queue.
    void queue(sys::HttpClient& client, const std::string& address, int count);
    // Pumps the main loop until every request queued has answered (at most
    // limit); true when all did.
    bool drained(std::chrono::milliseconds limit = std::chrono::seconds(30));

    const std::shared_ptr<sys::URLCache>& cache() const { return cache_; }

private:
    std::filesystem::path folder_;
    std::shared_ptr<sys::URLCache> cache_;
    std::unique_ptr<sys::Database> holder_;
    std::thread releaser_;
    int queued_ = 0;
    std::shared_ptr<std::atomic<int>> answered_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace testsupport
