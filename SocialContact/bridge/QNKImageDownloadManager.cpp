#include "SocialContact/bridge/QNKImageDownloadManager.h"

#include <algorithm>

#include "kit/MD5Encrypt.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"
#include "platform/sys/HttpDownload.h"
#include "platform/sys/Log.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Sandbox.h"

struct QNKImageDownloadManager::Task {
    std::string imageURL;
    Callback callback;
    bool showProgress = false;
    std::optional<sys::SteadyPoint> lastReportTime;
    int attempts = 0;
    std::string path;
    std::shared_ptr<sys::HttpDownload> download;

    void reportProgress(double fraction) {
        if (!showProgress) return;
        const auto now = sys::Clock::steady();
        const bool due = !lastReportTime || now - *lastReportTime > std::chrono::milliseconds(500);
        lastReportTime = now;
        if (!due || !callback) return;
        const int rate = std::min(99, std::max(0, static_cast<int>(fraction * 100)));
        callback({{"code", 1000}, {"errMsg", ""}, {"rate", rate}, {"localId", ""}});
    }
};

QNKImageDownloadManager& QNKImageDownloadManager::sharedInstance() {
    static QNKImageDownloadManager manager;
    return manager;
}

QNKImageDownloadManager::QNKImageDownloadManager() { sys::createDirectory(cacheDirectory(), true); }

std::string QNKImageDownloadManager::cacheDirectory() { return sys::temporaryDirectory() + "/" + kCacheFolder; }

std::string QNKImageDownloadManager::MD5(const std::string& text) { return MD5Encrypt::encrypt(text); }

std::string QNKImageDownloadManager::pathForImageURLString(const std::string& url) {
    return cacheDirectory() + "/" + MD5(url);
}

namespace {

nlohmann::json imageAnswer(const std::string& localId) {
    return {{"code", 1000}, {"errMsg", ""}, {"localId", localId}, {"rate", 100}};
}

}  // namespace

void QNKImageDownloadManager::downloadImageWithURL(const std::string& url, Callback callback, bool showProgress) {
    sys::createDirectory(cacheDirectory(), true);
    const std::string path = pathForImageURLString(url);
    if (sys::fileExists(path)) {
        if (callback)
            sys::MainLoop::shared().post([callback, path] { callback(imageAnswer(sys::Url::fromFilePath(path).string())); });
        return;
    }
    auto task = std::make_shared<Task>();
    task->imageURL = url;
    task->callback = std::move(callback);
    task->showProgress = showProgress;
    task->path = path;
    sys::MainLoop::shared().post([this, task] { attempt(task); });
}

void QNKImageDownloadManager::attempt(const std::shared_ptr<Task>& task) {
    auto url = sys::Url::parse(task->imageURL);
    ++task->attempts;
    auto finish = [task](bool ok) {
        task->download.reset();
        if (!task->callback) return;
        if (ok) {
            task->callback(imageAnswer(sys::Url::fromFilePath(task->path).string()));
        } else {
            task->callback({{"code", 1002}, {"errMsg", "download failed"}, {"rate", 100}, {"localId", ""}});
        }
    };
    auto retryOrFail = [this, task, finish] {
        sys::logWarn("\"%s\" download fail, retry", task->imageURL.c_str());
        if (task->attempts < kAttempts) {
            attempt(task);
        } else {
            finish(false);
        }
    };
    if (!url || !(url->hasScheme("http") || url->hasScheme("https"))) {
        sys::MainLoop::shared().post(retryOrFail);
        return;
    }
    sys::HttpRequest request(*url);
    request.timeout = std::chrono::seconds(kTimeoutSeconds);
    // Error replies never reach the file: the download refuses anything but 2xx.
    task->download = sys::HttpDownload::create(request, task->path);
    task->download->setResumable(false);
    std::weak_ptr<Task> weak = task;
    task->download->setProgress([weak](std::int64_t received, std::int64_t expected) {
        auto t = weak.lock();
        if (t && expected > 0) t->reportProgress(static_cast<double>(received) / static_cast<double>(expected));
    });
    task->download->setCompletion([task, finish, retryOrFail](const sys::HttpResponse& response) {
        const bool ok = !response.error && response.ok() && sys::fileExists(task->path);
        // Leave the download's own call before it is let go.
        sys::MainLoop::shared().post([task, finish, retryOrFail, ok] {
            if (ok) return finish(true);
            sys::removeItem(task->path);
            retryOrFail();
        });
    });
    task->download->start();
}
