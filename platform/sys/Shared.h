#pragma once
// The one process-wide instance of a class, or one piece of process-wide
// state, behind its accessor, with what the test fixtures' reset
// (TestReset.h) does to it between tests. The accessor keeps it in a
// function-local static:
//
//   NotificationCenter& NotificationCenter::shared() {
//       static sys::Shared<NotificationCenter> centre("NotificationCenter", &NotificationCenter::resetForTesting);
//       return *centre;
//   }
//
// Between tests the instance is either kept and put back by its reset
// function (for instances that callers hold by reference), or, made with
// sys::kRemake, dropped so that the next ask makes a new one (for instances
// whose making starts what every test must see start); a function given
// then runs on the dropped instance first (to wait for its work, say).
// Without a make function (which a class whose constructor is not public
// passes) the instance is a value-initialised T.
//
// The instance is made on the first ask under a lock, so any thread may ask.
// Its reset is registered right after it is first made, so resets run in the
// order instances were first asked for, each after those its making asked
// for. The slot and a kept instance are never destroyed: at exit other
// statics' destructors may still reach them.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/sys/TestReset.h"

namespace sys {

struct RemakeBetweenTests {};
inline constexpr RemakeBetweenTests kRemake{};

template <class T>
class Shared {
public:
    using Make = std::function<std::shared_ptr<T>()>;
    using Reset = std::function<void(T&)>;

    Shared(std::string name, Reset reset, Make make)
        : state_(new State(std::move(name), std::move(make), std::move(reset), false)) {}
    Shared(std::string name, Reset reset)
        requires std::is_default_constructible_v<T>
        : Shared(std::move(name), std::move(reset), makeValue) {}
    Shared(std::string name, RemakeBetweenTests, Make make, Reset dropping = nullptr)
        : state_(new State(std::move(name), std::move(make), std::move(dropping), true)) {}
    Shared(std::string name, RemakeBetweenTests remake)
        requires std::is_default_constructible_v<T>
        : Shared(std::move(name), remake, makeValue) {}

    T& operator*() const {
        // A kept instance, once made, is read without the lock.
        if (T* kept = state_->kept.load(std::memory_order_acquire)) return *kept;
        return *pointer();
    }
    T* operator->() const { return &**this; }
    std::shared_ptr<T> pointer() const {
        std::lock_guard lock(state_->mutex);
        if (!state_->value) {
            state_->value = state_->make();
            registerReset();
            publishLocked();
        }
        return state_->value;
    }
    // The instance if one was made since the last reset; never makes one.
    std::shared_ptr<T> ifMade() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }
    // Test-only: what the fixtures' reset does, now.
    void resetForTesting() const { resetState(state_); }
    // Test-only: value (nothing: the next ask makes one) stands in until the
    // next reset.
    void setForTesting(std::shared_ptr<T> value) const {
        std::shared_ptr<T> old;
        {
            std::lock_guard lock(state_->mutex);
            old = std::exchange(state_->value, std::move(value));
            if (state_->value) registerReset();
            publishLocked();
        }
    }

private:
    struct State {
        State(std::string n, Make m, Reset r, bool remade)
            : name(std::move(n)), make(std::move(m)), reset(std::move(r)), remake(remade) {}
        std::string name;
        Make make;
        Reset reset;  // kept: puts it back; remade: runs on the dropped one
        bool remake;
        std::mutex mutex;
        std::shared_ptr<T> value;
        std::atomic<T*> kept{nullptr};  // value's object while kept
        bool registered = false;
    };

    static std::shared_ptr<T> makeValue() { return std::make_shared<T>(); }

    void publishLocked() const {
        if (!state_->remake) state_->kept.store(state_->value.get(), std::memory_order_release);
    }

    // Under the state's lock. Resets run outside it: a reset, or the
    // destructor of a dropped instance, may ask for this instance again.
    void registerReset() const {
        if (state_->registered) return;
        state_->registered = true;
        registerResetForTesting(state_->name, [s = state_] { resetState(s); });
    }

    static void resetState(State* s) {
        std::shared_ptr<T> value;
        {
            std::lock_guard lock(s->mutex);
            value = s->remake ? std::move(s->value) : s->value;
        }
        if (s->reset && value) s->reset(*value);
    }

    State* state_;  // never freed, see above
};

}  // namespace sys
