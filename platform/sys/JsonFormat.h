#pragma once
// Text of JSON values as the platform's "%@" formatting writes them, for the
// places where such text is sent or shown: numbers as "5" or "0.25", true
// as "1", null as "<null>", an absent value as "(null)", strings as they are,
// arrays and objects in the platform's indented description style. And the
// reading of JSON from outside, bounded so no document can exhaust the stack.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace sys {

// "%@" of value. Collections nested deeper than kMaxJsonDepth (below) are
// written "(...)" or "{...}".
std::string describe(const nlohmann::json& value);
// "%@" of a value that may be absent (nullptr prints "(null)").
std::string describe(const nlohmann::json* value);
// "%@" of object[key]: "(null)" when object is not an object or lacks key.
std::string describeKey(const nlohmann::json& object, const std::string& key);
// Shortest text that reads back as the same double; integral values
// without a fraction ("5", "-0.5", "1e+20").
std::string formatNumber(double value);

// How deep arrays and objects may nest in JSON the program reads: far beyond
// any document it is sent or keeps, and shallow enough that copying, writing
// or describing a value never runs out of stack.
inline constexpr int kMaxJsonDepth = 256;

// What parseJson does with text that is not valid UTF-8.
enum class InvalidUtf8 {
    refuse,   // the text is not JSON
    replace,  // the bad bytes inside strings become U+FFFD
};

// The one way to read JSON that comes from outside the program (replies,
// messages, pages, files in the home): the text as JSON, also a bare
// top-level value; a discarded value (is_discarded()) when it is not JSON,
// holds a number no double holds (1e400) or nests deeper than
// kMaxJsonDepth. `error`, when given, gets why a text was refused.
nlohmann::json parseJson(std::string_view text, InvalidUtf8 invalid = InvalidUtf8::refuse,
                         std::string* error = nullptr);
nlohmann::json parseJson(const std::vector<std::uint8_t>& bytes, InvalidUtf8 invalid = InvalidUtf8::refuse,
                         std::string* error = nullptr);
// As parseJson, but as the platform's JSON reader without its fragments
// option: only an object or an array stands at the top, and a bare value
// ("5", "\"ok\"", "true", "null") is refused like text that does not parse.
nlohmann::json parseJsonDocument(std::string_view text, InvalidUtf8 invalid = InvalidUtf8::refuse,
                                 std::string* error = nullptr);
nlohmann::json parseJsonDocument(const std::vector<std::uint8_t>& bytes, InvalidUtf8 invalid = InvalidUtf8::refuse,
                                 std::string* error = nullptr);

}  // namespace sys
