/*
 * Downloads page images into a file cache and answers with a local file URL, or with the image's
 * own address when no file could be made. Each request becomes a job on a queue of limited width;
 * the job looks for the cached file, then tries the network, blocking its worker until each
 * attempt is over. Progress goes straight to the callback from the fetch, while the final answer
 * is posted to the main loop.
 */
#include "SocialContact/bridge/QNKImageDownloadManager.h"

#include <algorithm>
#include <future>

#include "kit/MD5Encrypt.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"
#include "platform/sys/Log.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/Shared.h"
#include "platform/sys/URLCache.h"
#include "platform/ui/WebFetch.h"
#include "platform/ui/WebView.h"

// The state of one request, shared between its queue job and the fetch's progress handler.
struct QNKImageDownloadManager::Task {
    std::string imageURL;
    Callback callback;
    bool showProgress = false;
    std::optional<sys::SteadyPoint> lastReportTime;

    void reportProgress(double fraction) {
        if (!showProgress) return;
        const auto now = sys::Clock::steady();
        const bool due = !lastReportTime || now - *lastReportTime > std::chrono::milliseconds(500);
        lastReportTime = now;
        if (!due || !callback) return;
        // Progress stays within 0 to 99, since a rate of 100 marks the final answer: a fraction of
        // 0.456 gives 45, and 1.0 gives 99.
        const int rate = std::min(99, std::max(0, static_cast<int>(fraction * 100)));
        callback({{"code", 1000}, {"errMsg", ""}, {"rate", rate}, {"localId", ""}});
    }
};

QNKImageDownloadManager& QNKImageDownloadManager::sharedInstance() {
    // Made again after a test's reset, as at a new start of the app.
    static sys::Shared<QNKImageDownloadManager> manager("QNKImageDownloadManager", sys::kRemake, [] {
        return std::shared_ptr<QNKImageDownloadManager>(new QNKImageDownloadManager);
    });
    return *manager;
}

QNKImageDownloadManager::QNKImageDownloadManager()
    : urlCache_(std::make_shared<sys::URLCache>(kURLCacheMemoryBytes, kURLCacheDiskBytes,
                                                sys::URLCache::defaultDiskPath())),
      downloadQueue_("QNKImageDownloadManager", kMaxConcurrentDownloads) {
    sys::createDirectory(cacheDirectory(), true);
}

std::string QNKImageDownloadManager::cacheDirectory() { return sys::temporaryDirectory() + "/" + kCacheFolder; }

std::string QNKImageDownloadManager::MD5(const std::string& text) { return MD5Encrypt::encrypt(text); }

// The same address leads to the same file, so the file's existence is the whole cache lookup and
// no index is kept.
std::string QNKImageDownloadManager::pathForImageURLString(const std::string& url) {
    return cacheDirectory() + "/" + MD5(url);
}

namespace {

// Used for success and for giving up alike, with the same code and rate; only localId differs. The
// callback is copied into the posted block, so it outlives the job.
void answer(const QNKImageDownloadManager::Callback& callback, const std::string& localId) {
    if (!callback) return;
    sys::MainLoop::shared().post(
        [callback, localId] { callback({{"code", 1000}, {"errMsg", ""}, {"localId", localId}, {"rate", 100}}); });
}

}  // namespace

void QNKImageDownloadManager::downloadImageWithURL(const std::string& url, Callback callback, bool showProgress) {
    auto task = std::make_shared<Task>();
    task->imageURL = url;
    task->callback = std::move(callback);
    task->showProgress = showProgress;
    // The job captures the task and the cache but not the manager, which is why run() is static.
    downloadQueue_.add([task, cache = urlCache_](sys::Operation&) { run(task, cache); });
}

void QNKImageDownloadManager::run(const std::shared_ptr<Task>& task, const std::shared_ptr<sys::URLCache>& urlCache) {
    // The temporary folder may have been cleared since the manager was made, so the folder is made
    // again before a file is written there.
    sys::createDirectory(cacheDirectory(), true);
    const std::string path = pathForImageURLString(task->imageURL);
    const std::string fileURL = sys::Url::fromFilePath(path).string();
    if (sys::fileExists(path)) return answer(task->callback, fileURL);
    // An address that does not parse, or is neither http nor https, is never fetched: it passes
    // through the loop and is handed back as it came.
    const auto url = sys::Url::parse(task->imageURL);
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (url && (url->hasScheme("http") || url->hasScheme("https"))) {
            sys::HttpRequest request(*url);
            request.timeout = std::chrono::seconds(kTimeoutSeconds);
            request.urlCache = urlCache;
            request.cachePolicy = sys::CachePolicy::ReturnCacheDataElseLoad;
            std::weak_ptr<Task> weak = task;
            ui::WebFetchOptions options{ui::WebView::kMaxImageBytes, false,
                                        [weak](std::size_t received, std::int64_t expected) {
                                            auto t = weak.lock();
                                            // Without a known length there is no fraction to
                                            // report, and the check also keeps zero out of the
                                            // division below.
                                            if (t && expected > 0)
                                                t->reportProgress(static_cast<double>(received) /
                                                                  static_cast<double>(expected));
                                        }};
            // The promise is shared with the completion handler, so it lasts until the handler has
            // run. The handler must run once only, as a second set_value() would throw.
            auto done = std::make_shared<std::promise<ui::WebFetchResult>>();
            auto result = done->get_future();
            ui::fetchCapped(request, std::move(options), [done](ui::WebFetchResult r) { done->set_value(std::move(r)); });
            // Blocks the worker until the fetch completes, so a job fills its queue place for the
            // whole download and the limit on jobs is a limit on downloads. The completion must
            // therefore come on another thread.
            const ui::WebFetchResult r = result.get();
            if (r.cutOff) {
                // Too large is final: no second try.
                ui::logCutOff("page image", ui::WebView::kMaxImageBytes, task->imageURL);
                break;
            }
            // The body is held to the cap as it arrives; only a whole 2xx
            // body becomes the cache file.
            if (!r.head.error && r.head.ok() && sys::writeFileAtomically(path, r.body)) return answer(task->callback, fileURL);
            // Clears the path after a failed attempt, so that a later request's existence check
            // cannot take leftovers for the image.
            sys::removeItem(path);
        }
        sys::logWarn("\"%s\" download fail, retry", task->imageURL.c_str());
    }
    // Reached when the attempts are used up or the image was too large; the page gets the remote
    // address as its localId.
    answer(task->callback, task->imageURL);
}
