#pragma once
// The process's random numbers, from one generator that tests can seed so
// random choices (colours, back-off jitter) repeat. Thread-safe.
#include <cstdint>

namespace sys {

// Uniform in [0, upperBound); 0 when upperBound is 0.
std::uint32_t randomUniform(std::uint32_t upperBound);
// Uniform in [0, 1).
double randomDouble();
// Restart the generator from seed (test-only; the default seed is random).
void seedRandomForTesting(std::uint64_t seed);

}  // namespace sys
