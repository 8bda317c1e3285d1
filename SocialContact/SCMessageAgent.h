#pragma once
// The count of unread community messages of the current user, asked of the
// dictionary service every 30 s once somebody wants the signal, and on
// demand when a screen appears.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "SocialContact/SCObservable.h"

namespace sys {
class Timer;
}

class SCMessageAgent : public std::enable_shared_from_this<SCMessageAgent> {
public:
    static constexpr double kPollSeconds = 30;

    static std::shared_ptr<SCMessageAgent> sharedInstance();

    int messageCount() const { return count_.value(); }
    // Tells every observer, also of an unchanged count.
    void setMessageCount(int count) { count_.set(count); }
    // The count as a signal; the first request starts the poll.
    SCObservable<int>& messageSignal();
    // Asks for the count now.
    void refreshMessageCount();

    // Where the user id comes from; without it the user defaults' "userid".
    std::function<std::optional<std::string>()> getUserID;

    // Test-only: a new agent next time (the old poll stops).
    static void resetForTesting();

    ~SCMessageAgent();

private:
    SCObservable<int> count_{0};
    std::shared_ptr<sys::Timer> poll_;
};
