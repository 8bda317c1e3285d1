#pragma once
// Ends what a realtime client runs before its broker and the test's clock
// go away.
#include <chrono>
#include <functional>
#include <thread>

#include "QNPushServer/LumaraClient.h"
#include "platform/sys/Clock.h"
#include "platform/sys/MainLoop.h"

namespace testsupport {

// Whether pred came to hold: the main loop pumped on real time, 20 ms at a
// time, at most `rounds` times, virtual time moved on by `step` between
// (zero: not moved).
inline bool holdsWithin(const std::function<bool()>& pred, int rounds, sys::Duration step) {
    for (int i = 0; i < rounds; ++i) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        do {
            sys::MainLoop::shared().runUntilIdle();
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < until);
        const auto clock = sys::Clock::current();
        if (step > sys::Duration::zero() && clock->isVirtual()) static_cast<sys::VirtualClock&>(*clock).advance(step);
    }
    return pred();
}

// A reconnecting worker sleeps on the test's virtual time between its
// tries, a backoff of seconds to minutes: time is moved on, the broker
// still up, until it has reached the broker and ended. Then the client
// disconnects and its network loop stops (on real time). A worker left
// sleeping would outlive the test: woken as the clock goes, it would try a
// broker that is gone again and again, on real time, holding every later
// test's wait for background work. Whether both ended.
inline bool endRealtimeClient(LumaraClient& client) {
    const bool reconnected = holdsWithin([&] { return !client.isReconnecting(); }, 400, std::chrono::seconds(5));
    client.disconnect();
    if (client.mosClient()) client.mosClient()->stopNetworkEventLoop();
    const bool stopped = holdsWithin(
        [&] { return !(client.mosClient() && client.mosClient()->isNetworkLoopActive()); }, 500, sys::Duration::zero());
    return reconnected && stopped;
}

}  // namespace testsupport
