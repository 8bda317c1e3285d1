#pragma once
// Addresses of the account service. The account host is the setting
// "SFAccountHost" (a base URL; HTTPS unless a test or a build points it
// elsewhere). Every address keeps the setting's scheme: the account service
// carries credentials, so no address is ever downgraded to plain HTTP.
#include <string>

class QNAuthServerURL {
public:
    static constexpr const char* kAccountHostKey = "SFAccountHost";
    static constexpr const char* kProductCode = "LEXO";

    // The account host's base URL without a trailing "/".
    static std::string accountHost();
    // The domain the service's cookies are set for: the account host's parent
    // domain with a leading "." (the host itself for an IP address or a
    // one-label name).
    static std::string accountCookieDomain();

    // <host>/login/acc/login. `secure` is kept for the callers that ask for a
    // secure address; the address is the setting's scheme either way.
    static std::string authServerLogin(bool secure);
    static std::string authServerPoll();
    static std::string authServerRP();
    static std::string authServerCq();
    // The auto-login confirmation address.
    static std::string authServerAutoLogin();
    // Where the service sends its web-login page once the learner is in.
    static std::string loginSuccessPage();
    // The service's web pages for registering a mail account and for
    // retrieving a forgotten password (on the account host).
    static std::string registerPage();
    static std::string retakePasswordPage();
    // The web-login page for a login type, with the shared service's "pci".
    static std::string loginURLWithTp(const std::string& tp);
};
