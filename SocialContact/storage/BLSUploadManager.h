#pragma once
// Entry of the object storage client. It holds the process-wide
// configuration that every part of the client reads and the shared record of
// the last uploader host look-up.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SocialContact/storage/BLSHttpManager.h"
#include "SocialContact/storage/BLSRecorderDelegate.h"
#include "SocialContact/storage/BLSResumeUpload.h"
#include "SocialContact/storage/BLSUploadOption.h"

#include "SocialContact/storage/BLSConfig.h"
#include "SocialContact/storage/BLSLbsInfo.h"
#include "SocialContact/storage/BLSLbsTask.h"

class BLSUploadManager {
public:
    using Completion = BLSResumeUpload::Completion;
    using KeyGenerator = std::function<std::string(const std::string& key, const std::string& filePath)>;

    // The process's manager, made by the first call; later arguments are ignored.
    static std::shared_ptr<BLSUploadManager> sharedInstanceWithRecorder(std::shared_ptr<BLSRecorderDelegate> recorder,
                                                                        KeyGenerator recorderKeyGen);
    // The first manager made starts the periodic look-up (one look-up at
    // once, on this thread), the network monitor and the statistics timer.
    explicit BLSUploadManager(std::shared_ptr<BLSRecorderDelegate> recorder = nullptr,
                              KeyGenerator recorderKeyGen = nullptr);

    void putFileByHttp(const std::string& filePath, const std::string& bucket, const std::string& key,
                       const std::string& token, Completion complete, std::shared_ptr<BLSUploadOption> option);
    void putFileByHttps(const std::string& filePath, const std::string& bucket, const std::string& key,
                        const std::string& token, Completion complete, std::shared_ptr<BLSUploadOption> option);
    // Checks the arguments, reads the file and starts one upload; the outcome
    // reaches complete exactly once (on the thread BLSResumeUpload::run says). Throws std::invalid_argument without a
    // completion.
    void putFile(const std::string& filePath, const std::string& protocal, const std::string& bucket,
                 const std::string& key, const std::string& token, Completion complete,
                 std::shared_ptr<BLSUploadOption> option);
    // True when an argument is wrong; the completion then gets status -3 on
    // the global queue.
    static bool checkAndNotifyError(const std::string& bucket, const std::string& key,
                                    const std::optional<std::string>& token, bool hasData,
                                    const std::optional<std::string>& file, const Completion& complete);
    static BLSStatTimeTask& statTimeTask();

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

private:
    std::shared_ptr<BLSHttpManager> httpManager_ = std::make_shared<BLSHttpManager>();
    std::shared_ptr<BLSRecorderDelegate> recorder_;
    KeyGenerator recorderKeyGen_;
};
