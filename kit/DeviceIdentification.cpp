// Device identity: kit/DeviceIdentifierAddition.h and the model code of
// kit/UIDeviceHardware.h, from the platform's device facts.
#include <cstdio>

#include "kit/DeviceIdentifierAddition.h"
#include "kit/StringAddition.h"
#include "kit/UIDeviceHardware.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Device.h"
#include "platform/sys/Log.h"

std::string UIDeviceHardware::platform() { return sys::Device::current().modelCode; }

std::string uniqueDeviceIdentifier() {
    // When no digest comes back the result is "", so callers see an empty identifier rather than
    // an absent one.
    return stringFromMD5(sys::Device::current().identifier() + sys::Bundle::main().identifier()).value_or("");
}

std::optional<std::string> macaddress() {
    const std::optional<std::string> link = sys::Device::current().en0LinkAddress;
    unsigned b[6];
    // Requiring all six matches rejects a short address before b is read, since sscanf leaves the
    // unmatched entries unset.
    if (!link || std::sscanf(link->c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6) {
        sys::logError("Error: if_nametoindex error");
        return std::nullopt;
    }
    // Six pairs of digits and five colons make 17 characters, and the terminating null the 18th.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    return std::string(text);
}
