#pragma once
// Conversions of the loosely typed values that come out of row dictionaries
// and server documents (numbers that may arrive as text and the reverse).
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace jw {

// Integer value of a text the way the rows use it: leading blanks, an
// optional sign and the digits that follow; 0 when there are none.
int64_t textIntValue(const std::string& text);

// Integer of a json scalar: integers as they are, floats truncated, texts by
// textIntValue, booleans 0/1; anything else 0.
int64_t intValue(const nlohmann::json& v);

// Floating value of a json scalar (texts parsed leniently); 0 otherwise.
double doubleValue(const nlohmann::json& v);

// Text of a json scalar: texts as they are, numbers in decimal; "" otherwise.
std::string textValue(const nlohmann::json& v);

// The value under key of an object, or null when the object lacks it or it
// is not a scalar (so it can be bound as a statement argument).
nlohmann::json scalarOrNull(const nlohmann::json& obj, const char* key);

// ASCII-only upper-casing: a locale must not turn "medium" into anything
// but "MEDIUM".
std::string asciiUpper(std::string s);

}  // namespace jw
