#pragma once
// The process's random numbers, from one generator that can be seeded (tests
// seed it so random choices such as colours and back-off jitter repeat).
// Thread-safe.
#include <cstdint>

namespace sys {

// Uniform in [0, upperBound); 0 when upperBound is 0.
std::uint32_t randomUniform(std::uint32_t upperBound);
// Uniform in [0, 1).
double randomDouble();
// Restart the generator from seed (the default seed is random).
void seedRandom(std::uint64_t seed);

}  // namespace sys
