/*
 * Gathers what the process knows about its machine into one Device and gives it an identifier that
 * outlives the process. The host name and hardware code are read when the object is made, while
 * the identifier is looked up on first request: memory first, then the file in the library
 * directory, then a new UUID written to that file. The lock is held through that whole lookup, so
 * threads asking first at the same time get one identifier.
 */
#include "platform/sys/Device.h"

#include <sys/utsname.h>
#include <uuid/uuid.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/Shared.h"

namespace sys {

namespace {
constexpr const char* kIdentifierFile = "device-identifier";

std::string machineCode() {
    struct utsname u {};
    if (uname(&u) == 0) return u.machine;
    return "unknown";
}

std::string hostName() {
    // The last byte is never offered to gethostname, so even a name that fills the buffer ends in
    // a zero.
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) == 0 && buf[0]) return buf;
    return "localhost";
}

// Accepts 32 hex digits of either case with dashes at 8, 13, 18 and 23. A file ending in a newline
// has 37 characters and fails.
bool looksLikeUUID(const std::string& s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}
}  // namespace

// From libuuid's random source: identifiers and request nonces come from the
// system's entropy, not a seeded generator.
std::string newUUID() {
    uuid_t id;
    uuid_generate_random(id);
    // 36 characters and the terminating zero.
    char text[37];
    uuid_unparse_upper(id, text);
    return text;
}

Device& Device::current() {
    // The constructor is private, out of make_shared's reach, but a lambda inside a member may
    // call new.
    static Shared<Device> device("Device", &Device::resetForTesting, [] { return std::shared_ptr<Device>(new Device); });
    return *device;
}

Device::Device() : name(hostName()), modelCode(machineCode()) {}

double Device::systemVersionNumber() const { return std::strtod(systemVersion.c_str(), nullptr); }

std::string Device::identifier() {
    std::lock_guard lk(m_);
    if (!identifier_.empty()) return identifier_;
    std::string file = joinPath(libraryDirectory(), kIdentifierFile);
    // A missing, unreadable or malformed file is treated alike: a new identifier takes its place.
    if (auto text = readOwnFile(file); text && looksLikeUUID(*text)) {
        identifier_ = *text;
    } else {
        identifier_ = newUUID();
        writeFileAtomically(file, identifier_);
    }
    return identifier_;
}

// Changes memory only, not the file; an empty id sends the next identifier() call back to the
// file.
void Device::setIdentifier(const std::string& id) {
    std::lock_guard lk(m_);
    identifier_ = id;
}

void Device::resetForTesting() {
    std::lock_guard lk(m_);
    // These values repeat the initializers in the class, so a changed default has to change in
    // both places.
    model = "iPhone";
    systemName = "iOS";
    systemVersion = "8.0";
    name = hostName();
    modelCode = machineCode();
    screenWidth = 375;
    screenHeight = 667;
    screenScale = 2;
    en0LinkAddress.reset();
    identifier_.clear();
}

}  // namespace sys
