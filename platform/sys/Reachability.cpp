/*
 * Holds the network status and announces its changes. A new status is stored at once under the
 * mutex, while the announcement is posted to the main loop, where the observers added here are
 * called before those of the notification centre.
 */
#include "platform/sys/Reachability.h"

#include <vector>

#include "platform/sys/MainLoop.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/sys/Shared.h"

namespace sys {

Reachability& Reachability::shared() {
    static Shared<Reachability> reachability("Reachability", &Reachability::resetForTesting,
                                             [] { return std::shared_ptr<Reachability>(new Reachability); });
    return *reachability;
}

Reachability::Status Reachability::status() const {
    std::lock_guard lock(m_);
    return status_;
}

void Reachability::setStatus(Status status) {
    {
        std::lock_guard lock(m_);
        if (status_ == status) return;
        status_ = status;
    }
    // The status is captured per change, so an observer may be told a value that status() has
    // already moved past.
    sys::post([this, status] {
        std::vector<Observer> observers;
        {
            // Calling copies with the mutex released lets an observer add or remove observers, or
            // ask for the status.
            std::lock_guard lock(m_);
            for (auto& [id, fn] : observers_) observers.push_back(fn);
        }
        for (auto& fn : observers) fn(status);
        NotificationCenter::shared().post(kChangedNotification, {{"status", static_cast<int>(status)}}, this);
    });
}

int Reachability::addObserver(Observer observer) {
    std::lock_guard lock(m_);
    int id = nextId_++;
    observers_[id] = std::move(observer);
    return id;
}

void Reachability::removeObserver(int id) {
    std::lock_guard lock(m_);
    observers_.erase(id);
}

void Reachability::resetForTesting() {
    std::lock_guard lock(m_);
    status_ = Status::ReachableViaWiFi;
    // nextId_ is left alone, so an id from before the reset cannot remove a later observer.
    observers_.clear();
}

}  // namespace sys
