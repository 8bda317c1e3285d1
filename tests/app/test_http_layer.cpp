// The shared request manager, the session cookie for the maker's hosts and
// the plain download manager, against the loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "app/QNCredentialStore.h"
#include "app/QNDownloadManager.h"
#include "app/QNHTTPProtocol.h"
#include "app/QNHttpRequestManager.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "tests/app/AppServerFixture.h"

using testsupport::HttpTestServer;

namespace {

// Sends requests through the shared request manager and the download manager to a loopback server,
// then checks both ends: what the caller got back and what the server recorded. A test registers a
// route, calls get(), which blocks until a callback has run, and inspects the outcome. Signing in
// stores two session values, which feed both the common headers and the cookie added to outgoing
// requests. Some cookie cases skip the network and pass a request straight to the protocol class.
class RequestManagerTest : public apptest::AppServerTest {
protected:
    struct Outcome {
        // Kept apart from the other two fields because a successful empty reply leaves both object
        // and error unset.
        bool done = false;
        std::optional<nlohmann::json> object;
        std::optional<sys::Error> error;
    };

    Outcome get(const std::string& path, const nlohmann::json& params = nlohmann::json::object()) {
        Outcome out;
        QNHttpRequestManager::sharedInstance().GET(
            path, params,
            [&](auto&, const std::optional<nlohmann::json>& object) {
                out.object = object;
                out.done = true;
            },
            [&](auto&, const sys::Error& error) {
                out.error = error;
                out.done = true;
            });
        // The callbacks write into the local out, so the wait has to come before the return.
        EXPECT_TRUE(waitFor([&] { return out.done; }));
        return out;
    }
};

TEST_F(RequestManagerTest, RepliesComeBackAsJsonOrTextAndEmptyAsNothing) {
    struct Case {
        std::string body;
        std::string type;
        std::optional<nlohmann::json> expected;
    };
    // The body matters more than the declared type: [1,2] sent as text/html is still parsed as
    // JSON, while ok is not JSON and comes back as a string. A blank or empty body is a success
    // with no object. Text is converted to UTF-8, so the Latin-1 byte E9 becomes C3 A9.
    const std::vector<Case> cases = {
        {R"({"version": 3})", "application/json", nlohmann::json{{"version", 3}}},
        {R"([1,2])", "text/html; charset=utf-8", nlohmann::json::array({1, 2})},
        {"ok", "text/html", nlohmann::json("ok")},
        {" ", "text/html", std::nullopt},
        {"", "application/json", std::nullopt},
        {"caf\xE9", "text/html; charset=ISO-8859-1", nlohmann::json("caf\xC3\xA9")},
        // Any character set the system knows; an unknown one reads as UTF-8.
        {"\xC4\xE3\xBA\xC3", "text/html; charset=GBK", nlohmann::json("你好")},
        {"ok", "text/html; charset=x-no-such-set", nlohmann::json("ok")},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string path = "/case" + std::to_string(i);
        server.route("GET", path, HttpTestServer::Reply{200, cases[i].body, cases[i].type});
        // Dropping the leading slash turns "/case0" into "case0", a relative path that the manager
        // resolves against its own server address.
        auto out = get(path.substr(1));
        EXPECT_FALSE(out.error) << cases[i].body;
        EXPECT_EQ(out.object, cases[i].expected) << cases[i].body;
    }
}

TEST_F(RequestManagerTest, ErrorStatusesOtherTypesAndErrorPagesFail) {
    server.route("GET", "/status", HttpTestServer::Reply{500, R"({"version": 9})", "application/json"});
    server.route("GET", "/xml", HttpTestServer::Reply{200, "<a/>", "application/xml"});
    server.route("GET", "/page", HttpTestServer::Reply{200, "\n<!DOCTYPE html><html>502 Bad Gateway</html>", "text/html"});
    // Each reply fails for a different reason. The first body is valid JSON, but its status is
    // 500. The second has status 200 with a type that is not accepted. The third passes both of
    // those checks and is caught by its content, even though a newline comes before the doctype.
    const std::vector<std::pair<std::string, QNResponseError>> cases = {
        {"status", QNResponseError::BadStatus},
        {"xml", QNResponseError::UnacceptableContentType},
        {"page", QNResponseError::ErrorPage},
    };
    for (const auto& [path, code] : cases) {
        auto out = get(path);
        ASSERT_TRUE(out.error) << path;
        EXPECT_EQ(out.error->domain, kQNResponseErrorDomain);
        EXPECT_EQ(out.error->code, static_cast<long>(code)) << path;
        EXPECT_FALSE(out.object);
    }
}

TEST_F(RequestManagerTest, RequestsUseTheAppServerThreeSecondTimeOutAndQueryParameters) {
    // Atomic because the interceptor may run on a different thread from the test that reads the
    // value.
    std::atomic<long long> seenTimeout{0};
    sys::HttpClient::shared().addInterceptor([&](sys::HttpRequest& r) { seenTimeout = r.timeout.count(); });
    server.route("GET", "/appdata", HttpTestServer::Reply{200, "[]", "application/json"});
    auto out = get("appdata", {{"method", "getMissionList"}, {"uid", "u1"}, {"len", 6}});
    EXPECT_FALSE(out.error);
    EXPECT_EQ(seenTimeout.load(), 3000);
    auto seen = server.requestsTo("/appdata");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].param("method"), "getMissionList");
    // The number 6 was passed as JSON and arrives as plain query text.
    EXPECT_EQ(seen[0].param("len"), "6");
    // Only the start is compared, since a Host header may carry a port after the name.
    EXPECT_EQ(seen[0].header("Host").rfind(apptest::kMakerHost, 0), 0u);
}

TEST_F(RequestManagerTest, CommonHeadersNeedBothSessionValues) {
    EXPECT_TRUE(QNHttpRequestManager::commonHeaders().empty());
    // With just one of the two values stored, the result must stay empty, not hold half a session.
    sys::UserDefaults::standard().setObject("s1", kQNSessionKey);
    EXPECT_TRUE(QNHttpRequestManager::commonHeaders().empty());
    signIn("s1", "l1");
    EXPECT_EQ(QNHttpRequestManager::commonHeaders(), (nlohmann::json{{"LEXO_SESS", "s1"}, {"LEXO_LOGIN", "l1"}}));
    // A login whose reply set no cookies stores empty values: stored all the same.
    QNCredentialStore::setObject("", kQNSessionKey);
    QNCredentialStore::setObject("", kQNLoginKey);
    EXPECT_EQ(QNHttpRequestManager::commonHeaders(), (nlohmann::json{{"LEXO_SESS", ""}, {"LEXO_LOGIN", ""}}));
}

// The session goes only to the maker's hosts, judged by the URL's host, never
// by the brand word appearing somewhere in the URL.
TEST_F(RequestManagerTest, SessionCookieOnlyForTheMakersHosts) {
    signIn("s1", "l1");
    const std::string cookie = "LEXO_SESS=s1;LEXO_LOGIN=l1";
    // A host matches when it is a listed domain or ends in one after a dot, ignoring letter case
    // and a trailing dot. So sunfall.mirelo.com matches, but evil_mirelo.com does not, although
    // its text ends in mirelo.com.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"http://sunfall.mirelo.com/appdata", true},
        {"http://mirelo.com/", true},
        {"https://WWW.Mirelo.COM./x", true},
        {"http://dict.doroz.com/coin", true},
        {"http://evil.example/mirelo/page?u=mirelo", false},
        {"http://mirelo.com.evil.example/", false},
        {"http://mirelo.evil.example/", false},
        {"http://evil_mirelo.com/", false},
        {"http://evil.example/?next=http://sunfall.mirelo.com/", false},
        {"http://127.0.0.1/doroz", false},
    };
    for (const auto& [text, gets] : cases) {
        sys::HttpRequest request(*sys::Url::parse(text));
        // The return value is false whether or not the host matches. The cookie is a side effect
        // on the request passed in, so false does not mean that nothing was added.
        EXPECT_FALSE(QNHTTPProtocol::canInitWithRequest(request));
        // A missing header reads as an empty string here, which is what the foreign hosts should
        // give.
        EXPECT_EQ(request.headers.get("cookie").value_or(""), gets ? cookie : "") << text;
    }
    // Requests that carry the session header fields themselves are left alone.
    sys::HttpRequest api(*sys::Url::parse("http://sunfall.mirelo.com/sns"));
    api.headers.set("LEXO_SESS", "s1");
    api.headers.set("LEXO_LOGIN", "l1");
    QNHTTPProtocol::canInitWithRequest(api);
    EXPECT_FALSE(api.headers.has("cookie"));
    // One of the two fields is not enough to skip it.
    sys::HttpRequest half(*sys::Url::parse("http://sunfall.mirelo.com/sns"));
    half.headers.set("LEXO_SESS", "s1");
    QNHTTPProtocol::canInitWithRequest(half);
    EXPECT_EQ(half.headers.get("cookie"), cookie);
}

TEST_F(RequestManagerTest, CookieReachesTheMakersServerButNotAForeignOne) {
    signIn("s1", "l1");
    // Mapping the foreign name to the loopback address lets one server receive both requests, so
    // the host name decides the difference and not where the bytes end up.
    sys::HttpClient::shared().mapHost("mirelo.evil.example", "127.0.0.1");
    server.route("GET", "/appdata", HttpTestServer::Reply{200, "{}", "application/json"});
    server.route("GET", "/mirelo/appdata", HttpTestServer::Reply{200, "{}", "application/json"});
    EXPECT_FALSE(get("appdata").error);
    // A full URL is requested as given, whereas the relative path above goes to the app server.
    EXPECT_FALSE(get(server.urlWithHost("mirelo.evil.example", "/mirelo/appdata")).error);
    EXPECT_EQ(server.requestsTo("/appdata").at(0).header("cookie"), "LEXO_SESS=s1;LEXO_LOGIN=l1");
    EXPECT_FALSE(server.requestsTo("/mirelo/appdata").at(0).hasHeader("cookie"));
}

TEST_F(RequestManagerTest, SignedOutRequestsCarryNoCookie) {
    server.route("GET", "/appdata", HttpTestServer::Reply{200, "{}", "application/json"});
    EXPECT_FALSE(get("appdata").error);
    // The header must be absent altogether, not sent with empty values.
    EXPECT_FALSE(server.requestsTo("/appdata").at(0).hasHeader("cookie"));
}

TEST_F(RequestManagerTest, DownloadManagerReportsSuccessOnlyForACompleteTwoHundredReply) {
    server.serveFile("/ad.png", "PNGDATA", "image/png");
    server.route("GET", "/missing.png", HttpTestServer::Reply{404, "<html>no</html>", "text/html"});
    const std::string good = sys::joinPath(sys::cachesDirectory(), "ad.png");
    const std::string bad = sys::joinPath(sys::cachesDirectory(), "missing.png");
    // An unset value means that the callback has not run, which differs from a reported false. The
    // wait below tests for presence, so a failed download ends it too.
    std::optional<bool> first, second;
    QNDownloadManager::sharedInstance().downloadLink(server.url("/ad.png"), good, [&](bool ok) { first = ok; });
    QNDownloadManager::sharedInstance().downloadLink(server.url("/missing.png"), bad, [&](bool ok) { second = ok; });
    ASSERT_TRUE(waitFor([&] { return first && second; }));
    EXPECT_TRUE(*first);
    EXPECT_EQ(sys::readFile(good), "PNGDATA");
    EXPECT_FALSE(*second);
    // The 404 reply has a body, and that error page must not be left under the image's name.
    EXPECT_FALSE(sys::fileExists(bad));
}

}  // namespace
