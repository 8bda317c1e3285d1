#pragma once

// Spoken readings of the number tokens a reference text may hold (1,250,
// 3.5, $20, 21st, 1984), as lower-case English words. The empty string means
// "no reading".

#include <cstdint>
#include <string>
#include <vector>

std::string numberToWords(int64_t n);
std::string digitsToWords(const std::string& digits);
std::string joinNumberParts(const std::string& head, const std::string& rest);
std::string decimalToWords(const std::string& token);
std::string moneyToWords(const std::string& token);
std::string ordinalToWords(const std::string& token);
std::string yearToWords(const std::string& token);

// Appends the token's readings: money, ordinal, cardinal, then the year
// reading when it differs from the cardinal one.
void tokenReadings(std::string token, std::vector<std::string>& readings);
std::vector<std::string> tokenReadings(const std::string& token);
