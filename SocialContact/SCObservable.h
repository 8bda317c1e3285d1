#pragma once
// A value that tells its subscribers: each gets the current value at once
// and then every value set. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

template <class T>
class SCObservable {
public:
    using Observer = std::function<void(const T&)>;

    // Ends the subscription when the last copy goes.
    class Subscription {
    public:
        Subscription() = default;
        void cancel() { token_.reset(); }
        bool active() const { return token_ != nullptr; }

    private:
        friend class SCObservable;
        explicit Subscription(std::shared_ptr<void> token) : token_(std::move(token)) {}
        std::shared_ptr<void> token_;
    };

    explicit SCObservable(T initial = T()) : value_(std::move(initial)) {}

    const T& value() const { return value_; }
    // Every set tells the subscribers, also of an unchanged value.
    void set(T v) {
        value_ = std::move(v);
        auto observers = *observers_;
        for (auto& [id, fn] : observers)
            if (observers_->count(id)) fn(value_);
    }

    [[nodiscard]] Subscription subscribe(Observer observer) {
        const std::uint64_t id = next_++;
        (*observers_)[id] = std::move(observer);
        std::weak_ptr<std::map<std::uint64_t, Observer>> weak = observers_;
        std::shared_ptr<void> token(nullptr, [weak, id](void*) {
            if (auto map = weak.lock()) map->erase(id);
        });
        (*observers_)[id](value_);
        return Subscription(std::move(token));
    }
    std::size_t subscriberCount() const { return observers_->size(); }

private:
    T value_;
    std::uint64_t next_ = 1;
    std::shared_ptr<std::map<std::uint64_t, Observer>> observers_ =
        std::make_shared<std::map<std::uint64_t, Observer>>();
};
