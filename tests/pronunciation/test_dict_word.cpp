/*
 * Checks a dictionary word's styled text, its audio query string and the flattening of grouped
 * words. The words are built in memory, so no test depends on another.
 */
#include <gtest/gtest.h>

#include "pronunciation/QNDictWord.h"
#include "tests/pronunciation/DictFixture.h"

using dicttest::word;


TEST(QNDictWordTest, FreshWordAndAttributedStrings) {
    QNDictWord w;
    EXPECT_FALSE(w.word);
    EXPECT_FALSE(w.attributedStringForWord());
    EXPECT_FALSE(w.attributedStringForUSPhone());
    EXPECT_FALSE(w.attributedStringForUSTrs());
    EXPECT_EQ(w.attributedString().string(), "");
    EXPECT_EQ(w.description(), "word=(null)\ntrs=\nukspeech=\nusspeech=\nspeech=\nukphone=\nusphone=\nphone=\n\njson=");

    w.word = "nice";
    w.usphone = "naɪs";
    // The doubled backslash puts a backslash and an n into the text as two characters; the styled
    // text must turn them into a real line break.
    w.trs = "adj. 好的\\nadj. 精细的";
    auto trs = w.attributedStringForUSTrs();
    ASSERT_TRUE(trs);
    EXPECT_EQ(trs->string(), "adj. 好的\nadj. 精细的");
    EXPECT_EQ(w.attributedStringForUSPhone()->string(), "[naɪs]");
    auto wordText = w.attributedStringForWord();
    ASSERT_TRUE(wordText);
    auto font = wordText->attribute<ui::Font>(ui::kFontAttributeName, 0);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->pointSize(), 16);
    auto all = w.attributedString();
    EXPECT_EQ(all.string(), "nice[naɪs]adj. 好的\nadj. 精细的");
    // Index 4 is the bracket right after "nice", where the smaller font begins.
    EXPECT_EQ(all.attribute<ui::Font>(ui::kFontAttributeName, 4)->pointSize(), 11);
    EXPECT_EQ(*all.attribute<ui::Color>(ui::kForegroundColorAttributeName, 0), ui::Color::white());
}

TEST(QNDictWordTest, AudioQuery) {
    EXPECT_EQ(word("apple")->realPhone(), "apple&type=2");
    // Of these four texts, the one with a space goes without the type suffix.
    EXPECT_EQ(word("ice cream")->realPhone(), "ice%20cream");
    EXPECT_EQ(word("café")->realPhone(), "caf%C3%A9&type=2");
    EXPECT_EQ(word("AT&T/x")->realPhone(), "AT%26T%2Fx&type=2");
}

TEST(QNDictWordTest, FlattenAndLast) {
    auto w1 = word("1"), w2 = word("2"), w3 = word("3");
    std::vector<QNDictWords> groups = {{w1}, {w2, w3}};
    auto flat = QNFlattenDictWords(groups);
    ASSERT_TRUE(flat);
    // Flattening reverses the order: {1}, {2, 3} becomes 3, 2, 1.
    EXPECT_EQ(*flat, (QNDictWords{w3, w2, w1}));
    EXPECT_EQ(QNLastDictWord(*flat), w1);
    // With no words there is no list at all, so callers must test the result first.
    EXPECT_FALSE(QNFlattenDictWords(std::vector<QNDictWords>{}));
    EXPECT_FALSE(QNFlattenDictWords(std::vector<QNDictWords>{{}, {}}));
    EXPECT_EQ(QNLastDictWord({}), nullptr);
    std::vector<std::vector<QNDictWords>> deeper = {{{w1, w2}}, {{w3}}};
    EXPECT_EQ(*QNFlattenDictWords(deeper), (QNDictWords{w3, w2, w1}));
}
