#include "SocialContact/bridge/QNKImageDownloadManager.h"

#include <algorithm>

#include "kit/MD5Encrypt.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"
#include "platform/sys/Log.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Sandbox.h"
#include "platform/ui/WebFetch.h"
#include "platform/ui/WebView.h"

struct QNKImageDownloadManager::Task {
    std::string imageURL;
    Callback callback;
    bool showProgress = false;
    std::optional<sys::SteadyPoint> lastReportTime;
    int attempts = 0;
    std::string path;
    std::shared_ptr<sys::HttpTask> fetch;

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
        task->fetch.reset();
        if (!task->callback) return;
        task->callback(imageAnswer(ok ? sys::Url::fromFilePath(task->path).string() : task->imageURL));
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
    std::weak_ptr<Task> weak = task;
    ui::WebFetchOptions options{ui::WebView::kMaxImageBytes, false, [weak](std::size_t received, std::int64_t expected) {
                                    auto t = weak.lock();
                                    if (t && expected > 0)
                                        t->reportProgress(static_cast<double>(received) / static_cast<double>(expected));
                                }};
    // The body is held to the cap as it arrives; only a whole 2xx body
    // becomes the cache file.
    task->fetch = ui::fetchCapped(request, std::move(options), [task, finish, retryOrFail](ui::WebFetchResult r) {
        task->fetch.reset();
        if (r.cutOff) {
            // Too large is final: no second try.
            ui::logCutOff("page image", ui::WebView::kMaxImageBytes, task->imageURL);
            return finish(false);
        }
        if (!r.head.error && r.head.ok() && sys::writeFileAtomically(task->path, r.body)) return finish(true);
        sys::removeItem(task->path);
        retryOrFail();
    });
}
