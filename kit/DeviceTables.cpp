// Model-code tables of kit/UIDeviceHardware.h and kit/DevicePlatformAddition.h.
#include <algorithm>
#include <array>
#include <utility>

#include "kit/DevicePlatformAddition.h"
#include "kit/UIDeviceHardware.h"

namespace {

using Row = std::pair<std::string_view, std::string_view>;

// The row count is part of the type, so adding a row means raising 51 too; otherwise the table
// does not compile.
constexpr std::array<Row, 51> kHardwareNames{{
    {"iPhone1,1", "iPhone 1G"},
    {"iPhone1,2", "iPhone 3G"},
    {"iPhone2,1", "iPhone 3GS"},
    {"iPhone3,1", "iPhone 4 (GSM)"},
    {"iPhone3,2", "iPhone 4 (GSM Rev A)"},
    {"iPhone3,3", "iPhone 4 (CDMA)"},
    {"iPhone4,1", "iPhone 4S"},
    {"iPhone5,1", "iPhone 5 (GSM)"},
    {"iPhone5,2", "iPhone 5 (GSM+CDMA)"},
    {"iPhone5,3", "iPhone 5C (GSM)"},
    {"iPhone5,4", "iPhone 5C (GSM+CDMA)"},
    {"iPhone6,1", "iPhone 5S (GSM)"},
    {"iPhone6,2", "iPhone 5S (GSM+CDMA)"},
    {"iPhone7,1", "iPhone 6 Plus"},
    {"iPhone7,2", "iPhone 6"},
    {"iPhone8,1", "iPhone 6s"},
    {"iPhone8,2", "iPhone 6s Plus"},
    {"iPod1,1", "iPod Touch 1G"},
    {"iPod2,1", "iPod Touch 2G"},
    {"iPod3,1", "iPod Touch 3G"},
    {"iPod4,1", "iPod Touch 4G"},
    {"iPod5,1", "iPod Touch 5G"},
    {"iPod7,1", "iPod Touch 6G"},
    {"iPad1,1", "iPad 1"},
    {"iPad2,1", "iPad 2 (WiFi)"},
    {"iPad2,2", "iPad 2 (GSM)"},
    {"iPad2,3", "iPad 2 (CDMA)"},
    {"iPad2,4", "iPad 2"},
    {"iPad2,5", "iPad Mini (WiFi)"},
    {"iPad2,6", "iPad Mini (GSM)"},
    {"iPad2,7", "iPad Mini (GSM+CDMA)"},
    {"iPad3,1", "iPad 3 (WiFi)"},
    {"iPad3,2", "iPad 3 (GSM+CDMA)"},
    {"iPad3,3", "iPad 3 (GSM)"},
    {"iPad3,4", "iPad 4 (WiFi)"},
    {"iPad3,5", "iPad 4 (GSM)"},
    {"iPad3,6", "iPad 4 (GSM+CDMA)"},
    {"iPad4,1", "iPad Air (WiFi)"},
    {"iPad4,2", "iPad Air (WiFi/Cellular)"},
    {"iPad4,3", "iPad Air (China)"},
    {"iPad4,4", "iPad Mini Retina (WiFi)"},
    {"iPad4,5", "iPad Mini Retina (WiFi/Cellular)"},
    {"iPad4,6", "iPad Mini Retina (China)"},
    {"iPad4,7", "iPad Mini 3 (WiFi)"},
    {"iPad4,8", "iPad Mini 3 (WiFi/Cellular)"},
    {"iPad5,1", "iPad Mini 4 (WiFi)"},
    {"iPad5,2", "iPad Mini 4 (WiFi/Cellular)"},
    {"iPad5,3", "iPad Air 2 (WiFi)"},
    {"iPad5,4", "iPad Air 2 (WiFi/Cellular)"},
    {"iPad6,7", "iPad Pro (WiFi)"},
    {"iPad6,8", "iPad Pro (WiFi/Cellular)"},
}};

// Compared in this order, first match wins.
constexpr std::array<Row, 14> kPlatformNames{{
    {"iPhone1,1", "iPhone 1G"},
    {"iPhone1,2", "iPhone 3G"},
    {"iPhone2,1", "iPhone 3GS"},
    {"iPhone3,1", "iPhone 4"},
    {"iPhone3,2", "Verizon iPhone 4"},
    {"iPod1,1", "iPod Touch 1G"},
    {"iPod2,1", "iPod Touch 2G"},
    {"iPod3,1", "iPod Touch 3G"},
    {"iPod4,1", "iPod Touch 4G"},
    {"iPad1,1", "iPad"},
    {"iPad2,1", "iPad 2 (WiFi)"},
    {"iPad2,2", "iPad 2 (GSM)"},
    {"iPad2,3", "iPad 2 (CDMA)"},
    {"i386", "Simulator"},
}};

// N is deduced from the table passed in, so tables of different lengths share this one search.
template <std::size_t N>
std::string lookUp(const std::array<Row, N>& table, std::string_view code) {
    // The whole code must match, including case; "iPhone7" does not find "iPhone7,1".
    const auto it = std::find_if(table.begin(), table.end(), [&](const Row& r) { return r.first == code; });
    // A miss gives back the code itself, copied into a string because the view may not outlive the
    // caller's text.
    return std::string(it == table.end() ? code : it->second);
}

}  // namespace

std::string UIDeviceHardware::nameForCode(std::string_view code) { return lookUp(kHardwareNames, code); }

// Cuts the variant off a name: in "iPad 2 (WiFi)" the bracket is at index 7, so the first 6
// characters, "iPad 2", remain. A name without a bracket, such as "iPhone 6", is returned whole.
// The cut counts on one space before the bracket, as the names in kHardwareNames have.
std::string UIDeviceHardware::simpleName(std::string_view name) {
    const std::size_t paren = name.find('(');
    // For a bracket at index 0, paren - 1 would wrap to the largest size and keep the whole name,
    // so that case gives "" instead.
    if (paren == std::string_view::npos) return std::string(name);
    // The character before "(" (the space) goes too.
    return std::string(name.substr(0, paren == 0 ? 0 : paren - 1));
}

std::string UIDeviceHardware::platformString() { return nameForCode(platform()); }

// Code to full name to short name: "iPad4,1" becomes "iPad Air (WiFi)" and then "iPad Air".
std::string UIDeviceHardware::platformStringSimple() { return simpleName(platformString()); }

// Names here differ from those of nameForCode: "iPhone3,2" is "Verizon iPhone 4" here but "iPhone
// 4 (GSM Rev A)" there, so the results of the two are not interchangeable.
std::string platformStringForCode(std::string_view code) { return lookUp(kPlatformNames, code); }

bool supportOCRForName(std::string_view name) {
    // These must be spelled as in kPlatformNames, since the comparison is exact: "iPad" rules out
    // only the iPad1,1 row, not "iPad 2 (WiFi)". "x86_64" has no row there and arrives as the
    // unchanged code.
    constexpr std::string_view kWithout[] = {"iPhone 1G",     "iPhone 3G",     "iPhone 3GS", "iPod Touch 1G",
                                             "iPod Touch 2G", "iPod Touch 3G", "iPad",       "Simulator",
                                             "x86_64"};
    // A name that is not listed counts as supported, so unknown and newer models answer true.
    return std::find(std::begin(kWithout), std::end(kWithout), name) == std::end(kWithout);
}

bool isSimulatorName(std::string_view name) { return name == "Simulator" || name == "x86_64"; }

std::string platform() { return UIDeviceHardware::platform(); }
std::string platformString() { return platformStringForCode(platform()); }
// The name has to be looked up first: the raw code "i386" is not in the exclusion list and would
// pass as supported, while its name "Simulator" is.
bool supportOCR() { return supportOCRForName(platformString()); }
bool isSimulator() { return isSimulatorName(platformString()); }
