#include "platform/sys/JsonField.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace sys {

namespace {

// 2^63: the first double past int64_t's range (int64_t's maximum itself
// rounds up to it, so the range test must be strict).
constexpr double kInt64Bound = 9223372036854775808.0;

// Compact JSON that does not throw on strings that are not UTF-8.
std::string compactJson(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A JSON number as an int64_t; nothing past its range, and for a float
// with a fraction nothing, or its integer part when truncate.
std::optional<int64_t> numberAsInteger(const nlohmann::json& value, bool truncate) {
    // Unsigned first: is_number_integer() holds for it too, and get<int64_t>()
    // would wrap a number from 2^63 up to a negative one.
    if (value.is_number_unsigned()) {
        const uint64_t u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    if (!value.is_number_float()) return std::nullopt;
    const double d = value.get<double>();
    // Tested before the cast: converting a double outside int64_t's range
    // (or NaN) is undefined.
    if (!std::isfinite(d) || (!truncate && d != std::trunc(d)) || d < -kInt64Bound || d >= kInt64Bound)
        return std::nullopt;
    return static_cast<int64_t>(d);
}

// The leading decimal number of a text: blanks, an optional sign, decimal
// digits with an optional fraction and, when asked for, an exponent. Hex,
// "inf" and "nan" are not decimal numbers, so such a text has none.
struct LeadingDecimal {
    bool negative = false;
    std::string_view whole;     // the digits before the point
    std::string_view fraction;  // the digits after it
    // What from_chars reads (a minus sign but no plus): the whole digits
    // alone, and the number through its fraction and exponent.
    std::string_view integer, number;
    long exponent = 0;  // held to +-100000, far past any double
};

LeadingDecimal leadingDecimal(std::string_view text, bool withExponent) {
    const auto digitsAt = [&text](std::size_t from) {
        std::size_t end = from;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        return end;
    };
    LeadingDecimal n;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        n.negative = text[i] == '-';
        start = n.negative ? i : i + 1;
        ++i;
    }
    std::size_t end = digitsAt(i);
    n.whole = text.substr(i, end - i);
    n.integer = text.substr(start, end - start);
    if (end < text.size() && text[end] == '.') {
        const std::size_t after = digitsAt(end + 1);
        n.fraction = text.substr(end + 1, after - end - 1);
        end = after;
    }
    if (n.whole.empty() && n.fraction.empty()) return {};
    if (withExponent && end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t e = end + 1;
        const bool minus = e < text.size() && text[e] == '-';
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
        const std::size_t last = digitsAt(e);
        if (last > e) {
            for (char c : text.substr(e, last - e)) n.exponent = std::min(n.exponent * 10 + (c - '0'), 100000L);
            if (minus) n.exponent = -n.exponent;
            end = last;
        }
    }
    n.number = text.substr(start, end - start);
    return n;
}

// The leading decimal number's integer part, the fraction dropped; 0 for a
// text without one, nothing past int64_t's range.
std::optional<int64_t> leadingInteger(std::string_view text) {
    const LeadingDecimal n = leadingDecimal(text, false);
    if (n.whole.empty()) return 0;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(n.integer.data(), n.integer.data() + n.integer.size(), value);
    if (ec != std::errc()) return std::nullopt;
    return value;
}

// The leading decimal number with its exponent; 0 for a text without one,
// nothing past double's range, 0 below its smallest magnitude.
std::optional<double> leadingDouble(std::string_view text) {
    const LeadingDecimal n = leadingDecimal(text, true);
    if (n.number.empty()) return 0.0;
    double value = 0;
    const auto [end, ec] = std::from_chars(n.number.data(), n.number.data() + n.number.size(), value);
    if (ec == std::errc()) return value;
    // Out of range either way: the power of ten of the first significant
    // digit tells which (every double lies between 1e-324 and 1e309).
    const std::size_t lead = n.whole.find_first_not_of('0');
    const std::size_t zeros = n.fraction.find_first_not_of('0');
    long magnitude = n.exponent;
    if (lead != std::string_view::npos) magnitude += static_cast<long>(n.whole.size() - lead);
    else if (zeros != std::string_view::npos) magnitude -= static_cast<long>(zeros);
    if (magnitude > 0) return std::nullopt;
    return n.negative ? -0.0 : 0.0;
}

}  // namespace

const nlohmann::json* field(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> textField(const nlohmann::json& object, std::string_view key) {
    const auto* value = field(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<int64_t> integerValue(const nlohmann::json& value, int64_t min, int64_t max) {
    const auto n = numberAsInteger(value, false);
    if (!n || *n < min || *n > max) return std::nullopt;
    return n;
}

std::optional<int64_t> integerField(const nlohmann::json& object, std::string_view key, int64_t min, int64_t max) {
    const auto* value = field(object, key);
    return value ? integerValue(*value, min, max) : std::nullopt;
}

std::optional<int64_t> integerOrTextValue(const nlohmann::json& value, int64_t min, int64_t max) {
    if (!value.is_string()) return integerValue(value, min, max);
    std::string_view text = value.get_ref<const std::string&>();
    const auto notSpace = [](char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; };
    while (!text.empty() && !notSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && !notSpace(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < min || n > max)
        return std::nullopt;
    return n;
}

std::optional<int64_t> integerOrTextField(const nlohmann::json& object, std::string_view key, int64_t min,
                                          int64_t max) {
    const auto* value = field(object, key);
    return value ? integerOrTextValue(*value, min, max) : std::nullopt;
}

std::optional<int64_t> looseIntegerValue(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) return leadingInteger(value.get_ref<const std::string&>());
    return numberAsInteger(value, true);
}

std::optional<int> looseIntValue(const nlohmann::json& value) {
    const auto wide = looseIntegerValue(value);
    if (!wide || *wide < std::numeric_limits<int>::min() || *wide > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*wide);
}

std::optional<double> looseNumberValue(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) return leadingDouble(value.get_ref<const std::string&>());
    return std::nullopt;
}

std::optional<double> numberField(const nlohmann::json& object, std::string_view key) {
    const auto* value = field(object, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

std::optional<bool> boolField(const nlohmann::json& object, std::string_view key) {
    const auto* value = field(object, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

const nlohmann::json* objectField(const nlohmann::json& object, std::string_view key) {
    const auto* value = field(object, key);
    return value && value->is_object() ? value : nullptr;
}

const nlohmann::json* arrayField(const nlohmann::json& object, std::string_view key) {
    const auto* value = field(object, key);
    return value && value->is_array() ? value : nullptr;
}

std::optional<std::string> valueText(const nlohmann::json& value, KeyText accept) {
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number() || accept == KeyText::AnyValue) return compactJson(value);
    return std::nullopt;
}

std::optional<std::string> keyText(const nlohmann::json& object, std::string_view key, KeyText accept) {
    const auto* value = field(object, key);
    return value ? valueText(*value, accept) : std::nullopt;
}

}  // namespace sys
