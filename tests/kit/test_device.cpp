// Device model names, identifier and reachability questions.
#include <gtest/gtest.h>

#include "kit/DevicePlatformAddition.h"
#include "kit/UIDeviceHardware.h"

TEST(DeviceNames, HardwareTable) {
    const std::pair<const char*, const char*> rows[] = {
        {"iPhone1,1", "iPhone 1G"},         {"iPhone3,1", "iPhone 4 (GSM)"}, {"iPhone7,2", "iPhone 6"},
        {"iPhone8,2", "iPhone 6s Plus"},    {"iPod7,1", "iPod Touch 6G"},    {"iPad1,1", "iPad 1"},
        {"iPad5,4", "iPad Air 2 (WiFi/Cellular)"}, {"iPad6,8", "iPad Pro (WiFi/Cellular)"},
        {"iPhone9,1", "iPhone9,1"},  // a later model: the code itself
        {"x86_64", "x86_64"},        {"i386", "i386"},
    };
    for (const auto& [code, name] : rows) EXPECT_EQ(UIDeviceHardware::nameForCode(code), name) << code;
    EXPECT_EQ(UIDeviceHardware::simpleName("iPad Air 2 (WiFi/Cellular)"), "iPad Air 2");
    EXPECT_EQ(UIDeviceHardware::simpleName("iPad 2 (WiFi)"), "iPad 2");
    EXPECT_EQ(UIDeviceHardware::simpleName("iPhone 6s Plus"), "iPhone 6s Plus");
}

TEST(DeviceNames, PlatformTableAndCapabilities) {
    const std::pair<const char*, const char*> rows[] = {
        {"iPhone3,1", "iPhone 4"}, {"iPhone3,2", "Verizon iPhone 4"}, {"iPad1,1", "iPad"},
        {"i386", "Simulator"},     {"x86_64", "x86_64"},              {"iPad2,4", "iPad2,4"},
    };
    for (const auto& [code, name] : rows) EXPECT_EQ(platformStringForCode(code), name) << code;
    EXPECT_TRUE(isSimulatorName(platformStringForCode("i386")));
    EXPECT_TRUE(isSimulatorName(platformStringForCode("x86_64")));
    EXPECT_FALSE(isSimulatorName(platformStringForCode("iPad2,4")));
    EXPECT_TRUE(supportOCRForName(platformStringForCode("iPad2,4")));
    for (const char* code : {"iPhone1,1", "iPhone1,2", "iPhone2,1", "iPod1,1", "iPod3,1", "iPad1,1", "i386", "x86_64"})
        EXPECT_FALSE(supportOCRForName(platformStringForCode(code))) << code;
    EXPECT_TRUE(supportOCRForName(platformStringForCode("iPhone3,1")));
}
