/*
 * Keeps a single list of observations, in the order they were added, and delivers each post on the
 * posting thread. A post copies the matching handlers under the mutex and calls them with it
 * released, so a handler may add, remove or post in turn. Removal moves entries into a local list
 * declared before the lock guard, so what the handlers captured is destroyed only after unlocking.
 */
#include "platform/sys/NotificationCenter.h"

#include <algorithm>

#include "platform/sys/MainLoop.h"
#include "platform/sys/Shared.h"

namespace sys {

NotificationCenter& NotificationCenter::shared() {
    static Shared<NotificationCenter> centre("NotificationCenter", &NotificationCenter::resetForTesting,
                                             [] { return std::shared_ptr<NotificationCenter>(new NotificationCenter); });
    return *centre;
}

ObserverToken NotificationCenter::addObserver(const std::string& name, Handler handler,
                                              const void* owner, const void* sender) {
    // An empty handler gets 0, a token no entry has because next_ starts at 1, so removing it
    // later does nothing.
    if (!handler) return 0;
    std::lock_guard lk(m_);
    ObserverToken t = next_++;
    // The shared pointer lets a post keep a handler alive while that handler removes its own
    // entry.
    entries_.push_back({t, name, owner, sender, std::make_shared<Handler>(std::move(handler))});
    return t;
}

void NotificationCenter::removeObserver(ObserverToken token) {
    std::vector<Entry> dropped;  // handlers die outside the lock
    std::lock_guard lk(m_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.token == token; });
    if (it != entries_.end()) {
        dropped.push_back(std::move(*it));
        entries_.erase(it);
    }
}

void NotificationCenter::removeObserver(const void* owner, const std::string& name) {
    if (!owner) return;
    std::vector<Entry> dropped;
    std::lock_guard lk(m_);
    // A stable partition leaves the remaining observers in the order they were added, which is the
    // order of delivery.
    auto keep = std::stable_partition(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return !(e.owner == owner && (name.empty() || e.name == name));
    });
    std::move(keep, entries_.end(), std::back_inserter(dropped));
    entries_.erase(keep, entries_.end());
}

void NotificationCenter::post(const std::string& name, nlohmann::json userInfo,
                              const void* sender) {
    Notification n{name, sender, std::move(userInfo)};
    std::vector<std::pair<ObserverToken, std::shared_ptr<Handler>>> targets;
    {
        std::lock_guard lk(m_);
        for (const auto& e : entries_) {
            // An entry with a sender needs that same sender: a post without one passes it by.
            if ((e.name.empty() || e.name == name) && (!e.sender || e.sender == sender))
                targets.emplace_back(e.token, e.handler);
        }
    }
    for (auto& target : targets) {
        const auto& token = target.first;
        const auto& handler = target.second;
        // An observer removed by an earlier handler of this post hears nothing.
        {
            // The mutex is not recursive, so it is taken for this check alone and released before
            // the handler runs.
            std::lock_guard lk(m_);
            bool live = std::any_of(entries_.begin(), entries_.end(),
                                    [&](const Entry& e) { return e.token == token; });
            if (!live) continue;
        }
        (*handler)(n);
    }
}

void NotificationCenter::postOnMain(const std::string& name, nlohmann::json userInfo) {
    // No sender is passed on, so observations tied to a sender do not hear these posts.
    sys::post([this, name, info = std::move(userInfo)]() mutable { post(name, std::move(info)); });
}

size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard lk(m_);
    return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return name.empty() || e.name == name;
    }));
}

void NotificationCenter::resetForTesting() {
    // next_ keeps counting, so a token from before the reset cannot remove a later observation.
    std::vector<Entry> dropped;
    std::lock_guard lk(m_);
    dropped.swap(entries_);
}

}  // namespace sys
