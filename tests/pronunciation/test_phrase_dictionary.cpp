#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "platform/sys/Files.h"
#include "pronunciation/PhraseDictionary.h"
#include "tests/pronunciation/DictFixture.h"
#include "tests/support/AppHome.h"

using namespace dicttest;
using Options = PhraseDictionaryBuilder::Options;

namespace {

std::vector<Entry> englishEntries() {
    std::vector<Entry> e;
    for (const char* k : {"zebra", "are you", "apple", "a_b", "Banana", "cat", "how are", "dog", "ab", "are"})
        e.emplace_back(k, std::string("v:") + k);
    return e;
}

struct Found {
    bool result;
    int count;
    std::vector<Entry> entries;
};

Found lookup(PhraseDictionary& d, const char* key, int limit = 1) {
    Found f;
    f.count = limit;
    f.result = d.getWordGroup(key, f.entries, f.count);
    return f;
}

class PhraseDictionaryTest : public ::testing::Test {
protected:
    testsupport::QuietLog quiet;
    testsupport::ScopedAppHome home;
    std::string dir() const { return home.path() + "/dict"; }
    std::string index() const { return dir() + "/qndict.idx"; }
    int open(PhraseDictionary& d) { return d.open(index().c_str(), dir().c_str()); }
};

}  // namespace

TEST(PhraseDictionaryKeys, CompareLowersAsciiOnly) {
    EXPECT_EQ(PhraseDictionary::compareKeys("Apple", "apple"), 0);
    EXPECT_LT(PhraseDictionary::compareKeys("a_b", "ab"), 0);
    EXPECT_LT(PhraseDictionary::compareKeys("are", "are you"), 0);
    EXPECT_LT(PhraseDictionary::compareKeys("are you", "are-you"), 0);
    EXPECT_NE(PhraseDictionary::compareKeys("\xC3\x89", "\xC3\xA9"), 0);  // É and é stay apart
    EXPECT_GT(PhraseDictionary::compareKeys("\xE4\xBD\xA0", "z"), 0);     // unsigned bytes
    char text[] = "HeLLo Ä";
    QNLowercaseASCII(text);
    EXPECT_STREQ(text, "hello Ä");
}

TEST(PhraseDictionaryKeys, SearchesAgreeWithBoundsOverEqualRuns) {
    std::vector<std::string> keys = {"a", "b", "b", "B", "c", "e", "e", "g"};
    std::vector<PhraseDictionary::KeyEntry> table;
    std::vector<PhraseDictionary::DirectoryEntry> dir;
    for (auto& k : keys) table.emplace_back(0, k);
    // First keys of blocks are distinct.
    std::vector<std::string> firsts = {"a", "b", "c", "e", "g"};
    for (auto& k : firsts) dir.emplace_back(0, k);
    for (int n = 1; n <= static_cast<int>(keys.size()); ++n) {
        for (const char* probe : {"0", "a", "B", "bb", "c", "d", "e", "f", "g", "z"}) {
            auto less = [](const std::string& a, const char* b) { return PhraseDictionary::compareKeys(a.c_str(), b) < 0; };
            auto lower = std::lower_bound(keys.begin(), keys.begin() + n, probe, less) - keys.begin();
            EXPECT_EQ(PhraseDictionary::findKey(probe, table, n), lower) << probe << " n=" << n;
            if (n > static_cast<int>(firsts.size())) continue;
            auto upper = std::upper_bound(firsts.begin(), firsts.begin() + n, probe, [](const char* a, const std::string& b) {
                             return PhraseDictionary::compareKeys(a, b.c_str()) < 0;
                         }) - firsts.begin();
            EXPECT_EQ(PhraseDictionary::findBlock(probe, dir, n), std::max<long>(upper - 1, 0)) << probe << " n=" << n;
        }
    }
    EXPECT_EQ(PhraseDictionary::findKey("a", table, 0), 0);
}

TEST_F(PhraseDictionaryTest, LooksUpAcrossBlocksOfThree) {
    writeDictionary(dir(), {{1, englishEntries()}}, Options{3, 1});
    // Sorted: a_b ab apple | are "are you" Banana | cat dog "how are" | zebra
    PhraseDictionary d;
    ASSERT_EQ(open(d), 0);
    ASSERT_EQ(d.records().size(), 1u);
    EXPECT_EQ(d.records()[0].directory.size(), 4u);
    struct Case {
        const char* key;
        bool result;
        int count;
        const char* found;  // nullptr: nothing appended
    } cases[] = {
        {"APPLE", true, 1, "apple"},     // other case; last entry of its block
        {"a_b", true, 1, "a_b"},         // first key of the file
        {"aa", false, 1, "ab"},          // absent inside a block: the next key
        {"0", false, 1, "a_b"},          // before every key: block 0, first entry
        {"apricot", true, 0, nullptr},   // after the last key of its block
        {"bat", true, 0, nullptr},
        {"banana", true, 1, "Banana"},   // the key as stored
        {"Are You", true, 1, "are you"},
        {"zebra", true, 1, "zebra"},     // last block, length from the value base
        {"zzz", true, 0, nullptr},
    };
    for (const auto& c : cases) {
        Found f = lookup(d, c.key);
        EXPECT_EQ(f.result, c.result) << c.key;
        EXPECT_EQ(f.count, c.count) << c.key;
        if (c.found) {
            ASSERT_EQ(f.entries.size(), 1u) << c.key;
            EXPECT_EQ(f.entries[0].first, c.found);
            EXPECT_EQ(f.entries[0].second, std::string("v:") + c.found);
        } else {
            EXPECT_TRUE(f.entries.empty()) << c.key;
        }
    }
    // A larger limit runs on into the following blocks.
    Found f = lookup(d, "ab", 5);
    EXPECT_TRUE(f.result);
    ASSERT_EQ(f.entries.size(), 5u);
    EXPECT_EQ(f.entries[3].first, "are you");
    EXPECT_EQ(f.entries[4].second, "v:Banana");
    EXPECT_FALSE(lookup(d, nullptr).result);
}

TEST_F(PhraseDictionaryTest, EveryWidthAndBlockSizeFindsEveryKey) {
    for (Options o : {Options{1, 1}, Options{2, 2}, Options{64, 1}, Options{3, 4}}) {
        std::vector<Entry> words = englishEntries();
        // Long values push the offsets past one byte.
        for (int i = 0; i < 40; ++i) words.emplace_back("word" + std::to_string(i), std::string(300 + i, 'x'));
        std::vector<Entry> chinese = {{"\xE4\xBD\xA0\xE5\xA5\xBD", "hello"}, {"\xE8\xB0\xA2\xE8\xB0\xA2", "thanks"}};
        writeDictionary(dir(), PhraseDictionaryBuilder::splitByScript([&] {
                            auto all = words;
                            all.insert(all.end(), chinese.begin(), chinese.end());
                            return all;
                        }()),
                        o);
        PhraseDictionary d;
        ASSERT_EQ(open(d), 0);
        if (o.minWidth == 4) {
            EXPECT_EQ(d.records()[0].offsetWidth, 4);
        }
        words.insert(words.end(), chinese.begin(), chinese.end());
        for (const auto& [key, value] : words) {
            std::string upper = key;
            for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            Found f = lookup(d, upper.c_str());
            EXPECT_TRUE(f.result) << key << " blocks of " << o.blockEntries;
            ASSERT_EQ(f.entries.size(), 1u) << key;
            EXPECT_EQ(f.entries[0], Entry(key, value));
        }
    }
}

TEST_F(PhraseDictionaryTest, ScriptsRecordOrderAndEqualKeys) {
    std::vector<Entry> first = {{"Sun", "1"}, {"sun", "2"}, {"SUN", "3"}, {"apple", "old"}, {"water", "w"}};
    std::vector<Entry> second = {{"apple", "new"}, {"sunny", "s"}};
    std::vector<Entry> chinese = {{"\xE4\xBD\xA0", "ni"}};
    writeDictionary(dir(), {{1, first}, {0x1a, second}, {2, chinese}}, Options{2, 1});
    ASSERT_TRUE(sys::fileExists(dir() + "/1a.qnd"));
    PhraseDictionary d;
    ASSERT_EQ(open(d), 0);
    // The later record answers first.
    Found f = lookup(d, "apple");
    ASSERT_EQ(f.entries.size(), 2u);
    EXPECT_EQ(f.entries[0].second, "new");
    EXPECT_EQ(f.entries[1].second, "old");
    // Equal keys stay in one block; the first of them answers (after the
    // later file's next greater key).
    f = lookup(d, "sun");
    EXPECT_FALSE(f.result);
    EXPECT_EQ(f.entries, (std::vector<Entry>{{"sunny", "s"}, {"Sun", "1"}}));
    // Nothing at or after the key in the first file's block ends the look-up
    // there: the earlier file, which holds the key, is not asked.
    f = lookup(d, "water");
    EXPECT_TRUE(f.result);
    EXPECT_EQ(f.count, 0);
    EXPECT_TRUE(f.entries.empty());
    // Only the Chinese file is searched for Chinese text.
    f = lookup(d, "\xE4\xBD\xA0");
    ASSERT_EQ(f.entries.size(), 1u);
    EXPECT_EQ(f.entries[0].second, "ni");
    EXPECT_EQ(d.records()[0].scriptFlag, 1);
}

TEST_F(PhraseDictionaryTest, OpeningReportsMissingAndDamagedFiles) {
    PhraseDictionary none;
    EXPECT_EQ(none.open(nullptr, "x"), -1);
    EXPECT_EQ(open(none), -1);

    writeDictionary(dir(), {{1, englishEntries()}}, Options{3, 1});
    const std::string whole = readAll(index());
    struct Case {
        const char* what;
        std::string bytes;
        int expected;
    } cases[] = {
        {"empty index", "", 0},
        {"cut inside the header", whole.substr(0, 20), -2},
        {"cut inside a directory key", whole.substr(0, 30), -2},
        {"width of 5", whole.substr(0, 20) + '\x05' + whole.substr(21), -2},
    };
    for (const auto& c : cases) {
        writeAll(index(), c.bytes);
        PhraseDictionary d;
        EXPECT_EQ(open(d), c.expected) << c.what;
        if (c.expected == 0) {
            Found f = lookup(d, "apple");
            EXPECT_TRUE(f.result);
            EXPECT_EQ(f.count, 0);
        }
    }
    writeAll(index(), whole);
    ASSERT_TRUE(sys::removeItem(dir() + "/1.qnd"));
    PhraseDictionary d;
    EXPECT_EQ(open(d), -2);
}

TEST_F(PhraseDictionaryTest, DamagedBlocksFailTheLookupOnly) {
    writeDictionary(dir(), {{1, englishEntries()}}, Options{3, 1});
    PhraseDictionary good;
    ASSERT_EQ(open(good), 0);
    const auto& r = good.records()[0];
    const std::string data = readAll(dir() + "/1.qnd");

    // Garbage in the middle of key block 1 ("are" .. "Banana").
    std::string broken = data;
    const std::size_t at = r.keyBlockBase + r.directory[1].first + 4;
    broken[at] = static_cast<char>(broken[at] ^ 0x5a);
    broken[at + 1] = static_cast<char>(broken[at + 1] ^ 0x5a);
    writeAll(dir() + "/1.qnd", broken);
    PhraseDictionary d;
    ASSERT_EQ(open(d), 0);
    Found f = lookup(d, "are");
    EXPECT_FALSE(f.result);
    EXPECT_TRUE(f.entries.empty());
    EXPECT_TRUE(lookup(d, "apple").result);  // other blocks still read

    // Value blocks cut off at the end of the file.
    writeAll(dir() + "/1.qnd", data.substr(0, r.valueBlockBase + 3));
    PhraseDictionary cut;
    ASSERT_EQ(open(cut), 0);
    EXPECT_FALSE(lookup(cut, "apple").result);

    // The length read is not compared with the length asked for: the
    // inflate judges the buffer. Here the file loses its last byte after a
    // look-up read the last value block whole, so the buffer still holds
    // that byte and the block inflates. (The values are long, so the file's
    // own read-ahead does not hold the end of it any more.)
    std::vector<Entry> noisy;
    unsigned v = 7;
    for (int k = 10; k < 50; ++k) {
        std::string value;
        for (; value.size() < 300; v = v * 1103515245u + 12345u) value += char('a' + (v >> 16) % 26);
        noisy.emplace_back("k" + std::to_string(k), value);
    }
    writeDictionary(dir(), {{1, noisy}}, Options{3, 1});
    PhraseDictionary held;
    ASSERT_EQ(open(held), 0);
    ASSERT_TRUE(lookup(held, "k49").result);
    std::filesystem::resize_file(dir() + "/1.qnd", readAll(dir() + "/1.qnd").size() - 1);
    Found again = lookup(held, "k49");
    EXPECT_TRUE(again.result);
    EXPECT_EQ(again.entries, (std::vector<Entry>{noisy.back()}));

    // A directory whose offsets claim a block larger than the index allows.
    writeAll(dir() + "/1.qnd", data);
    std::string idx = readAll(index());
    idx[16] = 4, idx[17] = 0, idx[18] = 0, idx[19] = 0;  // largest compressed block: 4 bytes
    writeAll(index(), idx);
    PhraseDictionary small;
    ASSERT_EQ(open(small), 0);
    EXPECT_FALSE(lookup(small, "apple").result);
}

namespace {

std::string deflate(const std::string& raw) {
    uLongf size = compressBound(raw.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    out.resize(size);
    return out;
}

std::string le(std::uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

// One file with a single hand-made key block (widths of 1) and its values.
void writeOneBlock(const std::string& dir, const std::string& rawKeys, const std::string& rawValues,
                   std::uint16_t maxEntries) {
    sys::createDirectory(dir);
    std::string values = deflate(rawValues);
    std::string keys = deflate(std::string{'\0', static_cast<char>(values.size())} + rawKeys);
    writeAll(dir + "/1.qnd", std::string(1, '\0') + keys + values);
    std::uint32_t largest = static_cast<std::uint32_t>(std::max(keys.size(), values.size()));
    std::string rec = le(1, 4) + le(1, 4) + le(1 + keys.size(), 4) + le(1000, 4) + le(largest, 4) +
                      std::string{1, 1, 1} + le(maxEntries, 2) + le(1, 2) + std::string(1, '\0') + "a;";
    writeAll(dir + "/qndict.idx", rec);
}

}  // namespace

TEST_F(PhraseDictionaryTest, HandMadeBlocks) {
    struct Case {
        const char* what;
        std::string keys, values;
        std::uint16_t maxEntries;
        const char* probe;
        bool result;
        int count;
        std::vector<Entry> entries;
    } cases[] = {
        {"last ';' missing", std::string("\x00" "a;\x02" "b", 5), "xxyyy", 2, "b", true, 1, {{"b", "yyy"}}},
        {"ends inside a value offset", std::string("\x00" "a;", 3) + '\x02', "xx", 2, "a", false, 1, {}},
        {"header only", "", "", 2, "a", true, 0, {}},
        {"more entries than the index allows", std::string("\x00" "a;\x01" "b;\x02" "c;", 9), "xyz", 2, "a", false,
         1, {}},
        {"value past the block", std::string("\x00" "a;\x09" "b;", 6), "xy", 2, "a", true, 1, {}},
    };
    for (const auto& c : cases) {
        writeOneBlock(dir(), c.keys, c.values, c.maxEntries);
        PhraseDictionary d;
        ASSERT_EQ(open(d), 0) << c.what;
        Found f = lookup(d, c.probe);
        EXPECT_EQ(f.result, c.result) << c.what;
        EXPECT_EQ(f.count, c.count) << c.what;
        EXPECT_EQ(f.entries, c.entries) << c.what;
    }
}
