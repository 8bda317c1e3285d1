#pragma once
// Typed reading of one member of JSON that came from outside (a server
// reply, a page's bridge call, a stored row). Each reader checks, in this
// order, that the value is an object, that the key is there and that the
// member has the expected type (and, for integers, lies in the range); any
// failure gives nothing. None of them throws, whatever the value is.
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
