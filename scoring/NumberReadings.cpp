/*
 * Turns number tokens into the English words they may be spoken as. decimalToWords() checks and
 * parses a token, and numberToWords() spells the value by recursion over the scales. Money and
 * ordinals edit the words that come back, so they depend on how cardinals are worded and
 * hyphenated; years are built from two halves instead. An empty string is passed up as a refusal,
 * and tokenReadings() collects what remains.
 */
#include "scoring/NumberReadings.h"

#include <array>
#include <charconv>

#include "scoring/TextUtils.h"

namespace {

constexpr std::array<const char*, 20> kUnits = {
    "zero",     "one",     "two",     "three",     "four",     "five",    "six",
    "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen",
    "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
constexpr std::array<const char*, 8> kTens = {"twenty", "thirty",  "forty",  "fifty",
                                              "sixty",  "seventy", "eighty", "ninety"};
constexpr const char* kHundred = "hundred";

struct Scale {
  uint64_t value;
  const char* word;
};
// Largest first, so the first that fits is the one to use.
constexpr std::array<Scale, 6> kScales = {{{1000000000000000000ULL, "quintillion"},
                                           {1000000000000000ULL, "quadrillion"},
                                           {1000000000000ULL, "trillion"},
                                           {1000000000ULL, "billion"},
                                           {1000000ULL, "million"},
                                           {1000ULL, "thousand"}}};

// Each suffix includes its digit and shares its index with the word below, so the two arrays must
// stay in step.
constexpr std::array<const char*, 3> kOrdinalSuffixes = {"1st", "2nd", "3rd"};
constexpr std::array<const char*, 3> kOrdinalWords = {"first", "second", "third"};


// Zero is spelled only when n itself is 0, as every remainder is tested before the recursion.
std::string magnitudeToWords(uint64_t n) {
  if (n <= 19) return kUnits[n];
  if (n <= 99) {
    // kTens starts at twenty, hence the 2 taken off: 85 gives index 6, "eighty", then "-five".
    std::string text = kTens[n / 10 - 2];
    if (n % 10 > 0) text += std::string("-") + kUnits[n % 10];
    return text;
  }
  if (n <= 999) {
    std::string text = std::string(kUnits[n / 100]) + " " + kHundred;
    if (n % 100 > 0) text += " and " + magnitudeToWords(n % 100);
    return text;
  }
  for (const Scale& s : kScales) {
    if (n < s.value) continue;
    // The quotient stays below 1000 because a larger scale would have matched first, so this call
    // never names a scale itself.
    std::string text = magnitudeToWords(n / s.value) + " " + s.word;
    if (n % s.value > 0) text = joinNumberParts(text, magnitudeToWords(n % s.value));
    return text;
  }
  return {};
}

std::string removeSuffix(std::string text, std::string_view suffix) {
  if (endsWith(text, suffix)) text.resize(text.size() - suffix.size());
  return text;
}

}  // namespace

std::string numberToWords(int64_t n) {
  if (n >= 0) return magnitudeToWords(static_cast<uint64_t>(n));
  // Negate in unsigned arithmetic so the most negative value is safe.
  return "minus " + magnitudeToWords(0 - static_cast<uint64_t>(n));
}

std::string digitsToWords(const std::string& digits) {
  std::string text;
  for (char c : digits) {
    if (!isAsciiDigit(c)) continue;
    if (!text.empty()) text += ' ';
    text += kUnits[c - '0'];
  }
  return text;
}

// Looks only at the head for an earlier "and": 1250 becomes "one thousand and two hundred and
// fifty", but 101005 becomes "one hundred and one thousand five".
std::string joinNumberParts(const std::string& head, const std::string& rest) {
  if (head.find(" and ") != std::string::npos) return head + " " + rest;
  return head + " and " + rest;
}

std::string decimalToWords(const std::string& token) {
  // A leading zero, sign or point is refused here, so 0.5 has no reading.
  if (token.empty() || token[0] < '1' || token[0] > '9') return {};
  std::string digits(1, token[0]);
  int count = 1;
  // Stays true while each comma so far had exactly three digits before it. In 1,250 the comma
  // comes after one digit and clears it, so the last group must then have three: 12,50 is refused.
  bool groupsOfThree = true;
  size_t point = std::string::npos;
  for (size_t i = 1; i < token.size(); ++i) {
    const char c = token[i];
    if (isAsciiDigit(c)) {
      digits += c;
      ++count;
    } else if (c == ',') {
      if (count >= 4 || (!groupsOfThree && count < 3)) return {};
      groupsOfThree = groupsOfThree && count == 3;
      count = 0;
    } else if (c == '.') {
      if (point != std::string::npos || (count != 3 && !groupsOfThree)) return {};
      // Commas are not copied, so the position is counted in digits, not in the token.
      point = digits.size();
      digits += '.';
    } else {
      return {};
    }
  }
  if (count != 3 && !groupsOfThree) return {};
  const std::string whole = point == std::string::npos ? digits : digits.substr(0, point);
  // A value past the signed 64-bit integers the readings are built from has
  // no reading.
  int64_t value = 0;
  const auto [end, error] = std::from_chars(whole.data(), whole.data() + whole.size(), value);
  if (error != std::errc() || end != whole.data() + whole.size()) return {};
  const std::string words = numberToWords(value);
  if (point == std::string::npos) return words;
  // Decimals are read digit by digit: 3.25 is "three point two five".
  return words + " point " + digitsToWords(digits.substr(point + 1));
}

std::string moneyToWords(const std::string& token) {
  if (token.empty() || token[0] != '$') return {};
  const std::string reading = decimalToWords(token.substr(1));
  if (reading.empty()) return {};
  std::string text = reading + " dollar";
  // The whole text is compared, so $21 still gets its plural although it ends in "one dollar".
  if (text != "one dollar") text += "s";
  return text;
}

std::string ordinalToWords(const std::string& token) {
  for (size_t i = 0; i < kOrdinalSuffixes.size(); ++i) {
    const std::string_view suffix = kOrdinalSuffixes[i];
    if (token == suffix) return kOrdinalWords[i];
    if (token.size() > suffix.size() && endsWith(token, suffix)) {
      // Read the number with its last digit as 1 so the ordinal word can
      // replace the "one": 22nd -> twenty-one -> twenty second.
      std::string reading = decimalToWords(token.substr(0, token.size() - suffix.size()) + "1");
      if (reading.empty()) return {};
      reading = removeSuffix(removeSuffix(reading, "one"), "-");
      // Taking "one" off can leave a space: 101st goes from "one hundred and one" to "one hundred
      // and ", and the join below adds its own.
      trim(reading);
      return reading + " " + kOrdinalWords[i];
    }
  }
  if (token.size() >= 3 && toLowerCopy(token.substr(token.size() - 2)) == "th") {
    std::string reading = decimalToWords(token.substr(0, token.size() - 2));
    if (reading.empty()) return {};
    // These two change their spelling before the ending: 25th goes from "twenty-five" to
    // "twenty-fifth".
    if (endsWith(reading, "five")) return removeSuffix(reading, "five") + "fifth";
    if (endsWith(reading, "eight")) return removeSuffix(reading, "eight") + "eighth";
    return reading + "th";
  }
  return {};
}

// Covers four digits starting with 1, read as two pairs: 1984 is "nineteen eighty-four", 1905
// "nineteen oh five", 1900 "nineteen hundred".
std::string yearToWords(const std::string& token) {
  if (token.size() != 4 || token[0] != '1') return {};
  for (char c : token)
    if (!isAsciiDigit(c)) return {};
  const int v = std::stoi(token);
  const int century = v / 100;
  if (v % 100 == 0) return numberToWords(century) + " " + kHundred;
  // 1001 to 1099 have no year reading; 1000 was answered above as "ten hundred".
  if ((v / 100) % 10 == 0) return {};
  if ((v / 10) % 10 == 0) return numberToWords(century) + " oh " + numberToWords(v % 10);
  return numberToWords(century) + " " + numberToWords(v % 100);
}

void tokenReadings(std::string token, std::vector<std::string>& readings) {
  toLowerInPlace(token);
  if (auto money = moneyToWords(token); !money.empty()) readings.push_back(money);
  if (auto ordinal = ordinalToWords(token); !ordinal.empty()) readings.push_back(ordinal);
  if (auto cardinal = decimalToWords(token); !cardinal.empty()) {
    readings.push_back(cardinal);
    // Only tokens with a cardinal get here, so 1984 yields "one thousand and nine hundred and
    // eighty-four" first and the year after it.
    if (auto year = yearToWords(token); !year.empty() && year != cardinal) readings.push_back(year);
  }
}

std::vector<std::string> tokenReadings(const std::string& token) {
  std::vector<std::string> readings;
  tokenReadings(token, readings);
  return readings;
}
