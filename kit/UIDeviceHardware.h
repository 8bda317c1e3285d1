#pragma once
// The device's model code ("iPhone7,2"; on other hardware the processor name
// such as "x86_64") and its marketing name.
#include <string>
#include <string_view>

class UIDeviceHardware {
public:
    // The model code of this device.
    static std::string platform();
    // Its marketing name from the 51-row table, or the code itself.
    static std::string platformString();
    // platformString cut before " (": "iPad 2 (WiFi)" gives "iPad 2".
    static std::string platformStringSimple();

    // The table look-up and the cut, for any code or name.
    static std::string nameForCode(std::string_view code);
    static std::string simpleName(std::string_view name);
};
