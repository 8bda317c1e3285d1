#pragma once
// The picture a share sheet carries, read from its web address while the
// screen that shares waits on the main thread. A host that takes the
// connection and never answers would hold the screen for the HTTP client's
// whole minute, which a learner takes for a crash, so every such read waits
// the same short while and the sheet then opens without a picture.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class QNSharePicture {
public:
    // How long the read waits for the next byte, connecting included.
    static constexpr std::chrono::seconds kWait{10};

    // The body of a 2xx reply to a GET of the address; empty when the
    // address is not an http(s) one, the reply is not 2xx, or nothing came
    // within kWait.
    static std::vector<std::uint8_t> at(const std::string& address);
};
