/*
 * Keeps one shared set of device settings and holds the orientation in step with the status bar.
 * The constructor fills it through resetForTesting, so first use and a reset give the same
 * defaults, and both end by observing the notification centre. The mutex covers the carrier alone;
 * the other fields are plain and need their users on one thread.
 */
#include "ads/QNAdvertisingInfo.h"

#include "platform/sys/Device.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/sys/Shared.h"

QNAdvertisingInfo::QNAdvertisingInfo() {
    // The centre first: its reset between tests then runs before this one,
    // which observes again.
    sys::NotificationCenter::shared();
    resetForTesting();
}

QNAdvertisingInfo& QNAdvertisingInfo::current() {
    static sys::Shared<QNAdvertisingInfo> info("QNAdvertisingInfo", &QNAdvertisingInfo::resetForTesting,
                                               [] { return std::shared_ptr<QNAdvertisingInfo>(new QNAdvertisingInfo); });
    return *info;
}

void QNAdvertisingInfo::resetForTesting() {
    hasAdvertisingIdentifier = true;
    advertisingIdentifier = sys::newUUID();
    advertisingTrackingEnabled = true;
    statusBarHidden = false;
    setCarrier(QNCarrier{});
    followStatusBar();
}

void QNAdvertisingInfo::followStatusBar() {
    auto& center = sys::NotificationCenter::shared();
    // A reset runs this again; the earlier observer goes first so that handlers do not pile up. 0
    // means none was added yet.
    if (orientationObserver_) center.removeObserver(orientationObserver_);
    statusBarOrientation = ui::Application::shared().statusBarOrientation();
    orientationObserver_ = center.addObserver(ui::kApplicationDidChangeStatusBarOrientationNotification,
                                              [this](const sys::Notification&) {
                                                  statusBarOrientation = ui::Application::shared().statusBarOrientation();
                                              });
}

QNCarrier QNAdvertisingInfo::carrier() const {
    // The copy is made under the lock, so the caller can go on reading it while setCarrier runs.
    std::lock_guard lock(m_);
    return carrier_;
}

void QNAdvertisingInfo::setCarrier(const QNCarrier& c) {
    std::lock_guard lock(m_);
    carrier_ = c;
}
