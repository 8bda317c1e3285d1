#pragma once
// A library's hooks: what it calls in libraries above it, which it cannot
// link. Each such library states them in one struct, <Folder>Hooks, with a
// missing() naming the hooks left empty; the app shell installs every
// struct in one call at launch (shell/QNHookInstaller), and a test of the
// launched app fails while missing() names any. Members marked as
// replaceable services are not hooks: empty, the library serves them
// itself, so missing() leaves them out. Members carry {} so that a
// designated initialiser may name only some of them without a warning.
//
// The installed hooks are process-wide, copied out under a lock (a hook may
// be read on a background queue), and back to the struct's defaults after
// every test.
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sys/Shared.h"

namespace sys {

struct HookState {
    const char* name;
    bool set;
};
// The names of the hooks not set, in list order.
std::vector<std::string> unsetHooks(std::initializer_list<HookState> hooks);

template <class Hooks>
class InstalledHooks {
public:
    static InstalledHooks& shared() {
        static Shared<InstalledHooks> slot(std::string("hooks.") + Hooks::kLibrary,
                                           [](InstalledHooks& hooks) { hooks.install(Hooks{}); },
                                           [] { return std::shared_ptr<InstalledHooks>(new InstalledHooks); });
        return *slot;
    }
    void install(Hooks hooks) {
        std::lock_guard lock(m_);
        hooks_ = std::move(hooks);
    }
    Hooks get() const {
        std::lock_guard lock(m_);
        return hooks_;
    }

private:
    InstalledHooks() = default;
    mutable std::mutex m_;
    Hooks hooks_;
};

}  // namespace sys

// One entry of a missing() list: the member's name and whether it is set.
#define SUNFALL_HOOK(member) ::sys::HookState{#member, static_cast<bool>(member)}
