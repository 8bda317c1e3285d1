/*
 * Splits URL text into the parts of RFC 3986, joins them again and resolves references, with
 * helpers for percent escapes, UTF-8 and character sets. Url::parse checks each part and stores it
 * still escaped; string() joins what is stored, and the readers decode on the way out. Queries and
 * paths are split into items before decoding, so an escaped "&" or "/" inside an item stays data.
 * A missing query, fragment or port is kept apart from an empty one, so "x?" and "x" stay
 * different. The methods that change a URL return a changed copy.
 */
#include "platform/sys/Url.h"

#include <iconv.h>

#include <cctype>
#include <charconv>
#include <filesystem>

namespace sys {

namespace {

constexpr std::string_view kSubDelims = "!$&'()*+,;=";
constexpr std::string_view kReserved = ":/?#[]@!$&'()*+,;=";
// The reserved characters one value of a query may carry unescaped.
constexpr std::string_view kQueryValueKeep = ":/?@!$'()*,;";
// Characters a path segment may carry unescaped besides the unreserved ones.
constexpr std::string_view kPathKeep = "!$&'()*+,;=:@";

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isHex(char c) { return isAsciiDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool isUnreserved(char c) {
    return isAlpha(c) || isAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool in(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }
int hexValue(char c) {
    if (isAsciiDigit(c)) return c - '0';
    return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}

// Every character is unreserved, an escape "%XX" or in `extra`.
bool validComponent(std::string_view s, std::string_view extra) {
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            // Both digits must lie inside the text: for "%4", i + 2 is 2 and the size is 2, so it
            // is refused.
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
            i += 2;
        } else if (!isUnreserved(c) && !in(extra, c)) {
            return false;
        }
    }
    return true;
}

bool validScheme(std::string_view s) {
    if (s.empty() || !isAlpha(s[0])) return false;
    for (char c : s)
        if (!isAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

bool validHost(std::string_view h) {
    if (!h.empty() && h.front() == '[') {
        if (h.size() < 3 || h.back() != ']') return false;
        for (char c : h.substr(1, h.size() - 2))
            if (!isHex(c) && c != ':' && c != '.' && c != 'v' && c != 'V' && !isUnreserved(c) &&
                !in(kSubDelims, c))
                return false;
        return true;
    }
    return validComponent(h, kSubDelims);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input) {
    // in holds what is still to read, and each pass shortens it, so the loop ends. "/a/b/../c"
    // moves "/a" and "/b" to out, then "/../" cuts out back to "/a", and "/c" follows, giving
    // "/a/c".
    std::string in(input), out;
    auto startsWith = [&](std::string_view p) { return std::string_view(in).substr(0, p.size()) == p; };
    while (!in.empty()) {
        if (startsWith("../")) {
            in = in.substr(3);
        } else if (startsWith("./")) {
            in = in.substr(2);
        } else if (startsWith("/./")) {
            in = in.substr(2);
        } else if (in == "/.") {
            in = "/";
        } else if (startsWith("/../") || in == "/..") {
            in = in == "/.." ? std::string("/") : in.substr(3);
            // Takes the last segment off with its slash. With out already empty nothing happens,
            // so ".." cannot climb above the root.
            auto cut = out.rfind('/');
            out.resize(cut == std::string::npos ? 0 : cut);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // A segment moves with its leading "/" but without the next one, so the empty segment
            // in "//x" is kept.
            size_t start = in[0] == '/' ? 1 : 0;
            size_t end = in.find('/', start);
            if (end == std::string::npos) end = in.size();
            out.append(in, 0, end);
            in = in.substr(end);
        }
    }
    return out;
}

// parse accepts "%FF", which decodes to a byte that is not UTF-8; the reader then returns the
// escaped text instead of failing.
std::string decodedOrRaw(std::string_view s) {
    auto d = percentDecode(s);
    return d ? *d : std::string(s);
}

}  // namespace

// "%" is escaped even when keep lists it; otherwise text holding "%41" would come back from
// percentDecode as "A".
std::string percentEncode(std::string_view text, std::string_view keep) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (isUnreserved(c) || (c != '%' && in(keep, c))) {
            out += c;
        } else {
            auto b = static_cast<unsigned char>(c);
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

// Delimiters stay, so a whole URL can be passed. An escape already in the text is escaped again:
// "%20" becomes "%2520".
std::string percentEncodeLegacy(std::string_view text) { return percentEncode(text, kReserved); }

// Of the reserved characters, "&", "=", "+", "#" and the square brackets are escaped, so a value
// cannot end its item early.
std::string percentEncodeQueryValue(std::string_view text) { return percentEncode(text, kQueryValueKeep); }

namespace {

// A converter from the set to UTF-8; nothing for a name that is not a plain
// token (the converter would also take "x//TRANSLIT" or quoted names).
std::optional<iconv_t> converterFrom(const std::string& charset) {
    if (charset.empty()) return std::nullopt;
    for (unsigned char c : charset)
        if (!std::isalnum(c) && std::string_view("-_.:+()").find(static_cast<char>(c)) == std::string_view::npos)
            return std::nullopt;
    // The caller owns the descriptor and must close it with iconv_close.
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    return cd;
}

}  // namespace

bool isKnownCharset(const std::string& name) {
    auto cd = converterFrom(name);
    if (!cd) return false;
    iconv_close(*cd);
    return true;
}

std::optional<std::string> textFromCharset(std::string_view bytes, const std::string& charset) {
    auto cd = converterFrom(charset);
    if (!cd) return std::nullopt;
    std::string in(bytes);
    // A UTF-8 character takes at most four bytes. Should the room still run out, iconv reports an
    // error and the result is nothing.
    std::string out(in.size() * 4 + 16, '\0');
    char* src = in.data();
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    const std::size_t r = iconv(*cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(*cd);
    // Input that cannot be converted, or that ends inside a character, gives nothing rather than a
    // partial text.
    if (r == static_cast<std::size_t>(-1) || srcLeft != 0) return std::nullopt;
    // dstLeft is the unused room: three ASCII bytes get 28 bytes of room, leave 25 and shrink to
    // 3.
    out.resize(out.size() - dstLeft);
    // A UTF-8 set is taken only when it is well-formed (glibc's converter lets
    // some ill-formed sequences through).
    if (!isValidUtf8(out)) return std::nullopt;
    return out;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        // n is the number of bytes after the lead byte, cp the code point built from them all:
        // 0xC3 0xA9 gives 3 * 64 + 41 = 0xE9.
        int n;
        unsigned cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size()) return false;
        for (int k = 1; k <= n; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Smallest code point for each n; a lower one has a shorter form. 0xC0 0xAF gives 0x2F,
        // below 0x80, and is refused, as are surrogate halves and values above 0x10FFFF.
        static const unsigned minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

// Gives nothing for a broken escape or a result that is not UTF-8. "+" is left as it is, not
// turned into a space.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
        out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    if (!isValidUtf8(out)) return std::nullopt;
    return out;
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += '&';
        out += percentEncode(name);
        out += '=';
        out += percentEncode(value);
    }
    return out;
}

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    Url u;
    std::string_view rest = text;

    // Appendix B: scheme is the text before the first ":" when no "/?#" comes first.
    size_t colon = rest.find(':');
    // A ":" after one of these belongs to a later part: "a/b:c" is a path without a scheme.
    size_t delim = rest.find_first_of("/?#");
    if (colon != std::string_view::npos && (delim == std::string_view::npos || colon < delim)) {
        auto scheme = rest.substr(0, colon);
        if (!validScheme(scheme)) return std::nullopt;
        u.scheme_ = std::string(scheme);
        rest.remove_prefix(colon + 1);
    }
    // The fragment goes before the query because it may hold a "?": "a#b?c" has the fragment "b?c"
    // and no query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        auto frag = rest.substr(hash + 1);
        if (!validComponent(frag, std::string(kPathKeep) + "/?")) return std::nullopt;
        u.fragment_ = std::string(frag);
        rest = rest.substr(0, hash);
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        auto query = rest.substr(q + 1);
        if (!validComponent(query, std::string(kPathKeep) + "/?")) return std::nullopt;
        u.query_ = std::string(query);
        rest = rest.substr(0, q);
    }
    // The authority is split here rather than by libcurl's URL parser, which
    // rewrites hosts ("127.1", IPv6 literals, escapes) and ports ("080"),
    // drops an empty port, path or fragment, and refuses network-path
    // references ("//host/x") and hosts such as "a!b" that are kept here.
    if (rest.rfind("//", 0) == 0) {
        rest.remove_prefix(2);
        size_t end = rest.find('/');
        auto authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        u.hasAuthority_ = true;
        // The last "@" ends the user part. An earlier "@" lands in userinfo, where it is not
        // allowed, so "//a@b@c" is refused.
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            auto userinfo = authority.substr(0, at);
            if (!validComponent(userinfo, std::string(kSubDelims) + ":")) return std::nullopt;
            u.userinfo_ = std::string(userinfo);
            authority.remove_prefix(at + 1);
        }
        // The port follows the last ":" that is outside an IPv6 literal.
        size_t close = authority.rfind(']');
        size_t pc = authority.rfind(':');
        // In "[::1]" the last ":" is before "]", so there is no port; in "[::1]:80" it is after.
        if (pc != std::string_view::npos && (close == std::string_view::npos || pc > close)) {
            auto port = authority.substr(pc + 1);
            for (char c : port)
                if (!isAsciiDigit(c)) return std::nullopt;
            if (!port.empty()) {
                int value = 0;
                auto r = std::from_chars(port.data(), port.data() + port.size(), value);
                // from_chars reports a number too big for int through ec. This limit also keeps
                // std::stoi in port() from throwing.
                if (r.ec != std::errc() || value > 65535) return std::nullopt;
            }
            // Stored as text, so "080" or an empty port is written back unchanged.
            u.port_ = std::string(port);
            authority = authority.substr(0, pc);
        }
        if (!validHost(authority)) return std::nullopt;
        u.host_ = std::string(authority);
    }
    if (!validComponent(rest, std::string(kPathKeep) + "/")) return std::nullopt;
    u.path_ = std::string(rest);

    // File URLs have one form: an empty authority and an absolute path.
    if (u.isFileUrl() && (u.hasAuthority_ || (!u.path_.empty() && u.path_[0] == '/'))) {
        if (u.hasAuthority_ && !u.host_.empty() && !equalsIgnoringCase(u.host_, "localhost"))
            return u;  // a remote file host: keep as written
        u.scheme_ = "file";
        u.hasAuthority_ = true;
        u.host_.clear();
        u.userinfo_.reset();
        u.port_.reset();
        if (u.path_.empty()) u.path_ = "/";
    }
    return u;
}

Url Url::fromFilePath(std::string_view path) {
    namespace fs = std::filesystem;
    // An empty path is the current folder; a current folder that is gone
    // leaves the path relative to the root rather than throwing.
    fs::path p(path.empty() ? std::string_view(".") : path);
    if (!p.is_absolute()) {
        std::error_code ec;
        fs::path a = fs::absolute(p, ec);
        if (!ec) p = a;
    }
    std::string text = p.lexically_normal().generic_string();
    if (text.empty() || text[0] != '/') text.insert(text.begin(), '/');
    Url u;
    u.scheme_ = "file";
    u.hasAuthority_ = true;
    // "?", "#" and "%" in a file name are escaped, so "a?b" does not gain a query.
    u.path_ = percentEncode(text, std::string(kPathKeep) + "/");
    return u;
}

std::string Url::authority() const {
    std::string a;
    if (userinfo_) a += *userinfo_ + "@";
    a += host_;
    if (port_) a += ":" + *port_;
    return a;
}

std::string Url::string() const {
    std::string s;
    if (scheme_) s += *scheme_ + ":";
    s += resourceSpecifier();
    return s;
}

std::string Url::resourceSpecifier() const {
    std::string s;
    if (hasAuthority_) s += "//" + authority();
    s += path_;
    if (query_) s += "?" + *query_;
    if (fragment_) s += "#" + *fragment_;
    return s;
}

bool Url::hasScheme(std::string_view s) const {
    return scheme_ && equalsIgnoringCase(*scheme_, s);
}

// The split comes before decoding: "a%3Ab:c" has the user "a:b" and the password "c".
std::string Url::user() const {
    if (!userinfo_) return {};
    return decodedOrRaw(std::string_view(*userinfo_).substr(0, userinfo_->find(':')));
}

std::string Url::password() const {
    if (!userinfo_) return {};
    auto c = userinfo_->find(':');
    return c == std::string::npos ? std::string() : decodedOrRaw(userinfo_->substr(c + 1));
}

std::optional<int> Url::port() const {
    if (!port_ || port_->empty()) return std::nullopt;
    return std::stoi(*port_);
}

int Url::effectivePort() const {
    if (auto p = port()) return *p;
    if (hasScheme("http")) return 80;
    if (hasScheme("https")) return 443;
    return -1;
}

std::string Url::path() const { return decodedOrRaw(path_); }

// Unlike path(), this keeps an escaped slash inside its component: "/a%2Fb//c/" gives "/", "a/b"
// and "c". Empty segments are left out.
std::vector<std::string> Url::pathComponents() const {
    std::vector<std::string> parts;
    std::string_view p = path_;
    if (!p.empty() && p[0] == '/') {
        parts.emplace_back("/");
        p.remove_prefix(1);
    }
    while (!p.empty()) {
        size_t end = p.find('/');
        auto seg = p.substr(0, end);
        if (!seg.empty()) parts.push_back(decodedOrRaw(seg));
        if (end == std::string_view::npos) break;
        p.remove_prefix(end + 1);
    }
    return parts;
}

std::string Url::lastPathComponent() const {
    auto parts = pathComponents();
    return parts.empty() ? std::string() : parts.back();
}

std::vector<QueryItem> Url::queryItems() const {
    std::vector<QueryItem> items;
    if (!query_) return items;
    std::string_view q = *query_;
    while (true) {
        size_t end = q.find('&');
        auto piece = q.substr(0, end);
        if (!piece.empty()) {
            QueryItem item;
            // The first "=" splits, so "a=b=c" has the value "b=c". "a" has no value and "a=" an
            // empty one.
            size_t eq = piece.find('=');
            item.name = decodedOrRaw(piece.substr(0, eq));
            if (eq != std::string_view::npos) item.value = decodedOrRaw(piece.substr(eq + 1));
            items.push_back(std::move(item));
        }
        if (end == std::string_view::npos) break;
        q.remove_prefix(end + 1);
    }
    return items;
}

// The first match wins. An item without a value gives empty text, which differs from nothing for a
// missing name.
std::optional<std::string> Url::queryValue(std::string_view name) const {
    for (auto& item : queryItems())
        if (item.name == name) return item.value.value_or("");
    return std::nullopt;
}

std::optional<Url> Url::resolve(std::string_view reference) const {
    if (!scheme_) return std::nullopt;
    Url r;
    // parse refuses empty text, but an empty reference is valid here: r stays empty and the result
    // is the base without its fragment.
    if (!reference.empty()) {
        auto parsed = parse(reference);
        if (!parsed) return std::nullopt;
        r = *parsed;
    }
    Url t;
    if (r.scheme_) {
        t = r;
        t.path_ = removeDotSegments(r.path_);
    } else {
        if (r.hasAuthority_) {
            t = r;
            t.path_ = removeDotSegments(r.path_);
        } else {
            t.hasAuthority_ = hasAuthority_;
            t.userinfo_ = userinfo_;
            t.host_ = host_;
            t.port_ = port_;
            if (r.path_.empty()) {
                t.path_ = path_;
                // The base query survives only when the reference has neither path nor query.
                t.query_ = r.query_ ? r.query_ : query_;
            } else {
                if (r.path_[0] == '/') {
                    t.path_ = removeDotSegments(r.path_);
                } else {
                    // Merge (5.2.3): the base path up to its last "/", then the reference.
                    std::string merged;
                    if (hasAuthority_ && path_.empty()) {
                        merged = "/" + r.path_;
                    } else {
                        auto slash = path_.rfind('/');
                        merged = (slash == std::string::npos ? std::string() : path_.substr(0, slash + 1)) + r.path_;
                    }
                    t.path_ = removeDotSegments(merged);
                }
                t.query_ = r.query_;
            }
        }
        t.scheme_ = scheme_;
    }
    t.fragment_ = r.fragment_;
    // Re-parse so a resolved file URL takes its one form.
    return parse(t.string());
}

Url Url::withQueryItems(const std::vector<QueryItem>& items) const {
    Url u = *this;
    // No items removes the query altogether, so no lone "?" is left.
    if (items.empty()) {
        u.query_.reset();
        return u;
    }
    std::string q;
    for (const auto& item : items) {
        if (!q.empty()) q += '&';
        q += percentEncode(item.name);
        if (item.value) {
            q += '=';
            q += percentEncode(*item.value);
        }
    }
    u.query_ = q;
    return u;
}

Url Url::appendingQueryItems(const std::vector<QueryItem>& items) const {
    // Keep the existing query text as written and add the new pieces.
    Url added = Url().withQueryItems(items);
    Url u = *this;
    if (!added.query_) return u;
    // The old text is not decoded and escaped again, which could alter its spelling. "a=1" plus
    // b=2 gives "a=1&b=2"; an empty query gets no leading "&".
    u.query_ = (query_ && !query_->empty()) ? *query_ + "&" + *added.query_ : *added.query_;
    return u;
}

// Pass the fragment already escaped, as it is stored as given; std::nullopt removes it.
Url Url::withFragment(std::optional<std::string> encodedFragment) const {
    Url u = *this;
    u.fragment_ = std::move(encodedFragment);
    return u;
}

Url Url::appendingPathComponent(std::string_view component) const {
    Url u = *this;
    if (u.path_.empty() || u.path_.back() != '/') u.path_ += '/';
    // kPathKeep has no "/", so a slash in component becomes "%2F" and stays within one component.
    // Only the path changes; query and fragment stay.
    u.path_ += percentEncode(component, kPathKeep);
    return u;
}

}  // namespace sys
