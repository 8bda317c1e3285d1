/*
 * Keeps the app's profile callbacks in one shared InstalledHooks store; missing lists the hooks
 * that are still unset.
 */
#include "profile/ProfileHooks.h"

#include "platform/sys/Hooks.h"

void installProfileHooks(ProfileHooks hooks) { sys::InstalledHooks<ProfileHooks>::shared().install(std::move(hooks)); }

ProfileHooks profileHooks() { return sys::InstalledHooks<ProfileHooks>::shared().get(); }

std::vector<std::string> ProfileHooks::missing() const {
    return sys::unsetHooks({SUNFALL_HOOK(openStorePage), SUNFALL_HOOK(showFeedback)});
}
