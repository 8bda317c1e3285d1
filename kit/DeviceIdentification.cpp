// Device identity: kit/DeviceIdentifierAddition.h and the model code of
// kit/UIDeviceHardware.h.
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "kit/DeviceIdentifierAddition.h"
#include "kit/UIDeviceHardware.h"

std::string UIDeviceHardware::platform() {
    utsname names{};
    if (uname(&names) != 0) return {};
    return names.machine;
}

std::optional<std::string> macaddress() {
    static constexpr const char* kInterface = "en0";
    if (if_nametoindex(kInterface) == 0) {
        std::fprintf(stderr, "Error: if_nametoindex error\n");
        return std::nullopt;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return std::nullopt;
    ifreq request{};
    std::strncpy(request.ifr_name, kInterface, IFNAMSIZ - 1);
    const bool ok = ioctl(fd, SIOCGIFHWADDR, &request) == 0;
    close(fd);
    if (!ok) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data);
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    return std::string(text);
}
