#pragma once
// Plain downloads of a URL to a file (the ad pictures). The file appears only
// when the whole body arrived with a 2xx status.
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "kit/XObject.h"
#include "platform/sys/HttpDownload.h"

class QNDownloadManager : public XObject {
public:
    static QNDownloadManager& sharedInstance();

    // Calls complete once on the main queue: true when the download ended
    // without error, false otherwise (a bad URL included).
    void downloadLink(const std::string& link, const std::string& path, std::function<void(bool)> complete);

private:
    QNDownloadManager() = default;
    std::mutex m_;
    std::set<std::shared_ptr<sys::HttpDownload>> running_;
};
