#pragma once
// Builds the kit's native-ad objects and keeps a store of per-kind
// singletons, like the core provider.
#include <functional>
#include <memory>
#include <string>

#include "ads/QNSingletonStore.h"

class QNNativeCustomEvent;
class QNNativeCustomEventDelegate;

class QNInstanceProvider {
public:
    static QNInstanceProvider& sharedProvider();

    template <class T>
    std::shared_ptr<T> singletonForClass(const std::function<std::shared_ptr<T>()>& make) {
        return singletons_.singletonForClass<T>(make);
    }

    // A new custom event of the named kind with its delegate set, or null
    // (and an error logged) when the name is empty or is not a kind of
    // native custom event.
    std::shared_ptr<QNNativeCustomEvent> buildNativeCustomEventFromCustomClass(
        const std::string& customClass, const std::weak_ptr<QNNativeCustomEventDelegate>& delegate);

    // Test-only: forget the singletons.
    static void resetForTesting();

private:
    QNSingletonStore singletons_;
};
