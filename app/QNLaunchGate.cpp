/*
 * Queues link URLs while the gate is closed and passes them to an opener once it is released. The
 * expected order is create, then holdOrOpen for each arriving link, then homeScreenDidAppear,
 * whose delayed call to release empties the queue. The flags, the queue and the opener are shared
 * state guarded by m_.
 */
#include "app/QNLaunchGate.h"

#include "app/AppHooks.h"

#include "kit/URLAction.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/sys/Shared.h"

QNLaunchGate& QNLaunchGate::shared() {
    static sys::Shared<QNLaunchGate> gate("QNLaunchGate", [](QNLaunchGate&) { resetForTesting(); },
                                          [] { return std::shared_ptr<QNLaunchGate>(new QNLaunchGate); });
    return *gate;
}

void QNLaunchGate::create() {
    std::lock_guard lock(m_);
    closed_ = true;
    held_.clear();
}

bool QNLaunchGate::isClosed() const {
    std::lock_guard lock(m_);
    return closed_;
}

void QNLaunchGate::holdOrOpen(const std::string& url) {
    {
        std::lock_guard lock(m_);
        if (closed_) {
            held_.push_back(url);
            return;
        }
    }
    open(url);
}

void QNLaunchGate::release() {
    std::vector<std::string> links;
    {
        std::lock_guard lock(m_);
        if (!closed_) return;
        closed_ = false;
        // Taking the queue in the same locked step that opens the gate means a link either joins
        // this batch or finds the gate open; none is left behind in held_.
        links.swap(held_);
    }
    // Each link on its own pass, as a link that waited on its own would.
    for (auto& url : links) sys::post([url] { shared().open(url); });
}

void QNLaunchGate::setOpener(Opener opener) {
    std::lock_guard lock(m_);
    opener_ = std::move(opener);
}

void QNLaunchGate::open(const std::string& url) {
    Opener opener;
    {
        std::lock_guard lock(m_);
        // Copied so that it can run without the lock: the mutex is not recursive, and an opener
        // that called holdOrOpen or setOpener would otherwise deadlock.
        opener = opener_;
    }
    if (opener)
        opener(url);
    else
        openURL(url);
}

bool QNLaunchGate::loadingFinished() const {
    std::lock_guard lock(m_);
    return loadingFinished_;
}

void QNLaunchGate::setLoadingFinished() {
    {
        std::lock_guard lock(m_);
        if (loadingFinished_) return;
        loadingFinished_ = true;
    }
    if (auto hook = appHooks().loadingFinished) hook();
}

void QNLaunchGate::homeScreenDidAppear() {
    sys::NotificationCenter::shared().post(kLoadingDidFinishNotification);
    setLoadingFinished();
    {
        std::lock_guard lock(m_);
        // The flag stays set after the release, so later appearances post the notification again
        // but schedule nothing more.
        if (releaseScheduled_) return;
        releaseScheduled_ = true;
    }
    sys::postAfter(sys::seconds(kReleaseDelaySeconds), [] { shared().release(); });
}

void QNLaunchGate::resetForTesting() {
    QNLaunchGate& g = shared();
    std::lock_guard lock(g.m_);
    g.closed_ = false;
    g.loadingFinished_ = false;
    g.releaseScheduled_ = false;
    g.held_.clear();
    g.opener_ = nullptr;
}
