/*
 * Streams a reply into memory until a byte cap and hands the outcome to the main queue, and reads
 * local files under the same kind of cap. The client's callbacks fill one shared transfer record;
 * progress and completion are posted to the main loop, where the body is finally moved out to the
 * caller. Reaching the cap clears the transport error, so callers tell it from a failed transfer
 * by cutOff alone.
 */
#include "platform/ui/WebFetch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/sys/Log.h"
#include "platform/sys/MainLoop.h"

namespace ui {

std::shared_ptr<sys::HttpTask> fetchCapped(sys::HttpRequest request, WebFetchOptions options,
                                           std::function<void(WebFetchResult)> completion) {
    // Filled on the client's worker thread, read on the main queue after
    // the transfer's end.
    struct Transfer {
        std::string body;
        std::int64_t expected = -1;
        bool cutOff = false;
        // Atomic because a progress task may read it on the main queue while the worker is still
        // appending to body.
        std::atomic<std::size_t> received{0};
        std::atomic<bool> progressQueued{false};
    };
    auto t = std::make_shared<Transfer>();
    const std::size_t cap = options.maxBytes;
    const bool keepPartial = options.keepPartial;
    auto progress = std::move(options.progress);
    sys::HttpStreamHandler handler;
    handler.onResponse = [t, cap, keepPartial](const sys::HttpResponse& head) {
        t->body.clear();
        t->expected = head.announcedLength();
        if (!keepPartial && t->expected > std::int64_t(cap)) {
            t->cutOff = true;
            return false;
        }
        return true;
    };
    handler.onData = [t, cap, keepPartial, progress](const std::uint8_t* data, std::size_t size) {
        // The body never grows past cap, so this cannot wrap. With a cap of 100 and 90 bytes held,
        // a 20-byte chunk finds room for 10 and ends the transfer.
        const std::size_t room = cap - t->body.size();
        if (size > room) {
            t->cutOff = true;
            if (keepPartial) t->body.append(reinterpret_cast<const char*>(data), room);
            else t->body.clear();
            return false;
        }
        t->body.append(reinterpret_cast<const char*>(data), size);
        t->received = t->body.size();
        // One progress task waits at a time. The task lowers the flag before it reads received, so
        // bytes that arrive later queue a new one.
        if (progress && !t->progressQueued.exchange(true)) {
            sys::MainLoop::shared().post([t, progress] {
                t->progressQueued = false;
                progress(t->received.load(), t->expected);
            });
        }
        return true;
    };
    handler.onComplete = [t, completion = std::move(completion)](sys::HttpResponse head) {
        sys::MainLoop::shared().post([t, completion, head = std::move(head)]() mutable {
            WebFetchResult result;
            result.cutOff = t->cutOff;
            // The stop at the cap is the fetch's own doing, not a failure.
            if (t->cutOff) head.error.reset();
            result.head = std::move(head);
            result.body = std::move(t->body);
            completion(std::move(result));
        });
    };
    return sys::HttpClient::shared().stream(std::move(request), std::move(handler));
}

std::optional<std::string> readFileCapped(const std::string& path, std::size_t maxBytes, bool keepPartial,
                                          bool* cutOff) {
    if (cutOff) *cutOff = false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    // Read up to one byte past the cap, which tells a longer file.
    std::string text;
    char chunk[65536];
    while (text.size() <= maxBytes) {
        const std::size_t want = std::min(sizeof chunk, maxBytes + 1 - text.size());
        const std::size_t got = std::fread(chunk, 1, want, f);
        text.append(chunk, got);
        // A short read means the end of the file or an error; ferror below tells the two apart.
        if (got < want) break;
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    if (text.size() > maxBytes) {
        if (cutOff) *cutOff = true;
        if (!keepPartial) return std::nullopt;
        text.resize(maxBytes);
    }
    return text;
}

void logCutOff(const char* what, std::size_t maxBytes, const std::string& address) {
    sys::logWarn("web: %s cut off at %zu bytes: %s", what, maxBytes, address.c_str());
}

}  // namespace ui
