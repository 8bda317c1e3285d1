#pragma once
// Page images fetched into a file cache in the temporary folder (one file
// per image address, named by the MD5 of the address) and answered with the
// local file's URL, optionally with progress, in up to three attempts. Only
// a 2xx reply's body becomes a cache file. A download that fails three
// times hands the page its own address back (code 1000, rate 100), so it
// shows the picture from there; an image larger than the web view's cap for
// a page's images is cut off and answered so at once.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

class QNKImageDownloadManager {
public:
    using Callback = std::function<void(const nlohmann::json&)>;
    static constexpr const char* kCacheFolder = "QNKImageCache";
    static constexpr int kAttempts = 3;
    static constexpr int kTimeoutSeconds = 15;
    static constexpr double kProgressInterval = 0.5;

    static QNKImageDownloadManager& sharedInstance();
    static std::string cacheDirectory();
    static std::string MD5(const std::string& text);
    static std::string pathForImageURLString(const std::string& url);

    // Answers on the main queue, later, never from inside the call.
    void downloadImageWithURL(const std::string& url, Callback callback, bool showProgress);

private:
    QNKImageDownloadManager();
    struct Task;
    void attempt(const std::shared_ptr<Task>& task);
};
