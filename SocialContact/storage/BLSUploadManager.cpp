/*
 * Checks the arguments of a file upload, reads the file and hands it to a BLSResumeUpload, and
 * keeps the state that uploads share across the process. The configuration and the look-up record
 * live in function-local statics; the record has its own mutex, the configuration has none.
 * Building a manager starts the look-up tasks, whose handler writes their outcome into the record,
 * and lbsInfo hands out copies of it. Errors found before an upload starts reach the completion
 * through the global queue, not from inside putFile.
 */
#include "SocialContact/storage/BLSUploadManager.h"

#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Files.h"
#include "platform/sys/JsonField.h"

namespace {

// The holder is allocated once and never freed, so threads still running while the process exits
// can go on reading it. It starts empty and globalConf fills it.
std::unique_ptr<BLSConfig>& confSlot() {
    static auto& conf = *new std::unique_ptr<BLSConfig>();
    return conf;
}

// The mutex guards info and is held for each read and write of it.
struct SharedLbs {
    std::mutex m;
    BLSLbsInfo info;
};
SharedLbs& sharedLbs() {
    static auto& s = *new SharedLbs();
    return s;
}

// All or nothing: ["a", "b"] gives two hosts, ["a", 5] gives none. The object and contains checks
// must come first, because operator[] on a const json needs the key to exist.
std::optional<std::vector<std::string>> hostsIn(const nlohmann::json& reply) {
    if (!reply.is_object() || !reply.contains("upload") || !reply["upload"].is_array()) return std::nullopt;
    std::vector<std::string> hosts;
    for (const auto& h : reply["upload"]) {
        if (!h.is_string()) return std::nullopt;
        hosts.push_back(h.get<std::string>());
    }
    if (hosts.empty()) return std::nullopt;
    return hosts;
}

}  // namespace

// The reference is good only until setGlobalConf or resetForTesting replaces the object, so don't
// hold on to it.
const BLSConfig& BLSUploadManager::globalConf() {
    auto& slot = confSlot();
    if (!slot) slot = std::make_unique<BLSConfig>();
    return *slot;
}

void BLSUploadManager::setGlobalConf(const BLSConfig& conf) { confSlot() = std::make_unique<BLSConfig>(conf); }

BLSLbsInfo BLSUploadManager::lbsInfo() {
    auto& shared = sharedLbs();
    // Copying and marking happen under one lock, so two uploads starting together cannot both take
    // the record as unreported.
    std::lock_guard lock(shared.m);
    BLSLbsInfo copy = shared.info.clone();
    shared.info.hasPushed = true;
    return copy;
}

void BLSUploadManager::updateLbsInfo(std::optional<std::string> lbsIP,
                                     std::optional<std::vector<std::string>> uploaderHosts, std::int64_t lbsUseTime,
                                     std::int32_t lbsSucc, std::int32_t lbsHttpCode,
                                     const std::optional<std::string>& net) {
    auto& shared = sharedLbs();
    // One lock covers all the fields, so a reader cannot see the hosts of one look-up with the
    // status of another. An absent lbsIP or host list clears the earlier value, whereas an absent
    // net leaves it standing.
    std::lock_guard lock(shared.m);
    shared.info.lbsIP = std::move(lbsIP);
    shared.info.uploaderHosts = std::move(uploaderHosts);
    shared.info.lbsUseTime = lbsUseTime;
    shared.info.lbsSucc = lbsSucc;
    shared.info.lbsHttpCode = lbsHttpCode;
    shared.info.hasPushed = false;
    if (net) shared.info.net = net;
}

// The handler captures nothing and goes through a static method that locks, so it does not depend
// on a manager being alive.
BLSLbsTask::CompleteHandler BLSUploadManager::lbsCompleteHandler() {
    return [](const nlohmann::json& reply, std::int64_t useTime, std::int32_t httpCode, std::int32_t succ,
              const std::optional<std::string>& net) {
        updateLbsInfo(sys::textField(reply, "lbs"), hostsIn(reply), useTime, succ, httpCode, net);
    };
}


namespace {

std::mutex& sharedManagerMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<BLSUploadManager>& sharedManager() {
    static auto& manager = *new std::shared_ptr<BLSUploadManager>();
    return manager;
}

// Files this large do not fit the protocol's offsets.
constexpr std::uint64_t kMaxFileSize = 0x7FFFFFFF;

// The lambda owns copies of the completion, the result and the key, so the caller's objects may be
// gone when it runs. The reply is a JSON null, as there was no server answer.
void reportLater(const BLSUploadManager::Completion& complete, BLSResponseInfo info, std::string key) {
    sys::DispatchQueue::global().async([complete, info = std::move(info), key = std::move(key)] {
        complete(info, key, nullptr);
    });
}

// Each file problem gets code 1; only the message tells them apart.
sys::Error fileError(const std::string& message) { return sys::Error{BLSResponseInfo::kFileErrorDomain, 1, message}; }

}  // namespace

std::shared_ptr<BLSUploadManager> BLSUploadManager::sharedInstanceWithRecorder(
    std::shared_ptr<BLSRecorderDelegate> recorder, KeyGenerator recorderKeyGen) {
    // Held while the manager is built, so two first callers cannot make two; the second waits for
    // the first's look-up as well. The look-up's handler takes only the record's mutex, so it
    // cannot block on this one.
    std::lock_guard lock(sharedManagerMutex());
    auto& manager = sharedManager();
    if (!manager) manager = std::make_shared<BLSUploadManager>(std::move(recorder), std::move(recorderKeyGen));
    return manager;
}

BLSUploadManager::BLSUploadManager(std::shared_ptr<BLSRecorderDelegate> recorder, KeyGenerator recorderKeyGen)
    : recorder_(std::move(recorder)), recorderKeyGen_(std::move(recorderKeyGen)) {
    // Both tasks report into the same record, where the later outcome overwrites the earlier.
    BLSLbsTimerTask::sharedInstanceAndRunWithCompleteHandler(lbsCompleteHandler());
    BLSLbsNetMonitorTask::sharedInstanceAndRunWithCompleteHandler(lbsCompleteHandler());
    statTimeTask().run();
}

BLSStatTimeTask& BLSUploadManager::statTimeTask() { return BLSStatTimeTask::shared(); }

void BLSUploadManager::putFileByHttp(const std::string& filePath, const std::string& bucket, const std::string& key,
                                     const std::string& token, Completion complete,
                                     std::shared_ptr<BLSUploadOption> option) {
    putFile(filePath, "http", bucket, key, token, std::move(complete), std::move(option));
}

void BLSUploadManager::putFileByHttps(const std::string& filePath, const std::string& bucket, const std::string& key,
                                      const std::string& token, Completion complete,
                                      std::shared_ptr<BLSUploadOption> option) {
    putFile(filePath, "https", bucket, key, token, std::move(complete), std::move(option));
}

bool BLSUploadManager::checkAndNotifyError(const std::string& bucket, const std::string& key,
                                           const std::optional<std::string>& token, bool hasData,
                                           const std::optional<std::string>& file, const Completion& complete) {
    // Without a completion there is nobody to report to, so this case alone throws.
    if (!complete) throw std::invalid_argument("no completionHandler");
    std::optional<std::string> message;
    if (bucket.empty() || key.empty()) message = "bucket or key is empty";
    if (!hasData && !file) message = "no input data";
    else if (!token || token->empty()) message = "no token";
    if (!message) return false;
    reportLater(complete, BLSResponseInfo::responseInfoWithInvalidArgument(*message), key);
    return true;
}

void BLSUploadManager::putFile(const std::string& filePath, const std::string& protocal, const std::string& bucket,
                               const std::string& key, const std::string& token, Completion complete,
                               std::shared_ptr<BLSUploadOption> option) {
    // An empty path is passed as no file, which is reported as "no input data".
    if (checkAndNotifyError(bucket, key, token, false,
                            filePath.empty() ? std::nullopt : std::optional<std::string>(filePath), complete))
        return;
    // The size is checked before reading, so a file that is too large is not loaded.
    const auto size = sys::fileSize(filePath);
    if (!size) return reportLater(complete, BLSResponseInfo::responseInfoWithFileError(fileError("cannot read attributes of " + filePath)), key);
    // 2147483647 bytes still pass, one more does not. The limit also keeps the cast to 32 bits
    // below from losing anything.
    if (*size > kMaxFileSize)
        return reportLater(complete, BLSResponseInfo::responseInfoWithFileError(fileError("file too large: " + filePath)), key);
    auto content = BLSResumeUpload::readFile(filePath);
    if (!content) return reportLater(complete, BLSResponseInfo::responseInfoWithFileError(fileError("cannot read " + filePath)), key);
    // The generator counts only together with a recorder; if either is absent, the object key
    // serves as the recorder key.
    const std::string recorderKey = recorder_ && recorderKeyGen_ ? recorderKeyGen_(key, filePath) : key;
    auto upload = std::make_shared<BLSResumeUpload>(
        std::move(*content), static_cast<std::uint32_t>(*size), protocal, bucket, key, token,
        [complete](const BLSResponseInfo& info, const std::string& k, const nlohmann::json& reply) {
            complete(info, k, reply);
        },
        std::move(option), sys::modificationDate(filePath), recorder_, recorderKey, httpManager_);
    // The manager keeps no pointer to the upload, so it cannot reach it after this call.
    upload->run();
}

void BLSUploadManager::resetForTesting() {
    {
        // The inner block releases this lock before the timers are reset and the wait begins.
        std::lock_guard lock(sharedManagerMutex());
        sharedManager().reset();
    }
    BLSLbsTimerTask::resetForTesting();
    BLSLbsNetMonitorTask::resetForTesting();
    BLSStatTimeTask::shared().resetForTesting();
    // A look-up or post a timer started may still be running on the pool
    // and reading the configuration: let it end before the next test's.
    sys::waitForBackgroundIdle(std::chrono::seconds(30));
    // Left empty, so the next globalConf builds a new configuration.
    confSlot().reset();
    auto& shared = sharedLbs();
    std::lock_guard lock(shared.m);
    shared.info = BLSLbsInfo{};
}
