#include "ads/QNInstanceProvider.h"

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
