#include "ads/QNInstanceProvider.h"

#include "ads/QNCustomEventRegistry.h"
#include "ads/QNVarnoNativeCustomEvent.h"
#include "platform/sys/TestReset.h"

QNInstanceProvider& QNInstanceProvider::sharedProvider() {
    static QNInstanceProvider& provider = [] () -> QNInstanceProvider& {
        static QNInstanceProvider p;
        sys::registerResetForTesting("QNInstanceProvider", [] { resetForTesting(); });
        return p;
    }();
    return provider;
}

void QNInstanceProvider::resetForTesting() { sharedProvider().singletons_.clear(); }

std::shared_ptr<QNNativeCustomEvent> QNInstanceProvider::buildNativeCustomEventFromCustomClass(
    const std::string& customClass, const std::weak_ptr<QNNativeCustomEventDelegate>& delegate) {
    auto event = QNCustomEventRegistry::shared().make(customClass);
    if (event) event->delegate = delegate;
    return event;
}
