#pragma once
// Which pages may use the app's bridge services: the bundle's community
// pages (files under "dict_resource/doroz") and the community server's
// origin over HTTPS. The community server is the app's community web host
// setting (host and port); plain HTTP counts only for a loopback host, so
// pointing the setting at a test server never lets a network peer in.
#include <string>

#include "platform/sys/Url.h"

class QNKPageOrigin {
public:
    static constexpr const char* kBundlePageFolder = "dict_resource/doroz";
    static constexpr const char* kCommunityPagePath = "/bbs/";

    // The community web host without a trailing "/" ("http://learn.doroz.com").
    static std::string communityOrigin();
    // The bundle's community page folder.
    static std::string bundlePageFolder();
    // A page the bridge serves.
    static bool isAllowedPage(const sys::Url& url);
    // On the community server's host (either scheme), port included.
    static bool isCommunityHost(const sys::Url& url);
    // On the community origin and safe to talk to (https, or http on loopback).
    static bool isCommunityOrigin(const sys::Url& url);
    // A page of the server's page area "/bbs/".
    static bool isCommunityPage(const sys::Url& url);
    // Scheme and host lower-cased, the default port dropped, dot segments
    // removed and escapes of unreserved characters decoded: two addresses
    // of one resource give the same text.
    static std::string canonical(const sys::Url& url);
    // canonical() without the scheme (what follows the ":").
    static std::string canonicalResourceSpecifier(const sys::Url& url);
};
