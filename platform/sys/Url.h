#pragma once
// URL value type: parsing into components, query items, percent-encoding,
// file URLs and relative resolution, following RFC 3986 exactly.
//
// Components are kept as written (percent-encoded), so string() gives back
// the text that was parsed; the decoded forms have their own accessors.
// Custom schemes ("QN://levels/3", "sunfall://mission_list?level=3") parse
// like any other: the part after "//" is the host.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sys {

// One name/value pair of a query. A missing value ("?flag") differs from an
// empty one ("?flag=").
struct QueryItem {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const QueryItem&) const = default;
};

// Strict percent-encoding: every UTF-8 byte outside the unreserved set
// (A-Z a-z 0-9 - _ . ~) and outside `keep` becomes "%XX" (upper-case hex).
// A space becomes "%20", never "+".
std::string percentEncode(std::string_view text, std::string_view keep = {});

// Legacy encoding for text that is meant to be a whole URL: reserved
// characters (":/?#[]@!$&'()*+,;=") stay, everything else that may not
// appear in a URL is escaped, "%" included.
std::string percentEncodeLegacy(std::string_view text);

// One value of a query built by hand ("...&name=" + value): what a query may
// hold stays as it is (":/?@!$'()*,;"), but what would end the value, add a
// parameter or read back as another character ("&", "=", "+", "#") is
// escaped, with everything else that may not stand in a URL ("%" and "[]"
// included).
std::string percentEncodeQueryValue(std::string_view text);

// Replaces every "%XX" escape; "+" stays "+". Gives nothing for a malformed
// escape or when the bytes are not valid UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

// True when name is a character set the system converts from ("utf-8",
// "ISO-8859-1", "GBK", ...): a plain token, compared without regard to case.
bool isKnownCharset(const std::string& name);
// The bytes, written in that character set, as UTF-8 text; nothing when the
// set is unknown or the bytes are not text in it.
std::optional<std::string> textFromCharset(std::string_view bytes, const std::string& charset);

// 0-9 only, whatever the process locale.
inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The text with A-Z lowered and every other byte kept, whatever the process
// locale: host names, header names, cookie attributes, file extensions.
std::string asciiLower(std::string_view text);

// An application/x-www-form-urlencoded body: name=value pairs in the given
// order, both strictly encoded, joined with "&".
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields);

class Url {
public:
    Url() = default;

    // Parses an absolute URL or a relative reference. Gives nothing for empty
    // text, characters that may not appear in a URL (spaces, quotes,
    // non-ASCII, controls), malformed escapes or a non-numeric port.
    static std::optional<Url> parse(std::string_view text);

    // The file URL of a path, always in the form "file:///abs/path". A
    // relative path is taken from the current directory; "." and ".."
    // segments are removed; a trailing "/" is kept.
    static Url fromFilePath(std::string_view path);

    bool empty() const { return string().empty(); }
    bool isAbsolute() const { return scheme_.has_value(); }
    std::string string() const;

    // Scheme as written ("" when relative); hasScheme compares ignoring case.
    std::string scheme() const { return scheme_.value_or(""); }
    bool hasScheme(std::string_view s) const;

    bool hasAuthority() const { return hasAuthority_; }
    // "user:password@host:port" as written.
    std::string authority() const;
    std::string user() const;       // decoded
    std::string password() const;   // decoded
    const std::string& host() const { return host_; }   // as written
    std::optional<int> port() const;
    // The port, or the scheme's usual one (80, 443), or -1.
    int effectivePort() const;

    const std::string& encodedPath() const { return path_; }
    std::string path() const;   // decoded (as written when it does not decode)
    // Path split at "/" and decoded; an absolute path starts with "/", a
    // trailing "/" adds nothing: "/a/b/" gives {"/", "a", "b"}.
    std::vector<std::string> pathComponents() const;
    std::string lastPathComponent() const;

    // Query as written, without "?"; nothing when there is no "?".
    const std::optional<std::string>& query() const { return query_; }
    // Query split at "&" (empty pieces skipped), each at its first "=",
    // decoded; order and duplicate names kept.
    std::vector<QueryItem> queryItems() const;
    // Value of the first item with this name.
    std::optional<std::string> queryValue(std::string_view name) const;

    // Fragment as written, without "#".
    const std::optional<std::string>& fragment() const { return fragment_; }

    // Everything after "scheme:".
    std::string resourceSpecifier() const;

    bool isFileUrl() const { return hasScheme("file"); }
    // Decoded path of a file URL.
    std::string filePath() const { return path(); }

    // Resolves a reference against this URL (which must be absolute), by
    // RFC 3986 section 5.2. Gives nothing when the reference does not parse
    // or this URL is relative.
    std::optional<Url> resolve(std::string_view reference) const;

    // Copies with a changed part. Query items are strictly encoded; an empty
    // list removes the query.
    Url withQueryItems(const std::vector<QueryItem>& items) const;
    Url appendingQueryItems(const std::vector<QueryItem>& items) const;
    Url withFragment(std::optional<std::string> encodedFragment) const;
    // Adds one path segment (encoded here) after a "/".
    Url appendingPathComponent(std::string_view component) const;

    bool operator==(const Url& other) const { return string() == other.string(); }

private:
    std::optional<std::string> scheme_;
    bool hasAuthority_ = false;
    std::optional<std::string> userinfo_;
    std::string host_;
    std::optional<std::string> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

}  // namespace sys
