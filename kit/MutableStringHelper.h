#pragma once
// Building blocks of form bodies and query strings. The same percent-encoding
// and decoding as kit/StringAddition.h apply to these texts.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kit/StringAddition.h"

// The current time in whole seconds since 1970-01-01, as decimal digits.
std::string timestamp();
// A new random UUID: 36 characters, upper-case hex in groups 8-4-4-4-12.
std::string nonce();

// Appends a string as it is, or a number's decimal text; anything else is
// ignored. Returns s so calls chain.
std::string& add(std::string& s, const nlohmann::json& object);
// Drops the last character, if any. Returns s.
std::string& substringFromLast(std::string& s);

// "k=v&k2=v2" to a dictionary: the key is the text before a pair's first "=",
// the value the text between its first and second "=" (not decoded); a later
// pair replaces an earlier one with the same key. A piece without "=" (the
// empty text included) carries no value and is skipped.
nlohmann::json queryToDictionary(std::string_view s);

// The decimal text of a JSON number (integers as integers, other numbers in
// their shortest exact form, true/false as 1/0); absent for anything else.
std::optional<std::string> decimalText(const nlohmann::json& number);
