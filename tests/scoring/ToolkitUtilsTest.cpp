#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>

#include "ScoringTestSupport.h"
#include "scoring/ToolkitUtils.h"

using Words = std::vector<std::string>;

namespace {

std::string modelFolder() { return testData("model/"); }

class ToolkitUtilsTest : public ::testing::Test {
 protected:
  LogCapture log;
  ToolkitUtils tk{modelFolder()};
};

// A model folder of its own, for dictionaries and maps that the shared
// fixture must not hold.
struct ScratchModel {
  TempDir dir;
  ScratchModel(const std::string& beep, const std::string& map) {
    writeBytes(dir.file("hmmconf/beep"), beep);
    writeBytes(dir.file("scoremodel/phonetic.editor.map"), map);
  }
};

}  // namespace

TEST_F(ToolkitUtilsTest, LoadsTablesAndReportsSizes) {
  EXPECT_EQ(tk.dictionarySize(), 21u);  // the word with no phones is left out
  EXPECT_EQ(tk.phoneticMapSize(), 9u);
  EXPECT_EQ(log.text(), "read file : " + modelFolder() + "scoremodel/phonetic.editor.map\n" +
                            " phoneticMap size : 9\n\n" + "read file : " + modelFolder() +
                            "hmmconf/beep\n" + "ditionary size : 21\n\n");
}

TEST(ToolkitUtils, MissingFilesLeaveEmptyTables) {
  TempDir dir;
  LogCapture log;
  ToolkitUtils tk(dir.str());
  EXPECT_EQ(tk.dictionarySize(), 0u);
  EXPECT_EQ(tk.phoneticMapSize(), 0u);
  EXPECT_NE(log.text().find("failed to open file: " + dir.str()), std::string::npos);
  EXPECT_TRUE(tk.lookupWord("like", true).empty());
  EXPECT_EQ(tk.lookupWord("b", true).word, "ZZPHONETIC_B");  // built-in table still serves
}

TEST_F(ToolkitUtilsTest, LookupWord) {
  struct Case {
    const char* word;
    bool readings;
    const char* dictWord;
    Words prons;
  };
  const Case cases[] = {
      {"like", true, "LIKE", {"l ay k"}},
      {" the ", true, "THE", {"dh ax", "dh iy"}},
      {"cat", true, "CAT", {"k ae t"}},  // a blank-separated dictionary line
      {"a", true, "A.", {"ey"}},
      {"b", true, "ZZPHONETIC_B", {"b"}},
      {"tea'", true, "TEA", {"t iy"}},
      {"don't", true, "DON'T", {"d ow n t"}},
      {"tour", true, "TOUR", {"t uh er"}},
      {"\xc9\x99", true, "ZZPHONETIC_AX", {"ax"}},         // ə
      {"\xc9\xaar", true, "ZZPHONETIC_IH_ER", {"ih er"}},  // ɪr
      {"21",
       true,
       "TWENTY-ONE",
       {"t w eh n t iy w ah n", "t w eh n t iy hh w ah n", "t w eh n iy w ah n",
        "t w eh n iy hh w ah n"}},
      {"7", true, "SEVEN", {"s eh v ax n"}},
      {"1st", true, "FIRST", {"f er s t"}},
      {"$20", true, "TWENTY-DOLLARS", {"t w eh n t iy d oh l ax z", "t w eh n iy d oh l ax z"}},
      {"21", false, "", {}},
      {"xyzzy", true, "", {}},
      {"empty", true, "", {}},
  };
  for (const Case& c : cases) {
    const WordPronunciation w = tk.lookupWord(c.word, c.readings);
    EXPECT_EQ(w.word, c.dictWord) << c.word;
    EXPECT_EQ(w.pronunciations, c.prons) << c.word;
  }
}

// The dictionary file's entries: a word's lines wherever they are, in file
// order; the word cut at the first tab, else the first blank; comments,
// blank lines and words without phones left out; CRLF line ends. The same
// entries in word order (as training writes them) are searched in place.
TEST(ToolkitUtils, DictionaryEntriesFromTheFile) {
  const char* files[] = {
      "READ\tr iy d\r\n# READ\tx\nRED\tr eh d\n\nREAD\tr eh d\r\n  PAD \t p ae d \nNONE\t \nONLY\nTWO WORDS\tt uw\n",
      "ONLY\n  PAD \t p ae d \nREAD\tr iy d\r\n# READ\tx\n\nREAD\tr eh d\r\nNONE\t \nRED\tr eh d\nTWO WORDS\tt uw\n",
  };
  const struct {
    const char* word;
    Words prons;
  } cases[] = {
      {"READ", {"r iy d", "r eh d"}}, {"RED", {"r eh d"}}, {"PAD", {"p ae d"}},  {"NONE", {}},
      {"ONLY", {"ONLY"}},             {"TWO WORDS", {"t uw"}}, {"MISSING", {}}, {"A", {}}, {"Z", {}},
  };
  for (const char* file : files) {
    ScratchModel model(file, "");
    LogCapture log;
    ToolkitUtils tk(model.dir.str());
    for (const auto& c : cases) EXPECT_EQ(tk.pronunciationsOf(c.word), c.prons) << c.word << " in " << file;
    EXPECT_EQ(tk.dictionarySize(), 5u) << file;
  }
}

// A dictionary its manifest vouches for is searched in place, unread: it
// answers every word as the checked reading does, the words of the file and
// those before, between and after them alike.
TEST(ToolkitUtils, DictionarySearchedInPlace) {
  const std::string file =
      "A\tax\nA\tey\nA.\tey\nAB\tae b\r\nABC\tey b iy s iy\nB\tb iy\nB\tb ih\nB\tb ax\nBA\tb aa\n"
      "ZED\tz eh d\nZED\tz iy\nZZ\tz z";
  TempDir dir;
  writeBytes(dir.file("beep"), file);
  const auto checked = PronunciationDictionary::read(dir.file("beep"));
  const auto inPlace =
      PronunciationDictionary::read(dir.file("beep"), PronunciationDictionary::Reading::CheckedBefore);
  ASSERT_TRUE(checked->searchableInPlace());
  EXPECT_EQ(inPlace->problem("beep", {}, "hmmlist"), std::nullopt);
  EXPECT_EQ(inPlace->wordCount(), checked->wordCount());
  for (const char* word : {"", "0", "A", "A.", "AA", "AB", "ABC", "ABCD", "AZ", "B", "B.", "BA", "BB", "C", "ZED",
                           "ZEDS", "ZZ", "ZZZ", "a", "\xff"})
    EXPECT_EQ(inPlace->pronunciations(word), checked->pronunciations(word)) << word;
  EXPECT_EQ(checked->pronunciations("B"), (Words{"b iy", "b ih", "b ax"}));
  EXPECT_EQ(checked->pronunciations("AB"), Words{"ae b"});
  // Only a file of entries in word order can be searched so.
  for (const char* other : {"B\tb\nA\ta\n", "A\ta\n# B\n", "A\ta\n\nB\tb\n", "A\ta\nB\t \n"}) {
    writeBytes(dir.file("beep"), other);
    EXPECT_FALSE(PronunciationDictionary::read(dir.file("beep"))->searchableInPlace()) << other;
  }
}

// What the folder check finds in a dictionary file: the first line at
// fault, be it a word without phones or a phone the models lack.
TEST(ToolkitUtils, DictionaryFileProblems) {
  const std::set<std::string> models{"aa", "b", "sil"};
  const struct {
    const char* text;
    std::optional<std::string> problem;
  } cases[] = {
      {"A\taa\nB\t[x] b aa\n", std::nullopt},
      {"A\taa\nB\tb zz\nC\tyy\n", "beep: line 2 uses phone zz, which hmmlist lacks"},
      {"A\tyy\nB\taa zz\n", "beep: line 1 uses phone yy, which hmmlist lacks"},
      {"A\taa\nB\taa zz yy\n", "beep: line 2 uses phone zz, which hmmlist lacks"},
      {"B\tb zz\nA\n", "beep: line 1 uses phone zz, which hmmlist lacks"},
      {"# a comment\n   \nA\nB\tzz\n", "beep: line 3 has a word without phones"},
      {"A\taa [x]\n", "beep: line 1 uses phone [x], which hmmlist lacks"},
      {"# only a comment\n\n", "beep: empty"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeBytes(dir.file("beep"), c.text);
    EXPECT_EQ(PronunciationDictionary::read(dir.file("beep"))->problem("beep", models, "hmmlist"), c.problem)
        << c.text;
  }
  TempDir dir;
  EXPECT_EQ(PronunciationDictionary::read(dir.file("beep"))->problem("beep", models, "hmmlist"), "beep: missing");
}

// Phones are split at every blank (space, tab, vertical tab, form feed,
// carriage return) and only there: every byte value, at every place in the
// eight bytes the dictionary pass reads at once (a line follows, so those
// eight bytes are there to read).
TEST(ToolkitUtils, DictionaryPhonesSplitAtBlanksOnly) {
  std::set<std::string> models{"q"};
  for (int k = 1; k <= 9; ++k) models.insert(std::string(size_t(k), 'p'));
  TempDir dir;
  for (int k = 0; k <= 9; ++k)
    for (int c = 1; c < 256; ++c) {
      if (c == '\n') continue;
      const std::string phone = std::string(size_t(k), 'p') + char(c) + "q";
      writeBytes(dir.file("beep"), "WORD\t" + phone + "\nNEXT\tq q q q q\n");
      const bool blank = c == ' ' || (c >= '\t' && c <= '\r');
      const std::optional<std::string> problem =
          blank ? std::nullopt
                : std::optional<std::string>("beep: line 1 uses phone " + phone + ", which hmmlist lacks");
      ASSERT_EQ(PronunciationDictionary::read(dir.file("beep"))->problem("beep", models, "hmmlist"), problem)
          << "byte " << c << " after " << k;
    }
}

TEST_F(ToolkitUtilsTest, YearGetsBothReadings) {
  const WordPronunciation w = tk.lookupWord("1984", true);
  EXPECT_EQ(w.word, "ONE-THOUSAND-AND-NINE-HUNDRED-AND-EIGHTY-FOUR");
  // 2 x 2 x 2 x 2 variants of the cardinal reading, then 2 of nineteen eighty-four.
  ASSERT_EQ(w.pronunciations.size(), 18u);
  EXPECT_EQ(w.pronunciations.front(),
            "w ah n th aw z ax n d ae n d n ay n hh ah n d r ax d ae n d ey t iy f ao");
  EXPECT_EQ(w.pronunciations[16], "n ay n t iy n ey t iy f ao");
  EXPECT_EQ(w.pronunciations[17], "n ay n t iy n ey t iy f ao r");
}

TEST(ToolkitUtils, CombinationsAreCapped) {
  std::string beep;
  for (const char* w : {"ONE", "THOUSAND", "AND", "NINE", "HUNDRED", "EIGHTY", "FOUR", "NINETEEN"})
    for (int v = 1; v <= 3; ++v) beep += std::string(w) + "\tp" + std::to_string(v) + "\n";
  ScratchModel model(beep, "");
  LogCapture log;
  ToolkitUtils tk(model.dir.str());
  const Words nine(9, "one");
  const Words combined = tk.combinePronunciations(nine);
  ASSERT_EQ(combined.size(), kMaxCombinedPronunciations);
  EXPECT_EQ(combined.front(), "p1 p1 p1 p1 p1 p1 p1 p1 p1");
  EXPECT_EQ(tk.lookupWord("1984", true).pronunciations.size(), kMaxCombinedPronunciations);
  EXPECT_EQ(tk.combinePronunciations({"one", "missing"}), Words{});
  EXPECT_EQ(tk.combinePronunciations({}), Words{});
}

TEST_F(ToolkitUtilsTest, DictionaryLinesAndWordPositions) {
  std::ostringstream out;
  const Words words{"I", "like", "tea,", "the", "xyzzy", "The", "21"};
  const auto entries = tk.writeDictionaryEntries(words, out, true);
  EXPECT_EQ(out.str(),
            "I          ay\n"
            "LIKE          l ay k\n"
            "TEA          t iy\n"
            "THE          dh ax\n"
            "THE          dh iy\n"
            "TWENTY-ONE          t w eh n t iy w ah n\n"
            "TWENTY-ONE          t w eh n t iy hh w ah n\n"
            "TWENTY-ONE          t w eh n iy w ah n\n"
            "TWENTY-ONE          t w eh n iy hh w ah n\n");
  // The word without pronunciation is left out, and the words after it keep
  // their own positions in the text.
  ASSERT_EQ(entries.size(), 6u);
  const Words dictWords{"I", "LIKE", "TEA", "THE", "THE", "TWENTY-ONE"};
  const std::vector<int> positions{0, 1, 2, 3, 5, 6};
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].dictWord, dictWords[i]);
    EXPECT_EQ(entries[i].source.index, positions[i]);
    EXPECT_EQ(entries[i].source.word, words[positions[i]]);
  }
  std::ostringstream silent;
  EXPECT_EQ(tk.writeDictionary(words, silent, false), dictWords);
  EXPECT_EQ(silent.str(), "");
}

TEST_F(ToolkitUtilsTest, AlignmentDictionaryFileBytes) {
  TempDir dir;
  {
    std::ofstream f(dir.file("test.dict"), std::ios::binary);
    tk.writeDictionary({"I", "like", "tea"}, f, true);
    ToolkitUtils::writeSilenceLines(f, false);
  }
  EXPECT_EQ(readBytes(dir.file("test.dict")),
            "I          ay\nLIKE          l ay k\nTEA          t iy\nSIL             sil\n");
}

TEST_F(ToolkitUtilsTest, PhoneticDictionary) {
  std::ostringstream out;
  const Words dictWords = tk.writePhoneticDictionary(
      {"like", "21", "\xc9\x99", "b", "extra"},
      {"la\xc9\xaak", "t\xca\x83i", "\xc9\x99", "\xc3\xb0\xc9\x99"}, out);  // laɪk tʃi ə ðə
  EXPECT_EQ(dictWords, (Words{"LIKE", "TWENTY-ONE", "ZZPHONETIC_AX", "B"}));
  EXPECT_EQ(out.str(),
            "LIKE          l ay k\n"
            "TWENTY-ONE          ch iy\n"
            "ZZPHONETIC_AX          ax\n"
            "B          dh ax\n");
}

TEST_F(ToolkitUtilsTest, PhoneticSymbolsToPhones) {
  EXPECT_EQ(tk.phoneticToPhones("t\xca\x83x"), "ch");  // tʃ maps as a pair; x is unknown
  EXPECT_EQ(log.text().substr(log.text().rfind(" no value")),
            " no value found in phonetic map key : x\n");
  EXPECT_EQ(tk.phoneticToPhones("t"), "t");  // a pair's first character at the end
  EXPECT_EQ(tk.phoneticToPhones(""), "");
  EXPECT_EQ(tk.symbolPhones(" \xc9\xaar "), "ih er");
  EXPECT_EQ(tk.symbolPhones("q"), "");

  ScratchModel model("", "t\tt\nsh\t\xca\x83\n");
  ToolkitUtils plain(model.dir.str());
  EXPECT_EQ(plain.phoneticToPhones("t\xca\x83"), "t sh");  // no tʃ key: one by one
}

TEST_F(ToolkitUtilsTest, CandidateDictionaryAndGrammar) {
  std::ostringstream out;
  const auto lists = tk.writeCandidateDictionary({"i like tea", "tea I  like xyzzy"}, out);
  EXPECT_EQ(out.str(),
            "I          ay\n"
            "LIKE          l ay k\n"
            "TEA          t iy\n"
            "SIL             sil\n"
            "SENT-START      sil\n"
            "SENT-END        sil\n");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0], (Words{"I", "LIKE", "TEA"}));
  EXPECT_EQ(lists[1], (Words{"TEA", "I", "LIKE"}));

  EXPECT_EQ(ToolkitUtils::grammarText({{"I", "am", "HERE"}, {"HERE", "I", "AM"}}),
            "(SENT-START (I AM HERE | HERE I AM ) SENT-END)");
  EXPECT_EQ(ToolkitUtils::grammarText({{"A"}}), "(SENT-START (A ) SENT-END)");
  TempDir dir;
  ASSERT_TRUE(ToolkitUtils::writeGrammar(dir.file("test.gram"), lists));
  EXPECT_EQ(readBytes(dir.file("test.gram")), "(SENT-START (I LIKE TEA | TEA I LIKE ) SENT-END)");
  EXPECT_FALSE(ToolkitUtils::writeGrammar(dir.file("no/such/test.gram"), lists));
}

TEST(ToolkitUtils, MasterLabelFileBytes) {
  TempDir dir;
  LogCapture log;
  ASSERT_TRUE(ToolkitUtils::writeMlf(dir.file("test.mlf"), {"I", " LIKE ", "", "TEA"}, "test.mlf"));
  EXPECT_EQ(readBytes(dir.file("test.mlf")), "#!MLF!#\r\n\"*/test.lab\"\nI\nLIKE\nTEA\n");
  ASSERT_TRUE(ToolkitUtils::writeMlf(dir.file("test.mlf"), {}, "test.mlf"));
  EXPECT_EQ(readBytes(dir.file("test.mlf")), "#!MLF!#\r\n\"*/test.lab\"\n");
  EXPECT_FALSE(ToolkitUtils::writeMlf(dir.file("no/such/test.mlf"), {"I"}, "test.mlf"));
  EXPECT_EQ(log.text(), "write file : " + dir.file("no/such/test.mlf") + " failed !\n");
}

TEST_F(ToolkitUtilsTest, PronunciationsForTheTextMatcher) {
  EXPECT_EQ(tk.pronunciationsOf("the"), (Words{"dh ax", "dh iy"}));
  EXPECT_EQ(tk.pronunciationsOf("7"), Words{"s eh v ax n"});
  EXPECT_EQ(tk.pronunciationsOf("xyzzy"), Words{});
}

