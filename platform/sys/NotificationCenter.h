#pragma once
// Named notifications delivered to observers, synchronously on the thread
// that posts. Observers are removed by the token they got, or all at once
// by the owner they were added for.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sys {

struct Notification {
    std::string name;
    const void* sender = nullptr;  // the posting object, compared by address only
    nlohmann::json userInfo;       // null when there is none
};

// Names one observation; 0 is never used.
using ObserverToken = std::uint64_t;

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    // The process-wide centre.
    static NotificationCenter& shared();

    // Call handler for every post of name (an empty name: every post), from
    // sender only when sender is given. owner groups observations for
    // removeObserver(owner).
    ObserverToken addObserver(const std::string& name, Handler handler, const void* owner = nullptr,
                              const void* sender = nullptr);
    // Observe on behalf of an object held weakly: handler gets the object
    // while it lives; once it is gone the observation removes itself.
    template <class T>
    ObserverToken addWeakObserver(const std::string& name, const std::shared_ptr<T>& observer,
                                  std::function<void(T&, const Notification&)> handler);
    // Stop one observation (also from inside a handler).
    void removeObserver(ObserverToken token);
    // Stop every observation of owner, or only those of name.
    void removeObserver(const void* owner, const std::string& name = {});
    // Deliver to the current observers of name, in the order they were added.
    void post(const std::string& name, nlohmann::json userInfo = nullptr,
              const void* sender = nullptr);
    // Post on the main thread later (from any thread).
    void postOnMain(const std::string& name, nlohmann::json userInfo = nullptr);
    // Number of live observations of name (all names for an empty one).
    size_t observerCount(const std::string& name = {}) const;

    // Test-only: drop every observation.
    void resetForTesting();

private:
    NotificationCenter() = default;
    struct Entry {
        ObserverToken token;
        std::string name;
        const void* owner;
        const void* sender;
        std::shared_ptr<Handler> handler;
    };
    mutable std::mutex m_;
    std::vector<Entry> entries_;
    ObserverToken next_ = 1;
};

template <class T>
ObserverToken NotificationCenter::addWeakObserver(
    const std::string& name, const std::shared_ptr<T>& observer,
    std::function<void(T&, const Notification&)> handler) {
    std::weak_ptr<T> weak = observer;
    auto token = std::make_shared<ObserverToken>(0);
    *token = addObserver(
        name,
        [this, weak, token, handler = std::move(handler)](const Notification& n) {
            if (auto self = weak.lock()) {
                handler(*self, n);
            } else {
                removeObserver(*token);
            }
        },
        observer.get());
    return *token;
}

}  // namespace sys
