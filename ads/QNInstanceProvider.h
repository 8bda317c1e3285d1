#pragma once
// Builds the kit's native-ad objects and keeps a store of per-kind
// singletons, like the core provider.
#include <functional>
#include <memory>

#include "ads/QNSingletonStore.h"

class QNInstanceProvider {
public:
    static QNInstanceProvider& sharedProvider();

    template <class T>
    std::shared_ptr<T> singletonForClass(const std::function<std::shared_ptr<T>()>& make) {
        return singletons_.singletonForClass<T>(make);
    }

    // Test-only: forget the singletons.
    static void resetForTesting();

private:
    QNSingletonStore singletons_;
};
