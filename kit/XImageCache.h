#pragma once
// Two-level cache of downloaded images keyed by the request's URL: images in
// memory, and PNG files under the caches folder "image_caches" that outlive
// the process. A memory warning empties the memory level; files stay.
// Optional limits bound both levels: the memory level drops its least
// recently used images past a cost, and the files expire with age and are
// trimmed, oldest first, past a size.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "kit/LruMemory.h"

#include "platform/sys/DispatchQueue.h"
#include "platform/sys/HttpRequest.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/ui/Image.h"

class XImageCache {
public:
    // A zero field sets no limit.
    struct Limits {
        std::chrono::seconds maxAge{0};  // a file older than this is gone
        std::uint64_t maxDiskBytes = 0;  // the files' total size
        std::size_t maxMemoryCost = 0;   // the memory level's pixel bytes
    };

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

    // The file of a URL: "image_caches/<the URL with every "/" and ":" made
    // "_">" under the caches folder. URLs that differ only there share a
    // file, and one too long for a file name is kept in memory only.
    static std::string pathForRequest(const sys::HttpRequest& request);
    static std::string pathForRequest(const std::string& url);

    // The memory level.
    void removeAllObjects();
    size_t memoryCount() const;
    size_t memoryCost() const;

    // Sets the limits; the memory level keeps to them at once, the files on
    // the I/O queue (cleanDisk).
    void setLimits(const Limits& limits);
    Limits limits() const;
    // Removes the expired files, then the oldest ones until the rest fit the
    // disk limit. Runs on the I/O queue.
    void cleanDisk();

    // What an image costs the memory level: its pixel bytes.
    static size_t costOf(const ui::Image& image);

private:
    static void cleanFiles(const Limits& limits);

    mutable std::mutex m_;
    LruMemory<std::shared_ptr<ui::Image>> memory_;  // under m_
    Limits limits_;
    sys::ObserverToken memoryWarning_ = 0;
};
