/*
 * Copies out the names of unset hooks; an empty result means none is missing.
 */
#include "platform/sys/Hooks.h"

namespace sys {

std::vector<std::string> unsetHooks(std::initializer_list<HookState> hooks) {
    std::vector<std::string> names;
    for (const auto& hook : hooks)
        if (!hook.set) names.emplace_back(hook.name);
    return names;
}

}  // namespace sys
