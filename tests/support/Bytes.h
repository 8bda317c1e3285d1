#pragma once
// Text as the byte buffers the storage and HTTP layers take.
#include <cstdint>
#include <string_view>
#include <vector>

namespace testsupport {

inline std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace testsupport
