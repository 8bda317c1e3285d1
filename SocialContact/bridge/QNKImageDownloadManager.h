#pragma once
// Page images fetched into a file cache in the temporary folder (one file
// per image address, named by the MD5 of the address) and answered with the
// local file's URL, optionally with progress, in up to three attempts. Only
// a 2xx reply's body becomes a cache file. A download that fails three
// times hands the page its own address back (code 1000, rate 100), so it
// shows the picture from there; an image larger than the web view's cap for
// a page's images is cut off and answered so at once.
//
// At most three downloads run at a time (a page asking for a whole album
// waits its turn rather than opening a connection per picture), and they
// go through a URL cache of their own, kept in memory and in the app's
// caches folder, which answers an image again when its file in the
// temporary folder has been cleared away.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/sys/OperationQueue.h"

namespace sys {
class URLCache;
}

class QNKImageDownloadManager {
public:
    using Callback = std::function<void(const nlohmann::json&)>;
    static constexpr const char* kCacheFolder = "QNKImageCache";
    static constexpr int kAttempts = 3;
    static constexpr int kTimeoutSeconds = 15;
    static constexpr double kProgressInterval = 0.5;
    static constexpr int kMaxConcurrentDownloads = 3;
    static constexpr std::uint64_t kURLCacheMemoryBytes = 20971520;
    static constexpr std::uint64_t kURLCacheDiskBytes = 104857600;

    static QNKImageDownloadManager& sharedInstance();
    static std::string cacheDirectory();
    static std::string MD5(const std::string& text);
    static std::string pathForImageURLString(const std::string& url);

    // Queues the download and returns at once; answers on the main queue.
    void downloadImageWithURL(const std::string& url, Callback callback, bool showProgress);

private:
    QNKImageDownloadManager();
    struct Task;
    // One download job, on a worker of downloadQueue_: it waits for each
    // attempt in turn.
    static void run(const std::shared_ptr<Task>& task, const std::shared_ptr<sys::URLCache>& urlCache);

    std::shared_ptr<sys::URLCache> urlCache_;
    sys::OperationQueue downloadQueue_;
};
