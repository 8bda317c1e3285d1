/*
 * Runs image downloads as operations on a queue of width one and reports each batch once at its
 * end. The operations of a batch share a Batch object that collects errors, and a final operation
 * posts the completion to the main loop. Validated images go into the shared native cache as the
 * original bytes, under their URL.
 */
#include "ads/QNImageDownloadQueue.h"

#include <mutex>

#include "ads/QNAdLog.h"
#include "ads/QNNativeCache.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/Image.h"

namespace {
struct Batch {
    std::mutex m;
    std::vector<sys::Error> errors;
    void fail(sys::Error e) {
        std::lock_guard lock(m);
        errors.push_back(std::move(e));
    }
};

void downloadOne(const sys::Url& url, bool useCachedImage, Batch& batch) {
    auto cache = QNNativeCache::sharedCache();
    if (useCachedImage && cache->cachedDataExistsForKey(url.string())) return;
    QNLogDebug("Downloading %s", url.string().c_str());
    sys::HttpRequest request(url);
    auto response = sys::HttpClient::shared().sendSync(request);
    if (!response.body.empty()) {
        // An error status carries an error page, never the image.
        bool statusOk = response.status >= 200 && response.status < 300;
        auto image = statusOk ? ui::Image::imageWithData(response.body) : nullptr;
        if (!image) {
            QNLogDebug("Error: invalid image data downloaded");
        } else if (double(image->pixelWidth()) * image->pixelHeight() > QNImageDownloadQueue::kMaxImagePixels) {
            QNLogDebug("Error: image data exceeds acceptable size limit of 1 MP (actual: {%d, %d})",
                       image->pixelWidth(), image->pixelHeight());
        } else {
            cache->storeData(response.body, url.string());
            return;
        }
    }
    // Reached by an empty body, a bad status, undecodable data and an oversized image. The
    // transport error is preferred when there is one.
    batch.fail(response.error ? *response.error : QNNativeAdError(QNNativeAdErrorImageDownloadFailed));
}
}  // namespace

QNImageDownloadQueue::QNImageDownloadQueue()
    : queue_(std::make_unique<sys::OperationQueue>("QNImageDownloadQueue", 1)) {}

QNImageDownloadQueue::~QNImageDownloadQueue() = default;

void QNImageDownloadQueue::addDownloadImageURLs(const std::vector<sys::Url>& urls, Completion completion,
                                                bool useCachedImage) {
    auto batch = std::make_shared<Batch>();
    for (const auto& url : urls)
        queue_->add([url, useCachedImage, batch](sys::Operation&) { downloadOne(url, useCachedImage, *batch); });
    auto canceled = canceled_;
    // Queued after the batch's downloads, so it runs once they are done. An empty URL list still
    // gets its completion.
    queue_->add([batch, canceled, completion = std::move(completion)](sys::Operation&) {
        sys::post([batch, canceled, completion] {
            // Checked on the main loop at delivery, so a cancel also silences a completion already
            // posted.
            if (*canceled || !completion) return;
            std::optional<std::vector<sys::Error>> errors;
            if (!batch->errors.empty()) errors = batch->errors;
            completion(errors);
        });
    });
}

void QNImageDownloadQueue::cancelAllDownloads() {
    *canceled_ = true;
    queue_->cancelAll();
}
