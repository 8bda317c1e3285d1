/*
 * Keeps the app's hooks in one shared holder, returns them on request, and lets missing() check
 * share and isLogin for unset ones.
 */
#include "SocialContact/SocialContactHooks.h"

#include "platform/sys/Hooks.h"

void installSocialContactHooks(SocialContactHooks hooks) {
    sys::InstalledHooks<SocialContactHooks>::shared().install(std::move(hooks));
}

SocialContactHooks socialContactHooks() { return sys::InstalledHooks<SocialContactHooks>::shared().get(); }

std::vector<std::string> SocialContactHooks::missing() const {
    return sys::unsetHooks({SUNFALL_HOOK(share), SUNFALL_HOOK(isLogin)});
}
