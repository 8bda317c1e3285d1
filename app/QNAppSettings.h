#pragma once
// The app keys, secrets and hosts the launch hands to the platform kits.
// Each is a key of the standard user defaults with a built-in default, so a
// build for another account or a test server changes settings, not code.
// Keys and secrets are handed to the kits only and never logged.
//
//   "SFAnalyticsAppKey"   analytics, feedback and share kits' app key
//   "SFWeiboAppKey"       Weibo app key (its URL scheme is "wb" + key)
//   "SFWeiboAppSecret"    Weibo app secret (the login kit's)
//   "SFWeiboRedirectURL"  the Weibo login kit's redirect address
//   "SFQQAppId"           QQ open-platform app id
//   "SFQQAppKey"          QQ open-platform app key (secret)
//   "SFQQShareAppId"      the share kit's QQ id in hexadecimal (scheme "QQ" + id)
//   "SFWeChatAppId"       WeChat app id (its URL scheme)
//   "SFWeChatAppSecret"   WeChat app secret
//   "SFStatsLogHost"      base URL of the statistics log server
//   "SFCommunityWebHost"  base URL of the community pages (forum under "/bbs/")
#include <string>

class QNAppSettings {
public:
    static constexpr const char* kAnalyticsAppKeyKey = "SFAnalyticsAppKey";
    static constexpr const char* kWeiboAppKeyKey = "SFWeiboAppKey";
    static constexpr const char* kWeiboAppSecretKey = "SFWeiboAppSecret";
    static constexpr const char* kWeiboRedirectURLKey = "SFWeiboRedirectURL";
    static constexpr const char* kQQAppIdKey = "SFQQAppId";
    static constexpr const char* kQQAppKeyKey = "SFQQAppKey";
    static constexpr const char* kQQShareAppIdKey = "SFQQShareAppId";
    static constexpr const char* kWeChatAppIdKey = "SFWeChatAppId";
    static constexpr const char* kWeChatAppSecretKey = "SFWeChatAppSecret";
    static constexpr const char* kStatsLogHostKey = "SFStatsLogHost";
    static constexpr const char* kCommunityWebHostKey = "SFCommunityWebHost";

    static std::string analyticsAppKey();
    static std::string weiboAppKey();
    static std::string weiboAppSecret();
    // The share page unless set.
    static std::string weiboRedirectURL();
    static std::string qqAppId();
    static std::string qqAppKey();
    static std::string qqShareAppId();
    static std::string weChatAppId();
    static std::string weChatAppSecret();
    // The statistics client's endpoint: <log host>/doroz/log/add.
    static std::string statsLogServer();
    // "<community host>/bbs/": server actions under it open the community page.
    static std::string communityForumPrefix();
    // The product web host's page handed to the share kits.
    static std::string sharePageURL();
};
