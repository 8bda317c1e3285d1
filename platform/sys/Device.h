#pragma once
// Facts about the device the app runs on. On Linux they are plain settings
// with sensible defaults (a 375 x 667 point screen at scale 2, system
// version "8.0"); tests and tools set what they need.
#include <mutex>
#include <optional>
#include <string>

namespace sys {

// A fresh random UUID in upper-case canonical text (8-4-4-4-12).
std::string newUUID();

class Device {
public:
    // The device of this process.
    static Device& current();

    std::string model = "iPhone";        // kind of device, as shown to servers
    std::string systemName = "iOS";      // name of the operating system
    std::string systemVersion = "8.0";   // dotted version text
    std::string name;                    // the machine's host name by default
    std::string modelCode;               // hardware code; uname's machine by default
    double screenWidth = 375;            // main screen bounds in points
    double screenHeight = 667;
    double screenScale = 2;              // pixels per point
    std::optional<std::string> en0LinkAddress;  // "aa:bb:..": none on Linux unless set

    // systemVersion as a number ("8.1.2" gives 8.1).
    double systemVersionNumber() const;
    // The device identifier: stable for this app home (made once and kept in
    // the home's Library folder) unless set.
    std::string identifier();
    void setIdentifier(const std::string& id);

    // Test-only: back to the defaults (and forget the identifier).
    void resetForTesting();

private:
    Device();
    std::mutex m_;
    std::string identifier_;
};

}  // namespace sys
