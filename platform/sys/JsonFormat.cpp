#include "platform/sys/JsonFormat.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/sys/Url.h"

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

// Collections nested deeper than any document the program reads are cut
// short ("(...)"), so the recursion stays shallow and the text small.
void describeInto(const json& v, int depth, bool member, std::string& out) {
    const std::string pad(static_cast<size_t>(depth) * 4, ' ');
    const std::string inner(static_cast<size_t>(depth + 1) * 4, ' ');
    if ((v.is_object() || v.is_array()) && depth >= kMaxJsonDepth) {
        out += v.is_object() ? "{...}" : "(...)";
    } else if (v.is_object()) {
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

namespace {

// Thrown out of the parser at the first collection too deep.
struct TooDeep {};

// The text as JSON, or discarded with the reason in `error`.
json parseBounded(std::string_view text, std::string& error) {
    // The parser keeps a stack of its own; the recursion comes after, in
    // whatever copies, writes or describes the value. So the depth is
    // checked as collections open, and the rest of a text too deep is not
    // read at all.
    const json::parser_callback_t guard = [](int depth, json::parse_event_t event, json&) {
        if (depth >= kMaxJsonDepth &&
            (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start))
            throw TooDeep{};
        return true;
    };
    try {
        return json::parse(text, guard);
    } catch (const TooDeep&) {
        error = "arrays or objects nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    } catch (const json::exception& e) {
        // Parse errors and numbers no double holds (1e400) alike.
        error = e.what();
    }
    return json(json::value_t::discarded);
}

// The text with the invalid UTF-8 inside its strings replaced by U+FFFD.
std::string replacingInvalidUtf8(std::string_view text) {
    // dump() writes the text as one JSON string, replacing what is not UTF-8;
    // reading that string back gives the cleaned text.
    const std::string wrapped = json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
    return json::parse(wrapped).get<std::string>();
}

}  // namespace

json parseJson(std::string_view text, InvalidUtf8 invalid, std::string* error) {
    std::string why;
    json value = parseBounded(text, why);
    if (value.is_discarded() && invalid == InvalidUtf8::replace && !isValidUtf8(text))
        value = parseBounded(replacingInvalidUtf8(text), why);
    if (value.is_discarded() && error) *error = why;
    return value;
}

json parseJson(const std::vector<std::uint8_t>& bytes, InvalidUtf8 invalid, std::string* error) {
    return parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), invalid, error);
}

json parseJsonDocument(std::string_view text, InvalidUtf8 invalid, std::string* error) {
    json value = parseJson(text, invalid, error);
    if (value.is_discarded() || value.is_object() || value.is_array()) return value;
    if (error) *error = "a bare value stands at the top, not an object or an array";
    return json(json::value_t::discarded);
}

json parseJsonDocument(const std::vector<std::uint8_t>& bytes, InvalidUtf8 invalid, std::string* error) {
    return parseJsonDocument(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), invalid,
                             error);
}

}  // namespace sys
