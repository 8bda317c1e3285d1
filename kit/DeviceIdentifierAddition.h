#pragma once
// What the app tells its servers about the device.
#include <optional>
#include <string>

// 32 lower-case hex digits: MD5 of the device identifier facility's value
// followed by the app's bundle identifier. Stable for one app on one device.
std::string uniqueDeviceIdentifier();
// The link-level address of the interface "en0" as "AA:BB:CC:DD:EE:FF";
// absent when there is no such interface.
std::optional<std::string> macaddress();
