#pragma once
// Text of JSON values as the platform's "%@" formatting writes them, for the
// places where such text is sent or shown: numbers as "5" or "0.25", true
// as "1", null as "<null>", an absent value as "(null)", strings as they are,
// arrays and objects in the platform's indented description style.
#include <string>

#include <nlohmann/json.hpp>

namespace sys {

// "%@" of value.
std::string describe(const nlohmann::json& value);
// "%@" of a value that may be absent (nullptr prints "(null)").
std::string describe(const nlohmann::json* value);
// "%@" of object[key]: "(null)" when object is not an object or lacks key.
std::string describeKey(const nlohmann::json& object, const std::string& key);
// Shortest text that reads back as the same double; integral values
// without a fraction ("5", "-0.5", "1e+20").
std::string formatNumber(double value);
// Parse text as JSON, also a bare top-level value; nullopt-like discarded
// value (is_discarded()) when it is not JSON. Invalid UTF-8 is replaced
// with U+FFFD rather than failing.
nlohmann::json parseJson(const std::string& text);

}  // namespace sys
