#pragma once
// Whether the network can be reached, asked afresh on every call.
class QNUtils {
public:
    // Reachable by any route.
    static bool connected();
    // Reachable through Wi-Fi (not over the cellular route).
    static bool WIFIConnected();
};
