#include "SocialContact/storage/BLSUploadManager.h"

#include <memory>
#include <mutex>

namespace {

std::unique_ptr<BLSConfig>& confSlot() {
    static std::unique_ptr<BLSConfig> conf;
    return conf;
}

struct SharedLbs {
    std::mutex m;
    BLSLbsInfo info;
};
SharedLbs& sharedLbs() {
    static SharedLbs s;
    return s;
}

std::optional<std::string> stringIn(const nlohmann::json& reply, const char* key) {
    if (!reply.is_object() || !reply.contains(key) || !reply[key].is_string()) return std::nullopt;
    return reply[key].get<std::string>();
}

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

const BLSConfig& BLSUploadManager::globalConf() {
    auto& slot = confSlot();
    if (!slot) slot = std::make_unique<BLSConfig>();
    return *slot;
}

void BLSUploadManager::setGlobalConf(const BLSConfig& conf) { confSlot() = std::make_unique<BLSConfig>(conf); }

BLSLbsInfo BLSUploadManager::lbsInfo() {
    auto& shared = sharedLbs();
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
    std::lock_guard lock(shared.m);
    shared.info.lbsIP = std::move(lbsIP);
    shared.info.uploaderHosts = std::move(uploaderHosts);
    shared.info.lbsUseTime = lbsUseTime;
    shared.info.lbsSucc = lbsSucc;
    shared.info.lbsHttpCode = lbsHttpCode;
    shared.info.hasPushed = false;
    if (net) shared.info.net = net;
}

BLSLbsTask::CompleteHandler BLSUploadManager::lbsCompleteHandler() {
    return [](const nlohmann::json& reply, std::int64_t useTime, std::int32_t httpCode, std::int32_t succ,
              const std::optional<std::string>& net) {
        updateLbsInfo(stringIn(reply, "lbs"), hostsIn(reply), useTime, succ, httpCode, net);
    };
}

void BLSUploadManager::resetForTesting() {
    confSlot().reset();
    auto& shared = sharedLbs();
    std::lock_guard lock(shared.m);
    shared.info = BLSLbsInfo{};
}
