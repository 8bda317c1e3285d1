#pragma once
// Entry of the object storage client. For now it holds the process-wide
// configuration that every part of the client reads.
#include "SocialContact/storage/BLSConfig.h"

class BLSUploadManager {
public:
    // The current configuration (made with its defaults on first use). It is
    // read without a lock: replacing it while uploads run is the caller's
    // business.
    static const BLSConfig& globalConf();
    static void setGlobalConf(const BLSConfig& conf);

    // Test-only: back to a configuration made from the current settings.
    static void resetForTesting();
};
