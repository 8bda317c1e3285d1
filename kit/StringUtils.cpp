// Text helpers of kit/StringUtils.h, kit/MutableStringHelper.h,
// kit/StringUUID.h, kit/StringRangeAvoidance.h and
// kit/StringIndempotentPercentEscapes.h.
#include "kit/StringUtils.h"

#include <charconv>
#include <chrono>

#include "kit/MutableStringHelper.h"
#include "kit/StringAddition.h"
#include "kit/StringIndempotentPercentEscapes.h"
#include "kit/StringRangeAvoidance.h"
#include "kit/StringUUID.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Device.h"
#include "platform/sys/Url.h"
#include "platform/ui/TextUnits.h"

namespace {

// Pieces of s between the separators (all of s when sep is empty).
std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
    std::vector<std::string_view> out;
    // An empty separator would match at start for ever without moving on.
    if (sep.empty()) return {s};
    std::size_t start = 0;
    while (true) {
        const std::size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            // The rest is added even when empty, so "a&&b" gives "a", "" and "b", and an empty
            // text gives one empty piece. The pieces are views into s and must not outlive it.
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, at - start));
        start = at + sep.size();
    }
}

// The search goes on after the inserted text, so a replacement that contains from, as "&amp;"
// contains "&", is not replaced again. from must not be empty, or the loop would never end.
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
    return s;
}

char32_t lowerCase(char32_t c) {
    // In these ASCII, Latin-1, Greek and Cyrillic ranges a small letter lies 32 above its capital:
    // 0xC9 becomes 0xE9. 0xD7 is the multiplication sign and 0x3A2 is unassigned, so both are left
    // out.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return c + 32;
    // These Cyrillic capitals have their small letters 80 higher: 0x401 becomes 0x451.
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x100 && c <= 0x17F && c % 2 == 0 && c != 0x130 && c != 0x138) return c + 1;
    return c;
}

// Full-width ASCII forms and the ideographic space as their ASCII selves.
char32_t narrow(char32_t c) {
    // The forms keep ASCII order at a fixed distance: 0xFF21 - 0xFEE0 = 0x41, "A".
    if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFEE0;
    if (c == 0x3000) return ' ';
    return c;
}

std::string lowercaseString(std::string_view s) {
    std::string out;
    for (const ui::TextChar& c : ui::textChars(s)) {
        const char32_t l = lowerCase(c.code);
        // Characters without a change are copied as their original bytes; only changed ones are
        // encoded anew.
        if (l == c.code) out.append(s.substr(c.offset, c.bytes));
        else out += ui::encodeUtf8(l);
    }
    return out;
}

}  // namespace

// ---- kit/MutableStringHelper.h ----

std::string timestamp() {
    const auto now = sys::Clock::now();
    // The cast drops the fraction of a second.
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

std::string nonce() { return sys::newUUID(); }

std::optional<std::string> decimalText(const nlohmann::json& n) {
    if (n.is_boolean()) return n.get<bool>() ? "1" : "0";
    // is_number_integer also holds for unsigned values, so this test comes first; otherwise a
    // value above the int64_t maximum would be read as signed.
    if (n.is_number_unsigned()) return std::to_string(n.get<uint64_t>());
    if (n.is_number_integer()) return std::to_string(n.get<int64_t>());
    if (n.is_number_float()) {
        char buf[64];
        // Gives the shortest text that reads back as the same double, so 2.0 becomes "2". No NUL
        // is written, hence the end taken from r.ptr.
        const auto r = std::to_chars(buf, buf + sizeof buf, n.get<double>());
        return std::string(buf, r.ptr);
    }
    return std::nullopt;
}

// Strings are appended without quotes, numbers and booleans through decimalText; null, arrays and
// objects leave s as it was. The result is s itself, so calls can be chained.
std::string& add(std::string& s, const nlohmann::json& object) {
    if (object.is_string()) s += object.get<std::string>();
    else if (auto text = decimalText(object)) s += *text;
    return s;
}

std::string& substringFromLast(std::string& s) {
    const auto chars = ui::textChars(s);
    // Erases from the byte offset of the last character, so one of several bytes goes whole.
    if (!chars.empty()) s.erase(chars.back().offset);
    return s;
}

nlohmann::json queryToDictionary(std::string_view s) {
    nlohmann::json out = nlohmann::json::object();
    for (const std::string_view pair : split(s, "&")) {
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view rest = pair.substr(eq + 1);
        // The value ends at a second "=" and is not percent-decoded: "a=1=2&b&c=" gives a -> "1"
        // and c -> "", while b, having no "=", is skipped. A repeated key keeps its last value.
        out[std::string(pair.substr(0, eq))] = std::string(rest.substr(0, rest.find('=')));
    }
    return out;
}

// ---- kit/StringUUID.h ----

std::string stringWithUUID() { return nonce(); }

// ---- kit/StringUtils.h ----

std::string stringWithMaxLength(std::string_view s, std::size_t maxLength) {
    const std::size_t length = ui::textLength(s);
    if (length <= maxLength || length <= 3) return std::string(s);
    // Room is left for the dots: a limit of 5 turns "abcdefgh" into "ab...". The test keeps the
    // unsigned subtraction from wrapping; a limit below 3 yields the dots alone.
    const std::size_t keep = maxLength >= 3 ? maxLength - 3 : 0;
    return ui::textSubstring(s, 0, keep) + "...";
}

std::string urlWithoutParameters(std::string_view s) {
    const std::size_t q = s.rfind('?');
    return std::string(q == std::string_view::npos ? s : s.substr(0, q));
}

std::string stringByReplacingRange(std::string_view s, std::size_t location, std::size_t length,
                                   std::string_view replacement) {
    // Positions in UTF-16 units become byte offsets before cutting. In "é12", location 1 and
    // length 1 give bytes 2 to 3, since "é" is one unit but two bytes.
    const std::size_t begin = ui::byteOffsetOfUnit(s, location);
    const std::size_t end = ui::byteOffsetOfUnit(s, location + length);
    std::string out(s.substr(0, begin));
    out += replacement;
    out += s.substr(end);
    return out;
}

std::string trimmedString(std::string_view s) {
    return stringByTrimmingTrailingWhitespaceAndNewlineCharacters(
        stringByTrimmingLeadingWhitespaceAndNewlineCharacters(s));
}

namespace {
// Character and entity, in the order of replacement ("&" first both ways).
constexpr std::pair<std::string_view, std::string_view> kHtmlEntities[] = {
    {"&", "&amp;"}, {">", "&gt;"}, {"<", "&lt;"}, {"\"", "&quot;"}, {"'", "&apos;"}};
}  // namespace

std::string htmlEncodedString(std::string_view s) {
    std::string out(s);
    // "&" has to go first here: replaced last, it would also hit the entities just written and
    // turn "&lt;" into "&amp;lt;".
    for (const auto& [c, entity] : kHtmlEntities) out = replaceAll(std::move(out), c, entity);
    return out;
}

std::string htmlDecodedString(std::string_view s) {
    std::string out(s);
    for (const auto& [c, entity] : kHtmlEntities) out = replaceAll(std::move(out), entity, c);
    return out;
}

nlohmann::json explodeToDictionaryInnerGlue(std::string_view s, std::string_view inner, std::string_view outer) {
    nlohmann::json out = nlohmann::json::object();
    for (const std::string_view piece : split(s, outer)) {
        const auto parts = split(piece, inner);
        // Stricter than queryToDictionary: with "=" as inner glue, "a=1=2" has three parts and is
        // dropped whole. An empty inner glue leaves one part per piece, so nothing is added.
        if (parts.size() == 2) out[std::string(parts[0])] = std::string(parts[1]);
    }
    return out;
}

nlohmann::json explodeToDictionaryInnerGlueUTF8Decode(std::string_view s, std::string_view inner,
                                                      std::string_view outer, bool isCompatibleMode) {
    nlohmann::json out = nlohmann::json::object();
    const nlohmann::json pairs = explodeToDictionaryInnerGlue(s, inner, outer);
    // The JSON object iterates in key order, not text order, which decides between keys that
    // differ only in case: for "a=1&A=2", "A" is visited before "a", so a -> "1" remains.
    for (const auto& [key, v] : pairs.items()) {
        std::string value = v.get<std::string>();
        // Must come before decoding, while a literal plus is still "%2B": "a+b%2Bc" becomes "a
        // b+c". Afterwards the two could not be told apart.
        if (isCompatibleMode) value = replaceAll(std::move(value), "+", "%20");
        if (auto decoded = URLDecodedString(value); decoded && !decoded->empty()) value = std::move(*decoded);
        out[lowercaseString(key)] = value;
    }
    return out;
}

std::optional<std::string> firstNonNsNullStringWithString(std::initializer_list<nlohmann::json> objects) {
    for (const auto& o : objects)
        if (o.is_string()) return o.get<std::string>();
    return std::nullopt;
}

// ---- kit/StringRangeAvoidance.h ----

bool hasSubstring(std::string_view s, const std::optional<std::string>& needle) {
    return needle && !needle->empty() && s.find(*needle) != std::string_view::npos;
}

std::optional<std::string> substringAfterSubstring(std::string_view s, const std::optional<std::string>& needle) {
    if (!hasSubstring(s, needle)) return std::nullopt;
    // hasSubstring has ruled out npos and an absent needle. A needle at the very end gives an
    // empty text, not an absent one.
    return std::string(s.substr(s.find(*needle) + needle->size()));
}

bool isEqualToStringIgnoringCase(std::string_view s, const std::optional<std::string>& other) {
    if (!other) return false;
    // Compared by code point, since equal letters may differ in byte length: a full-width "A"
    // takes three bytes, "a" one. The size test also keeps b[i] in range.
    const auto a = ui::textChars(s);
    const auto b = ui::textChars(*other);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerCase(narrow(a[i].code)) != lowerCase(narrow(b[i].code))) return false;
    return true;
}

// ---- kit/StringIndempotentPercentEscapes.h ----

std::string stringByReplacingPercentEscapesOnce(std::string_view s) {
    // Only one layer is removed: "%2541" becomes "%41", not "A".
    auto decoded = URLDecodedString(s);
    return decoded ? std::move(*decoded) : std::string(s);
}

std::string stringByAddingPercentEscapesOnce(std::string_view s) {
    // Decoding first keeps existing escapes from being escaped again: "a%20b" passes through "a b"
    // and returns as "a%20b", not "a%2520b".
    return sys::percentEncodeLegacy(stringByReplacingPercentEscapesOnce(s));
}
