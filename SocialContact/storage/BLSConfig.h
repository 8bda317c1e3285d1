#pragma once
// Configuration of the object storage client, shared by every upload and
// replaced as a whole (BLSUploadManager::setGlobalConf).
//
// The look-up host and the fallback uploader host are settings: the keys
// below in the standard user defaults override the built-in values when the
// configuration (or the default host list) is first made.
//   "SFStorageLbsHost"       base URL of the host look-up server
//   "SFStorageUploaderHost"  the uploader host used without a look-up result
#include <cstdint>
#include <string>
#include <vector>

struct BLSConfig {
    static constexpr const char* kLbsHostKey = "SFStorageLbsHost";
    static constexpr const char* kUploaderHostKey = "SFStorageUploaderHost";

    BLSConfig();

    std::string BLSLbsHost;
    std::uint32_t BLSSoTimeout = 30;
    std::uint32_t BLSRefreshInterval = 7200;
    std::uint32_t BLSChunkSize = 0x20000;
    std::uint32_t BLSMoniterInterval = 120;
    std::uint32_t BLSRetryCount = 2;

    std::string lbsUrl() const;
    std::string statUrl() const;

    // The uploader hosts used when the shared look-up record has none: made
    // once per process.
    static const std::vector<std::string>& uploaderDefaultHosts();
};
