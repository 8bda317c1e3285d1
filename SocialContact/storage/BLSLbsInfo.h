#pragma once
// What the last uploader host look-up found (one process-wide record, held
// by BLSUploadManager; uploads take copies).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct BLSLbsInfo {
    std::optional<std::string> lbsIP;                       // the look-up server's own address
    std::optional<std::vector<std::string>> uploaderHosts;  // in order of preference
    std::int64_t lbsUseTime = 0;                            // ms, retries included
    std::int32_t lbsSucc = 0;                               // 0 success, 1 failure
    std::int32_t lbsHttpCode = 0;                           // -1 when no reply came
    std::optional<std::string> net;                         // "wifi" or "3g" from the network monitor
    bool hasPushed = false;                                 // already reported by an upload

    BLSLbsInfo clone() const { return *this; }
};
