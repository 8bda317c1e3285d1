#include "platform/sys/JsonFormat.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace sys {

using nlohmann::json;

namespace {
// Collection members are quoted unless they are plain words.
bool needsQuotes(const std::string& s) {
    if (s.empty()) return true;
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '_' || c == '.' || c == '$')) return true;
    return false;
}

// Decode one UTF-8 sequence at s[i]; returns the code point and advances i.
unsigned decodeUtf8(const std::string& s, size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    unsigned cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) cp = (cp << 6) | (s[i] & 0x3F);
    return cp;
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    char buf[16];
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\t': out += "\\t"; break;
                case '\r': out += "\\r"; break;
                default: out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // Non-ASCII text is written as UTF-16 escapes.
        unsigned cp = decodeUtf8(s, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            std::snprintf(buf, sizeof buf, "\\U%04x\\U%04x", 0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF));
        } else {
            std::snprintf(buf, sizeof buf, "\\U%04x", cp);
        }
        out += buf;
    }
    return out + "\"";
}

void describeInto(const json& v, int depth, bool member, std::string& out) {
    const std::string pad(static_cast<size_t>(depth) * 4, ' ');
    const std::string inner(static_cast<size_t>(depth + 1) * 4, ' ');
    if (v.is_object()) {
        out += "{\n";
        for (auto it = v.begin(); it != v.end(); ++it) {
            out += inner;
            out += needsQuotes(it.key()) ? quoted(it.key()) : it.key();
            out += " = ";
            describeInto(it.value(), depth + 1, true, out);
            out += ";\n";
        }
        out += pad + "}";
    } else if (v.is_array()) {
        out += "(\n";
        for (size_t i = 0; i < v.size(); ++i) {
            out += inner;
            describeInto(v[i], depth + 1, true, out);
            out += i + 1 < v.size() ? ",\n" : "\n";
        }
        out += pad + ")";
    } else if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        out += member && needsQuotes(s) ? quoted(s) : s;
    } else {
        out += describe(v);
    }
}
}  // namespace

std::string formatNumber(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

std::string describe(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "<null>";
        case json::value_t::boolean: return value.get<bool>() ? "1" : "0";
        case json::value_t::number_integer: return std::to_string(value.get<long long>());
        case json::value_t::number_unsigned: return std::to_string(value.get<unsigned long long>());
        case json::value_t::number_float: return formatNumber(value.get<double>());
        case json::value_t::string: return value.get<std::string>();
        case json::value_t::object:
        case json::value_t::array: {
            std::string out;
            describeInto(value, 0, false, out);
            return out;
        }
        default: return "(null)";
    }
}

std::string describe(const json* value) { return value ? describe(*value) : "(null)"; }

std::string describeKey(const json& object, const std::string& key) {
    if (!object.is_object()) return "(null)";
    auto it = object.find(key);
    return it == object.end() ? "(null)" : describe(*it);
}

json parseJson(const std::string& text) {
    try {
        return json::parse(text);
    } catch (const json::out_of_range&) {
        // A number no double holds (1e400): the text is not usable data.
        return json(json::value_t::discarded);
    } catch (const json::exception&) {
    }
    // Invalid UTF-8 inside strings: replace it and try once more.
    try {
        json::string_t repaired = json(text).dump(-1, ' ', false, json::error_handler_t::replace);
        // dump() wrapped and escaped the text; parse to get it back cleaned.
        std::string clean = json::parse(repaired).get<std::string>();
        return json::parse(clean, nullptr, false);
    } catch (const json::exception&) {
        return json(json::value_t::discarded);
    }
}

}  // namespace sys
