// The account service against the loopback server: password, token, web
// and automatic login, the stored account and its credentials, logout.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>

#include "app/QNHttpRequestManager.h"
#include "kit/DataAdditions.h"
#include "kit/MD5Encrypt.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Files.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/JsonObjectFile.h"
#include "platform/ui/ProgressHUD.h"
#include "tests/app/AuthServerFixture.h"
#include "tests/support/FileSizeCap.h"
#include "tests/support/LogLines.h"
#include "tests/support/VirtualClock.h"

using apptest::AuthServerTest;
using testsupport::HttpTestServer;

namespace {

// Exercises the account service and its credential store against a loopback server. Results are
// checked in three places: the requests the server logged, the plain user defaults for profile
// fields, and the credential file for session values. Password, token, web, automatic and
// encrypted logins each fill the same stored record, and kUser is the stock reply that tests copy
// and alter. The later tests turn to the credential file itself: damaged content, a lock that
// cannot be opened, and writers that compete for it.
const nlohmann::json kUser = {{"userid", "u1"},          {"username", "Ada"},          {"LEXO-PC", "pc-1"},
                              {"imageurl", "http://i/s"}, {"imageurl_big", "http://i/b"}, {"from", "halvern"}};

TEST_F(AuthServerTest, ServerCodesBecomeLoginErrors) {
    struct Case {
        int status;
        std::string body;
        std::string domain;
        long code;
        std::string message;
    };
    // The code in the body decides, not the HTTP status. Status 500 with tpcode 500 is still a
    // login state, while 503 with an empty body has no code and gives the general request error.
    // The string "460" and the number 460.9 both read as 460.
    const std::vector<Case> cases = {
        {200, R"({"tpcode":412})", "LoginStateDomain", 1, "LOGIN_STATE_MORE_TIMES_ERROR"},
        {200, R"({"tpcode":420})", "LoginStateDomain", 2, "LOGIN_STATE_USERNAME_ERROR"},
        {200, R"({"tpcode":422})", "LoginStateDomain", 3, "LOGIN_STATE_ACCOUNT_LOCKED"},
        {200, R"({"tpcode":"460"})", "LoginStateDomain", 4, "LOGIN_STATE_PASSWORD_ERROR"},
        {500, R"({"tpcode":500})", "LoginStateDomain", 5, "LOGIN_STATE_SERVER_ERROR"},
        {200, R"({"tpcode":503})", "LoginStateDomain", 5, "LOGIN_STATE_SERVER_ERROR"},
        {200, R"({"tpcode":0})", "LoginStateDomain", 6, "LOGIN_STATE_OTHER_ERROR"},
        {200, R"({"tpcode":999})", "LoginStateDomain", 6, "LOGIN_STATE_OTHER_ERROR"},
        // A code is read as an integer; one past the integer's range is no code.
        {200, R"({"tpcode":460.9})", "LoginStateDomain", 4, "LOGIN_STATE_PASSWORD_ERROR"},
        {200, R"({"tpcode":1e300})", "LoginStateDomain", 6, "LOGIN_STATE_OTHER_ERROR"},
        // A reply without the service's credential is no login, whatever else it holds.
        {200, R"({"userid":"u1","username":"Ada"})", "LexoRequestErrorDomain", 1000, "Lexo Error"},
        {200, R"({"userid":"u1","tpcode":460})", "LoginStateDomain", 4, "LOGIN_STATE_PASSWORD_ERROR"},
        {200, "<html>busy</html>", "LexoRequestErrorDomain", 1000, "Lexo Error"},
        {503, "", "LexoRequestErrorDomain", 1000, "Lexo Error"},
    };
    // This reply holds an error code but neither "pci" nor "pc", so the request for key info that
    // follows a general failure brings no usable key.
    server.route("GET", apptest::kRPPath, HttpTestServer::Reply{200, R"({"ecode":1})", "application/json"});
    for (const auto& c : cases) {
        server.clearLog();
        server.route("GET", apptest::kLoginPath, HttpTestServer::Reply{c.status, c.body, "application/json"});
        const auto error = auth().loginWithUserName("ada@halvern.com", "pw");
        ASSERT_TRUE(error) << c.body;
        EXPECT_EQ(*error, (sys::Error{c.domain, c.code, c.message})) << c.body;
        // Some of these bodies carry a user name, and a refused login must not leave even that
        // behind.
        EXPECT_FALSE(sys::UserDefaults::standard().hasKey("username")) << c.body;
        // Only a failure that is not a login state asks for new key info.
        const auto rp = server.requestsTo(apptest::kRPPath);
        ASSERT_EQ(rp.size(), c.domain == "LoginStateDomain" ? 0u : 1u) << c.body;
        if (!rp.empty()) {
            EXPECT_EQ(rp[0].param("al"), "RE1");
        }
    }
}

TEST_F(AuthServerTest, PasswordLoginStoresTheAccountAndItsSessionInTheCredentialFile) {
    // The first cookie's name ends with the wanted one. A plain text search for "LEXO_SESS=" would
    // stop there and store "wrong".
    server.route("GET", apptest::kLoginPath,
                 loginReply(kUser, {{"Set-Cookie", "XLEXO_SESS=wrong; Path=/"},
                                    {"Set-Cookie", "LEXO_SESS=sess-1; Path=/; HttpOnly"},
                                    {"Set-Cookie", "LEXO_LOGIN=login-1; Path=/"}}));
    // The login returns an error or nothing, so false here means success.
    EXPECT_FALSE(auth().loginWithUserName("a b+c&d=e@halvern.com", "secret"));

    const auto seen = server.requestsTo(apptest::kLoginPath);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].param("username"), "a b+c&d=e@halvern.com");
    // The space, and what would add or change a parameter, are escaped; the "@" stays.
    EXPECT_NE(seen[0].query.find("&username=a%20b%2Bc%26d%3De@halvern.com&"), std::string::npos) << seen[0].query;
    // The password leaves the app only in its MD5 form.
    EXPECT_EQ(seen[0].param("password"), MD5Encrypt::encrypt("secret"));
    EXPECT_EQ(seen[0].param("tp"), "ktrtoken");
    EXPECT_EQ(seen[0].param("product"), "LEXO");

    EXPECT_EQ(stored("userid"), "u1");
    EXPECT_EQ(stored("username"), "Ada");
    EXPECT_EQ(stored("imageurl"), "http://i/s");
    EXPECT_EQ(stored("imageurl_big"), "http://i/b");
    // The reply has no such field: the service stores a second copy of the large picture's address
    // under this key.
    EXPECT_EQ(stored("localImg_big"), "http://i/b");
    EXPECT_EQ(stored("from"), "halvern");
    EXPECT_EQ(credential("LEXO-PC"), "pc-1");
    EXPECT_EQ(credential("LEXO_SESS"), "sess-1");
    EXPECT_EQ(credential("LEXO_LOGIN"), "login-1");
    // The cookies are also kept whole, as a JSON list, which a later automatic login puts back
    // into the cookie store.
    EXPECT_TRUE(QNCredentialStore::objectForKey("_Sunfall_Cookies_").is_array());
    // The session values are not in the plain defaults, and only the user
    // may read the credential file.
    for (const char* key : {"LEXO-PC", "LEXO_SESS", "LEXO_LOGIN", "_Sunfall_Cookies_"})
        EXPECT_FALSE(sys::UserDefaults::standard().hasKey(key)) << key;
    struct stat st {};
    ASSERT_EQ(::stat(QNCredentialStore::filePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The common headers are made from the two stored session values, so a login takes effect for
    // the shared request manager's requests too.
    EXPECT_EQ(QNHttpRequestManager::commonHeaders(), (nlohmann::json{{"LEXO_SESS", "sess-1"}, {"LEXO_LOGIN", "login-1"}}));
}

// A value is found by its cookie's whole name, and only with a ";" after it.
TEST_F(AuthServerTest, SessionValuesAreFoundByTheirWholeCookieName) {
    struct Case {
        std::vector<std::string> headers;
        // No value and an empty one differ: "LEXO_SESS=; Path=/" gives "", while a cookie that is
        // absent or lacks its ";" gives nullopt.
        std::optional<std::string> sess;
    };
    const std::vector<Case> cases = {
        {{"LEXO_SESS=abc; Path=/"}, "abc"},
        {{"LEXO_SESS=abc"}, std::nullopt},
        {{"Path=/; LEXO_SESS=abc"}, std::nullopt},
        {{"LEXO_SESS=abc;"}, "abc"},
        {{"XLEXO_SESS=bad; Path=/"}, std::nullopt},
        {{"XLEXO_SESS=bad; Path=/", "LEXO_SESS=good; Path=/"}, "good"},
        {{"LEXO_SESS_OLD=bad; LEXO_SESS=good;"}, "good"},
        {{"LEXO_SESSION=bad"}, std::nullopt},
        {{"LEXO_SESS=; Path=/"}, ""},
        // The value is all between "=" and ";", blanks included.
        {{"LEXO_SESS= a b ; Path=/"}, " a b "},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        sys::HttpHeaders h;
        for (const auto& v : c.headers) h.add("Set-Cookie", v);
        // A near miss does not end the search. After "LEXO_SESS_OLD=bad;" it goes on in the same
        // header, and after "XLEXO_SESS=bad; Path=/" it goes on to the next one, finding "good"
        // both times.
        EXPECT_EQ(QNAuthServer::getValue(h, "LEXO_SESS"), c.sess) << (c.headers.empty() ? "" : c.headers[0]);
    }
}

TEST_F(AuthServerTest, AccountAddressesDefaultToHTTPS) {
    // The fixture points the account host at the loopback server. With that setting gone, the
    // built-in addresses apply.
    sys::UserDefaults::standard().removeObjectForKey(QNAuthServerURL::kAccountHostKey);
    for (const auto& url : {QNAuthServerURL::authServerLogin(true), QNAuthServerURL::authServerLogin(false),
                            QNAuthServerURL::authServerPoll(), QNAuthServerURL::authServerRP(),
                            QNAuthServerURL::authServerCq(), QNAuthServerURL::authServerAutoLogin(),
                            QNAuthServerURL::loginURLWithTp("cqq-third")})
        EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
    // The leading dot makes the domain cover its subdomains, among them the dict host of the
    // default address below.
    EXPECT_EQ(QNAuthServerURL::accountCookieDomain(), ".doroz.com");
    EXPECT_EQ(QNAuthServerURL::authServerCq(), "https://dict.doroz.com/login/acc/co/cq?product=LEXO&um=true");
}

TEST_F(AuthServerTest, AnotherLearnersLoginReplacesEveryField) {
    // The ";" after s1 is needed, since a value without one is not found.
    server.route("GET", apptest::kLoginPath, loginReply(kUser, {{"Set-Cookie", "LEXO_SESS=s1;"}}));
    ASSERT_FALSE(auth().loginWithUserName("ada", "pw"));
    EXPECT_EQ(credential("LEXO_SESS"), "s1");

    // The same learner again without a picture keeps the stored one.
    auto same = kUser;
    // kUser's user id stays, and that id is what tells "the same learner, picture not sent" from
    // "another learner, no picture".
    same.erase("imageurl");
    server.route("GET", apptest::kLoginPath, loginReply(same));
    ASSERT_FALSE(auth().loginWithUserName("ada", "pw"));
    EXPECT_EQ(stored("imageurl"), "http://i/s");

    // Another learner without a picture or "from" gets none of Ada's.
    server.route("GET", apptest::kLoginPath,
                 loginReply({{"userid", "u2"}, {"username", "Bo"}, {"LEXO-PC", "pc-2"}},
                            {{"Set-Cookie", "LEXO_LOGIN=l2;"}}));
    ASSERT_FALSE(auth().loginWithUserName("bo", "pw"));
    EXPECT_EQ(stored("userid"), "u2");
    EXPECT_EQ(stored("username"), "Bo");
    EXPECT_EQ(stored("imageurl"), "<none>");
    EXPECT_EQ(stored("imageurl_big"), "<none>");
    EXPECT_EQ(stored("from"), "<none>");
    EXPECT_EQ(credential("LEXO-PC"), "pc-2");
    // Bo's reply brings no LEXO_SESS cookie. The missing value is stored as an empty string, which
    // overwrites s1, so Ada's session cannot carry on under Bo's account.
    EXPECT_EQ(credential("LEXO_SESS"), "");
    EXPECT_EQ(credential("LEXO_LOGIN"), "l2");
}

TEST_F(AuthServerTest, LogoutClearsEverySessionValueCookieAndHeader) {
    server.route("GET", apptest::kLoginPath,
                 loginReply(kUser, {{"Set-Cookie", "LEXO_SESS=s1; Path=/"}, {"Set-Cookie", "LEXO_LOGIN=l1; Path=/"}}));
    ASSERT_FALSE(auth().loginWithUserName("ada", "pw"));
    // A plain defaults entry that the login above does not write; logout has to remove it as well.
    sys::UserDefaults::standard().setObject("old", "kLexoSess_value");
    // Cookies and headers must exist before the logout, or finding none afterwards would prove
    // nothing.
    ASSERT_FALSE(sys::HttpClient::shared().cookieStore()->cookies().empty());
    ASSERT_FALSE(QNHttpRequestManager::commonHeaders().empty());

    auth().logout();
    EXPECT_TRUE(sys::HttpClient::shared().cookieStore()->cookies().empty());
    EXPECT_TRUE(QNHttpRequestManager::commonHeaders().empty());
    for (const char* key : {"LEXO-PC", "LEXO_SESS", "LEXO_LOGIN", "_Sunfall_Cookies_"}) {
        EXPECT_EQ(credential(key), "<none>") << key;
        EXPECT_FALSE(sys::UserDefaults::standard().hasKey(key)) << key;
    }
    EXPECT_FALSE(sys::UserDefaults::standard().hasKey("kLexoSess_value"));
    // Nothing re-installs a cookie afterwards.
    auth().setLoginCookie();
    // setLoginCookie() works from the kept cookie list or from the two stored session values.
    // Logout removed both sources, so there is nothing to rebuild from.
    EXPECT_TRUE(sys::HttpClient::shared().cookieStore()->cookies().empty());
}

// A delegate that counts the service's success messages.
struct CountingDelegate : QNAuthServerDelegate {
    int successes = 0;
    void qnAuthServerLoginSuccessed() override { ++successes; }
};

TEST_F(AuthServerTest, TokenLoginForEitherKitStoresTheWholeRecord) {
    auto delegate = std::make_shared<CountingDelegate>();
    auth().delegate = delegate;
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 480});
    // A stored picture from before goes when the reply has none.
    sys::UserDefaults::standard().setObject("http://old/s", "imageurl");
    // The stored id equals the one in the reply, yet the old picture has to go. Token login
    // replaces the whole record even for the same learner, where password login keeps a picture
    // the reply leaves out.
    sys::UserDefaults::standard().setObject("u9", "userid");

    server.route("GET", apptest::kLoginPath,
                 loginReply({{"userid", "u9"}, {"username", "Q"}, {"LEXO-PC", "pc-q"}, {"from", "qq"}},
                            {{"Set-Cookie", "LEXO_SESS=sq; Path=/"}}));
    // The open id selects the kit: with one, "acc" is "cqq-third" and "opid" is sent; with
    // nullopt, "acc" is "tsina-third" and "opid" is left out altogether.
    auth().loginInAuthServerWithTokenNow("tok en/+", std::string("open&id"), view);
    auto seen = server.requestsTo(apptest::kLoginPath);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].param("tp"), "tpac");
    EXPECT_EQ(seen[0].param("acc"), "cqq-third");
    EXPECT_EQ(seen[0].param("access_token"), "tok en/+");
    EXPECT_EQ(seen[0].param("opid"), "open&id");
    // The space and the plus are escaped while the slash stays as it is. A bare plus could be read
    // back as a space.
    EXPECT_NE(seen[0].query.find("access_token=tok%20en/%2B&"), std::string::npos) << seen[0].query;
    EXPECT_EQ(delegate->successes, 1);
    EXPECT_EQ(stored("from"), "qq");
    EXPECT_EQ(stored("imageurl"), "<none>");
    EXPECT_EQ(credential("LEXO_SESS"), "sq");
    // Token login writes nothing for a cookie the reply lacks, so the key is absent here, not
    // empty as after a password login.
    EXPECT_EQ(credential("LEXO_LOGIN"), "<none>");
    EXPECT_EQ(ui::ProgressHUD::HUDForView(view), nullptr);

    server.clearLog();
    server.route("GET", apptest::kLoginPath, loginReply({{"username", "no id"}}));
    auth().loginInAuthServerWithTokenNow("t2", std::nullopt, view);
    seen = server.requestsTo(apptest::kLoginPath);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].param("acc"), "tsina-third");
    EXPECT_FALSE(seen[0].params.count("opid"));
    // A reply without a user id ends quietly.
    EXPECT_EQ(delegate->successes, 1);
    // "Q" is left from the login before: without a user id, not even the name in the reply is
    // stored.
    EXPECT_EQ(stored("username"), "Q");

    // No reply: the learner is told, for two seconds.
    server.stop();
    auth().loginInAuthServerWithTokenNow("t3", std::nullopt, view);
    auto hud = ui::ProgressHUD::HUDForView(view);
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->labelText, "获取用户信息失败!");
    // Virtual time moves just past the two seconds of display, so the message has to be gone.
    advanceSeconds(2.5);
    EXPECT_EQ(ui::ProgressHUD::HUDForView(view), nullptr);
    EXPECT_EQ(delegate->successes, 1);
}

TEST_F(AuthServerTest, WebLoginCompletesWithPollAndCq) {
    server.route("GET", apptest::kRPPath, HttpTestServer::Reply{200, R"({"pci":"p1"})", "application/json"});
    // Key info counts only when complete: "p1" came without a "pc", so the answer is false.
    EXPECT_FALSE(auth().getPciWithTp("cqq-third"));
    server.route("GET", apptest::kRPPath,
                 HttpTestServer::Reply{200, R"({"pci":"p2","pc":"key2"})", "application/json"});
    EXPECT_TRUE(auth().getPciWithTp("cqq-third"));
    EXPECT_NE(QNAuthServerURL::loginURLWithTp("cqq-third").find("&tp=cqq-third&cf=7&pci=p2&um=true"),
              std::string::npos);
    // A failed rp request leaves the earlier key info in place.
    server.route("GET", apptest::kRPPath, HttpTestServer::Reply{200, R"({"ecode":7})", "application/json"});
    EXPECT_TRUE(auth().getPciWithTp("tsina-third"));
    // authServerRP() hands the reply's "ecode" on as the code of the error it returns.
    EXPECT_EQ(auth().authServerRP("x", std::nullopt)->code, 7);

    server.route("GET", apptest::kPollPath, HttpTestServer::Reply{200, R"({"nologin":1})", "application/json"});
    EXPECT_FALSE(auth().requestUserInfoAndCookie());
    // The poll said that nobody is signed in, so the confirmation step must not be reached.
    EXPECT_TRUE(server.requestsTo(apptest::kCqPath).empty());

    auto polled = kUser;
    polled["login"] = true;
    server.route("GET", apptest::kPollPath, loginReply(polled, {{"Set-Cookie", "LEXO_SESS=ws; Path=/"}}));
    server.route("GET", apptest::kCqPath, HttpTestServer::Reply{200, R"({"login":true})", "application/json"});
    EXPECT_TRUE(auth().requestUserInfoAndCookie());
    // Each step feeds the next. The "pc" from the key info goes out as a header of the poll, and
    // the LEXO-PC value from the poll's reply goes out as a header of the confirmation.
    EXPECT_EQ(server.requestsTo(apptest::kPollPath).back().header("pc"), "key2");
    EXPECT_EQ(server.requestsTo(apptest::kCqPath).back().header("LEXO-PC"), "pc-1");
    EXPECT_EQ(stored("username"), "Ada");
    EXPECT_EQ(credential("LEXO_SESS"), "ws");
    // The poll's reply set only LEXO_SESS; as with a password login, the other session value is
    // stored empty.
    EXPECT_EQ(credential("LEXO_LOGIN"), "");
}

TEST_F(AuthServerTest, AutoLoginNeedsTheStoredCredential) {
    server.route("GET", apptest::kCqPath, HttpTestServer::Reply{200, R"({"login":true})", "application/json"});
    auth().autoLoginNow();
    // With no stored credential the service does not ask the server at all.
    EXPECT_TRUE(server.requests().empty());

    // With the credential: the kept cookies come back first, then the
    // confirmation carries the credential and stores the reply.
    sys::Cookie kept;
    kept.name = "LEXO_SESS";
    kept.value = "kept";
    // The cookie's domain has to match the host of the confirmation request, or the cookie store
    // would not send it along.
    kept.domain = apptest::kAccountHost;
    QNCredentialStore::setObject(nlohmann::json::array({kept.toJson()}), "_Sunfall_Cookies_");
    QNCredentialStore::setObject("pc-1", "LEXO-PC");
    sys::UserDefaults::standard().setObject("u1", "userid");
    auto reply = kUser;
    reply["login"] = true;
    reply["username"] = "Ada Again";
    server.route("GET", apptest::kCqPath, loginReply(reply));
    auth().autoLogin();
    // autoLogin() works in the background. The first wait sees the request arrive, and the second
    // lets the reply be stored before the defaults are read.
    ASSERT_TRUE(server.waitForRequests(apptest::kCqPath));
    ASSERT_TRUE(sys::waitForBackgroundIdle(sys::seconds(10)));
    EXPECT_EQ(stored("username"), "Ada Again");
    const auto seen = server.requestsTo(apptest::kCqPath);
    EXPECT_EQ(seen[0].header("LEXO-PC"), "pc-1");
    EXPECT_EQ(seen[0].param("cf"), "7");
    EXPECT_EQ(seen[0].header("Cookie"), "LEXO_SESS=kept");

    // "login" counts as the platform reads a flag: 1 is true as well.
    reply["login"] = 1;
    reply["username"] = "Ada Once More";
    server.route("GET", apptest::kCqPath, loginReply(reply));
    auth().autoLogin();
    // The log still holds the first confirmation, so the wait is for a count of two.
    ASSERT_TRUE(server.waitForRequests(apptest::kCqPath, 2));
    ASSERT_TRUE(sys::waitForBackgroundIdle(sys::seconds(10)));
    EXPECT_EQ(stored("username"), "Ada Once More");
}

// The nickname goes through the shared request manager; the caller waits on
// its own thread for the reply on the main queue.
TEST_F(AuthServerTest, NicknameIsSetThroughTheSharedRequestManager) {
    struct Case {
        HttpTestServer::Reply reply;
        bool set;
    };
    // The nickname counts as set only with status 200, a JSON content type, and an "error" that is
    // 0 or absent. Text such as "abc" is not taken for 0.
    const std::vector<Case> cases = {
        {{200, R"({"error":0})", "application/json"}, true},
        {{200, R"({"error":3})", "application/json"}, false},
        {{200, "{}", "application/json"}, true},
        {{200, R"({"error":"abc"})", "application/json"}, false},
        {{500, R"({"error":0})", "application/json"}, false},
        {{200, R"({"error":0})", "text/plain"}, false},
    };
    for (const auto& c : cases) {
        server.clearLog();
        server.route("GET", "/profile/nickname/set", c.reply);
        auto set = std::async(std::launch::async, [&] { return auth().setupNickname("Ada L"); });
        // The reply reaches the main queue, which runs here while the caller waits.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Each turn waits at most 5 ms for the caller, then runs what has reached the main queue.
        // Blocking on the future instead would keep this thread from delivering the reply.
        while (set.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < until)
            testsupport::pumpIdle();
        ASSERT_EQ(set.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_EQ(set.get(), c.set) << c.reply.body;
        const auto seen = server.requestsTo("/profile/nickname/set");
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].param("nickname"), "Ada L");
    }
}

TEST_F(AuthServerTest, ADamagedCredentialFileHoldsNothing) {
    // A hundred thousand nested lists: a parser that recursed once per level could run out of
    // stack, so reading the file has to survive the depth as well as reject it.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string texts[] = {
        "{not json",
        deep,
        R"({"LEXO-PC":"pc-1","_Sunfall_Cookies_":)" + deep + "}",
        R"({"LEXO-PC":"pc-1","LEXO_SESS":{"a":)" + deep + "}}",
    };
    // The last two texts open with a readable LEXO-PC, but damage further on voids the whole file,
    // so "pc-1" must not come out of it.
    for (const auto& text : texts) {
        const std::string shown = text.substr(0, 30);
        ASSERT_TRUE(sys::writeFile(QNCredentialStore::filePath(), text));
        EXPECT_TRUE(QNCredentialStore::objectForKey("LEXO-PC").is_null()) << shown;
        auth().setLoginCookie();
        EXPECT_TRUE(sys::HttpClient::shared().cookieStore()->cookies().empty()) << shown;
        auth().autoLoginNow();
        EXPECT_TRUE(server.requests().empty()) << shown;
    }
    // The next value stored makes a sound file again.
    EXPECT_TRUE(QNCredentialStore::setObject("pc-2", "LEXO-PC"));
    EXPECT_EQ(QNCredentialStore::stringForKey("LEXO-PC"), "pc-2");
}

// A lock file beside the credentials that the app cannot open (another
// user's, or anything else in its place) loses no sign-in and no sign-out.
TEST_F(AuthServerTest, ALockFileTheStoreCannotOpenLosesNoSignInOrSignOut) {
    const std::string file = QNCredentialStore::filePath();
    ASSERT_TRUE(testsupport::handToAnotherUser(home.path(), sys::deletingLastPathComponent(file)));
    // Two ways for the lock to be unusable: a file this user may not write, and a folder, which
    // cannot be opened for writing by anyone.
    const std::pair<const char*, std::function<bool(const std::string&)>> rows[] = {
        {"another user's lock file", testsupport::makeFileAnotherUserCannotWrite},
        {"a folder", [](const std::string& lock) { return sys::createDirectory(lock); }},
    };
    for (const auto& [what, plant] : rows) {
        SCOPED_TRACE(what);
        // Clears the way for the row's own obstacle, and in the second round takes away the first
        // round's.
        ASSERT_TRUE(sys::removeItem(file + ".lock"));
        ASSERT_TRUE(plant(file + ".lock"));
        // Turns a step's result into an exit code, so 0 below means that it succeeded. The step is
        // a plain function pointer, which is why the lambdas passed to it capture nothing.
        const auto asTheOwner = [](bool (*step)()) { return testsupport::exitCodeInThread([step] { return step() ? 0 : 1; }, true); };
        EXPECT_EQ(asTheOwner([] {
                      return QNCredentialStore::setObject("pc-1", "LEXO-PC") && QNCredentialStore::setObject("s1", "LEXO_SESS");
                  }),
                  0);
        EXPECT_EQ(credential("LEXO-PC"), "pc-1");
        EXPECT_EQ(credential("LEXO_SESS"), "s1");
        EXPECT_EQ(asTheOwner([] { return QNCredentialStore::removeAll(); }), 0);
        EXPECT_EQ(credential("LEXO-PC"), "<none>");
        EXPECT_EQ(credential("LEXO_SESS"), "<none>");
    }
}

// A credential change that cannot be written (here its lock is held past
// the wait) is said once and kept, as the user defaults keep theirs: reads
// see it, and the file keeps what it held. Once the holder lets go, the
// next write takes it along; but where another process wrote the file
// meanwhile (another app's sign-out), that came after it: the kept change
// is dropped, never written over the sign-out, and the store says so.
TEST_F(AuthServerTest, ACredentialChangeNotWrittenIsSaidKeptAndWrittenWithTheNext) {
    const std::string file = QNCredentialStore::filePath();
    // Parses the file directly and so shows what is on disk, whereas credential() asks the store,
    // which also counts changes still waiting to be written.
    const auto inFile = [&](const char* key) {
        const auto values = sys::parseJson(sys::readFile(file).value_or(""));
        return values.is_object() && values.contains(key) ? values[key].get<std::string>() : "<none>";
    };
    const struct {
        const char* what;
        bool anotherSignsOut;
    } rows[] = {{"nobody writes between", false}, {"another app signs out between", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Written while nobody holds the lock, so each round starts with s1 on disk.
        ASSERT_TRUE(QNCredentialStore::setObject("s1", "LEXO_SESS"));
        // Three writes below have to give up on the lock, and 50 ms apiece keeps that short.
        sys::JsonObjectFile::setLockWaitForTesting(std::chrono::milliseconds(50));
        // A flock lock belongs to the open file description, not to the process. This separate
        // open therefore shuts out the store even though both live in the same process.
        const int holder = open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_EQ(flock(holder, LOCK_EX), 0);
        testsupport::LogLines log;
        // The sign-out is reported as not written, though the store already answers as signed out.
        EXPECT_FALSE(auth().logout());
        EXPECT_FALSE(QNCredentialStore::setObject("l2", "LEXO_LOGIN"));
        EXPECT_FALSE(QNCredentialStore::synchronize());
        // errno comes from the synchronize() just above; another call in between could overwrite
        // it.
        EXPECT_EQ(sys::JsonObjectFile::whyUnwritten(errno), "another process holds its lock");
        // Logout, the new value and synchronize() all failed to write, yet only one line about it
        // may appear.
        EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                                [&](const std::string& line) {
                                    return line.find("cannot write credential file " + file +
                                                     " (another process holds its lock)") != std::string::npos;
                                }),
                  1);
        // Store and file differ at this point: the store has the removal and l2, the file still
        // has s1.
        EXPECT_EQ(credential("LEXO_SESS"), "<none>");
        EXPECT_EQ(credential("LEXO_LOGIN"), "l2");
        EXPECT_EQ(inFile("LEXO_SESS"), "s1");
        if (row.anotherSignsOut) {
            // Stands in for the other app's sign-out: the file is replaced by an empty object
            // without the lock being taken.
            ASSERT_TRUE(sys::writeFileAtomically(file, "{}"));
        }
        // Closing the only descriptor of this open also releases its lock.
        close(holder);
        sys::JsonObjectFile::setLockWaitForTesting(std::nullopt);
        // With no other writer, the waiting removal and l2 are written now and the result is true.
        // After the other sign-out they are dropped and the result is false.
        EXPECT_EQ(QNCredentialStore::synchronize(), !row.anotherSignsOut);
        EXPECT_EQ(inFile("LEXO_SESS"), "<none>");
        EXPECT_EQ(inFile("LEXO_LOGIN"), row.anotherSignsOut ? "<none>" : "l2");
        // In both rounds store and file agree again; a dropped change must not live on in memory.
        EXPECT_EQ(credential("LEXO_LOGIN"), inFile("LEXO_LOGIN"));
        if (row.anotherSignsOut) {
            EXPECT_EQ(sys::JsonObjectFile::whyUnwritten(errno),
                      "another process changed it while changes made here waited to be written");
            EXPECT_TRUE(log.any("credential file " + file + " was changed by another process"));
        }
    }
}

TEST_F(AuthServerTest, SessionCookiesRebuiltFromStoredValuesOnlyWhenBothExist) {
    QNCredentialStore::setObject("s1", "LEXO_SESS");
    auth().setLoginCookie();
    // One session value alone is not enough to rebuild the cookies.
    EXPECT_TRUE(sys::HttpClient::shared().cookieStore()->cookies().empty());
    QNCredentialStore::setObject("l1", "LEXO_LOGIN");
    auth().setLoginCookie();
    const auto cookies = sys::HttpClient::shared().cookieStore()->cookies();
    ASSERT_EQ(cookies.size(), 2u);
    // The cookie domain's leading dot is gone, but hostOnly is false, so the cookies still go to
    // subdomains.
    EXPECT_EQ(cookies[0].domain, "doroz.com");
    EXPECT_FALSE(cookies[0].hostOnly);
}

TEST_F(AuthServerTest, EncryptedLoginSendsTheFormUnderTheServersKey) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024)), &EVP_PKEY_free);
    ASSERT_TRUE(key);
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_PUBKEY allocates the buffer itself, which is why it is released
    // with OPENSSL_free once the hex copy is made.
    const int len = i2d_PUBKEY(key.get(), &der);
    ASSERT_GT(len, 0);
    const std::string hexKey = hexString(std::vector<uint8_t>(der, der + len));
    OPENSSL_free(der);

    server.route("GET", apptest::kLoginPath, loginReply(kUser));
    // The name is set already escaped, and the decrypted form below shows "%40" unchanged: this
    // path does not escape it a second time.
    auth().username = "ada%40halvern.com";
    auth().password = MD5Encrypt::encrypt("pw");
    EXPECT_FALSE(auth().loginKTRWithHTTP({{"pci", "p1"}, {"pc", hexKey}}));
    const auto seen = server.requestsTo(apptest::kLoginPath);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].param("pci"), "p1");
    // The password must not appear among the address parameters; the form travels encrypted, as
    // hex digits in the "lo" header.
    EXPECT_FALSE(seen[0].params.count("password"));
    const auto cipher = dataFromHexString(seen[0].header("lo"));
    ASSERT_TRUE(cipher);
    // RSA output is as long as the modulus: 1024 bits are 128 bytes.
    ASSERT_EQ(cipher->size(), 128u);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                    &EVP_PKEY_CTX_free);
    ASSERT_GT(EVP_PKEY_decrypt_init(ctx.get()), 0);
    // Decryption succeeds only with the padding scheme that the form was encrypted with.
    ASSERT_GT(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING), 0);
    std::vector<uint8_t> plain(256);
    // Goes in as the buffer's capacity and comes back as the length of the decrypted text, which
    // then bounds the comparison.
    size_t plainLen = plain.size();
    ASSERT_GT(EVP_PKEY_decrypt(ctx.get(), plain.data(), &plainLen, cipher->data(), cipher->size()), 0);
    EXPECT_EQ(std::string(plain.begin(), plain.begin() + std::ptrdiff_t(plainLen)),
              "username=ada%40halvern.com&password=" + MD5Encrypt::encrypt("pw"));
    EXPECT_EQ(stored("username"), "Ada");

    // A key that does not parse sends nothing.
    server.clearLog();
    // "00ff" is valid hex but its two bytes are no public key, so the failure comes before any
    // request is made.
    const auto error = auth().loginKTRWithHTTP({{"pci", "p1"}, {"pc", "00ff"}});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 1000);
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
