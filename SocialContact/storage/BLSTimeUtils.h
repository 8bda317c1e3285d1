#pragma once
// Time stamps of the storage client, on the process clock.
#include <cstdint>

class BLSTimeUtils {
public:
    // Milliseconds since 1970.
    static std::int64_t currentMil();
};
