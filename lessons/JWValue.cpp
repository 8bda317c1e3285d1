/*
 * Reads JSON values whose kind is not certain as integers, doubles or text, falling back to 0, an
 * empty text or null when the kind does not fit. Integer texts go through textIntValue, so a
 * number sent as text follows the same limits as one read from a row.
 */
#include "lessons/JWValue.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace jw {

int64_t textIntValue(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Tested before multiplying, because signed overflow is undefined. With 922337203685477580
        // read so far, a 7 still fits, while an 8 returns the limit on the side of the sign.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10)
            return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

int64_t intValue(const nlohmann::json& v) {
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Only NaN differs from itself; it has no integer value and becomes 0.
        if (!(d == d)) return 0;
        // Casting a double outside the int64_t range is undefined, so values from 9.2e18, a little
        // under 2^63, go to the limit.
        if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
        if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(d);
    }
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string()) return textIntValue(v.get_ref<const std::string&>());
    return 0;
}

double doubleValue(const nlohmann::json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        return std::strtod(s.c_str(), nullptr);
    }
    return 0;
}

std::string textValue(const nlohmann::json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number() || v.is_boolean()) return v.dump();
    return {};
}

nlohmann::json scalarOrNull(const nlohmann::json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    // Arrays and objects count as structured and give null, as does a missing key.
    if (it == obj.end() || it->is_structured()) return nullptr;
    return *it;
}

std::string asciiUpper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace jw
