#pragma once
// How one upload went, filled while it runs and pooled when it ends.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/Timer.h"

struct BLSStatisticsItems {
    std::string clientIP;
    std::optional<std::vector<std::string>> uploaderHosts;
    std::int32_t uploaderIndex = 0;
    std::int64_t dataSize = 0;
    std::int64_t uploaderStartTime = 0;
    std::int64_t uploaderEndTime = 0;
    std::int32_t uploaderSucc = 0;  // 0 success, 1 failure, 2 cancelled
    std::int32_t uploaderHttpCode = 0;
    std::optional<std::string> lbsIP;
    std::optional<std::string> netEnv;
    std::int64_t lbsUseTime = 0;
    std::int32_t lbsSucc = 0;
    std::int32_t lbsHttpCode = 0;
    std::int32_t chunkRetryCount = 0;
    std::int32_t queryRetryCount = 0;
    std::string bucketName;
    bool hasLbsPushed = false;

    // The record as the statistics server reads it: keys "a" to "q", those
    // that only matter when set left out. Texts are JSON-escaped.
    std::string toJson();
};

class BLSIPToLong {
public:
    // a*2^24 + b*2^16 + c*2^8 + d of a dotted IPv4 text; 0 for anything else.
    static std::int64_t ipToLong(const std::optional<std::string>& ip);
};

// The process's pool of finished uploads' records, posted gzip-compressed to
// the statistics URL every BLSMoniterInterval seconds (once run() started the
// timer).
class BLSStatTimeTask {
public:
    static BLSStatTimeTask& shared();
    void addAnStatItem(const BLSStatisticsItems& item);
    // The pooled records, emptying the pool.
    std::vector<BLSStatisticsItems> takeItems();
    // {"items":[record, ...]} of the pool, emptying it; nothing when empty.
    std::optional<std::string> toJson();
    // Posts the pool synchronously (on a background thread).
    void post();
    // Starts the repeating timer on the main run loop (once).
    void run();
    // Test-only: empty pool, no timer.
    void resetForTesting();

private:
    std::mutex m_;
    std::shared_ptr<sys::Timer> timer_;
    std::vector<BLSStatisticsItems> statPool_;
};
