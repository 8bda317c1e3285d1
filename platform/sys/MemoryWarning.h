#pragma once
// The notification the app receives when the system runs short of memory;
// caches answer it by emptying their memory level. Tests post it to
// simulate the warning.
namespace sys {
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
}  // namespace sys
