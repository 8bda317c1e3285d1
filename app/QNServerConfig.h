#pragma once
// Where the app's servers are. Every value is a key of the standard user
// defaults; when the key is not stored the built-in value below is used.
// Tests (and tools) point the app at another server by storing the key.
//
//   "SFProductWebHost"  base URL of the app server (trailing "/" added)
//   "SFDictWebHost"     base URL of the dictionary web host
//   "SFMakerDomains"    array of domains whose hosts (exactly, or any
//                       subdomain) are the maker's: only they get the session
//   "SFFeedbackAppKey"  the feedback kit's app key
#include <string>
#include <vector>

class QNServerConfig {
public:
    static constexpr const char* kProductWebHostKey = "SFProductWebHost";
    static constexpr const char* kDictWebHostKey = "SFDictWebHost";
    static constexpr const char* kMakerDomainsKey = "SFMakerDomains";
    static constexpr const char* kFeedbackAppKeyKey = "SFFeedbackAppKey";

    // Base URLs, always ending in "/".
    static std::string productWebHost();
    static std::string dictWebHost();
    static std::vector<std::string> makerDomains();
    static std::string feedbackAppKey();
    // A base URL kept under key (fallback when unset or empty), without a
    // trailing "/", for appending a path that starts with one.
    static std::string baseURL(const char* key, const char* fallback);

    // True when host is one of the maker's domains or a subdomain of one
    // (compared without regard to case). A host that merely contains the
    // brand word ("mirelo.example.org", "evil_mirelo.com") is not.
    static bool isMakerHost(const std::string& host);
};
