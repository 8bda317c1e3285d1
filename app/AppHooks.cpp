/*
 * Passes the app library's hooks to and from one shared holder and reports by name those left
 * unset.
 */
#include "app/AppHooks.h"

#include "platform/sys/Hooks.h"

void installAppHooks(AppHooks hooks) { sys::InstalledHooks<AppHooks>::shared().install(std::move(hooks)); }

AppHooks appHooks() { return sys::InstalledHooks<AppHooks>::shared().get(); }

std::vector<std::string> AppHooks::missing() const {
    return sys::unsetHooks({SUNFALL_HOOK(loadingFinished), SUNFALL_HOOK(checkFeedback), SUNFALL_HOOK(openURLAction)});
}
