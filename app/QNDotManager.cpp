/*
 * Keeps the feedback dot's state in memory and in the user defaults, and tells observers when it
 * is set. A repeating timer runs checkFeedback, which hands the question to an app hook; the
 * answer comes back as a notification to umCheck, which shows the dot and posts
 * kFeedbackNotification. The new-lessons tip is separate: it is read from the defaults each time
 * and has no observers.
 */
#include "app/QNDotManager.h"

#include "app/AppHooks.h"
#include "app/QNServerConfig.h"
#include "platform/sys/Shared.h"
#include "platform/sys/UserDefaults.h"

namespace {

// The stored text answers "is it hidden?", so "NO" means the dot shows.
constexpr const char* kShown = "NO";
constexpr const char* kHidden = "YES";

}  // namespace

std::shared_ptr<QNDotManager> QNDotManager::sharedInstance() {
    static sys::Shared<QNDotManager> manager("QNDotManager", sys::kRemake, [] {
        std::shared_ptr<QNDotManager> made(new QNDotManager());
        made->start();
        return made;
    });
    return manager.pointer();
}

QNDotManager::QNDotManager() = default;

QNDotManager::~QNDotManager() {
    // The timer and the observer both hold a bare this, so they must be gone before the object is.
    if (timer_) timer_->invalidate();
    if (observation_) sys::NotificationCenter::shared().removeObserver(observation_);
}

void QNDotManager::start() {
    // Observing starts before the first check, so that its answer is heard.
    observation_ = sys::NotificationCenter::shared().addObserver(
        kFeedbackCheckFinishedNotification, [this](const sys::Notification& n) { umCheck(n); }, this);
    auto& defaults = sys::UserDefaults::standard();
    if (auto stored = defaults.stringForKey(kFeedbackKey)) {
        // Any stored text but "NO" hides the dot; with nothing stored it starts shown.
        isHidden_ = *stored != kShown;
    } else {
        defaults.setObject(kShown, kFeedbackKey);
        isHidden_ = false;
    }
    defaults.synchronize();
    timer_ = sys::Timer::schedule(sys::seconds(kPollInterval), true, [this](sys::Timer&) { checkFeedback(); });
    // Asks for the first check now instead of one interval later.
    timer_->fire();
}

void QNDotManager::setIsHidden(bool hidden) {
    isHidden_ = hidden;
    // Calls go over a copy, so an observer may add or remove observers meanwhile; one removed
    // during the round is still called.
    auto observers = observers_;
    for (auto& [id, fn] : observers) fn(hidden);
}

int QNDotManager::addIsHiddenObserver(std::function<void(bool)> observer) {
    observers_[nextObserver_] = std::move(observer);
    return nextObserver_++;
}

void QNDotManager::removeIsHiddenObserver(int id) { observers_.erase(id); }

void QNDotManager::beHidden() {
    setIsHidden(true);
    auto& defaults = sys::UserDefaults::standard();
    defaults.setObject(kHidden, kFeedbackKey);
    defaults.synchronize();
}

void QNDotManager::beOccured() {
    setIsHidden(false);
    sys::UserDefaults::standard().setObject(kShown, kFeedbackKey);
}

void QNDotManager::checkFeedback() {
    if (auto check = appHooks().checkFeedback) check(QNServerConfig::feedbackAppKey());
}

void QNDotManager::umCheck(const sys::Notification& notification) {
    // No replies leaves the dot as it was; only beHidden or setIsHidden(true) clears it.
    if (notification.userInfo.is_null()) return;
    beOccured();
    sys::NotificationCenter::shared().post(kFeedbackNotification);
}

bool QNDotManager::showNewLessonsTip() const {
    return sys::UserDefaults::standard().boolForKey(kShowNewLessonsTipKey);
}

void QNDotManager::setShowNewLessonsTip(bool show) {
    auto& defaults = sys::UserDefaults::standard();
    defaults.setBool(show, kShowNewLessonsTipKey);
    defaults.synchronize();
}
