#pragma once
// The app store's web hosts and the app's own page there, named once: the
// settings screen's rating row and the rating notice open the page, and the
// ad kit's click-through takes the hosts as the defaults of its store
// settings, so that a link to the app's own page opens as a store item.
#include <string>

namespace storepages {

// The store's item pages: ".../app/id<number>" or "...?id=<number>".
inline constexpr const char* kItemHost = "apps.store.example";
// The store's older link host: "...?id=<number>".
inline constexpr const char* kLinkHost = "links.store.example";

// The app's page in the US store, in Chinese.
inline std::string appPage() { return std::string("https://") + kItemHost + "/us/app/id0?l=zh&ls=1&mt=8"; }

}  // namespace storepages
