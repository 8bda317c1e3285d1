/*
 * Starts downloads and holds each in running_ until its completion erases it, so callers need not
 * keep anything alive.
 */
#include "app/QNDownloadManager.h"

#include "platform/sys/MainLoop.h"

QNDownloadManager& QNDownloadManager::sharedInstance() {
    static QNDownloadManager* manager = new QNDownloadManager();
    return *manager;
}

void QNDownloadManager::downloadLink(const std::string& link, const std::string& path,
                                     std::function<void(bool)> complete) {
    auto url = sys::Url::parse(link);
    if (!url || !url->isAbsolute() || path.empty()) {
        // Posted, so that a bad link's failure never arrives inside this call.
        sys::post([complete] {
            if (complete) complete(false);
        });
        return;
    }
    auto download = sys::HttpDownload::create(sys::HttpRequest::get(*url), path);
    download->setResumable(false);
    // A strong pointer here would make the download own itself through its completion.
    std::weak_ptr<sys::HttpDownload> weak = download;
    download->setCompletion([this, weak, complete](const sys::HttpResponse& response) {
        if (auto d = weak.lock()) {
            std::lock_guard<std::mutex> lock(m_);
            running_.erase(d);
        }
        // Called outside the lock, so complete may start another download.
        if (complete) complete(!response.error);
    });
    {
        std::lock_guard<std::mutex> lock(m_);
        // Must precede start, or a quick completion would find nothing to erase.
        running_.insert(download);
    }
    sys::postSync([download] { download->start(); });
}
