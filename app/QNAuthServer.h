#pragma once
// The client of the account service: password login, turning a social-login
// access token into an account, completing a login made in the service's web
// page, silent auto-login at start-up, keeping the service's cookies across
// launches, and logout. Every successful login ends by storing the same
// account keys: the plain ones ("userid", "username", "imageurl",
// "imageurl_big", "localImg_big", "from") in the standard user defaults,
// the credential values ("LEXO-PC", "LEXO_SESS", "LEXO_LOGIN") and the kept
// cookies in the credential store.
//
// Requests are synchronous: callers run them off the main thread, except
// getPciWithTp and requestUserInfoAndCookie, which the login screens call on
// the main thread.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/QNSessionKeys.h"
#include "platform/sys/Error.h"
#include "platform/sys/HttpRequest.h"

namespace ui {
class View;
}

class QNAuthServerDelegate {
public:
    virtual ~QNAuthServerDelegate() = default;
    virtual void qnAuthServerLoginSuccessed() {}
    virtual void qnAuthServerLoginFailed() {}
};

class QNAuthServer {
public:
    // Error domains and the messages of the login errors.
    static constexpr const char* kLoginStateDomain = "LoginStateDomain";
    static constexpr const char* kAuthServerDomain = "AuthServerDomain";
    static constexpr const char* kLexoRequestErrorDomain = "LexoRequestErrorDomain";
    static constexpr long kLexoErrorCode = 1000;
    static constexpr const char* kMoreTimesError = "LOGIN_STATE_MORE_TIMES_ERROR";
    static constexpr const char* kUsernameError = "LOGIN_STATE_USERNAME_ERROR";
    static constexpr const char* kAccountLocked = "LOGIN_STATE_ACCOUNT_LOCKED";
    static constexpr const char* kPasswordError = "LOGIN_STATE_PASSWORD_ERROR";
    static constexpr const char* kServerError = "LOGIN_STATE_SERVER_ERROR";
    static constexpr const char* kOtherError = "LOGIN_STATE_OTHER_ERROR";
    static constexpr const char* kTokenLoginFailedText = "获取用户信息失败!";

    // Account keys.
    static constexpr const char* kUserIdKey = kQNUserIDKey;
    static constexpr const char* kUserNameKey = "username";
    static constexpr const char* kImageURLKey = "imageurl";
    static constexpr const char* kImageURLBigKey = "imageurl_big";
    static constexpr const char* kLocalImageBigKey = "localImg_big";
    static constexpr const char* kFromKey = "from";
    static constexpr const char* kCredentialKey = "LEXO-PC";
    static constexpr const char* kSessionKey = kQNSessionKey;
    static constexpr const char* kLoginKey = kQNLoginKey;
    static constexpr const char* kCookiesKey = "_Sunfall_Cookies_";
    // The per-cookie form an older version wrote (read only).
    static constexpr const char* kLegacyLoginPrefix = "kLexoLogin";
    static constexpr const char* kLegacySessPrefix = "kLexoSess";

    static QNAuthServer& sharedInstance();

    // Password login; the result is the error, nothing on success.
    std::optional<sys::Error> loginWithUserName(const std::string& name, const std::string& password);
    // The HTTP status of the last password login's reply, 0 when none came:
    // the generic error stands both for a reply without a failure code and
    // for a page that is no login reply at all.
    int loginReplyStatus() const { return loginReplyStatus_; }
    // Token login for QQ (open id given) or Weibo (no open id): returns at
    // once and runs loginInAuthServerWithTokenNow on the high-priority queue.
    void loginInAuthServerWithToken(const std::string& token, const std::optional<std::string>& openId,
                                    std::shared_ptr<ui::View> view);
    // The token login itself, on the calling (background) thread.
    void loginInAuthServerWithTokenNow(const std::string& token, const std::optional<std::string>& openId,
                                       const std::shared_ptr<ui::View>& view);
    // The rp request for a login type; true when the key info then holds
    // both "pci" and "pc".
    bool getPciWithTp(const std::string& tp);
    // Completes a login made in the service's web page; true when stored.
    bool requestUserInfoAndCookie();
    // Re-installs the kept cookies, then confirms the stored credential on
    // a background thread. Without a stored credential nothing is sent.
    void autoLogin();
    // The confirmation itself, on the calling thread.
    void autoLoginNow();
    // Removes every cookie, the kept cookies and every credential value;
    // false when the credential file could not be written (the removal is
    // kept, see QNCredentialStore).
    bool logout();
    // Sets the nickname through the shared request manager, whose reply
    // arrives on the main queue: for background threads only. True when the
    // reply's "error" is 0 or missing.
    bool setupNickname(const std::string& nickname);

    // ---- steps, public for the tests that check them ----
    std::optional<sys::Error> loginKTR();
    std::optional<sys::Error> loginKTRWithHTTPS();
    // The RSA-encrypted password login over an rp reply ("pc" is the key).
    std::optional<sys::Error> loginKTRWithHTTP(const nlohmann::json& rpReply);
    std::optional<sys::Error> handleLoginKTR(const sys::HttpResponse& response);
    void loginKTRSucessWithUserInfo(const nlohmann::json& record);
    static sys::Error loginKTRFailWithUserInfo(const nlohmann::json& reply);
    std::optional<sys::Error> authServerRP(const std::string& tp, const std::optional<std::string>& al);
    static sys::Error normalError();
    // The value of the cookie named exactly `name` among the reply's
    // Set-Cookie headers; nothing when none is set or no ";" follows it.
    static std::optional<std::string> getValue(const sys::HttpHeaders& headers, const std::string& name);
    void saveCookie();
    void setLoginCookie();
    static std::string formLoginUrlForSafariWithPci(const std::string& pci, const std::string& url);

    std::string username;  // the encoded user name of the current password login
    std::string password;  // MD5 of the password, lower-case hex
    nlohmann::json userInfo = nlohmann::json::object();
    std::weak_ptr<QNAuthServerDelegate> delegate;

    static void resetForTesting();

private:
    QNAuthServer() = default;
    sys::HttpResponse get(const std::string& url, const sys::HttpHeaders& headers = {});
    void clearSessionCookies();
    std::mutex m_;
    std::atomic<int> loginReplyStatus_{0};
};
