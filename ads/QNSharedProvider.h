#pragma once
// The one process-wide instance of a provider P, a class derived from
// QNSharedProvider<P> (with QNSharedProvider<P> as a friend when its
// constructor is not public). Made on first ask under a lock so that any
// thread may ask. A test may put a provider of its own in its place, or drop
// it so that the next ask makes a new one; the test fixtures' reset drops it
// too. P may hide providerStarted, run under the lock for every provider put
// in place, and resetForTesting, to forget more than the provider.
#include <memory>
#include <mutex>
#include <typeinfo>

#include "platform/sys/TestReset.h"

template <class P>
class QNSharedProvider {
public:
    static P& sharedProvider() {
        auto& s = slot();
        std::lock_guard lock(s.mutex);
        if (!s.provider) install(s, std::shared_ptr<P>(new P()));
        return *s.provider;
    }
    // Test-only: sharedProvider answers provider from now on (started like
    // a new one) until the next reset; a subclass swaps what it builds.
    static void setSharedProviderForTesting(std::shared_ptr<P> provider) {
        auto& s = slot();
        std::lock_guard lock(s.mutex);
        install(s, std::move(provider));
    }
    // Test-only: the next ask makes a new provider.
    static void resetForTesting() {
        auto& s = slot();
        std::lock_guard lock(s.mutex);
        s.provider.reset();
    }

protected:
    QNSharedProvider() = default;
    ~QNSharedProvider() = default;
    static void providerStarted(const std::shared_ptr<P>&) {}

private:
    struct Slot {
        std::mutex mutex;
        std::shared_ptr<P> provider;
    };
    static Slot& slot() {
        static Slot s;
        return s;
    }
    static void install(Slot& s, std::shared_ptr<P> provider) {
        s.provider = std::move(provider);
        if (!s.provider) return;
        sys::registerResetForTesting(typeid(P).name(), [] { P::resetForTesting(); });
        P::providerStarted(s.provider);
    }
};
