#pragma once
// Where push registration and the realtime connection go, and the keys they
// present. Every value is a key of the standard user defaults; when the key
// is not stored the built-in value is used. Tests point the client at
// loopback servers by storing the keys.
//
//   "SFPushRegisterBaseURL"     push registration server (no trailing "/")
//   "SFRealtimeHost"            realtime server host name
//   "SFRealtimePort"            realtime server port
//   "SFRealtimeDefaultAddress"  the address trusted before any list is known
//   "SFPushStatsHost"           push platform host serving "/dns/publicIps"
//   "SFPushProductKey"          product key sent in registrations
//   "SFRealtimeClientKey"       key the realtime server expects in the will
#include <cstdint>
#include <string>

class QNPushConfig {
public:
    static constexpr const char* kRegisterBaseURLKey = "SFPushRegisterBaseURL";
    static constexpr const char* kRealtimeHostKey = "SFRealtimeHost";
    static constexpr const char* kRealtimePortKey = "SFRealtimePort";
    static constexpr const char* kRealtimeDefaultAddressKey = "SFRealtimeDefaultAddress";
    static constexpr const char* kStatsHostKey = "SFPushStatsHost";
    static constexpr const char* kProductKeyKey = "SFPushProductKey";
    static constexpr const char* kClientKeyKey = "SFRealtimeClientKey";

    static std::string registerBaseURL();
    static std::string realtimeHost();
    static std::uint16_t realtimePort();
    static std::string realtimeDefaultAddress();
    // Host (optionally with ":port") of the name service, no scheme.
    static std::string statsHost();
    static std::string productKey();
    static std::string clientKey();
    // The product web host's name: the prefix of every realtime topic.
    static std::string productDomain();
};
