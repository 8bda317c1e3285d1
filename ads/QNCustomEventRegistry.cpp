#include "ads/QNCustomEventRegistry.h"

QNCustomEventRegistry& QNCustomEventRegistry::shared() {
    static QNCustomEventRegistry registry;
    return registry;
}

void QNCustomEventRegistry::add(const std::string& className, Factory factory) {
    factories_[className] = std::move(factory);
}

std::shared_ptr<QNNativeCustomEvent> QNCustomEventRegistry::make(const std::string& className) const {
    auto it = factories_.find(className);
    return it == factories_.end() ? nullptr : it->second();
}

void QNCustomEventRegistry::addMulti(const std::string& className, MultiFactory factory) {
    multiFactories_[className] = std::move(factory);
}

std::shared_ptr<QNMultiAdsCustomEvent> QNCustomEventRegistry::makeMulti(const std::string& className) const {
    auto it = multiFactories_.find(className);
    return it == multiFactories_.end() ? nullptr : it->second();
}
