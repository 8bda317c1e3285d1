// The dictionary's phones on the engine's phone table, the contractions made
// from their stems, the words and labels of transcripts, and the lists the
// trainer's commands read.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hmm/HModel.h"
#include "tests/hmm/test_hmodel_support.h"
#include "tools/trainer/Lexicon.h"

namespace {

using trainer::Lexicon;
using trainer::LexiconEntry;

TEST(PhoneTable, EveryMappedPhoneIsAnEnginePhone) {
  // The engine's own phone list, against which every output of the mapping is checked.
  std::set<std::string> engine(kStatePhones, kStatePhones + NUMPHONES);
  for (const trainer::PhoneMapping& m : trainer::PhoneTable())
    for (const char* out : {m.phones, m.unstressedPhones}) {
      // A mapping may have no phones for one of the two cases.
      if (out == nullptr) continue;
      std::istringstream in(out);
      std::string p;
      // One source phone may map to several engine phones separated by blanks, and each is
      // checked.
      while (in >> p) {
        EXPECT_TRUE(engine.count(p)) << m.source << " -> " << p;
        // Silence is put around a transcript by its labels, so no word's pronunciation may contain
        // it.
        EXPECT_NE(p, "sil") << m.source;
      }
    }
}

TEST(PhoneTable, DictionaryLinesInBothFormats) {
  struct Case {
    const char* line;
    const char* word;
    const char* phones;  // null: not an entry
  };
  // In both formats "ah" becomes "ax" where the stress is 0 and stays "ah" where it is 1, as
  // ABUNDANT shows within one word. The "(2)" of a variant is dropped from the word, and a phone
  // the table lacks, such as "q", refuses the whole line.
  const Case cases[] = {
      // Stress tells the reduced vowel from the full one.
      {"(\"about\" nil (((ax) 0) ((b aw t) 1)))", "ABOUT", "ax b aw t"},
      {"(\"butter\" nil (((b ah) 1) ((t er) 0)))", "BUTTER", "b ah t er"},
      {"(\"abundant\" nil (((ah) 0) ((b ah n) 1) ((d ax n t) 0)))", "ABUNDANT", "ax b ah n d ax n t"},
      {"(\"a\" n (((ey) 1)))", "A", "ey"},
      {"ABOUT  AH0 B AW1 T", "ABOUT", "ax b aw t"},
      {"SOMEONE(2)  S AH1 M W AH0 N", "SOMEONE", "s ah m w ax n"},
      {"MEASURE  M EH1 ZH ER0", "MEASURE", "m eh zh er"},
      {"(\"xyz\" nil (((q) 1)))", nullptr, nullptr},
      {";;; comment", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    LexiconEntry e;
    bool ok = trainer::ParseLexiconLine(c.line, &e);
    EXPECT_EQ(ok, c.phones != nullptr) << c.line;
    // A refused line leaves no entry to compare.
    if (!ok || c.phones == nullptr) continue;
    EXPECT_EQ(e.word, c.word) << c.line;
    EXPECT_EQ(e.phones, c.phones) << c.line;
  }
}

// The ending depends on the stem's last phone: IT'S takes "s" after "t", DOG'S "z" after "g", and
// JAMES'S "ih z" after "z". DOGS' sounds just like DOGS.
TEST(Lexicon, ContractionsFromTheirStems) {
  Lexicon lex;
  lex.Add("IT", "ih t");
  lex.Add("JAMES", "jh ey m z");
  lex.Add("DOG", "d ao g");
  lex.Add("IS", "ih z");
  lex.Add("YOU", "y uw");
  lex.Add("DOGS", "d ao g z");
  // Only possessives are asked for here. IT'S, ISN'T, YOU'RE and CAN'T are expected without being
  // named, and CAN'T even though CAN is not in the dictionary.
  lex.AddContractions({"JAMES'S", "DOG'S", "DOGS'", "NOBODY'S"});
  struct Case {
    const char* word;
    const char* phones;  // null: none
  } cases[] = {{"IT'S", "ih t s"},      {"JAMES'S", "jh ey m z ih z"}, {"DOG'S", "d ao g z"},
               {"DOGS'", "d ao g z"},   {"ISN'T", "ih z ax n t"},    {"YOU'RE", "y uw er"},
               {"CAN'T", "k ae n t"},   {"NOBODY'S", nullptr}};
  for (const auto& c : cases) {
    const auto* prons = lex.Find(c.word);
    // NOBODY'S has no stem in the dictionary, so it must stay absent rather than get a partial
    // pronunciation.
    if (c.phones == nullptr) {
      EXPECT_EQ(prons, nullptr) << c.word;
      continue;
    }
    ASSERT_NE(prons, nullptr) << c.word;
    EXPECT_EQ(prons->front(), c.phones) << c.word;
  }
}

// Reduced forms follow a function word's own pronunciations, so its first
// (the one training labels take) stays the full form; a word the
// dictionary lacks gains none, and one already listed is not doubled.
TEST(Lexicon, WeakFormsFollowTheFullForm) {
  Lexicon lex;
  lex.Add("THE", "dh ax");
  lex.Add("TO", "t uw");
  lex.Add("TO", "t ax");
  lex.Add("TEA", "t iy");
  const int added = lex.AddWeakForms();
  EXPECT_EQ(*lex.Find("THE"), (std::vector<std::string>{"dh ax", "dh iy", "dh ih"}));
  EXPECT_EQ(*lex.Find("TO"), (std::vector<std::string>{"t uw", "t ax", "t uh"}));
  EXPECT_EQ(*lex.Find("TEA"), (std::vector<std::string>{"t iy"}));
  EXPECT_EQ(lex.Find("OF"), nullptr);
  // Two forms for THE and one for TO, whose "t ax" was there already.
  EXPECT_EQ(added, 3);
}

TEST(Lexicon, TranscriptWordsAndLabels) {
  // Words come out in upper case. The "--" separates two words, the apostrophe before "Tis" is
  // dropped, and the one inside "it's" stays.
  EXPECT_EQ(trainer::TranscriptWords("Keeper of the river path, Anna--etc.  'Tis it's"),
            (std::vector<std::string>{"KEEPER", "OF", "THE", "RIVER", "PATH", "ANNA", "ETC", "TIS", "IT'S"}));
  Lexicon lex;
  lex.Add("GOOD", "g uh d");
  lex.Add("DAY", "d ey");
  // Silence stands at both ends, and the pause goes between words only, not before the first or
  // after the last.
  EXPECT_EQ(trainer::TranscriptLabels(lex, "Good day.", "sp"),
            (std::vector<std::string>{"sil", "g", "uh", "d", "sp", "d", "ey", "sil"}));
  std::string missing;
  // One unknown word empties the whole result, so no utterance gets labels with a gap; the word is
  // reported in its upper-case form.
  EXPECT_TRUE(trainer::TranscriptLabels(lex, "good night", "sp", &missing).empty());
  EXPECT_EQ(missing, "NIGHT");
  // Text without any word gives no labels at all, not a bare pair of silences.
  EXPECT_TRUE(trainer::TranscriptLabels(lex, " ,. ", "sp").empty());
}

// A UTF-8 byte-order mark at the start of any line of a list the trainer
// reads (a dictionary, the transcripts, the labels) would join the line's
// first word, which then matches nothing: the line is named, the first as
// "begins with", and nothing is made.
TEST(TrainerLists, AByteOrderMarkBeforeAnyLineIsNamed) {
  const TempDir dir;
  // Kept as a string of its own and joined with +. Written straight before "b.wav", the last
  // escape would take in the "b" as another hex digit.
  const std::string mark = "\xEF\xBB\xBF";
  // Each list exists once as written and again with a mark before one line, so a refusal can come
  // only from the mark.
  WriteBelow(dir, "dict", "HELLO  HH AH0 L OW1\nWORLD  W ER1 L D\n");
  WriteBelow(dir, "dict.first", mark + "HELLO  HH AH0 L OW1\nWORLD  W ER1 L D\n");
  WriteBelow(dir, "dict.second", "HELLO  HH AH0 L OW1\n" + mark + "WORLD  W ER1 L D\n");
  WriteBelow(dir, "beep", "HELLO\thh ax l ow\nWORLD\tw er l d\n");
  WriteBelow(dir, "beep.second", "HELLO\thh ax l ow\n" + mark + "WORLD\tw er l d\n");
  WriteBelow(dir, "texts", "a.wav\thello world\nb.wav\tworld\n");
  WriteBelow(dir, "texts.third", "a.wav\thello world\nb.wav\tworld\n" + mark + "c.wav\thello\n");
  WriteBelow(dir, "labels.second", "a.wav\tsil hh ax l ow sil\n" + mark + "b.wav\tsil w er l d sil\n");
  WriteBelow(dir, "config", "TARGETKIND = MFCC_E_D_A\n");
  // The first two rows show that the plain files are accepted, without which the refusals below
  // would prove little.
  const struct {
    const char* what;
    std::string words;  // after the program
    std::string says;   // on standard error; empty: made, status 0
  } cases[] = {
      {"a dictionary and transcripts as written", "lexicon dict beep.out texts", ""},
      {"labels as written", "labels beep texts labels.out", ""},
      {"a dictionary that begins with one", "lexicon dict.first beep.out texts",
       "dict.first: the dictionary begins with a UTF-8 byte-order mark"},
      {"before a later line of the dictionary of words it lacks", "lexicon dict beep.out -x dict.second texts",
       "dict.second:2: the line begins with a UTF-8 byte-order mark"},
      {"before a later line of the transcripts", "lexicon dict beep.out texts.third",
       "texts.third:3: the line begins with a UTF-8 byte-order mark"},
      {"before a later line of beep", "labels beep.second texts labels.out",
       "beep.second:2: the line begins with a UTF-8 byte-order mark"},
      {"before a later line of the transcripts to label", "labels beep texts.third labels.out",
       "texts.third:3: the line begins with a UTF-8 byte-order mark"},
      {"before a later line of the labels", "init config labels.second hmm0",
       "labels.second:2: the line begins with a UTF-8 byte-order mark"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Earlier cases may have made these files, and the check below that a refused run made nothing
    // needs them gone.
    std::filesystem::remove(dir.File("beep.out"));
    std::filesystem::remove(dir.File("labels.out"));
    // Run from inside the folder, so that the messages name the files just as the arguments do.
    const std::string line = "cd '" + dir.path() + "' && '" + SUNFALL_TRAINER_PROGRAM + "' " + c.words +
                             " >out 2>err";
    const int status = std::system(line.c_str());
    // The exit status means something only if the shell ended normally.
    ASSERT_TRUE(WIFEXITED(status));
    const std::string err = TempDir::Read(dir.File("err"));
    if (c.says.empty()) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << err;
      EXPECT_EQ(err, "");
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The whole of standard error is compared, so a second message or a different prefix fails
    // too.
    EXPECT_EQ(err, "sunfall-trainer: " + c.says + "\n");
    EXPECT_EQ(TempDir::Read(dir.File("out")), "");
    EXPECT_FALSE(std::filesystem::exists(dir.File("beep.out")));
    // The folder the init command would have made; for the other commands it is simply absent.
    EXPECT_FALSE(std::filesystem::exists(dir.File("hmm0")));
  }
}

}  // namespace
