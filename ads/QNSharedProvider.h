#pragma once
// The one process-wide instance of a provider P, a class derived from
// QNSharedProvider<P> (with QNSharedProvider<P> as a friend when its
// constructor is not public): a sys::Shared dropped between tests, so the
// next ask makes a new one. A test may put a provider of its own in its
// place. P may hide providerStarted, run for every provider put in place,
// and resetForTesting, to forget more than the provider.
#include <memory>
#include <typeinfo>

#include "platform/sys/Shared.h"

template <class P>
class QNSharedProvider {
public:
    static P& sharedProvider() { return *slot(); }
    // Test-only: sharedProvider answers provider from now on (started like
    // a new one) until the next reset; a subclass swaps what it builds.
    static void setSharedProviderForTesting(std::shared_ptr<P> provider) {
        if (provider) P::providerStarted(provider);
        slot().setForTesting(std::move(provider));
    }
    // Test-only: the next ask makes a new provider.
    static void resetForTesting() { slot().resetForTesting(); }

protected:
    QNSharedProvider() = default;
    ~QNSharedProvider() = default;
    static void providerStarted(const std::shared_ptr<P>&) {}

private:
    static sys::Shared<P>& slot() {
        static sys::Shared<P> provider(typeid(P).name(), sys::kRemake, [] {
            std::shared_ptr<P> made(new P());
            P::providerStarted(made);
            return made;
        });
        return provider;
    }
};
