#include "ads/QNCustomEventRegistry.h"

#include "ads/QNAdLog.h"

namespace {

// An answer named a kind this path cannot make, or none: the request fails
// over. A missing kind is named as the platform writes an absent value.
void logNotAnEventOfThePath(const std::string& className, const char* base) {
    QNLogError("**** Custom Event Class: %s does not extend %s ****",
               className.empty() ? "(null)" : className.c_str(), base);
}

}  // namespace

QNCustomEventRegistry& QNCustomEventRegistry::shared() {
    static auto& registry = *new QNCustomEventRegistry();
    return registry;
}

void QNCustomEventRegistry::add(const std::string& className, Factory factory) {
    factories_[className] = std::move(factory);
}

std::shared_ptr<QNNativeCustomEvent> QNCustomEventRegistry::make(const std::string& className) const {
    auto it = factories_.find(className);
    if (it != factories_.end()) return it->second();
    logNotAnEventOfThePath(className, "QNNativeCustomEvent");
    return nullptr;
}

void QNCustomEventRegistry::addMulti(const std::string& className, MultiFactory factory) {
    multiFactories_[className] = std::move(factory);
}

std::shared_ptr<QNMultiAdsCustomEvent> QNCustomEventRegistry::makeMulti(const std::string& className) const {
    auto it = multiFactories_.find(className);
    if (it != multiFactories_.end()) return it->second();
    logNotAnEventOfThePath(className, "QNMultiAdsCustomEvent");
    return nullptr;
}
