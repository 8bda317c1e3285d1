#pragma once
// Fetching what a page asks for with a cap on its size: the page itself,
// its scripts, style sheets and images, and the pictures and voice clips
// the page bridge downloads. A body is read as it arrives and the transfer
// stops at the cap, so a large or endless reply never fills memory or disk;
// the cut-off is logged with the address, and the caller is told.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/sys/HttpClient.h"

namespace ui {

struct WebFetchResult {
    // Status, headers, final address and any transport error; no body.
    sys::HttpResponse head;
    // The body up to the cap.
    std::string body;
    // The reply was longer than the cap (or announced so): body holds its
    // first maxBytes bytes, or nothing when the caller wanted all or none.
    bool cutOff = false;
};

struct WebFetchOptions {
    std::size_t maxBytes = 0;
    // A longer body is kept up to the cap (a page); otherwise it is
    // dropped whole (an image, a script, a voice clip).
    bool keepPartial = false;
    // Told (bytes so far, bytes announced or -1) on the main queue as the
    // body arrives, at most once per main-loop turn.
    std::function<void(std::size_t received, std::int64_t expected)> progress;
};

// Sends the request and reads at most maxBytes of the reply's body; a
// reply announcing a longer body than the cap allows is not read at all
// unless keepPartial. The completion runs on the main queue, exactly once
// (with a Cancelled error after task->cancel()).
std::shared_ptr<sys::HttpTask> fetchCapped(sys::HttpRequest request, WebFetchOptions options,
                                           std::function<void(WebFetchResult)> completion);

// A file's content up to maxBytes; nothing for a file that cannot be read.
// A longer file sets cutOff and gives its first maxBytes when keepPartial,
// else nothing.
std::optional<std::string> readFileCapped(const std::string& path, std::size_t maxBytes, bool keepPartial,
                                          bool* cutOff = nullptr);

// The log line of a cut-off: "<what> cut off at <n> bytes: <address>".
void logCutOff(const char* what, std::size_t maxBytes, const std::string& address);

}  // namespace ui
