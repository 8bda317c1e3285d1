/*
 * Decides whether an address belongs to the community server or the bundled pages, and reduces
 * addresses to a comparable text. The server checks build on each other: the host check is the
 * base, the origin check adds the rules on scheme and port, and the page check adds the path. The
 * setting is read again on each call, so a changed host counts from the next check on.
 */
#include "SocialContact/bridge/QNKPageOrigin.h"

#include <filesystem>

#include "platform/sys/Bundle.h"
#include "SocialContact/SCServerConfig.h"
#include "app/QNAppSettings.h"
#include "platform/sys/UserDefaults.h"

namespace {

bool isLoopbackHost(const std::string& host) {
    const std::string h = sys::asciiLower(host);
    return h == "localhost" || h == "127.0.0.1" || h == "[::1]" || h == "::1";
}

std::optional<sys::Url> communityOriginUrl() { return sys::Url::parse(QNKPageOrigin::communityOrigin()); }

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Decodes escapes of unreserved characters and upper-cases the others.
std::string normaliseEscapes(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            const auto value = static_cast<unsigned char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            if (isUnreserved(value)) {
                out += static_cast<char>(value);
            } else {
                out += '%';
                out += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
                out += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 2])));
            }
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

// Splits at "/" and keeps a stack of segments that ".." pops; a ".." with nothing left to pop is
// dropped. A final "." or ".." leaves an empty segment so the trailing slash survives: "/a/b/.."
// gives "/a/", and "/a/b/../c" gives "/a/c". The empty piece before a leading "/" is skipped
// because the slash is put back at the end.
std::string removeDotSegments(const std::string& path) {
    std::vector<std::string> kept;
    size_t start = 0;
    const bool absolute = !path.empty() && path[0] == '/';
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string segment = path.substr(start, end - start);
        const bool last = end == path.size();
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
            if (last) kept.emplace_back();
        } else if (segment == ".") {
            if (last) kept.emplace_back();
        } else if (!(segment.empty() && start == 0 && absolute)) {
            kept.push_back(segment);
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < kept.size(); ++i) out += (i ? "/" : "") + kept[i];
    return out;
}

}  // namespace

std::string QNKPageOrigin::communityOrigin() {
    // The app's community web host; the community server's own address until set.
    auto value = sys::UserDefaults::standard().stringForKey(QNAppSettings::kCommunityWebHostKey);
    // An empty setting counts as unset.
    std::string text = value && !value->empty() ? *value : SCServerConfig::postHost();
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

std::string QNKPageOrigin::bundlePageFolder() {
    return std::filesystem::weakly_canonical(sys::Bundle::main().resourcePath() + "/" + kBundlePageFolder).string();
}

bool QNKPageOrigin::isCommunityHost(const sys::Url& url) {
    auto origin = communityOriginUrl();
    if (!origin || !(url.hasScheme("http") || url.hasScheme("https"))) return false;
    // Host names ignore case, so both sides are lower-cased before the comparison.
    if (sys::asciiLower(url.host()) != sys::asciiLower(origin->host())) return false;
    // A port named in the setting must match; else the scheme's own.
    if (origin->port()) return url.effectivePort() == origin->effectivePort();
    return true;
}

bool QNKPageOrigin::isCommunityOrigin(const sys::Url& url) {
    auto origin = communityOriginUrl();
    if (!origin || !isCommunityHost(url)) return false;
    // With an http setting an https address must use port 443; with an https setting it must use
    // that setting's port. Plain http passes below only when the setting is http too, the host is
    // loopback and the ports are equal.
    if (url.hasScheme("https")) return url.effectivePort() == (origin->hasScheme("https") ? origin->effectivePort() : 443);
    return url.hasScheme("http") && origin->hasScheme("http") && isLoopbackHost(url.host()) &&
           url.effectivePort() == origin->effectivePort();
}

bool QNKPageOrigin::isCommunityPage(const sys::Url& url) {
    return isCommunityHost(url) && url.encodedPath().starts_with(kCommunityPagePath);
}

bool QNKPageOrigin::isAllowedPage(const sys::Url& url) {
    if (url.hasScheme("file")) {
        // Resolving links and ".." first keeps a path from starting inside the folder and ending
        // elsewhere. The added "/" keeps out a sibling folder whose name merely begins with the
        // same text.
        const std::string path = std::filesystem::weakly_canonical(url.filePath()).string();
        const std::string folder = bundlePageFolder() + "/";
        return path.starts_with(folder);
    }
    return isCommunityOrigin(url);
}

std::string QNKPageOrigin::canonical(const sys::Url& url) {
    return sys::asciiLower(url.scheme()) + ":" + canonicalResourceSpecifier(url);
}

std::string QNKPageOrigin::canonicalResourceSpecifier(const sys::Url& url) {
    std::string out;
    if (url.hasAuthority()) {
        out += "//" + sys::asciiLower(url.host());
        if (url.port() && url.effectivePort() != -1) {
            // A port is left out only when it is its scheme's default: 80 on http goes, while 80
            // on https or 8080 on either stays.
            const bool usual = (url.hasScheme("http") && *url.port() == 80) || (url.hasScheme("https") && *url.port() == 443);
            if (!usual) out += ":" + std::to_string(*url.port());
        }
    }
    // Escapes are decoded before dot segments are removed, since "%2e%2e" must first become "..":
    // "/a/%2e%2e/b%2f" turns into "/a/../b%2F" and then "/b%2F". The escaped slash stays escaped,
    // as decoding it would add a segment.
    std::string path = removeDotSegments(normaliseEscapes(url.encodedPath()));
    if (path.empty() && url.hasAuthority()) path = "/";
    out += path;
    if (url.query()) out += "?" + normaliseEscapes(*url.query());
    return out;
}
