#include "ads/QNAdvertisingInfo.h"

#include "platform/sys/Device.h"
#include "platform/sys/TestReset.h"

QNAdvertisingInfo::QNAdvertisingInfo() {
    resetForTesting();
    sys::registerResetForTesting("QNAdvertisingInfo", [] { current().resetForTesting(); });
}

QNAdvertisingInfo& QNAdvertisingInfo::current() {
    static QNAdvertisingInfo info;
    return info;
}

void QNAdvertisingInfo::resetForTesting() {
    hasAdvertisingIdentifier = true;
    advertisingIdentifier = sys::newUUID();
    advertisingTrackingEnabled = true;
    statusBarOrientation = QNInterfaceOrientation::Portrait;
    statusBarHidden = false;
    setCarrier(QNCarrier{});
}

QNCarrier QNAdvertisingInfo::carrier() const {
    std::lock_guard lock(m_);
    return carrier_;
}

void QNAdvertisingInfo::setCarrier(const QNCarrier& c) {
    std::lock_guard lock(m_);
    carrier_ = c;
}
