#pragma once
// The one process-wide instance of an instance provider, made on first ask
// under a lock so that any thread may ask. A test may put a provider of its
// own in its place, or drop it so that the next ask makes a new one.
#include <functional>
#include <memory>
#include <mutex>

template <class P>
class QNSharedProvider {
public:
    using Make = std::function<std::shared_ptr<P>()>;
    // Runs, under the lock, for every provider put in place.
    using Started = std::function<void(const std::shared_ptr<P>&)>;

    QNSharedProvider(Make make, Started started) : make_(std::move(make)), started_(std::move(started)) {}

    P& get() {
        std::lock_guard lock(mutex_);
        if (!provider_) install(make_());
        return *provider_;
    }
    void set(std::shared_ptr<P> provider) {
        std::lock_guard lock(mutex_);
        install(std::move(provider));
    }
    void reset() {
        std::lock_guard lock(mutex_);
        provider_.reset();
    }

private:
    void install(std::shared_ptr<P> provider) {
        provider_ = std::move(provider);
        if (provider_) started_(provider_);
    }

    std::mutex mutex_;
    Make make_;
    Started started_;
    std::shared_ptr<P> provider_;
};
