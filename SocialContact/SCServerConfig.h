#pragma once
// Where the community's own services are. Each is a key of the standard
// user defaults; without it the built-in value is used. Tests point the
// community at a loopback server by storing the key.
//
//   "SFStorageTokenHost"   base URL of the voice upload token service
//   "SFStoragePublicHost"  base URL under which stored voice files are public
//   "SFImageUploadHost"    base URL of the image host (trailing "/" added)
//   "SFCommunityPostHost"  base URL of the community server replies go to
#include <string>

class SCServerConfig {
public:
    static constexpr const char* kTokenHostKey = "SFStorageTokenHost";
    static constexpr const char* kPublicHostKey = "SFStoragePublicHost";
    static constexpr const char* kImageHostKey = "SFImageUploadHost";
    static constexpr const char* kPostHostKey = "SFCommunityPostHost";

    // Without a trailing "/".
    static std::string tokenHost();
    static std::string publicHost();
    static std::string postHost();
    // With a trailing "/".
    static std::string imageHost();
};
