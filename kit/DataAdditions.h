#pragma once
// Byte data as hexadecimal text and back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Two lower-case hex digits per byte; "" for no bytes.
std::string hexString(const std::vector<uint8_t>& data);

// The value of a hex digit of either case, -1 for any other character.
int hexDigitValue(char c);

// Pairs of hex digits to bytes. Absent for text of odd length. Reading stops
// (keeping what was read) at a pair whose first character is not 0-9 or a-f;
// the second character may be of either case, and when it is not a hex digit
// only the first one counts. So "0afF" gives 0a ff, "0aFF" only 0a and "A0"
// no bytes: upper-case hex text does not convert.
std::optional<std::vector<uint8_t>> dataFromHexString(std::string_view s);
