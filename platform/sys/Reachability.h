#pragma once
// Whether the network can be reached, and how. There is no radio to watch
// here: the state is set (by tests, or by whoever knows better) and starts
// as reachable over Wi-Fi. Observers hear about each change on the main queue.
#include <functional>
#include <map>
#include <mutex>

namespace sys {

class Reachability {
public:
    enum class Status { NotReachable, ReachableViaWiFi, ReachableViaWWAN };
    using Observer = std::function<void(Status)>;

    // Name under which a change is announced in the notification centre.
    static constexpr const char* kChangedNotification = "ReachabilityChangedNotification";

    static Reachability& shared();

    Status status() const;
    bool connected() const { return status() != Status::NotReachable; }
    bool wifi() const { return status() == Status::ReachableViaWiFi; }

    // Thread-safe. Observers are told on the main queue, only when the
    // status really changes; then kChangedNotification is posted there too,
    // with {"status": the Status as a number} and this object as sender.
    void setStatus(Status status);

    int addObserver(Observer observer);
    void removeObserver(int id);

    // Test-only: reachable over Wi-Fi, no observers.
    void resetForTesting();

private:
    Reachability() = default;
    mutable std::mutex m_;
    Status status_ = Status::ReachableViaWiFi;
    std::map<int, Observer> observers_;
    int nextId_ = 1;
};

}  // namespace sys
