/*
 * Draws its numbers under one mutex from a single generator, made on first use and seeded from
 * std::random_device.
 */
#include "platform/sys/Random.h"

#include <mutex>
#include <random>

namespace sys {

namespace {
std::mutex gMutex;
std::mt19937_64& engine() {
    static std::mt19937_64 e{std::random_device{}()};
    return e;
}
}  // namespace

std::uint32_t randomUniform(std::uint32_t upperBound) {
    // The range below includes both ends, and 0 - 1 would wrap to 4294967295.
    if (upperBound == 0) return 0;
    std::lock_guard lk(gMutex);
    return std::uniform_int_distribution<std::uint32_t>(0, upperBound - 1)(engine());
}

double randomDouble() {
    std::lock_guard lk(gMutex);
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine());
}

void seedRandom(std::uint64_t seed) {
    std::lock_guard lk(gMutex);
    engine().seed(seed);
}

}  // namespace sys
