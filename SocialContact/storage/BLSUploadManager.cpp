#include "SocialContact/storage/BLSUploadManager.h"

#include <memory>

namespace {

std::unique_ptr<BLSConfig>& confSlot() {
    static std::unique_ptr<BLSConfig> conf;
    return conf;
}

}  // namespace

const BLSConfig& BLSUploadManager::globalConf() {
    auto& slot = confSlot();
    if (!slot) slot = std::make_unique<BLSConfig>();
    return *slot;
}

void BLSUploadManager::setGlobalConf(const BLSConfig& conf) { confSlot() = std::make_unique<BLSConfig>(conf); }

void BLSUploadManager::resetForTesting() { confSlot().reset(); }
