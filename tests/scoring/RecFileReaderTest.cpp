#include <gtest/gtest.h>

#include <map>

#include "ScoringTestSupport.h"
#include "scoring/RecFileReader.h"

namespace {

using Words = std::vector<std::string>;

// One .rec line as the recogniser writes it: start and end in 100 ns units,
// the phone, its two scores, the 44 phone scores (all -100 unless given)
// and, on a word's first phone, the word.
std::string recLine(long start, long end, const std::string& phone, double score,
                    const std::map<std::string, double>& scores = {},
                    const std::string& word = "") {
  std::ostringstream line;
  line << start << ' ' << end << ' ' << phone << ' ' << score - 1 << ' ' << score;
  for (std::string_view p : kPhones) {
    const auto it = scores.find(std::string(p));
    line << ' ' << (it == scores.end() ? -100.0 : it->second);
  }
  if (!word.empty()) line << ' ' << word;
  return line.str() + "\n";
}

class RecFileReaderTest : public ::testing::Test {
 protected:
  TempDir dir;
  LogCapture log;
  std::string write(const std::string& text) {
    writeBytes(dir.file("test.rec"), text);
    return dir.file("test.rec");
  }
};

}  // namespace

TEST_F(RecFileReaderTest, TwoWordsBetweenSilences) {
  const std::string path =
      write(recLine(0, 2000000, "sil", -5, {}, "SIL") +
            recLine(2000000, 2500000, "l", -30, {}, "LIKE") + recLine(2500000, 3300000, "ay", -31) +
            recLine(3300000, 3600000, "k", -32) + recLine(3600000, 4000000, "t", -33, {}, "TEA") +
            recLine(4000000, 4900000, "iy", -34) + "\n   \n" + recLine(4900000, 5000000, "t", -35) +
            recLine(5000000, 7000000, "SIL", -5, {}, "SIL"));
  const auto segments = readRecFile(path, Words{"like", "tea"});
  ASSERT_EQ(segments.size(), 6u);
  const std::vector<int> indices{0, 0, 0, 1, 1, 1};
  const std::vector<std::string> phones{"l", "ay", "k", "t", "iy", "t"};
  for (size_t i = 0; i < segments.size(); ++i) {
    EXPECT_EQ(segments[i].wordIndex, indices[i]);
    EXPECT_EQ(segments[i].word, indices[i] ? "tea" : "like");
    EXPECT_EQ(segments[i].phone, phones[i]);
  }
  EXPECT_DOUBLE_EQ(segments[0].start, 20);
  EXPECT_DOUBLE_EQ(segments[0].end, 25);
  EXPECT_DOUBLE_EQ(segments[5].end, 50);
  EXPECT_DOUBLE_EQ(segments[1].score, -31);
  EXPECT_FLOAT_EQ(segments[1].phoneScores[0], -100);
  EXPECT_EQ(log.text(), "");
}

TEST_F(RecFileReaderTest, RankAmongThePhonesOfTheSameClass) {
  // A vowel ranks among the 19 vowels only, whatever the consonants score.
  const auto best = readRecFile(
      write(recLine(0, 100000, "iy", -50, {{"iy", -50}, {"t", -1}, {"sil", -2}}, "TEA")),
      Words{"tea"});
  ASSERT_EQ(best.size(), 1u);
  EXPECT_EQ(best[0].rank, 1);
  EXPECT_DOUBLE_EQ(best[0].maxScore, -50);
  EXPECT_FLOAT_EQ(best[0].phoneScores[35], -1);  // "t"

  const auto third = readRecFile(
      write(recLine(0, 100000, "iy", -50, {{"iy", -50}, {"ih", -40}, {"ey", -45}, {"t", -1}}, "T")),
      Words{"tea"});
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0].rank, 3);
  EXPECT_DOUBLE_EQ(third[0].maxScore, -40);

  // A consonant competes with the non-vowels, silence included.
  const auto consonant =
      readRecFile(write(recLine(0, 100000, "t", -50, {{"t", -50}, {"sil", -10}, {"aa", -1}}, "T")),
                  Words{"tea"});
  ASSERT_EQ(consonant.size(), 1u);
  EXPECT_EQ(consonant[0].rank, 2);
  EXPECT_DOUBLE_EQ(consonant[0].maxScore, -10);
}

TEST_F(RecFileReaderTest, ShortSilenceLineEndsTheReading) {
  std::string shortSil = recLine(0, 100000, "sil", -5);  // 49 fields
  const auto segments = readRecFile(
      write(recLine(0, 100000, "t", -1, {}, "TEA") + shortSil + recLine(100000, 200000, "iy", -1)),
      Words{"tea"});
  EXPECT_EQ(segments.size(), 1u);
  EXPECT_EQ(log.text(), "rec file error format\n");
}

TEST_F(RecFileReaderTest, MalformedLinesAreSkippedNeverReadOutOfRange) {
  const std::string phoneLine = recLine(0, 100000, "t", -1);
  const std::string cut = phoneLine.substr(0, phoneLine.size() / 2) + "\n";
  const auto segments =
      readRecFile(write("0 100000\n" +                             // too few fields for a phone
                        recLine(0, 100000, "ay", -1) +             // a phone before the first word
                        recLine(0, 100000, "l", -1, {}, "LIKE") +  // word 0
                        cut +                                      // a line cut short
                        phoneLine.substr(0, phoneLine.size() - 1) + " x y\n" +  // 51 fields: a phone of word 0
                        recLine(0, 100000, "t", -1, {}, "TEA") +                // word 1
                        recLine(0, 100000, "s", -1, {}, "SEE") +  // a word beyond the list
                        recLine(0, 100000, "iy", -1)),
                  Words{"like", "tea"});
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0].phone, "l");
  EXPECT_EQ(segments[1].phone, "t");
  EXPECT_EQ(segments[1].wordIndex, 0);
  EXPECT_EQ(segments[2].phone, "t");
  EXPECT_EQ(segments[2].wordIndex, 1);
  EXPECT_TRUE(readRecFile(write(recLine(0, 100000, "t", -1, {}, "TEA")), Words{}).empty());
}

TEST_F(RecFileReaderTest, MissingFile) {
  EXPECT_TRUE(readRecFile(dir.file("none.rec"), Words{"a"}).empty());
  EXPECT_EQ(log.text(), "failed to open file: " + dir.file("none.rec") + "\n");
}

TEST_F(RecFileReaderTest, WordPositionsComeFromTheAlignedWords) {
  // The text was "I xyzzy tea": the middle word had no pronunciation, so the
  // alignment saw two words; the second still names "tea" at position 2.
  const auto segments = readRecFile(
      write(recLine(0, 100000, "ay", -1, {}, "I") + recLine(0, 100000, "t", -1, {}, "TEA")),
      std::vector<AlignedWord>{{"I", 0}, {"tea", 2}});
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[1].word, "tea");
  EXPECT_EQ(segments[1].wordIndex, 2);
}
