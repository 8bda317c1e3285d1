// Pronunciation dictionaries: the file format's edge cases as one table.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hmm/HDict.h"
#include "tests/hmm/test_hmodel_support.h"

namespace {

// Each case is a small dictionary text with the outcome expected from ReadDict: its return value,
// a console message and the entry of one word. The table test writes the text to a fresh
// directory, reads it into a fresh vocabulary and compares only what the case fills in. A second
// test keeps one vocabulary through several reads to check counts, a missing file and very small
// probabilities.
struct DictCase {
  const char *name;
  std::string text;
  int result;                        // ReadDict's return
  // Left empty, it skips the check; it does not demand a silent console.
  std::string message;               // expected on the console, if any
  // Left empty, as in the failing cases, it skips the whole inspection of the entry.
  std::string word;                  // word to inspect
  // In reading order. A single empty inner list means one pronunciation without phones, whereas an
  // empty outer list means none are listed.
  std::vector<std::vector<std::string>> prons;  // its pronunciations' phones
  std::string outSym;                // of the first pronunciation; "-" for none
  float prob = 0.0f;                 // log probability of the first pronunciation
};

// Every name has a blank before it, so the result can directly follow the word: 2 gives " p0 p1".
std::string Phones(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += " p" + std::to_string(i);
  return s;
}

// Must produce the same names in the same order as Phones, since the 256-phone case writes with
// one and compares with the other.
std::vector<std::string> PhoneNames(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back("p" + std::to_string(i));
  return v;
}

TEST(HDict, FileFormatEdgeCases) {
  InitModelToolkit();
  // Dictionary texts give plain probabilities but entries hold natural logs, so 0.5 is expected as
  // about -0.693.
  const float ln5 = std::log(0.5f);
  const DictCase cases[] = {
      {"null pronunciation", "WORD\n", 0, "", "WORD", {{}}, "WORD", 0.0f},
      {"empty output symbol", "WORD [] a b\n", 0, "", "WORD", {{"a", "b"}}, "-", 0.0f},
      {"output symbol", "WORD [SYM] a b\n", 0, "", "WORD", {{"a", "b"}}, "SYM", 0.0f},
      {"probability before symbol", "WORD 0.5 [SYM] a\n", 0, "", "WORD", {{"a"}}, "SYM", ln5},
      {"probability after symbol", "WORD [SYM] 0.5 a\n", 0, "", "WORD", {{"a"}}, "SYM", ln5},
      {"number after a phone is a phone", "WORD a 0.5\n", 0, "", "WORD", {{"a", "0.5"}}, "WORD", 0.0f},
      {"1 is a probability", "WORD 1 a\n", 0, "", "WORD", {{"a"}}, "WORD", 0.0f},
      {"probability 0", "WORD 0 a\n", -1, "ReadDict: Probability malformed 0", "", {}, "", 0},
      {"probability 1.5", "WORD 1.5 a\n", -1, "ReadDict: Probability malformed 1.5", "", {}, "", 0},
      {"probability 0.5x", "WORD 0.5x a\n", -1, "ReadDict: Probability malformed 0.5x", "", {}, "", 0},
      {"two symbols", "WORD [A] [B] a\n", -1, "ReadDict: Only single outsym allowed for word WORD", "", {}, "", 0},
      {"symbol after a phone", "WORD a [A]\n", -1, "ReadDict: Only single outsym allowed for word WORD", "", {}, "", 0},
      {"256 phones", "WORD" + Phones(256) + "\n", 0, "", "WORD", {PhoneNames(256)}, "WORD", 0.0f},
      {"257 phones", "WORD" + Phones(257) + "\n", -1, "ReadDict: Too many phones in word WORD", "", {}, "", 0},
      {"repeated word adds pronunciations", "WORD a\nOTHER b\nWORD c d\n", 0, "", "WORD", {{"a"}, {"c", "d"}}, "WORD", 0.0f},
      // A last phone the end of the file follows directly leaves its entry
      // open; after a blank the end of the file closes it.
      {"missing final line end", "SIL sil\nWORD a b", -1, "ReadDict: Phone or outsym expected in word WORD", "", {}, "", 0},
      {"blank before the end of the file", "SIL sil\nWORD a b ", 0, "", "WORD", {{"a", "b"}}, "WORD", 0.0f},
      {"quoted word", "\"IT'S\" ih t s\n", 0, "", "IT'S", {{"ih", "t", "s"}}, "IT'S", 0.0f},
      // Quoting changes nothing of what a token is.
      {"quoted output symbol", "WORD \"[SYM]\" a\n", 0, "", "WORD", {{"a"}}, "SYM", 0.0f},
      {"quoted probability", "WORD '0.5' a\n", 0, "", "WORD", {{"a"}}, "WORD", ln5},
      {"!NULL entry warns", "!NULL a\n", 0, "ReadDict: !NULL entry contains pronunciation", "!NULL", {{"a"}}, "!NULL", 0.0f},
      {"first entry malformed", "WORD 2 a\nOK b\n", -1, "ReadDict: Dict format error in first entry", "", {}, "", 0},
  };
  // A failed ASSERT in the body leaves the whole test, so the cases after it do not run.
  for (const DictCase &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string fn = dir.Write("dict", c.text);
    Vocabulary voc;
    SetupVocabulary(&voc);
    int rc = 0;
    Console out = Capture([&] { rc = ReadDict(fn.c_str(), &voc); });
    EXPECT_EQ(rc, c.result);
    if (!c.message.empty()) {
      // Both streams are joined, so a case need not say which one carries its message.
      EXPECT_NE((out.out + out.err).find(c.message), std::string::npos) << out.out << out.err;
    }
    if (!c.word.empty()) {
      Word w = FindWord(&voc, LookupLabId(c.word.c_str(), false), FALSE);
      ASSERT_NE(w, nullptr);
      ASSERT_EQ(w->pronCount, int(c.prons.size()));
      int k = 0;
      // Numbers follow the list from 1, even when another word's entry stood between two
      // pronunciations of this one.
      for (Pron p = w->pron; p; p = p->next, ++k) {
        EXPECT_EQ(p->pronNumber, k + 1);
        ASSERT_EQ(p->phoneCount, int(c.prons[size_t(k)].size()));
        for (int i = 0; i < p->phoneCount; ++i) EXPECT_STREQ(p->phones[i]->text, c.prons[size_t(k)][size_t(i)].c_str());
      }
      // Empty brackets give a null symbol, while leaving the brackets out gives the word itself.
      // In the other branch a null is read as empty text, so it fails against the expected symbol.
      if (c.outSym == "-")
        EXPECT_EQ(w->pron->outputSymbol, nullptr);
      else
        EXPECT_STREQ(w->pron->outputSymbol ? w->pron->outputSymbol->text : "", c.outSym.c_str());
      EXPECT_FLOAT_EQ(w->pron->prob, c.prob);
    }
    ClearVocabulary(&voc);
  }
}

// The same vocabulary is used throughout, so each step builds on the entries left by the one
// before.
TEST(HDict, CountsEmptyFileAndMissingFile) {
  InitModelToolkit();
  TempDir dir;
  Vocabulary voc;
  SetupVocabulary(&voc);
  EXPECT_EQ(ReadDict(dir.Write("empty", "").c_str(), &voc), 0);
  EXPECT_EQ(voc.wordCount, 0);
  // The null and sublattice words exist even after an empty file, yet the word count stays 0, so
  // they are not part of it.
  EXPECT_NE(voc.nullWord, nullptr);
  EXPECT_NE(voc.subLatticeWord, nullptr);
  EXPECT_EQ(ReadDict(dir.Write("d", "A a\nB b\nA c\n").c_str(), &voc), 0);
  // A appears twice but counts as one word, while each of the three lines adds a pronunciation.
  EXPECT_EQ(voc.wordCount, 2);
  EXPECT_EQ(voc.pronCount, 3);
  int rc = 0;
  Console out = Capture([&] { rc = ReadDict(dir.File("absent").c_str(), &voc); });
  EXPECT_EQ(rc, -1);
  EXPECT_NE(out.err.find("ReadDict: Can't open file"), std::string::npos);
  // Probabilities below 1e-6 are stored as log zero.
  Word w = FindWord(&voc, LookupLabId("A", false), FALSE);
  // The plain value 1e-7 has a log of about -16.1, but being under the limit it is stored as -1e10
  // instead.
  AddPronunciation(&voc, w, 0, nullptr, nullptr, 1e-7f);
  Pron last = w->pron;
  while (last->next) last = last->next;
  EXPECT_FLOAT_EQ(last->prob, -1e10f);
  // A already had two pronunciations from the file, so the added one goes to the end of the list
  // as number 3.
  EXPECT_EQ(last->pronNumber, 3);
  ClearVocabulary(&voc);
}

}  // namespace
