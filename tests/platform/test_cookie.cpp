/*
 * Covers the way a cookie goes from a Set-Cookie header to a request's Cookie header. The parser
 * turns header, origin and time into a cookie; the store keeps it, picks the matching ones for a
 * URL and saves them as JSON. Parser tests pass a fixed time, while the expiry test puts the whole
 * process on a virtual clock.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/sys/CookieStore.h"
#include "tests/support/VirtualClock.h"

using sys::Cookie;
using sys::CookieStore;
using sys::Url;

namespace {

// Dereferences without a check, so it is only for literals that are known to parse.
Url url(const char* text) { return *Url::parse(text); }
// Passed to the parser as the current time, which keeps the expected lifetimes independent of the
// day the test runs.
const auto kNow = *sys::parseCookieDate("Mon, 14 Dec 2026 08:00:00 GMT");
// A marker for the table, compared before the seconds are used as a duration.
constexpr long long kNever = std::numeric_limits<long long>::max();

TEST(Cookie, ParsesSetCookieAttributes) {
    struct Case {
        const char* header;
        const char* from;
        // When false, the fields after it are fillers that the loop never compares.
        bool stored;
        const char* name;
        const char* value;
        const char* domain;
        bool hostOnly;
        const char* path;
        long long expiresIn;  // seconds after kNow; 0: session cookie; -1: already expired; kNever: the latest time
        bool secure, httpOnly;
    };
    // The default path drops the origin's last segment: /x/y gives /x and /d/e/f gives /d/e, also
    // when Path is not absolute. A valid Max-Age beats Expires, and an unreadable one leaves a
    // session cookie. A Domain must cover the origin's host and be more than a bare top-level
    // label; one that repeats an IP address is accepted but stays host-only.
    const Case cases[] = {
        {"LEXO_SESS=abc; Path=/; LEXO_LOGIN=def;", "http://Www.Mirelo.test/login/acc", true, "LEXO_SESS", "abc",
         "www.mirelo.test", true, "/", 0, false, false},
        {" a = b c ; Domain=.Mirelo.Test; Secure; HttpOnly", "https://www.mirelo.test/x/y", true, "a", "b c",
         "mirelo.test", false, "/x", 0, true, true},
        {"a=1; Max-Age=3600; Expires=Wed, 09 Jun 2021 10:18:14 GMT", "http://h.test/", true, "a", "1", "h.test",
         true, "/", 3600, false, false},
        {"a=1; Expires=Tue, 15-Dec-26 08:00:00 GMT", "http://h.test/", true, "a", "1", "h.test", true, "/", 86400,
         false, false},
        {"a=1; Max-Age=0", "http://h.test/", true, "a", "1", "h.test", true, "/", -1, false, false},
        // Beyond what a time point holds: saturated, never wrapped into the past.
        {"a=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT", "http://h.test/", true, "a", "1", "h.test", true, "/",
         kNever, false, false},
        {"a=1; Max-Age=7500000000", "http://h.test/", true, "a", "1", "h.test", true, "/", kNever, false, false},
        {"a=1; Max-Age=99999999999", "http://h.test/", true, "a", "1", "h.test", true, "/", kNever, false, false},
        {"a=1; Max-Age=soon; Path=relative", "http://h.test/d/e/f", true, "a", "1", "h.test", true, "/d/e", 0,
         false, false},
        {"a=; Path=/p/", "http://h.test/", true, "a", "", "h.test", true, "/p/", 0, false, false},
        {"a=1; Domain=127.0.0.1", "http://127.0.0.1:8080/", true, "a", "1", "127.0.0.1", true, "/", 0, false,
         false},
        {"a=1; Domain=other.test", "http://h.test/", false, "", "", "", false, "", 0, false, false},
        {"a=1; Domain=test", "http://h.test/", false, "", "", "", false, "", 0, false, false},
        {"a=1; Domain=0.0.1", "http://127.0.0.1/", false, "", "", "", false, "", 0, false, false},
        {"novalue", "http://h.test/", false, "", "", "", false, "", 0, false, false},
        {"=v", "http://h.test/", false, "", "", "", false, "", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        auto parsed = sys::parseSetCookie(c.header, url(c.from), kNow);
        ASSERT_EQ(parsed.has_value(), c.stored);
        // The refusal was expected, as the assertion has just shown, and there is no cookie to
        // compare.
        if (!parsed) continue;
        EXPECT_EQ(parsed->name, c.name);
        EXPECT_EQ(parsed->value, c.value);
        EXPECT_EQ(parsed->domain, c.domain);
        EXPECT_EQ(parsed->hostOnly, c.hostOnly);
        EXPECT_EQ(parsed->path, c.path);
        EXPECT_EQ(parsed->secure, c.secure);
        EXPECT_EQ(parsed->httpOnly, c.httpOnly);
        EXPECT_EQ(parsed->originUrl, c.from);
        if (c.expiresIn == 0) {
            EXPECT_FALSE(parsed->expires);
        } else if (c.expiresIn < 0) {
            // The parser still returns an expired cookie. The store needs it to delete the one it
            // replaces.
            EXPECT_TRUE(parsed->isExpired(kNow));
        } else if (c.expiresIn == kNever) {
            // If the clock counts 64-bit nanoseconds, its limit is about 9.22e9 s after 1970. A
            // Max-Age of 7500000000 fits by itself, but not once about 1.8e9 s for kNow are added,
            // so the sum must be checked as well.
            EXPECT_EQ(parsed->expires, Cookie::TimePoint::max());
            // ...and it reloads as the latest time, not as a past one.
            EXPECT_EQ(Cookie::fromJson(nlohmann::json::parse(parsed->toJson().dump()))->expires,
                      Cookie::TimePoint::max());
        } else {
            ASSERT_TRUE(parsed->expires);
            EXPECT_EQ(*parsed->expires - kNow, std::chrono::seconds(c.expiresIn));
        }
    }
}

TEST(Cookie, ParsesTheDateForms) {
    const long long expected = 1623233894;  // 2021-06-09 10:18:14 UTC
    // The two-digit year 21 is read as 2021. Weekday and zone may be missing and the month may be
    // in lower case; the time is then still taken as UTC.
    for (const char* text : {"Wed, 09 Jun 2021 10:18:14 GMT", "Wednesday, 09-Jun-21 10:18:14 GMT",
                             "Wed Jun  9 10:18:14 2021", "9 jun 2021 10:18:14"}) {
        SCOPED_TRACE(text);
        auto t = sys::parseCookieDate(text);
        ASSERT_TRUE(t);
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count(), expected);
    }
    // 31 February must be refused and not roll over into March. A date without a time, an hour of
    // 25, an unknown month and the year 1600 are refused too.
    for (const char* bad : {"", "Wed, 31 Feb 2021 10:18:14 GMT", "Wed, 09 Jun 2021", "09 Jun 2021 25:00:00",
                            "09 Foo 2021 10:18:14", "09 Jun 1600 10:18:14"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(sys::parseCookieDate(bad));
    }
}

// A cookie never widens across addresses, in whatever form the resolver
// reads one.
TEST(Cookie, TellsAddressesFromNames) {
    for (const char* address : {"127.0.0.1", "[::1]", "::1", "[fe80::1]", "127.1", "2130706433"})
        EXPECT_TRUE(sys::isIpAddress(address)) << address;
    for (const char* name : {"", "h.test", "999.1.1.1", "1.2.3.4.5", "[h.test]", "[]"})
        EXPECT_FALSE(sys::isIpAddress(name)) << name;
    // As text, 0.1 is a suffix of 10.0.1 after a dot, but the host is an address in short form and
    // may match only itself.
    EXPECT_FALSE(sys::domainMatches("10.0.1", "0.1"));
    EXPECT_TRUE(sys::domainMatches("a.mirelo.test", "mirelo.test"));
}

TEST(CookieStore, SendsCookiesOnlyWhereTheyMatch) {
    CookieStore store;
    auto origin = url("https://www.mirelo.test/acc/login");
    store.setCookiesFromHeaders({"host=1", "wide=2; Domain=mirelo.test; Path=/", "deep=3; Path=/acc/login/x",
                                 "safe=4; Secure; Path=/"},
                                origin);
    // Longer paths come first: /acc/login/x, then /acc, then the two at /. Equal lengths keep the
    // order in which they were stored.
    EXPECT_EQ(store.cookieHeaderForUrl(url("https://www.mirelo.test/acc/login/x/y")), "deep=3; host=1; wide=2; safe=4");
    EXPECT_EQ(store.cookieHeaderForUrl(url("http://www.mirelo.test/acc/other")), "host=1; wide=2");
    // Case in the host doesn't matter. The cookie at /acc is left out because the path / is not
    // below it.
    EXPECT_EQ(store.cookieHeaderForUrl(url("http://WWW.MIRELO.TEST/")), "wide=2");
    EXPECT_EQ(store.cookieHeaderForUrl(url("http://api.mirelo.test/acc/")), "wide=2");
    EXPECT_EQ(store.cookieHeaderForUrl(url("http://mirelo.test.attacker.example/acc/")), "");
    // A domain matches only at a dot, so a host that merely ends in the same letters gets nothing.
    EXPECT_EQ(store.cookieHeaderForUrl(url("http://evilmirelo.test/acc/")), "");
    // Paths match only at a slash: /accx starts with /acc but is not below it.
    EXPECT_EQ(store.cookieHeaderForUrl(url("http://www.mirelo.test/accx")), "wide=2");

    // Same name, domain and path replaces; an expired one deletes.
    store.setCookiesFromHeaders({"host=new"}, origin);
    EXPECT_EQ(store.cookieHeaderForUrl(url("http://www.mirelo.test/acc/")), "host=new; wide=2");
    store.setCookiesFromHeaders({"host=gone; Max-Age=0"}, origin);
    EXPECT_EQ(store.cookieHeaderForUrl(url("http://www.mirelo.test/acc/")), "wide=2");
    // Name, domain and path together identify a cookie. This leaves deep and safe, the two counted
    // next.
    store.deleteCookie("wide", "mirelo.test", "/");
    EXPECT_EQ(store.cookies().size(), 2u);
    store.clear();
    EXPECT_TRUE(store.cookies().empty());
}

TEST(CookieStore, SurvivesAJsonRoundTrip) {
    CookieStore store;
    store.setCookiesFromHeaders({"s=session; HttpOnly", "p=persist; Max-Age=86400; Domain=h.test; Path=/a; Secure",
                                 "old=x; Expires=Wed, 09 Jun 2021 10:18:14 GMT"},
                                url("https://www.h.test/a/b"));
    // The session cookie is saved too, although it has no expiry.
    auto saved = store.toJson();
    ASSERT_EQ(saved.size(), 2u);  // the expired one is not kept

    CookieStore restored;
    restored.loadJson(nlohmann::json::parse(saved.dump()));
    // This second load also shows that loading adds to the store, as the cookies restored before
    // it are still there.
    restored.loadJson({{{"value", "no name"}}, 5, {{"name", "n"}}});  // malformed entries are skipped
    auto a = store.cookies();
    auto b = restored.cookies();
    ASSERT_EQ(b.size(), 2u);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].toJson(), b[i].toJson());
    }
    EXPECT_EQ(restored.cookieHeaderForUrl(url("https://x.h.test/a/c")), "p=persist");
    EXPECT_EQ(restored.cookieHeaderForUrl(url("https://www.h.test/a/c")), "s=session; p=persist");
}

TEST(CookieStore, ExpiresOnTheProcessClock) {
    // Must exist before the cookies are stored, since Max-Age counts from the process clock at
    // that moment.
    testsupport::ScopedVirtualClock clock;
    CookieStore store;
    store.setCookiesFromHeaders({"short=1; Max-Age=60", "dated=2; Expires=Wed, 01 Jan 2020 00:02:00 GMT", "session=3"},
                                url("http://h.test/"));
    EXPECT_EQ(store.cookieHeaderForUrl(url("http://h.test/")), "short=1; dated=2; session=3");
    // One second past the 60 of the first cookie. The dated one lasts until the next step, 121 s
    // in, so the virtual clock has to begin close to midnight on 1 January 2020.
    clock.advanceSeconds(61);
    EXPECT_EQ(store.cookieHeaderForUrl(url("http://h.test/")), "dated=2; session=3");
    clock.advanceSeconds(60);
    EXPECT_EQ(store.cookieHeaderForUrl(url("http://h.test/")), "session=3");
    EXPECT_EQ(store.toJson().size(), 1u);
}

}  // namespace
