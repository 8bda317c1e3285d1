#pragma once
// The photo browser's progress view may be removed from any thread; its
// removal always runs on the main thread: directly there, otherwise sent
// to the main queue while the caller waits. Never call it from a thread the
// main thread is waiting for.
#include <functional>

#include "platform/sys/MainLoop.h"

inline void removeFromSuperviewOnMainThread(const std::function<void()>& removal) {
    if (sys::isMainThread()) {
        removal();
    } else {
        sys::postSync(removal);
    }
}
