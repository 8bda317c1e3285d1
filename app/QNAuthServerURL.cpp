/*
 * Builds the account service addresses by joining the host setting to fixed paths. accountHost
 * reads the setting on each call, so a changed host shows in the next address without any reset.
 * acc puts the login path between host and tail, and loginURLWithTp extends the plain login
 * address with its query.
 */
#include "app/QNAuthServerURL.h"

#include <cctype>

#include "app/QNAuthServer.h"
#include "platform/sys/Url.h"
#include "platform/sys/UserDefaults.h"

namespace {

constexpr const char* kDefaultAccountHost = "https://dict.doroz.com";
constexpr const char* kAccPath = "/login/acc/";

std::string acc(const std::string& tail) { return QNAuthServerURL::accountHost() + kAccPath + tail; }

}  // namespace

std::string QNAuthServerURL::accountHost() {
    auto v = sys::UserDefaults::standard().stringForKey(kAccountHostKey);
    // An empty setting counts as missing. The paths added later begin with "/", so a slash left on
    // the host would be doubled.
    std::string host = v && !v->empty() ? *v : std::string(kDefaultAccountHost);
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host;
}

std::string QNAuthServerURL::accountCookieDomain() {
    const auto url = sys::Url::parse(accountHost());
    std::string host = url ? url->host() : std::string();
    bool numeric = !host.empty();
    for (char c : host)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') numeric = false;
    const auto dot = host.find('.');
    // A name with one dot stays whole too, as "b.c" would shrink to ".c"; "a.b.c" gives ".b.c".
    if (numeric || dot == std::string::npos || host.find('.', dot + 1) == std::string::npos) return host;
    return host.substr(dot);
}

std::string QNAuthServerURL::authServerLogin(bool) { return acc("login"); }
std::string QNAuthServerURL::authServerPoll() { return acc("poll"); }
std::string QNAuthServerURL::authServerRP() { return acc("rp"); }
std::string QNAuthServerURL::authServerCq() {
    return acc("co/cq?product=" + std::string(kProductCode) + "&um=true");
}
std::string QNAuthServerURL::authServerAutoLogin() {
    return acc("co/cq?cf=7&product=" + std::string(kProductCode) + "&um=true");
}

std::string QNAuthServerURL::loginSuccessPage() { return acc("mobile/success"); }

std::string QNAuthServerURL::registerPage() { return accountHost() + "/reg/regClient.jsp?from=sunfall.ios"; }
std::string QNAuthServerURL::retakePasswordPage() {
    return accountHost() + "/getpasswd/RetakePassword.jsp?from=sunfall.ios";
}

std::string QNAuthServerURL::loginURLWithTp(const std::string& tp) {
    const auto& info = QNAuthServer::sharedInstance().userInfo;
    // The contains test must come first, because reading a missing key of a const JSON object is
    // undefined. Without a text value, pci is sent empty.
    const std::string pci = info.contains("pci") && info["pci"].is_string() ? info["pci"].get<std::string>() : "";
    return authServerLogin(false) + "?app=mobile" + "&product=" + kProductCode +
           "&tp=" + sys::percentEncodeQueryValue(tp) + "&cf=7" + "&pci=" + sys::percentEncodeQueryValue(pci) +
           "&um=true";
}
