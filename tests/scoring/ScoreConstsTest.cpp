/*
 * Pins the fixed phone table, the folder path helper and the rewriting of pronunciations, with no
 * model folder needed.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "scoring/ScoreConsts.h"
#include "scoring/WordPronunciation.h"

TEST(ScoreConsts, PhoneInventory) {
  const ScoreConsts& c = ScoreConsts::getInstance();
  EXPECT_EQ(&c, &ScoreConsts::getInstance());
  EXPECT_EQ(c.phoneIndexOf("aa"), 0);
  EXPECT_EQ(c.phoneIndexOf("sil"), 34);
  EXPECT_EQ(c.phoneIndexOf("zh"), 43);
  EXPECT_EQ(c.phoneIndexOf("SIL"), -1);
  EXPECT_EQ(c.phoneIndexOf("ua"), -1);
  // The table is in byte order, so a phone added before "sil" would shift it from 34 to 35.
  EXPECT_TRUE(std::is_sorted(kPhones.begin(), kPhones.end()));
  for (int i = 0; i < kPhoneCount; ++i) EXPECT_EQ(c.phoneIndexOf(kPhones[i]), i);

  EXPECT_TRUE(c.isVowel("er"));
  EXPECT_FALSE(c.isVowel("sil"));
  EXPECT_FALSE(c.isVowel(""));
  EXPECT_FALSE(c.isVowel("ER"));
  const auto vowels = std::count_if(kPhones.begin(), kPhones.end(),
                                    [&](std::string_view p) { return c.isVowel(p); });
  EXPECT_EQ(vowels, kVowelCount);
  // The one taken off is "sil", neither vowel nor consonant.
  EXPECT_EQ(kPhoneCount - vowels - 1, kConsonantCount);
}

TEST(ScoreConsts, ModelFolderPaths) {
  EXPECT_EQ(withTrailingSlash("/m"), "/m/");
  EXPECT_EQ(withTrailingSlash("/m/"), "/m/");
  // An empty path stays empty, since a slash alone would name the root folder.
  EXPECT_EQ(withTrailingSlash(""), "");
}

TEST(WordPronunciation, UaIsReadAsUhEr) {
  const WordPronunciation w("TOUR", {"t ua", "t ao", "ua ua"});
  EXPECT_EQ(w.word, "TOUR");
  // "ua" has no index in the phone table, so each occurrence becomes two phones: "ua ua" grows
  // from two to four.
  EXPECT_EQ(w.pronunciations, (std::vector<std::string>{"t uh er", "t ao", "uh er uh er"}));
  const WordPronunciation none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.word, "");
}
