#pragma once
// The app's red dots: the feedback dot (a reply from the support team waits)
// and the new-lessons tip. Both live in the standard user defaults. The
// manager asks the feedback kit every 30 s whether new replies exist.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/sys/NotificationCenter.h"
#include "platform/sys/Timer.h"

class QNDotManager {
public:
    static constexpr const char* kFeedbackKey = "newFb";
    static constexpr const char* kShowNewLessonsTipKey = "QNShowNewLessonsTip";
    // Posted (no object) when the feedback kit reports new replies.
    static constexpr const char* kFeedbackNotification = "feedback";
    // What the feedback kit posts when a check has finished; user info holds
    // the new replies, none when there are none.
    static constexpr const char* kFeedbackCheckFinishedNotification = "QNFeedbackCheckFinishedNotification";
    static constexpr double kPollInterval = 30.0;

    static std::shared_ptr<QNDotManager> sharedInstance();
    ~QNDotManager();

    bool isHidden() const { return isHidden_; }
    // Observers hear every change (key-value observation of isHidden).
    void setIsHidden(bool hidden);
    int addIsHiddenObserver(std::function<void(bool)> observer);
    void removeIsHiddenObserver(int id);

    void beHidden();
    void beOccured();
    void checkFeedback();
    void umCheck(const sys::Notification& notification);

    bool showNewLessonsTip() const;
    void setShowNewLessonsTip(bool show);

private:
    QNDotManager();
    void start();

    bool isHidden_ = false;
    std::shared_ptr<sys::Timer> timer_;
    sys::ObserverToken observation_ = 0;
    std::map<int, std::function<void(bool)>> observers_;
    int nextObserver_ = 1;
};
