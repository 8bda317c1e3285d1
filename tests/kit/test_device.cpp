// Device model names, identifier and reachability questions.
#include <gtest/gtest.h>

#include "kit/DeviceIdentifierAddition.h"
#include "kit/DevicePlatformAddition.h"
#include "kit/MD5Encrypt.h"
#include "kit/QNUtils.h"
#include "kit/UIDeviceHardware.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Device.h"
#include "platform/sys/Reachability.h"

// The rows whose two columns match cover the fallback: a code the table doesn't know comes back
// unchanged instead of as an empty name. simpleName works on the finished display name, not on the
// code, and drops a bracketed suffix with the space before it.
TEST(DeviceNames, HardwareTable) {
    const std::pair<const char*, const char*> rows[] = {
        {"iPhone1,1", "iPhone 1G"},         {"iPhone3,1", "iPhone 4 (GSM)"}, {"iPhone7,2", "iPhone 6"},
        {"iPhone8,2", "iPhone 6s Plus"},    {"iPod7,1", "iPod Touch 6G"},    {"iPad1,1", "iPad 1"},
        {"iPad5,4", "iPad Air 2 (WiFi/Cellular)"}, {"iPad6,8", "iPad Pro (WiFi/Cellular)"},
        {"iPhone9,1", "iPhone9,1"},  // a later model: the code itself
        {"x86_64", "x86_64"},        {"i386", "i386"},
    };
    // The rows share a single assertion, so the streamed code is what tells which one failed.
    for (const auto& [code, name] : rows) EXPECT_EQ(UIDeviceHardware::nameForCode(code), name) << code;
    EXPECT_EQ(UIDeviceHardware::simpleName("iPad Air 2 (WiFi/Cellular)"), "iPad Air 2");
    EXPECT_EQ(UIDeviceHardware::simpleName("iPad 2 (WiFi)"), "iPad 2");
    EXPECT_EQ(UIDeviceHardware::simpleName("iPhone 6s Plus"), "iPhone 6s Plus");
}

// This table is separate from the hardware one and the two can't be swapped: "iPhone3,1" is
// "iPhone 4" here but "iPhone 4 (GSM)" there, and "i386" is "Simulator" here but stays "i386"
// there. The two capability checks take the resulting name, not the code.
TEST(DeviceNames, PlatformTableAndCapabilities) {
    const std::pair<const char*, const char*> rows[] = {
        {"iPhone3,1", "iPhone 4"}, {"iPhone3,2", "Verizon iPhone 4"}, {"iPad1,1", "iPad"},
        {"i386", "Simulator"},     {"x86_64", "x86_64"},              {"iPad2,4", "iPad2,4"},
    };
    for (const auto& [code, name] : rows) EXPECT_EQ(platformStringForCode(code), name) << code;
    EXPECT_TRUE(isSimulatorName(platformStringForCode("i386")));
    // "x86_64" has no entry and passes through as it is, so the simulator check has to accept that
    // raw code as well as "Simulator".
    EXPECT_TRUE(isSimulatorName(platformStringForCode("x86_64")));
    EXPECT_FALSE(isSimulatorName(platformStringForCode("iPad2,4")));
    // A code without an entry is not refused: "iPad2,4" reaches the check as a raw code and still
    // counts as able.
    EXPECT_TRUE(supportOCRForName(platformStringForCode("iPad2,4")));
    for (const char* code : {"iPhone1,1", "iPhone1,2", "iPhone2,1", "iPod1,1", "iPod3,1", "iPad1,1", "i386", "x86_64"})
        EXPECT_FALSE(supportOCRForName(platformStringForCode(code))) << code;
    EXPECT_TRUE(supportOCRForName(platformStringForCode("iPhone3,1")));
}

namespace {
// Device facts and bundle identity set per test, put back afterwards.
class DeviceFacts : public ::testing::Test {
protected:
    // These objects are shared by the whole process, so a model code or status left behind would
    // change the answers in later tests. The framework calls this after a failed assertion too.
    void TearDown() override {
        sys::Device::current().resetForTesting();
        sys::Bundle::main().resetForTesting();
        sys::Reachability::shared().resetForTesting();
    }
};
}  // namespace

// The hash input is the identifier followed directly by the bundle identifier, with no separator,
// as the joined literal below shows.
TEST_F(DeviceFacts, UniqueIdentifierIsMd5OfFacilityValueAndBundleId) {
    sys::Device::current().setIdentifier("F00D-CAFE");
    sys::Bundle::main().setInfo(sys::Bundle::kIdentifierKey, "com.example.app");
    const std::string id = uniqueDeviceIdentifier();
    EXPECT_EQ(id, MD5Encrypt::encrypt("F00D-CAFEcom.example.app"));
    // An MD5 digest has 16 bytes, written as two hex digits each.
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(uniqueDeviceIdentifier(), id);  // stable
    // Only the bundle identifier changes here, so a result remembered from the first call would
    // fail the next check.
    sys::Bundle::main().setInfo(sys::Bundle::kIdentifierKey, "com.example.other");
    EXPECT_NE(uniqueDeviceIdentifier(), id);  // another app on the same device
}

TEST_F(DeviceFacts, ModelCodeAndNames) {
    sys::Device::current().modelCode = "iPad5,4";
    EXPECT_EQ(UIDeviceHardware::platform(), "iPad5,4");
    EXPECT_EQ(UIDeviceHardware::platformString(), "iPad Air 2 (WiFi/Cellular)");
    EXPECT_EQ(UIDeviceHardware::platformStringSimple(), "iPad Air 2");
    // The model is changed in mid-test, so each name must be worked out from the current code on
    // every call.
    sys::Device::current().modelCode = "x86_64";
    EXPECT_EQ(UIDeviceHardware::platformString(), "x86_64");
    EXPECT_TRUE(isSimulator());
    EXPECT_FALSE(supportOCR());
    sys::Device::current().modelCode = "iPad2,4";
    EXPECT_EQ(platformString(), "iPad2,4");
    EXPECT_TRUE(supportOCR());
    EXPECT_FALSE(isSimulator());
}

TEST_F(DeviceFacts, MacAddressOfEn0) {
    EXPECT_EQ(macaddress(), std::nullopt);  // no such interface here
    sys::Device::current().en0LinkAddress = "0a:1b:2c:3d:4e:5f";
    // The hex letters come back in upper case and the colons stay.
    EXPECT_EQ(macaddress(), "0A:1B:2C:3D:4E:5F");
}

TEST_F(DeviceFacts, Reachability) {
    using Status = sys::Reachability::Status;
    // Each row holds the status, then the expected answers for any connection and for WiFi. The
    // cellular row is the one that tells the two questions apart.
    const std::tuple<Status, bool, bool> rows[] = {
        {Status::ReachableViaWiFi, true, true},
        {Status::ReachableViaWWAN, true, false},  // cellular only
        {Status::NotReachable, false, false},
    };
    for (const auto& [status, connected, wifi] : rows) {
        sys::Reachability::shared().setStatus(status);
        EXPECT_EQ(QNUtils::connected(), connected);
        EXPECT_EQ(QNUtils::WIFIConnected(), wifi);
    }
}
