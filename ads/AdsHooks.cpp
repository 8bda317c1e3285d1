/*
 * Puts the app's ad hooks into the platform's shared holder and reads them back from there.
 */
#include "ads/AdsHooks.h"

#include "platform/sys/Hooks.h"

void installAdsHooks(AdsHooks hooks) { sys::InstalledHooks<AdsHooks>::shared().install(std::move(hooks)); }

AdsHooks adsHooks() { return sys::InstalledHooks<AdsHooks>::shared().get(); }

// A hook added to the struct must be listed here too, or it is not reported.
std::vector<std::string> AdsHooks::missing() const { return sys::unsetHooks({SUNFALL_HOOK(shareSheet)}); }
