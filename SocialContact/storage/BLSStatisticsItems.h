#pragma once
// How one upload went, filled while it runs and pooled when it ends.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
};

// The process's pool of finished uploads' records.
class BLSStatTimeTask {
public:
    static BLSStatTimeTask& shared();
    void addAnStatItem(const BLSStatisticsItems& item);
    // The pooled records, emptying the pool.
    std::vector<BLSStatisticsItems> takeItems();
    void resetForTesting() { takeItems(); }

private:
    std::mutex m_;
    std::vector<BLSStatisticsItems> statPool_;
};
