/*
 * Keeps a mutex-guarded list of named functions that put shared state back between tests.
 */
#include "platform/sys/TestReset.h"

#include <mutex>
#include <utility>
#include <vector>

namespace sys {

namespace {
std::mutex gResetsMutex;
std::vector<std::pair<std::string, std::function<void()>>>& resets() {
    // Never deleted, so it outlives every static object that might still use it.
    static auto* list = new std::vector<std::pair<std::string, std::function<void()>>>;
    return *list;
}
}  // namespace

void registerResetForTesting(const std::string& name, std::function<void()> fn) {
    std::lock_guard lk(gResetsMutex);
    for (auto& [n, f] : resets()) {
        if (n == name) {
            f = std::move(fn);
            return;
        }
    }
    resets().emplace_back(name, std::move(fn));
}

void resetAllForTesting() {
    // Run from copies without the lock, since a reset may itself register one.
    std::vector<std::function<void()>> fns;
    {
        std::lock_guard lk(gResetsMutex);
        for (auto& [n, f] : resets()) fns.push_back(f);
    }
    for (auto& f : fns) f();
}

}  // namespace sys
