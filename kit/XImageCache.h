#pragma once
// Two-level cache of downloaded images keyed by the request's URL: images in
// memory, and PNG files under the caches folder "image_caches" that outlive
// the process. A memory warning empties the memory level; files stay.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/sys/DispatchQueue.h"
#include "platform/sys/HttpRequest.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/ui/Image.h"

class XImageCache {
public:
    XImageCache();
    ~XImageCache();
    XImageCache(const XImageCache&) = delete;
    XImageCache& operator=(const XImageCache&) = delete;

    // The one serial queue on which every cache writes its files.
    static sys::DispatchQueue& sharedIOQueue();

    // Memory first; on a miss the request's file, which then enters memory.
    std::shared_ptr<ui::Image> cachedImageForRequest(const sys::HttpRequest& request);
    std::shared_ptr<ui::Image> cachedImageForRequest(const std::string& url);
    // Into memory at once; the file is written on the I/O queue unless the
    // URL already has one (the first image stored for a URL stays on disk).
    void cacheImage(const std::shared_ptr<ui::Image>& image, const sys::HttpRequest& request);
    void cacheImage(const std::shared_ptr<ui::Image>& image, const std::string& url);

    // The file of a URL: "image_caches/<SHA-256 of the URL in hex>" under the
    // caches folder, so every URL has its own file whatever its length or
    // characters.
    static std::string pathForRequest(const sys::HttpRequest& request);
    static std::string pathForRequest(const std::string& url);

    // The memory level.
    void removeAllObjects();
    size_t memoryCount() const;

private:
    mutable std::mutex m_;
    std::unordered_map<std::string, std::shared_ptr<ui::Image>> memory_;
    sys::ObserverToken memoryWarning_ = 0;
};
