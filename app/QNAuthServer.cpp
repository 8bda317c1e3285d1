/*
 * Signs the user in to the account service by password, access token, web page or stored
 * credential, and keeps the result on the device. The four ways differ in their requests but meet
 * in loginKTRSucessWithUserInfo, which writes the account values and then a snapshot of the cookie
 * store. The encoded name, the hashed password and the key info are shared under m_, which is held
 * only for short copies and not across a request. Key info has to be fetched by authServerRP
 * before requestUserInfoAndCookie can use its "pc". At start-up setLoginCookie does the reverse of
 * saveCookie, with older stored forms as a fallback.
 */
#include "app/QNAuthServer.h"

#include <array>
#include <condition_variable>
#include <mutex>

#include "app/QNAuthServerURL.h"
#include "app/QNCredentialStore.h"
#include "app/QNHttpRequestManager.h"
#include "kit/DataAdditions.h"
#include "kit/MD5Encrypt.h"
#include "kit/RSAEncrypt.h"
#include "kit/XObject.h"
#include "platform/sys/CookieStore.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Log.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Shared.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/ProgressHUD.h"

namespace {

// clearAccount removes exactly this list and the next one. An account key that a login stores but
// neither list names would survive a change of user.
constexpr std::array<const char*, 6> kPlainAccountKeys = {
    QNAuthServer::kUserIdKey,   QNAuthServer::kUserNameKey,       QNAuthServer::kImageURLKey,
    QNAuthServer::kImageURLBigKey, QNAuthServer::kLocalImageBigKey, QNAuthServer::kFromKey};
// Membership here also decides the destination in putAccountValue, so moving a key between the
// lists changes where it is stored.
constexpr std::array<const char*, 3> kCredentialValueKeys = {QNAuthServer::kCredentialKey, QNAuthServer::kSessionKey,
                                                            QNAuthServer::kLoginKey};
// The same endings that cookieByKey reads in setLoginCookie; logout uses them to remove that form.
constexpr std::array<const char*, 4> kLegacySuffixes = {"_value", "_domain", "_path", "_version"};
// Applies to each attempt. With the retries below, four attempts that all time out take about 48
// seconds.
constexpr auto kTokenTimeout = std::chrono::seconds(12);
constexpr int kTokenRetries = 3;

// An array, a text or a null becomes an empty object, so callers can use find and contains without
// checking the type first.
nlohmann::json parseObject(const std::vector<uint8_t>& body) {
    auto j = sys::parseJson(body);
    return j.is_object() ? j : nlohmann::json::object();
}

// Compares the text and not the pointers, since equal keys may come from different constants.
bool isCredential(const char* key) {
    for (const char* k : kCredentialValueKeys)
        if (std::string(key) == k) return true;
    return false;
}

// Writes an account value where it belongs: credentials to the credential
// store, the rest to the defaults. A null value removes the key.
void putAccountValue(const char* key, const nlohmann::json& value) {
    if (isCredential(key))
        QNCredentialStore::setObject(value, key);
    else
        sys::UserDefaults::standard().setObject(value, key);
}

// Every account value, both plain and credential, goes.
void clearAccount() {
    // The kept cookies are not touched here; the login that calls this overwrites them through
    // saveCookie.
    for (const char* k : kPlainAccountKeys) sys::UserDefaults::standard().removeObjectForKey(k);
    for (const char* k : kCredentialValueKeys) QNCredentialStore::removeObjectForKey(k);
}

std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

// A cookie the reply lacks becomes an empty text, not a missing field. safeSet skips missing
// fields but writes empty ones, so an old session value is overwritten instead of staying beside
// the new login.
void sessionValues(nlohmann::json& record, const sys::HttpHeaders& headers) {
    record[QNAuthServer::kSessionKey] = QNAuthServer::getValue(headers, QNAuthServer::kSessionKey).value_or("");
    record[QNAuthServer::kLoginKey] = QNAuthServer::getValue(headers, QNAuthServer::kLoginKey).value_or("");
}

}  // namespace

QNAuthServer& QNAuthServer::sharedInstance() {
    static sys::Shared<QNAuthServer> instance("QNAuthServer", [](QNAuthServer&) { resetForTesting(); },
                                              [] { return std::shared_ptr<QNAuthServer>(new QNAuthServer); });
    return *instance;
}

void QNAuthServer::resetForTesting() {
    auto& s = sharedInstance();
    std::lock_guard lock(s.m_);
    s.username.clear();
    s.password.clear();
    s.userInfo = nlohmann::json::object();
    s.delegate.reset();
    s.loginReplyStatus_ = 0;
}

sys::HttpResponse QNAuthServer::get(const std::string& url, const sys::HttpHeaders& headers) {
    auto parsed = sys::Url::parse(url);
    // A bad address is reported in the response's error like a failed request, so callers have a
    // single check to make.
    if (!parsed) {
        sys::HttpResponse r;
        r.error = sys::httpError(sys::HttpErrorCode::BadUrl, "bad account address");
        return r;
    }
    sys::HttpRequest request(*parsed);
    request.headers = headers;
    return sys::HttpClient::shared().sendSync(std::move(request));
}

sys::Error QNAuthServer::normalError() { return {kLexoRequestErrorDomain, kLexoErrorCode, "Lexo Error"}; }

// ---- password login ----

std::optional<sys::Error> QNAuthServer::loginWithUserName(const std::string& name, const std::string& pass) {
    {
        // The lock has to end before loginKTR, which takes the same non-recursive mutex again
        // further down.
        std::lock_guard lock(m_);
        // Stored already encoded: the login requests append it as it is, and a second encoding
        // would turn each "%" into "%25".
        username = sys::percentEncodeQueryValue(name);
        password = MD5Encrypt::encrypt(pass);
    }
    // Cleared first, so that a login that fails before a reply arrives reports 0 and not the
    // status of the previous one.
    loginReplyStatus_ = 0;
    return loginKTR();
}

// Adds the clean-up to the HTTPS login. Any error drops the session cookies the attempt may have
// left. An error outside the login-state domain, such as a failed request or a reply without
// "tpcode", also asks for new key info; the outcome of that request is ignored and the login's own
// error is returned.
std::optional<sys::Error> QNAuthServer::loginKTR() {
    auto error = loginKTRWithHTTPS();
    if (error) {
        clearSessionCookies();
        if (error->domain != kLoginStateDomain) authServerRP("ktrtoken", std::string("RE1"));
    }
    return error;
}

std::optional<sys::Error> QNAuthServer::loginKTRWithHTTPS() {
    std::string name, pass;
    {
        // Copies the pair under the lock so that name and password belong together and the request
        // runs unlocked.
        std::lock_guard lock(m_);
        name = username;
        pass = password;
    }
    const std::string url = QNAuthServerURL::authServerLogin(true) + "?app=mobile" + "&product=" +
                            QNAuthServerURL::kProductCode + "&tp=ktrtoken" + "&cf=7" + "&show=true" +
                            "&format=json" + "&username=" + name + "&password=" + pass + "&um=true";
    auto response = get(url);
    if (response.error) return response.error;
    return handleLoginKTR(response);
}

std::optional<sys::Error> QNAuthServer::loginKTRWithHTTP(const nlohmann::json& rpReply) {
    std::string name, pass;
    {
        std::lock_guard lock(m_);
        name = username;
        pass = password;
    }
    const std::string key = sys::keyText(rpReply, "pc", sys::KeyText::AnyValue).value_or("");
    const std::string pci = sys::keyText(rpReply, "pci", sys::KeyText::AnyValue).value_or("");
    // Name and password travel as one encrypted text, sent as hex in the "lo" header, while "pci"
    // goes in the address. Both "pc" and "pci" must come from the same rp reply. When encryption
    // gives nothing, no request is sent.
    const auto cipher = RSAEncrypt::encryptTextWithHexPublicKey("username=" + name + "&password=" + pass, key);
    if (!cipher) return normalError();
    const std::string url = QNAuthServerURL::authServerLogin(false) + "?app=mobile" + "&product=" +
                            QNAuthServerURL::kProductCode + "&tp=ktrtoken" + "&cf=7" + "&show=true" +
                            "&format=json" + "&pci=" + sys::percentEncodeQueryValue(pci) + "&um=true";
    auto response = get(url, {{"lo", hexString(*cipher)}});
    if (response.error) return response.error;
    return handleLoginKTR(response);
}

std::optional<sys::Error> QNAuthServer::handleLoginKTR(const sys::HttpResponse& response) {
    // Recorded before the body is examined, so the status is available even for a page that is no
    // login reply.
    loginReplyStatus_ = response.status;
    auto reply = parseObject(response.body);
    // Only a reply that carries the service's credential is a login.
    if (response.status == 200 && sys::keyText(reply, kCredentialKey, sys::KeyText::AnyValue) &&
        sys::keyText(reply, kUserIdKey, sys::KeyText::AnyValue)) {
        auto record = reply;
        // The session values come from the Set-Cookie headers and replace fields of the same names
        // in the body.
        sessionValues(record, response.headers);
        loginKTRSucessWithUserInfo(record);
        return std::nullopt;
    }
    return loginKTRFailWithUserInfo(reply);
}

// Maps the service's "tpcode" to a login-state error: 503 gives code 5, and an unlisted 413 gives
// code 6. A missing or null code gives the generic error instead, whose different domain makes
// loginKTR request key info.
sys::Error QNAuthServer::loginKTRFailWithUserInfo(const nlohmann::json& reply) {
    auto it = reply.find("tpcode");
    if (it == reply.end() || it->is_null()) return normalError();
    // Read as the platform reads an integer (460.9 is 460); a code past the
    // integer's range is no code and falls to the other error.
    switch (sys::looseIntegerValue(*it).value_or(0)) {
        case 412: return {kLoginStateDomain, 1, kMoreTimesError};
        case 420: return {kLoginStateDomain, 2, kUsernameError};
        case 422: return {kLoginStateDomain, 3, kAccountLocked};
        case 460: return {kLoginStateDomain, 4, kPasswordError};
        case 500:
        case 503: return {kLoginStateDomain, 5, kServerError};
        default: return {kLoginStateDomain, 6, kOtherError};
    }
}

// ---- storing the account ----

void QNAuthServer::loginKTRSucessWithUserInfo(const nlohmann::json& record) {
    // Merges a record into the stored account: a missing or null field leaves the stored value
    // alone. That is right for a repeated login of one user, and the id check below keeps it from
    // mixing two.
    auto& defaults = sys::UserDefaults::standard();
    // Another learner's record replaces the stored account as a whole, so
    // no field of the previous learner survives beside the new one's.
    const auto newId = sys::keyText(record, kUserIdKey, sys::KeyText::AnyValue);
    // With "17" stored, a record for "17" is merged and one for "18" clears first. A record
    // without an id, as an auto-login reply may be, clears nothing.
    if (newId && defaults.stringForKey(kUserIdKey).value_or("") != *newId) clearAccount();
    auto safeSet = [&](const char* key, const char* from) {
        if (auto it = record.find(from); it != record.end() && !it->is_null()) putAccountValue(key, *it);
    };
    safeSet(kCredentialKey, kCredentialKey);
    safeSet(kSessionKey, kSessionKey);
    safeSet(kLoginKey, kLoginKey);
    safeSet(kImageURLBigKey, kImageURLBigKey);
    // The local image key starts out with the same address as the big image.
    safeSet(kLocalImageBigKey, kImageURLBigKey);
    safeSet(kUserNameKey, kUserNameKey);
    safeSet(kImageURLKey, kImageURLKey);
    safeSet(kFromKey, kFromKey);
    safeSet(kUserIdKey, kUserIdKey);
    // Has to follow the login's replies, because it stores the cookie store as it stands at this
    // moment.
    saveCookie();
    defaults.synchronize();
}

std::optional<std::string> QNAuthServer::getValue(const sys::HttpHeaders& headers, const std::string& name) {
    // Each Set-Cookie header is read on its own (a folded header would split
    // at the comma of an Expires date); within one, every "name=value" piece
    // that a ";" ends is compared by its whole name, and its value is all
    // that stands between the "=" and the ";".
    for (const auto& header : headers.values("Set-Cookie")) {
        size_t start = 0;
        // A piece counts only when a ";" closes it: "LEXO_SESS=a=b; Path=/" gives "a=b", while
        // "LEXO_SESS=ab" alone gives nothing. The first match wins, across headers too.
        for (size_t end; (end = header.find(';', start)) != std::string::npos; start = end + 1) {
            const std::string_view piece(header.data() + start, end - start);
            const auto eq = piece.find('=');
            if (eq != std::string_view::npos && trim(piece.substr(0, eq)) == name)
                return std::string(piece.substr(eq + 1));
        }
    }
    return std::nullopt;
}

// ---- token login ----

void QNAuthServer::loginInAuthServerWithToken(const std::string& token, const std::optional<std::string>& openId,
                                              std::shared_ptr<ui::View> view) {
    // The task holds the view by shared pointer, so the view stays alive until the login is over.
    sys::DispatchQueue::global(sys::QueuePriority::High).async([this, token, openId, view] {
        loginInAuthServerWithTokenNow(token, openId, view);
    });
}

void QNAuthServer::loginInAuthServerWithTokenNow(const std::string& token, const std::optional<std::string>& openId,
                                                 const std::shared_ptr<ui::View>& view) {
    std::string url = QNAuthServerURL::authServerLogin(true) + "?app=mobile" + "&product=" +
                      QNAuthServerURL::kProductCode + "&tp=tpac" + "&cf=7" + "&f=1" + "&show=true" +
                      "&format=json" + "&access_token=" + sys::percentEncodeQueryValue(token);
    // The presence of an open id alone selects the provider; an empty one still counts as present.
    if (openId)
        url += std::string("&acc=") + "cqq-third" + "&opid=" + sys::percentEncodeQueryValue(*openId);
    else
        url += std::string("&acc=") + "tsina-third";
    url += "&um=true";

    // This runs on a background thread, so each piece of interface work is handed over through
    // postSync.
    if (view) sys::postSync([view] { ui::ProgressHUD::showHUDAddedTo(view, true); });
    sys::HttpResponse response;
    // Only a timeout is tried again, up to four attempts in all; a reply or another error ends the
    // loop. The request is built anew each time because sending moves it away.
    for (int attempt = 0; attempt <= kTokenRetries; ++attempt) {
        auto parsed = sys::Url::parse(url);
        if (!parsed) {
            response.error = sys::httpError(sys::HttpErrorCode::BadUrl, "bad account address");
            break;
        }
        sys::HttpRequest request(*parsed);
        request.timeout = kTokenTimeout;
        response = sys::HttpClient::shared().sendSync(std::move(request));
        if (!sys::isHttpError(response.error, sys::HttpErrorCode::TimedOut)) break;
    }
    if (view) sys::postSync([view] { ui::ProgressHUD::hideAllHUDsForView(view, false); });

    // The spinner has been hidden by now, so this message is not swept away with it. Without a
    // view the login ends with no message, and nothing is stored either way.
    if (response.error) {
        if (view)
            sys::postSync([view] {
                auto hud = ui::ProgressHUD::showHUDAddedTo(view, true);
                hud->mode = ui::ProgressHUDMode::Text;
                hud->labelText = kTokenLoginFailedText;
                hud->removeFromSuperViewOnHide = true;
                hud->hideAfterDelay(true, 2);
            });
        return;
    }
    auto record = parseObject(response.body);
    // Moves "from" to "type", so the shared storing step finds no "from" and the direct write
    // below supplies it. Inserting before erasing is fine because the default nlohmann object is a
    // std::map, whose iterators survive an insertion.
    if (auto it = record.find(kFromKey); it != record.end()) {
        record["type"] = *it;
        record.erase(it);
    }
    // A reply without a user id is no account, so nothing stored before is changed.
    if (!sys::keyText(record, kUserIdKey, sys::KeyText::AnyValue)) return;
    const auto sess = getValue(response.headers, kSessionKey);
    const auto login = getValue(response.headers, kLoginKey);
    if (sess) record[kSessionKey] = *sess;
    if (login) record[kLoginKey] = *login;
    // Runs before the direct writes: it clears another user's values and saves the cookies, and
    // the writes below then settle each field.
    loginKTRSucessWithUserInfo(record);
    // The token login's own record is the whole account: a field it lacks
    // is removed, not kept from before.
    auto direct = [&](const char* key, const char* from) {
        auto it = record.find(from);
        putAccountValue(key, it == record.end() ? nlohmann::json() : *it);
    };
    direct(kCredentialKey, kCredentialKey);
    direct(kImageURLBigKey, kImageURLBigKey);
    direct(kLocalImageBigKey, kImageURLBigKey);
    direct(kUserNameKey, kUserNameKey);
    direct(kImageURLKey, kImageURLKey);
    direct(kFromKey, "type");
    direct(kUserIdKey, kUserIdKey);
    // Taken from the headers alone. A cookie that was not set removes the stored value, even if
    // the body carried a field of that name.
    putAccountValue(kSessionKey, sess ? nlohmann::json(*sess) : nlohmann::json());
    putAccountValue(kLoginKey, login ? nlohmann::json(*login) : nlohmann::json());
    // The storing step has already synchronized, but the direct writes came after it.
    sys::UserDefaults::standard().synchronize();
    // The weak pointer is copied, and locked only when the notice runs, so a delegate released in
    // the meantime is skipped.
    auto target = delegate;
    sys::postSync([target] {
        if (auto d = target.lock()) d->qnAuthServerLoginSuccessed();
    });
}

// ---- key info and web login ----

std::optional<sys::Error> QNAuthServer::authServerRP(const std::string& tp, const std::optional<std::string>& al) {
    // Asks for the key info of a login type. A reply with "pci" replaces userInfo as a whole;
    // every other outcome leaves userInfo as it was and returns an error.
    std::string url = QNAuthServerURL::authServerRP() + "?app=mobile" + "&product=" + QNAuthServerURL::kProductCode +
                      "&tp=" + sys::percentEncodeQueryValue(tp);
    if (al) url += "&al=" + sys::percentEncodeQueryValue(*al);
    url += "&format=json";
    auto response = get(url);
    if (response.error) return response.error;
    auto reply = parseObject(response.body);
    if (reply.contains("pci")) {
        std::lock_guard lock(m_);
        userInfo = reply;
        return std::nullopt;
    }
    if (auto it = reply.find("ecode"); it != reply.end() && !it->is_null()) {
        // An "ecode" that cannot be read as an integer gives code 0; the full reply is kept as the
        // error's message.
        const long code = sys::looseIntegerValue(*it).value_or(0);
        return sys::Error{kAuthServerDomain, code, reply.dump()};
    }
    return normalError();
}

bool QNAuthServer::getPciWithTp(const std::string& tp) {
    authServerRP(tp, std::nullopt);
    // Locked only after the request, because authServerRP takes m_ itself. That method accepts a
    // reply with "pci" alone, so "pc" is checked here as well. The answer describes userInfo,
    // which an earlier call may have filled.
    std::lock_guard lock(m_);
    return userInfo.contains("pci") && userInfo.contains("pc");
}

// Works in two steps: the poll, identified by "pc", tells whether the web login is done, and the
// cq request confirms the credential the poll returned. In both replies it is the presence of
// "login" that counts, not its value.
bool QNAuthServer::requestUserInfoAndCookie() {
    std::string pc;
    {
        std::lock_guard lock(m_);
        pc = sys::keyText(userInfo, "pc", sys::KeyText::AnyValue).value_or("");
    }
    auto poll = get(QNAuthServerURL::authServerPoll() + "?product=" + QNAuthServerURL::kProductCode, {{"pc", pc}});
    if (poll.error) return false;
    auto p = parseObject(poll.body);
    if (!p.contains("login")) return false;
    sys::HttpHeaders headers;
    if (auto credential = sys::keyText(p, kCredentialKey, sys::KeyText::AnyValue))
        headers.set(kCredentialKey, *credential);
    auto cq = get(QNAuthServerURL::authServerCq(), headers);
    if (cq.error || !parseObject(cq.body).contains("login")) return false;
    // The stored record and session values come from the poll; the cq reply only decides whether
    // they are stored.
    auto record = p;
    sessionValues(record, poll.headers);
    loginKTRSucessWithUserInfo(record);
    return true;
}

// ---- auto-login ----

void QNAuthServer::autoLogin() {
    // The cookies go in before the thread starts, so the confirming request already finds them in
    // the store.
    setLoginCookie();
    sys::detachThread([this] { autoLoginNow(); });
}

// A failed request or a refusal leaves the stored account as it is, so being offline at start-up
// does not sign the user out.
void QNAuthServer::autoLoginNow() {
    const auto credential = QNCredentialStore::stringForKey(kCredentialKey);
    if (!credential || credential->empty()) return;
    auto response = get(QNAuthServerURL::authServerAutoLogin(), {{kCredentialKey, *credential}});
    if (response.error) return;
    auto reply = parseObject(response.body);
    // "login" is read as the platform reads a flag (true, 1, "YES").
    auto it = reply.find("login");
    if (it == reply.end() || !xobject_detail::toBool(*it).value_or(false)) return;
    loginKTRSucessWithUserInfo(reply);
    // Loads the cookies that the storing step has just saved.
    setLoginCookie();
}

// ---- cookies ----

void QNAuthServer::clearSessionCookies() {
    auto store = sys::HttpClient::shared().cookieStore();
    // A cookie without an expiry date is a session cookie; those with one survive a failed login.
    // Name, domain and path together identify the cookie to delete.
    for (const auto& c : store->cookies())
        if (!c.expires) store->deleteCookie(c.name, c.domain, c.path);
}

void QNAuthServer::saveCookie() {
    QNCredentialStore::setObject(sys::HttpClient::shared().cookieStore()->toJson(), kCookiesKey);
}

// Tries the sources from newest to oldest form: the whole saved cookie store, then for each of the
// two cookies the per-cookie defaults, then the bare value in the credential store.
void QNAuthServer::setLoginCookie() {
    auto store = sys::HttpClient::shared().cookieStore();
    const auto kept = QNCredentialStore::objectForKey(kCookiesKey);
    // Any array ends the search, even an empty one; the older forms matter only when none was
    // saved.
    if (kept.is_array()) {
        store->loadJson(kept);
        return;
    }
    auto& defaults = sys::UserDefaults::standard();
    auto cookieByKey = [&](const std::string& prefix, const char* name) -> std::optional<sys::Cookie> {
        // For the login cookie this reads "kLexoLogin_value", and the other parts follow the same
        // pattern. An empty value counts as no cookie.
        const auto value = defaults.stringForKey(prefix + "_value");
        if (!value || value->empty()) return std::nullopt;
        sys::Cookie c;
        c.name = name;
        c.value = *value;
        c.domain = defaults.stringForKey(prefix + "_domain").value_or("");
        c.originUrl = c.domain;
        c.path = defaults.stringForKey(prefix + "_path").value_or("/");
        c.version = int(defaults.integerForKey(prefix + "_version"));
        return c;
    };
    auto fromStored = [&](const char* name) -> std::optional<sys::Cookie> {
        const auto value = QNCredentialStore::stringForKey(name);
        if (!value || value->empty()) return std::nullopt;
        sys::Cookie c;
        c.name = name;
        c.value = *value;
        std::string domain = QNAuthServerURL::accountCookieDomain();
        // A leading dot means the cookie also covers subdomains: ".a.b" is stored as "a.b" with
        // hostOnly false, while "a.b" stays limited to that host.
        c.hostOnly = domain.empty() || domain.front() != '.';
        if (!c.hostOnly) domain.erase(0, 1);
        c.domain = domain;
        c.originUrl = QNAuthServerURL::accountHost();
        c.path = "/";
        c.version = 0;
        return c;
    };
    auto login = cookieByKey(kLegacyLoginPrefix, kLoginKey);
    if (!login) login = fromStored(kLoginKey);
    auto sess = cookieByKey(kLegacySessPrefix, kSessionKey);
    if (!sess) sess = fromStored(kSessionKey);
    // The two cookies are installed as a pair or not at all, though each may come from a different
    // source.
    if (!login || !sess || login->domain.empty() || sess->domain.empty()) return;
    store->setCookie(*login);
    store->setCookie(*sess);
}

// ---- logout and the rest ----

bool QNAuthServer::logout() {
    sys::HttpClient::shared().cookieStore()->clear();
    // Every session value goes with the cookies: the credential, the session
    // and login values (which the HTTP layer turns into request headers),
    // the kept cookies and the older per-cookie form.
    const bool written = QNCredentialStore::removeAll();
    auto& defaults = sys::UserDefaults::standard();
    for (const char* prefix : {kLegacyLoginPrefix, kLegacySessPrefix})
        for (const char* suffix : kLegacySuffixes) defaults.removeObjectForKey(std::string(prefix) + suffix);
    defaults.synchronize();
    return written;
}

bool QNAuthServer::setupNickname(const std::string& nickname) {
    // The reply block runs on the main queue and the caller, a background
    // thread, waits for it.
    struct Outcome {
        // Guards the fields below, which the reply block writes and the waiting thread reads.
        std::mutex m;
        std::condition_variable done;
        bool finished = false, failed = false;
        nlohmann::json reply;
    };
    // Shared between this call and both reply blocks, so it lives as long as the last of them.
    auto outcome = std::make_shared<Outcome>();
    auto finish = [outcome](bool failed, nlohmann::json reply) {
        std::lock_guard lk(outcome->m);
        outcome->failed = failed;
        outcome->reply = std::move(reply);
        outcome->finished = true;
        outcome->done.notify_all();
    };
    QNHttpRequestManager::sharedInstance().GET(
        QNAuthServerURL::accountHost() + "/profile/nickname/set", {{"nickname", nickname}},
        [finish](const std::shared_ptr<sys::HttpTask>&, const std::optional<nlohmann::json>& object) {
            // A success without an object becomes null, which is read below as accepted.
            finish(false, object.value_or(nlohmann::json()));
        },
        [finish](const std::shared_ptr<sys::HttpTask>&, const sys::Error&) { finish(true, nullptr); });
    std::unique_lock lk(outcome->m);
    // The finished flag covers a reply that arrives before the wait starts. On the main thread
    // this would block the very queue the reply needs.
    outcome->done.wait(lk, [&] { return outcome->finished; });
    // A failed request, or an "error" that is no number, is no success.
    if (outcome->failed) return false;
    if (outcome->reply.is_null()) return true;
    if (!outcome->reply.is_object()) return false;
    auto it = outcome->reply.find("error");
    if (it == outcome->reply.end() || it->is_null()) return true;
    return sys::integerOrTextValue(*it) == 0;
}

// The return address is itself a URL, so its own "?" and "&" have to be encoded to stay inside
// "ru".
std::string QNAuthServer::formLoginUrlForSafariWithPci(const std::string& pci, const std::string& url) {
    return QNAuthServerURL::accountHost() + "/login/acc/cross/second?pci=" + sys::percentEncodeQueryValue(pci) +
           "&ru=" + sys::percentEncode(url);
}
