#pragma once
// Downloads lists of ad image URLs one at a time into the shared native
// cache. A batch's completion runs on the main queue after all of its
// downloads (and those of earlier batches), with the errors in the order the
// failures happened, or nothing when every URL succeeded.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/sys/Error.h"
#include "platform/sys/OperationQueue.h"
#include "platform/sys/Url.h"

class QNImageDownloadQueue {
public:
    // The most pixels (width × height) an ad image may have.
    static constexpr double kMaxImagePixels = 1048576;
    using Completion = std::function<void(const std::optional<std::vector<sys::Error>>& errors)>;

    QNImageDownloadQueue();
    // Waiting downloads are cancelled; a batch whose completion had not run
    // never reports.
    ~QNImageDownloadQueue();

    // URLs already in the cache are skipped.
    void addDownloadImageURLs(const std::vector<sys::Url>& urls, Completion completion) {
        addDownloadImageURLs(urls, std::move(completion), true);
    }
    void addDownloadImageURLs(const std::vector<sys::Url>& urls, Completion completion, bool useCachedImage);
    // Silences every later completion of this queue for good.
    void cancelAllDownloads();
    bool isCanceled() const { return *canceled_; }

private:
    std::shared_ptr<std::atomic<bool>> canceled_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<sys::OperationQueue> queue_;
};
