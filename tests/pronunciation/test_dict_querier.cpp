/*
 * Checks how QNDictQuerier turns a tap on a sentence into dictionary words. Most cases run against
 * a small dictionary written to a temporary app home, and the last one against the bundled
 * dictionary. A tap goes from a character index to a word, then to the phrases around that word,
 * and the stored entry of each hit is parsed into a QNDictWord. The steps for finding the word and
 * for parsing an entry are also tested alone, without a dictionary.
 */
#include <gtest/gtest.h>

#include "pronunciation/QNDictQuerier.h"
#include "tests/pronunciation/DictFixture.h"
#include "tests/support/AppHome.h"

using namespace dicttest;

namespace {

class DictQuerierTest : public ::testing::Test {
protected:
    testsupport::QuietLog quiet;
    testsupport::ScopedAppHome home;
    std::string dir() const { return home.path() + "/dict"; }

    void SetUp() override {
        // The keys overlap on purpose: "ice cream" begins "ice cream cone", and "are you doing" is
        // held while "are you" is not. "zebra" is the last key, so "zzz" sorts after all of them.
        std::vector<Entry> e = {
            {"apple", entryJson("ˈæpəl", {"n. 苹果"})},
            {"are", entryJson("ɑr", {"v. 是"})},
            {"are you doing", entryJson("", {"你在做"})},
            {"blank", "  \n "},
            {"i", entryJson("aɪ", {"pron. 我"})},
            {"ice cream", entryJson("aɪs krim", {"n. 冰淇淋"})},
            {"ice cream cone", entryJson("", {"n. 甜筒"})},
            {"nice", entryJson("naɪs", {"adj. 好的", "adj. 精细的"})},
            {"zebra", entryJson("ˈzibrə", {"n. 斑马"})},
        };
        writeDictionary(dir(), PhraseDictionaryBuilder::splitByScript(e));
    }
};

std::vector<std::string> keysOf(const QNDictQuerier::Groups& groups) {
    std::vector<std::string> keys;
    for (const auto& g : groups) {
        std::string joined;
        // Words that share a group are joined with "|", so a group of two can't pass for two
        // groups.
        for (const auto& w : g) joined += (joined.empty() ? "" : "|") + w->word.value_or("?");
        keys.push_back(joined);
    }
    return keys;
}

}  // namespace

TEST_F(DictQuerierTest, TapsFindTheWordAndTheShortestPhrase) {
    struct Case {
        const char* sentence;
        int index;
        std::vector<std::string> groups;
        std::vector<std::string> lookedUp;  // empty: not checked
    } cases[] = {
        {"How are you doing today?", 4, {"are", "are you doing"}, {"are", "are you", "How are", "are you doing"}},
        {"How are you", 7, {"are"}, {}},                       // the space after a word
        {"I like ice cream cone.", 11, {"ice cream"}, {"cream", "cream cone", "ice cream"}},
        {"Buy APPLE now", 6, {"apple"}, {}},                   // the key as stored
        {"I am here", 0, {"i"}, {}},                           // one letter inside a run
        {"Yes, I.", 5, {}, {}},                                // a lone letter
        {"Hi 42!", 3, {}, {}},                                 // a digit
        {"我喜欢 nice 的", 1, {}, {}},                         // Chinese outside any run
        {"zzz top", 0, {}, {"zzz"}},                           // after every key: no phrases
    };
    for (const auto& c : cases) {
        // A new querier for each case, so that lookedUp() holds the keys of one sentence only.
        QNDictQuerier q(dir());
        ASSERT_TRUE(q.idxOpenSucessed());
        auto groups = q.parseWithSentence(c.sentence, c.index);
        EXPECT_EQ(keysOf(groups), c.groups) << c.sentence << " @" << c.index;
        if (!c.lookedUp.empty()) {
            EXPECT_EQ(q.lookedUp(), c.lookedUp) << c.sentence;
        }
    }
    // UTF-16 indices: the Chinese characters before the run count one each.
    QNDictQuerier q(dir());
    // Three characters and a space put "nice" at 4 to 7, so 5 is its i. Counted in UTF-8 bytes, 5
    // would fall inside the second Chinese character.
    EXPECT_EQ(keysOf(q.parseWithSentence("我喜欢 nice 的", 5)), std::vector<std::string>{"nice"});
}

TEST_F(DictQuerierTest, WordsCarryTheParsedEntry) {
    QNDictQuerier q(dir());
    auto words = QNFlattenDictWords(q.parseWithSentence("so nice", 4));
    ASSERT_TRUE(words);
    ASSERT_EQ(words->size(), 1u);
    const QNDictWord& w = *words->front();
    EXPECT_EQ(w.usphone, "naɪs");
    EXPECT_EQ(w.ukphone, "uk-naɪs");
    // The lines are joined by a backslash and an n, two characters, not by a line break.
    EXPECT_EQ(w.trs, "adj. 好的\\nadj. 精细的");
    EXPECT_EQ(w.jsonTrs, entryJson("naɪs", {"adj. 好的", "adj. 精细的"}));
    // An entry of only white space is dropped.
    EXPECT_TRUE(QNDictQuerier(dir()).parseWithSentence("blank", 0).empty());
}

TEST_F(DictQuerierTest, MissingDictionaryAnswersNothing) {
    QNDictQuerier q(home.path() + "/nowhere");
    EXPECT_FALSE(q.idxOpenSucessed());
    // A querier that failed to open can still be asked, and finds nothing.
    EXPECT_TRUE(q.parseWithSentence("apple", 0).empty());
}

TEST(DictQuerierWords, FindsTheWordUnderAnOffset) {
    const std::string text = "How are you doing today ";
    struct {
        int offset, word;
    } cases[] = {{0, 0}, {3, 0}, {4, 1}, {7, 1}, {8, 2}, {23, 4}, {24, -1}};
    // A space belongs to the word before it: 3 gives word 0 and 23 gives word 4. Offset 24 equals
    // the length of the text, is past its end and gives -1.
    for (auto c : cases) EXPECT_EQ(QNDictQuerier::getWordFromSentence(text, c.offset), c.word) << c.offset;
    // Offset 2 is the second space, which closes the empty word 1; "b" is then word 2.
    EXPECT_EQ(QNDictQuerier::getWordFromSentence("a  b ", 2), 1);  // two spaces: an empty word
}

TEST(DictQuerierWords, ParsesStoredEntries) {
    // Strings and "#text" values within one "tr" run together and the number 3 is skipped, giving
    // "ab"; the next "tr" adds "c" after the separator. An empty "i" adds no line and no
    // separator. Where no translation can be read, trs falls back to the whole entry text, and a
    // usphone that isn't a string stays empty.
    struct Case {
        const char* entry;
        const char* trs;
        const char* usphone;
    } cases[] = {
        {R"({"word":[{"usphone":"x","trs":[{"tr":[{"l":{"i":["a",{"#text":"b","@x":1},3]}}]},{"tr":[{"l":{"i":["c"]}}]}]}]})",
         "ab\\nc", "x"},
        {R"({"word":[{"trs":[{"tr":[{"l":{"i":[]}}]},{"tr":[{"l":{"i":["second"]}}]}]}]})", "second", ""},
        {"{}", "{}", ""},
        {"not json", "not json", ""},
        {R"({"word":[{"usphone":5}]})", R"({"word":[{"usphone":5}]})", ""},
    };
    for (const auto& c : cases) {
        QNDictWord w;
        QNDictQuerier::parseInterp(c.entry, w);
        EXPECT_EQ(w.trs, c.trs) << c.entry;
        EXPECT_EQ(w.usphone, c.usphone) << c.entry;
        EXPECT_EQ(w.jsonTrs, c.entry);
    }
}

TEST(DictQuerierBundle, TheBundledDictionaryAnswersTaps) {
    testsupport::QuietLog quiet;
    testsupport::ScopedAppHome home;
    QNDictQuerier q;
    ASSERT_TRUE(q.idxOpenSucessed());
    auto words = QNFlattenDictWords(q.parseWithSentence("Good morning, Tom.", 6));
    ASSERT_TRUE(words);
    ASSERT_EQ(words->size(), 2u);
    // Flattening puts the phrase ahead of the tapped word, so QNLastDictWord() gives the word
    // itself. The capital in "Good" doesn't hinder the match.
    EXPECT_EQ((*words)[0]->word, "good morning");
    EXPECT_EQ(QNLastDictWord(*words)->word, "morning");
    EXPECT_EQ(QNLastDictWord(*words)->trs, "n. 早晨；上午");
}
