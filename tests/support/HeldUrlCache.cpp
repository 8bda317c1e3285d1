/*
 * Opens a URL cache on disk and blocks it with an exclusive transaction on a second connection to
 * the same file. Requests are numbered as they are queued and a shared atomic counts their
 * completions, so draining compares two counters while the main loop runs. The destructor unlocks
 * first, then drains, then deletes the folder.
 */
#include "tests/support/HeldUrlCache.h"

#include <gtest/gtest.h>

#include "platform/sys/MainLoop.h"
#include "platform/sys/Url.h"
#include "tests/support/TempFolder.h"

namespace testsupport {

HeldUrlCache::HeldUrlCache() {
    folder_ = makeTempFolder("held-cache");
    if (folder_.empty()) ADD_FAILURE() << "no temporary folder";
    cache_ = std::make_shared<sys::URLCache>(1 << 20, 1 << 20, folder_.string());
    // The file is only looked in once it exists.
    const auto kept = *sys::Url::parse("http://kept.test/kept");
    sys::HttpResponse reply;
    reply.status = 200;
    reply.url = kept;
    reply.body = {'k'};
    cache_->storeResponse(sys::HttpRequest(kept), reply);
}

HeldUrlCache::~HeldUrlCache() {
    release();
    EXPECT_TRUE(drained()) << "the requests queued through the held cache did not answer";
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

void HeldUrlCache::hold() {
    holder_ = std::make_unique<sys::Database>((folder_ / "Cache.db").string());
    EXPECT_TRUE(holder_->open() && holder_->beginExclusive()) << "the cache's file could not be locked";
}

void HeldUrlCache::release() {
    // The join comes first because the timer thread resets holder_ too.
    if (releaser_.joinable()) releaser_.join();
    holder_.reset();  // a transaction left open is rolled back as it closes
}

void HeldUrlCache::releaseAfter(std::chrono::milliseconds held) {
    // Assigning over a thread that is still joinable ends the process, so a second call needs a
    // release() in between.
    releaser_ = std::thread([this, held] {
        std::this_thread::sleep_for(held);
        holder_.reset();
    });
}

void HeldUrlCache::queue(sys::HttpClient& client, const std::string& address, int count) {
    for (int i = 0; i < count; ++i) {
        // The number runs on across calls, so each address is new to the cache.
        sys::HttpRequest request(*sys::Url::parse(address + "?" + std::to_string(queued_++)));
        request.urlCache = cache_;
        request.cachePolicy = sys::CachePolicy::ReturnCacheDataElseLoad;
        // Capturing the shared counter keeps it alive for completions that outlast this object.
        client.send(std::move(request), [answered = answered_](const sys::HttpResponse&) { ++*answered; });
    }
}

bool HeldUrlCache::drained(std::chrono::milliseconds limit) {
    return sys::MainLoop::shared().runUntil([&] { return answered_->load() >= queued_; }, limit);
}

}  // namespace testsupport
