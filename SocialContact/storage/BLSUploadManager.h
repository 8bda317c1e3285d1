#pragma once
// Entry of the object storage client. It holds the process-wide
// configuration that every part of the client reads and the shared record of
// the last uploader host look-up.
#include <optional>
#include <string>
#include <vector>

#include "SocialContact/storage/BLSConfig.h"
#include "SocialContact/storage/BLSLbsInfo.h"
#include "SocialContact/storage/BLSLbsTask.h"

class BLSUploadManager {
public:
    // The current configuration (made with its defaults on first use). It is
    // read without a lock: replacing it while uploads run is the caller's
    // business.
    static const BLSConfig& globalConf();
    static void setGlobalConf(const BLSConfig& conf);

    // A copy of the shared look-up record; the shared one is then marked as
    // reported, so only the first upload after a look-up reports it.
    static BLSLbsInfo lbsInfo();
    // Overwrites the shared record with a look-up's outcome (net only when
    // given) and marks it unreported.
    static void updateLbsInfo(std::optional<std::string> lbsIP, std::optional<std::vector<std::string>> uploaderHosts,
                              std::int64_t lbsUseTime, std::int32_t lbsSucc, std::int32_t lbsHttpCode,
                              const std::optional<std::string>& net);
    // The completion both look-up tasks report to: the reply's "lbs" and
    // "upload" go into the shared record. A host list that is empty or not a
    // list of texts counts as none, so uploads use the default hosts.
    static BLSLbsTask::CompleteHandler lbsCompleteHandler();

    // Test-only: back to a configuration made from the current settings and
    // an empty look-up record.
    static void resetForTesting();
};
