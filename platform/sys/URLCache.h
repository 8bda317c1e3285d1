#pragma once
// A cache of replies by the URL asked for, as URL loading keeps one: in
// memory up to one size and in one database file on disk up to another,
// the least recently used reply going first when either is full. A request
// names the cache it goes through (HttpRequest::urlCache) and whether a kept
// reply answers it without the network (HttpRequest::cachePolicy).
//
// Only the whole reply to a GET with a 2xx status is kept: an error page, or
// a body cut short, would otherwise answer for the thing asked for as long
// as it stays. Any thread may use a cache.
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/sys/HttpRequest.h"

namespace sys {

class URLCache {
public:
    // diskPath is a folder, made when first written to.
    URLCache(std::uint64_t memoryCapacity, std::uint64_t diskCapacity, std::string diskPath);
    // The app's own place for it: home/Library/Caches/<bundle identifier>.
    static std::string defaultDiskPath();

    // The reply kept for the URL (body included); the last used from now on.
    std::optional<HttpResponse> cachedResponse(const Url& url);
    // Keeps response as the reply to request when it is a whole 2xx reply to
    // a GET and fits the cache.
    void storeResponse(const HttpRequest& request, const HttpResponse& response);

    std::uint64_t memoryCapacity() const { return memoryCapacity_; }
    std::uint64_t diskCapacity() const { return diskCapacity_; }
    const std::string& diskPath() const { return diskPath_; }

private:
    struct Entry {
        std::string key;
        HttpResponse response;
    };
    std::string databasePath() const;
    void keepInMemory(const std::string& key, const HttpResponse& response);
    bool keepOnDisk(const std::string& key, const HttpResponse& response);
    std::optional<HttpResponse> fromDisk(const std::string& key);

    const std::uint64_t memoryCapacity_;
    const std::uint64_t diskCapacity_;
    const std::string diskPath_;
    mutable std::mutex m_;
    std::list<Entry> recent_;  // most recently used first
    std::map<std::string, std::list<Entry>::iterator> byKey_;
    std::uint64_t memoryUsage_ = 0;
};

}  // namespace sys
