#include "platform/sys/JsonField.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace sys {

namespace {

// 2^63: the first double past int64_t's range (int64_t's maximum itself
// rounds up to it, so the range test must be strict).
constexpr double kInt64Bound = 9223372036854775808.0;

// Compact JSON that does not throw on strings that are not UTF-8.
std::string compactJson(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The leading decimal number of a text, 0 when there is none.
double leadingNumber(const std::string& s) {
    const char* begin = s.c_str();
    char* end = nullptr;
    const double d = std::strtod(begin, &end);
    return end == begin || !std::isfinite(d) ? 0.0 : d;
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
    int64_t n;
    if (value.is_number_unsigned()) {
        const uint64_t u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        n = static_cast<int64_t>(u);
    } else if (value.is_number_integer()) {
        n = value.get<int64_t>();
    } else if (value.is_number_float()) {
        const double d = value.get<double>();
        // Tested before the cast: converting a double outside int64_t's
        // range (or NaN) is undefined.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -kInt64Bound || d >= kInt64Bound) return std::nullopt;
        n = static_cast<int64_t>(d);
    } else {
        return std::nullopt;
    }
    if (n < min || n > max) return std::nullopt;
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
    if (value.is_number_integer()) return value.get<int64_t>();
    double d;
    if (value.is_number_float()) d = value.get<double>();
    else if (value.is_string()) d = leadingNumber(value.get_ref<const std::string&>());
    else return std::nullopt;
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
    return static_cast<int64_t>(d);
}

std::optional<int> looseIntValue(const nlohmann::json& value) {
    const auto wide = looseIntegerValue(value);
    if (!wide || *wide < std::numeric_limits<int>::min() || *wide > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*wide);
}

std::optional<double> looseNumberValue(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) return leadingNumber(value.get_ref<const std::string&>());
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
