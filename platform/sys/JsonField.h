#pragma once
// Typed reading of one member of JSON that came from outside (a server
// reply, a page's bridge call, a stored row). Each reader checks, in this
// order, that the value is an object, that the key is there and that the
// member has the expected type (and, for integers, lies in the range); any
// failure gives nothing. None of them throws, whatever the value is.
//
// Three rules for an integer, each for its source:
//   integerField / integerValue       strict: a JSON number only. For what we
//                                     wrote ourselves (stored files, database
//                                     rows) and replies whose type is fixed.
//   integerOrTextField / ...Value     a number or a string holding exactly a
//                                     decimal integer. For ids and counts that
//                                     peers send either way.
//   looseIntegerValue                 whatever the platform's own conversion
//                                     takes: booleans, fractions truncated,
//                                     the leading decimal number of any
//                                     text. For the servers' replies and
//                                     course data that send numbers as
//                                     strings or doubles, and for model
//                                     fields (XObject).
//
// Nested members read through objectField:
//     if (const auto* user = sys::objectField(reply, "user")) name = sys::textField(*user, "name");
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sys {

// The member of any type (null included); nullptr when object is not an
// object or has no such key.
const nlohmann::json* field(const nlohmann::json& object, std::string_view key);

// A JSON string member; a number or anything else is not text here.
std::optional<std::string> textField(const nlohmann::json& object, std::string_view key);

// A JSON number with an integral value within [min, max]: an integer, or a
// float without a fraction (2.0 reads as 2). Fractions, floats outside the
// range (1e300), true/false and numbers written as strings give nothing.
std::optional<int64_t> integerField(const nlohmann::json& object, std::string_view key,
                                    int64_t min = std::numeric_limits<int64_t>::min(),
                                    int64_t max = std::numeric_limits<int64_t>::max());
// The same test of a value itself (an array's element, say).
std::optional<int64_t> integerValue(const nlohmann::json& value, int64_t min = std::numeric_limits<int64_t>::min(),
                                    int64_t max = std::numeric_limits<int64_t>::max());

// An integer that servers send either as a JSON number (taken as
// integerValue takes it) or as a string holding a decimal integer, spaces
// around it allowed ("12", " -3 "); "12abc", "1.5" and digits past int64_t
// give nothing, as do the out-of-range numbers integerValue refuses.
std::optional<int64_t> integerOrTextValue(const nlohmann::json& value,
                                          int64_t min = std::numeric_limits<int64_t>::min(),
                                          int64_t max = std::numeric_limits<int64_t>::max());
std::optional<int64_t> integerOrTextField(const nlohmann::json& object, std::string_view key,
                                          int64_t min = std::numeric_limits<int64_t>::min(),
                                          int64_t max = std::numeric_limits<int64_t>::max());

// true/false as 1/0, an integer as it is, a float truncated toward zero, a
// string's leading decimal number: blanks, an optional sign, decimal digits
// and a fraction that is dropped ("2.9" is 2, "-2.9" -2, "1e3" 1, "0x10" 0),
// 0 when it has none ("abc", "inf"); nothing for null, arrays, objects and
// values past int64_t's range (a number from 2^63 up, a text's digits too).
std::optional<int64_t> looseIntegerValue(const nlohmann::json& value);
// The same, for an int: nothing past int's range, where the platform's own
// conversion would hand back a wrapped number.
std::optional<int> looseIntValue(const nlohmann::json& value);
// The same for a double: true/false as 1/0, any number, a string's leading
// decimal number with its exponent ("1e3" is 1000, " -2.5E-1x" -0.25), 0
// when it has none: hex ("0x10" is 0), "inf" and "nan" are not decimal
// numbers. A text's number past double's range ("1e400") gives nothing.
std::optional<double> looseNumberValue(const nlohmann::json& value);

// Any JSON number, as a double.
std::optional<double> numberField(const nlohmann::json& object, std::string_view key);

// JSON true or false only: 0, 1 and "true" are not booleans here.
std::optional<bool> boolField(const nlohmann::json& object, std::string_view key);

// An object or array member; nullptr when absent or of another type.
const nlohmann::json* objectField(const nlohmann::json& object, std::string_view key);
const nlohmann::json* arrayField(const nlohmann::json& object, std::string_view key);

// What keyText takes for text.
enum class KeyText {
    // A string as it stands, a number in JSON's own spelling ("12", "-3",
    // "1.5", "2.0"); true/false, arrays and objects are not text.
    StringOrNumber,
    // Any value but null: strings as they stand, everything else as compact
    // JSON ("true", "[1,2]").
    AnyValue,
};

// The text of a member for readers that take an id or a count either as a
// string or as a number: nothing for a missing key, null or a value the
// rule does not take. Readers that want a string member only use textField.
std::optional<std::string> keyText(const nlohmann::json& object, std::string_view key,
                                   KeyText accept = KeyText::StringOrNumber);
// The same rule applied to a value itself.
std::optional<std::string> valueText(const nlohmann::json& value, KeyText accept = KeyText::StringOrNumber);

}  // namespace sys
