#include <gtest/gtest.h>

#include <filesystem>

#include "platform/sys/Url.h"

using sys::QueryItem;
using sys::Url;

namespace {

struct ParseCase {
    const char* text;
    const char* scheme;
    const char* host;
    int port;  // -1: none
    const char* path;
    const char* query;     // nullptr: no "?"
    const char* fragment;  // nullptr: no "#"
    const char* user = nullptr;      // nullptr: not checked
    const char* password = nullptr;
};

const ParseCase kParseCases[] = {
    {"http://example.com", "http", "example.com", -1, "", nullptr, nullptr},
    {"https://user:pw@Example.com:8443/a/b?x=1#top", "https", "Example.com", 8443, "/a/b", "x=1", "top"},
    {"QN://levels/3", "QN", "levels", -1, "/3", nullptr, nullptr},
    {"sunfall://mission_list?level=3", "sunfall", "mission_list", -1, "", "level=3", nullptr},
    {"sunfall://mission_list/1-1-0-0-0-0", "sunfall", "mission_list", -1, "/1-1-0-0-0-0", nullptr, nullptr},
    {"mirelo.sunfall.ext:1-1-1-2-0-0", "mirelo.sunfall.ext", "", -1, "1-1-1-2-0-0", nullptr, nullptr},
    {"mailto:a@b.c", "mailto", "", -1, "a@b.c", nullptr, nullptr},
    {"http://[::1]:8080/x", "http", "[::1]", 8080, "/x", nullptr, nullptr},
    {"http://h/p?", "http", "h", -1, "/p", "", nullptr},
    {"http://h/a%20b?q=%E4%B8%AD#", "http", "h", -1, "/a b", "q=%E4%B8%AD", ""},
    {"/relative/path?x", "", "", -1, "/relative/path", "x", nullptr},
    {"../up", "", "", -1, "../up", nullptr, nullptr},
    // Written as they stand: the scheme's case, the password's ":", an IPv6
    // literal's form, an empty port, a port's leading zero, a short IPv4 form,
    // a host with a sub-delimiter, a file URL's remote host.
    {"HTTP://u:p:w@[2001:DB8:0::7]:8080/a", "HTTP", "[2001:DB8:0::7]", 8080, "/a", nullptr, nullptr, "u", "p:w"},
    {"QN://levels?#", "QN", "levels", -1, "", "", ""},
    {"http://@h:/", "http", "h", -1, "/", nullptr, nullptr, "", ""},
    {"http://h:080", "http", "h", 80, "", nullptr, nullptr},
    {"http://127.1/", "http", "127.1", -1, "/", nullptr, nullptr},
    {"sunfall:///x", "sunfall", "", -1, "/x", nullptr, nullptr},
    {"http://a!b/", "http", "a!b", -1, "/", nullptr, nullptr},
    {"file://server/share/a", "file", "server", -1, "/share/a", nullptr, nullptr},
};

TEST(Url, ParsesComponentsAndRoundTrips) {
    for (const auto& c : kParseCases) {
        SCOPED_TRACE(c.text);
        auto u = Url::parse(c.text);
        ASSERT_TRUE(u);
        EXPECT_EQ(u->scheme(), c.scheme);
        EXPECT_EQ(u->host(), c.host);
        EXPECT_EQ(u->port().value_or(-1), c.port);
        if (c.user) {
            EXPECT_EQ(u->user(), c.user);
            EXPECT_EQ(u->password(), c.password);
        }
        EXPECT_EQ(u->path(), c.path);
        EXPECT_EQ(u->query().has_value(), c.query != nullptr);
        if (c.query) {
            EXPECT_EQ(*u->query(), c.query);
        }
        EXPECT_EQ(u->fragment().has_value(), c.fragment != nullptr);
        if (c.fragment) {
            EXPECT_EQ(*u->fragment(), c.fragment);
        }
        EXPECT_EQ(u->string(), c.text);
    }
}

TEST(Url, RejectsWhatIsNotAUrl) {
    for (const char* bad : {"", "http://h/a b", "http://h/%zz", "http://h/%4", "http://h:8x/",
                            "http://h:70000/", "1http://h/", "http://h/\"q\"", "http://h/\xE4\xB8\xAD",
                            "http://h/<x>", "http://[::1/", "http://h%zz/", "http://u%zz@h/", "http://h/?q=%zz",
                            "http://h/#%zz"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Url::parse(bad));
    }
}

TEST(Url, UserPasswordAndOtherParts) {
    auto u = *Url::parse("https://us%40er:p%3Aw@host:443/dir/file.zip?a=1");
    EXPECT_EQ(u.user(), "us@er");
    EXPECT_EQ(u.password(), "p:w");
    EXPECT_EQ(u.authority(), "us%40er:p%3Aw@host:443");
    EXPECT_EQ(u.resourceSpecifier(), "//us%40er:p%3Aw@host:443/dir/file.zip?a=1");
    EXPECT_EQ(u.lastPathComponent(), "file.zip");
    EXPECT_EQ(u.pathComponents(), (std::vector<std::string>{"/", "dir", "file.zip"}));
    EXPECT_EQ(Url::parse("http://h/a/b/")->pathComponents(), (std::vector<std::string>{"/", "a", "b"}));
    EXPECT_EQ(Url::parse("http://h")->effectivePort(), 80);
    EXPECT_EQ(Url::parse("HTTPS://h")->effectivePort(), 443);
    EXPECT_TRUE(Url::parse("QN://levels/3")->hasScheme("qn"));
}

TEST(Url, QueryItemsKeepOrderDuplicatesAndMissingValues) {
    auto u = *Url::parse("sunfall://x?b=2&a=1&b=3&flag&empty=&&n%20m=v%26w&plus=a+b");
    std::vector<QueryItem> expected = {{"b", "2"},     {"a", "1"},        {"b", "3"},
                                       {"flag", {}},   {"empty", ""},     {"n m", "v&w"},
                                       {"plus", "a+b"}};
    EXPECT_EQ(u.queryItems(), expected);
    EXPECT_EQ(u.queryValue("b"), "2");
    EXPECT_EQ(u.queryValue("flag"), "");
    EXPECT_FALSE(u.queryValue("zzz"));

    auto built = Url::parse("http://h/p")->withQueryItems({{"q", "a b&c=d"}, {"q", "中"}, {"f", {}}});
    EXPECT_EQ(built.string(), "http://h/p?q=a%20b%26c%3Dd&q=%E4%B8%AD&f");
    EXPECT_EQ(built.queryItems(), (std::vector<QueryItem>{{"q", "a b&c=d"}, {"q", "中"}, {"f", {}}}));
    EXPECT_EQ(built.appendingQueryItems({{"z", "1"}}).string(), "http://h/p?q=a%20b%26c%3Dd&q=%E4%B8%AD&f&z=1");
    EXPECT_EQ(Url::parse("http://h/p?x=1")->withQueryItems({}).string(), "http://h/p");
}

TEST(Url, TextFromCharsets) {
    EXPECT_EQ(sys::textFromCharset("\xC4\xE3\xBA\xC3", "GBK"), "你好");
    EXPECT_EQ(sys::textFromCharset("caf\xE9", "iso-8859-1"), "caf\xC3\xA9");
    EXPECT_EQ(sys::textFromCharset("ok", "UTF-8"), "ok");
    // Bytes that are no text in the set, and sets the system does not know.
    EXPECT_FALSE(sys::textFromCharset("caf\xE9", "utf-8"));
    EXPECT_FALSE(sys::textFromCharset("caf\xE9", "us-ascii"));
    for (const char* name : {"", "x-no-such-set", "\"utf-8\"", "utf-8//TRANSLIT"}) {
        EXPECT_FALSE(sys::isKnownCharset(name)) << name;
        EXPECT_FALSE(sys::textFromCharset("ok", name)) << name;
    }
}

TEST(Url, PercentEncodingTables) {
    struct Case {
        const char* in;
        const char* strict;
        const char* legacy;
        const char* query;
    };
    const Case cases[] = {
        {"abcXYZ019-_.~", "abcXYZ019-_.~", "abcXYZ019-_.~", "abcXYZ019-_.~"},
        {"a b", "a%20b", "a%20b", "a%20b"},
        // "+" is escaped and a space is never "+": a form decoder reads "+" as a space.
        {"a+b c", "a%2Bb%20c", "a+b%20c", "a%2Bb%20c"},
        {"a b&c=d/é~", "a%20b%26c%3Dd%2F%C3%A9~", "a%20b&c=d/%C3%A9~", "a%20b%26c%3Dd/%C3%A9~"},
        {"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D",
         "!*'();:@&=+$,/?%25#[]", "!*'();:@%26%3D%2B$,/?%25%23%5B%5D"},
        {"http://h/a b?q=1&r=%", "http%3A%2F%2Fh%2Fa%20b%3Fq%3D1%26r%3D%25", "http://h/a%20b?q=1&r=%25",
         "http://h/a%20b?q%3D1%26r%3D%25"},
        {"ada@halvern.com", "ada%40halvern.com", "ada@halvern.com", "ada@halvern.com"},
        {"中", "%E4%B8%AD", "%E4%B8%AD", "%E4%B8%AD"},
        // Every byte of a UTF-8 sequence is escaped, whatever the process locale calls a letter.
        {"Ünïcödé", "%C3%9Cn%C3%AFc%C3%B6d%C3%A9", "%C3%9Cn%C3%AFc%C3%B6d%C3%A9", "%C3%9Cn%C3%AFc%C3%B6d%C3%A9"},
        {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D", "%22%3C%3E%5C%5E%60%7B%7C%7D", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(sys::percentEncode(c.in), c.strict);
        EXPECT_EQ(sys::percentEncodeLegacy(c.in), c.legacy);
        EXPECT_EQ(sys::percentEncodeQueryValue(c.in), c.query);
        EXPECT_EQ(sys::percentDecode(c.strict), c.in);
        EXPECT_EQ(sys::percentDecode(c.legacy), c.in);
        EXPECT_EQ(sys::percentDecode(c.query), c.in);
        // The value stands in a query as one parameter and reads back whole.
        auto url = sys::Url::parse(std::string("http://h/p?v=") + c.query + "&w=1");
        ASSERT_TRUE(url);
        EXPECT_EQ(url->queryItems().at(0).value, c.in);
    }
    // A second strict pass encodes the escapes again.
    EXPECT_EQ(sys::percentEncode(sys::percentEncode("a b")), "a%2520b");
    EXPECT_EQ(sys::percentDecode("a+b%2b"), "a+b+");
    EXPECT_EQ(sys::percentDecode("%e4%b8%ad"), "中");
    for (const char* bad : {"%", "%4", "%zz", "%FF", "%C0%AF", "%ED%A0%80"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(sys::percentDecode(bad));
    }
    EXPECT_EQ(sys::formEncode({{"q", "a b"}, {"k&", "=v"}}), "q=a%20b&k%26=%3Dv");
    EXPECT_EQ(sys::formEncode({}), "");
}

TEST(Url, FileUrlsHaveOneForm) {
    EXPECT_EQ(Url::fromFilePath("/tmp/a b/c.wav").string(), "file:///tmp/a%20b/c.wav");
    EXPECT_EQ(Url::fromFilePath("/tmp/x/../y/./z/").string(), "file:///tmp/y/z/");
    EXPECT_EQ(Url::fromFilePath("/tmp/中#?.txt").filePath(), "/tmp/中#?.txt");
    for (const char* text : {"file:///tmp/a", "file:/tmp/a", "file://localhost/tmp/a", "FILE:///tmp/a"}) {
        SCOPED_TRACE(text);
        auto u = Url::parse(text);
        ASSERT_TRUE(u);
        EXPECT_EQ(u->string(), "file:///tmp/a");
        EXPECT_TRUE(u->isFileUrl());
        EXPECT_EQ(u->filePath(), "/tmp/a");
    }
    EXPECT_EQ(Url::fromFilePath("/tmp/d").appendingPathComponent("a b").string(), "file:///tmp/d/a%20b");
    auto rel = Url::fromFilePath("relative.txt");
    EXPECT_EQ(rel.string().rfind("file:///", 0), 0u);
    // The empty path is the current folder, not an exception.
    const std::string cwd = std::filesystem::current_path().generic_string();
    EXPECT_EQ(Url::fromFilePath("").filePath(), cwd == "/" ? "/" : cwd + "/");
}

// RFC 3986 section 5.4: normal and abnormal examples.
TEST(Url, ResolvesReferences) {
    auto base = *Url::parse("http://a/b/c/d;p?q");
    const std::pair<const char*, const char*> cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const auto& [ref, expected] : cases) {
        SCOPED_TRACE(ref);
        auto r = base.resolve(ref);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->string(), expected);
    }
    EXPECT_EQ(Url::parse("http://h")->resolve("x")->string(), "http://h/x");
    EXPECT_EQ(Url::parse("http://h/dir/")->resolve("a%20b.zip")->string(), "http://h/dir/a%20b.zip");
    EXPECT_EQ(Url::fromFilePath("/srv/www/index.html").resolve("img/a.png")->string(), "file:///srv/www/img/a.png");
    EXPECT_FALSE(Url::parse("relative/x")->resolve("y"));
    EXPECT_FALSE(base.resolve("a b"));
}

}  // namespace
