// Word lattices: reading what the grammar compiler writes, the reader's
// refusals, chains from labels, writing with words on arcs, and expansion
// into recognition networks: repeated pronunciations dropped and words of
// tee models only reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hmm/HDict.h"
#include "hmm/HNet.h"
#include "tests/hmm/test_hadapt_support.h"
#include "tests/hmm/test_hmodel_support.h"

namespace {

class HNetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModelToolkit();
    // Lattices and networks are all allocated on this one stack heap. No test frees them singly;
    // DeleteHeap in TearDown releases them together.
    CreateHeap(&heap, "test lattice", MSTAK, 1, 0.0f, 20000, 200000);
    SetupVocabulary(&voc);
    toolkitErrorFlag = 0;
  }
  void TearDown() override {
    ClearVocabulary(&voc);
    DeleteHeap(&heap);
  }
  // The text goes through a real file because ReadLattice takes a FILE pointer. Console output is
  // always captured, but it reaches the caller only if out is given. A refused text gives a null
  // result, so callers check the pointer before they use the lattice.
  Lattice *Read(const std::string &text, Boolean addToDict, Console *out = nullptr, Boolean shortArcs = TRUE) {
    std::string fn = dir.Write("lat", text);
    FILE *f = std::fopen(fn.c_str(), "r");
    Lattice *lat = nullptr;
    Console c = Capture([&] { lat = ReadLattice(f, &heap, &voc, shortArcs, addToDict); });
    std::fclose(f);
    if (out) *out = c;
    return lat;
  }
  std::string Write(Lattice *lat, LatFormat format) {
    std::string fn = dir.File("out");
    FILE *f = std::fopen(fn.c_str(), "w");
    WriteLattice(lat, f, format);
    // The file must be closed before it is read back, or text still in the stream's buffer would
    // be missing.
    std::fclose(f);
    return TempDir::Read(fn);
  }
  TempDir dir;
  MemoryHeap heap;
  Vocabulary voc;
};

// The chain runs through the nodes in the order 0, 2, 3, 4, 1, so node numbers do not follow the
// path. The padding matters, since the written lattice is compared with this text character by
// character.
const char *kCompiled =
    "VERSION=1.0\n"
    "N=5    L=4    \n"
    "I=0    W=!NULL               \n"
    "I=1    W=!NULL               \n"
    "I=2    W=SENT-START          \n"
    "I=3    W=HELLO               \n"
    "I=4    W=SENT-END            \n"
    "J=0     S=4    E=1    \n"
    "J=1     S=0    E=2    \n"
    "J=2     S=2    E=3    \n"
    "J=3     S=3    E=4    \n";

TEST_F(HNetTest, ReadsCompiledNetworksAndRefusesBadOnes) {
  Lattice *lat = Read(kCompiled, TRUE);
  ASSERT_NE(lat, nullptr);
  EXPECT_EQ(lat->nn, 5);
  EXPECT_EQ(lat->na, 4);
  EXPECT_EQ(lat->format, LAT_SHORTARCS);
  // The arcs in the text carry no likelihood, so the reader has to fill in zero.
  for (int i = 0; i < lat->na; ++i) EXPECT_EQ(lat->larcs[i].lmlike, 0.0f);
  EXPECT_STREQ(lat->lnodes[3].word->wordName->text, "HELLO");
  EXPECT_EQ(lat->lnodes[0].word, voc.nullWord);
  // Written back the same way, the text is the same.
  EXPECT_EQ(Write(lat, 0), kCompiled);

  struct Case {
    std::string text;
    const char *message;
    Boolean addToDict;
  };
  // In the second case the header promises two arcs and only one follows. In the third, nodes 0
  // and 1 both lack an incoming arc, which makes two start nodes. UNKNOWN is refused only because
  // addToDict is FALSE there.
  const Case cases[] = {
      {"VERSION=1.0\nN=0 L=1\n", "ReadLattice: Premature end of lattice file before header", TRUE},
      {"N=3 L=2\nI=0 W=A\nI=1 W=B\nI=2 W=C\nJ=0 S=0 E=2\n", "ReadLattice: 1 Arcs unseen and 0 Nodes unseen", TRUE},
      {"N=3 L=2\nI=0 W=A\nI=1 W=B\nI=2 W=C\nJ=0 S=0 E=2\nJ=1 S=1 E=2\n",
       "CheckStEndNodes: lattice has 2 start nodes", TRUE},
      {"N=2 L=1\nI=0 W=A\nI=1 W=UNKNOWN\nJ=0 S=0 E=1\n", "ReadLattice: Word UNKNOWN not in dict", FALSE},
      {"N=2 L=1\nI=0 W=A\nI=5 W=B\nJ=0 S=0 E=1\n", "ReadLattice: Lattice does not contain node 5", TRUE},
      {"N=2 L=1\nI=0 W=A\nI=1 W=B\nJ=0 S=0\n", "ReadLattice: Need to know S,E [and W] for arc 0", TRUE},
      // Counts the file cannot hold: refused before anything is allocated.
      {"N=-1 L=1\nJ=0 S=0 E=1\n", "ReadLattice: -1 nodes and 1 arcs cannot be in", TRUE},
      {"N=2 L=400000000\nJ=0 S=0 E=1\n", "ReadLattice: 2 nodes and 400000000 arcs cannot be in", TRUE},
      {"N=900000000 L=1\nJ=0 S=0 E=1\n", "ReadLattice: 900000000 nodes and 1 arcs cannot be in", TRUE},
      {"N=99999999999999999999999999999999999999 L=1\nJ=0 S=0 E=1\n", "GetIntField: N field value out of range",
       TRUE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    toolkitErrorFlag = 0;
    Console out;
    EXPECT_EQ(Read(c.text, c.addToDict, &out), nullptr);
    // Both streams are searched because some of the messages are warnings on standard output and
    // others are errors on standard error.
    EXPECT_NE((out.out + out.err).find(c.message), std::string::npos) << out.out << out.err;
    // A refusal shows in the null result alone and leaves the global flag untouched.
    EXPECT_EQ(toolkitErrorFlag, 0);
  }
  // The case with two start nodes is run again to pin down the streams: the warning goes to
  // standard output, the refusal that follows it to standard error.
  Console out;
  Read("N=3 L=2\nI=0 W=A\nI=1 W=B\nI=2 W=C\nJ=0 S=0 E=2\nJ=1 S=1 E=2\n", TRUE, &out);
  EXPECT_NE(out.out.find("WARNING [-8252]"), std::string::npos);
  EXPECT_NE(out.err.find("ReadLattice: Start/End nodes incorrect"), std::string::npos);
}

TEST_F(HNetTest, FieldsAreTakenByTheirNamesAndFullArcsKeepTheirSegments) {
  // Names the reader does not know are skipped: a node with WORD= has no word.
  Lattice *lat = Read("U=utt\nN=2 L=1\nI=0 WORD=A\nI=1 W=B\nJ=0 S=0 E=1\n", TRUE);
  ASSERT_NE(lat, nullptr);
  // U= is not taken as the utterance name, although the line is accepted.
  EXPECT_EQ(lat->utterance, nullptr);
  EXPECT_EQ(lat->lnodes[0].word, voc.nullWord);
  // Full arcs read their segments: label, duration and likelihood, the state
  // after "[" in the label.
  lat = Read("N=2 L=1\nI=0 W=A\nI=1 W=B\nJ=0 S=0 E=1 d=:sil,0.10,-3.5:ax[3],0.05:\n", TRUE, nullptr, FALSE);
  ASSERT_NE(lat, nullptr);
  EXPECT_TRUE(lat->format & LAT_ALIGN);
  const LatticeArc &a = lat->larcs[0];
  // The count is asserted first because the lines below index both segments.
  ASSERT_EQ(a.nAlign, 2);
  EXPECT_STREQ(a.lAlign[0].label->text, "sil");
  // A label without a bracket has no state, which is stored as -1.
  EXPECT_EQ(a.lAlign[0].state, -1);
  EXPECT_FLOAT_EQ(a.lAlign[0].dur, 0.10f);
  EXPECT_FLOAT_EQ(a.lAlign[0].like, -3.5f);
  // The state number is copied out of the label, and the label text keeps its bracket.
  EXPECT_STREQ(a.lAlign[1].label->text, "ax[3]");
  EXPECT_EQ(a.lAlign[1].state, 3);
  EXPECT_FLOAT_EQ(a.lAlign[1].dur, 0.05f);
  EXPECT_EQ(toolkitErrorFlag, 0);
  // A malformed field is reported and the read goes on.
  Console out;
  // The field lacks its leading colon. Unlike the refusals above, this gives a lattice and raises
  // the flag, so the pointer alone does not tell a caller that the input was faulty.
  EXPECT_NE(Read("N=2 L=1\nI=0 W=A\nI=1 W=B\nJ=0 S=0 E=1 d=sil:ax:\n", TRUE, &out, FALSE), nullptr);
  EXPECT_NE(out.err.find("ReadAlign: ':' Expected at start of field 1 in sil:ax:"), std::string::npos) << out.err;
  EXPECT_EQ(toolkitErrorFlag, 1);
}

TEST_F(HNetTest, WordsOnArcsMoveToNodesAndAreWrittenBack) {
  // There are no node lines, so the nodes come from the header count. Each word moves to the node
  // where its arc ends: A goes to node 1 and B to node 2.
  Lattice *lat = Read("N=3 L=2\nJ=0 S=0 E=1 W=A v=2\nJ=1 S=1 E=2 W=B\n", TRUE);
  ASSERT_NE(lat, nullptr);
  EXPECT_STREQ(lat->lnodes[1].word->wordName->text, "A");
  EXPECT_EQ(lat->lnodes[1].v, 2);
  EXPECT_STREQ(lat->lnodes[2].word->wordName->text, "B");
  // With words on arcs the node lines disappear from the output. The v field is written only for
  // the arc that had one.
  EXPECT_EQ(Write(lat, LAT_ARCWORDS | LAT_VARIANTS),
            "VERSION=1.0\n"
            "N=3    L=2    \n"
            "J=0     S=0    E=1    W=A                   v=2  \n"
            "J=1     S=1    E=2    W=B                   \n");
}

TEST_F(HNetTest, ChainsFromLabels) {
  LabId sil = LookupLabId("SIL", true);
  Word w = FindWord(&voc, sil, TRUE);
  // The word gets a pronunciation with no phones, so the phone array may be null.
  AddPronunciation(&voc, w, 0, nullptr, sil, 1.0f);
  // With no label list, the chain is just the given word's node and an end node, joined by one
  // arc.
  Lattice *lat = LatticeFromLabels(nullptr, sil, &voc, &heap);
  ASSERT_NE(lat, nullptr);
  EXPECT_EQ(lat->nn, 2);
  EXPECT_EQ(lat->na, 1);
  EXPECT_EQ(lat->larcs[0].start, &lat->lnodes[0]);
  EXPECT_EQ(lat->larcs[0].end, &lat->lnodes[1]);
  EXPECT_EQ(lat->lnodes[0].word, w);
  EXPECT_EQ(lat->lnodes[1].v, -1);
}

TEST_F(HNetTest, ExpansionDropsRepeatedPronunciationsAndWarnsOfTeeWords) {
  // "ax" takes a frame; "sp" can also go from its entry straight to its exit.
  const adapttest::Mix g{{0.0f}, {1.0f}};
  const std::vector<adapttest::Model> models = {{"ax", {{g}}}, {"sp", {{g}}, true}};
  ModelSets sets;
  ReturnStatus loaded = FAIL;
  HMMSet *hset = sets.Load(WriteBelow(dir, "hmmdefs", adapttest::SetText(1, models)),
                           WriteBelow(dir, "hmmlist", adapttest::ListText(models)), &loaded);
  ASSERT_EQ(loaded, SUCCESS);

  struct Pron {
    std::vector<const char *> phones;
    float prob;
  };
  struct Case {
    const char *word;
    std::vector<Pron> prons;
    int holders;          // pronunciations that reach the network
    const char *warning;  // the tee-word warning, if any
  };
  // A pronunciation is dropped only if phones and probability both match an earlier one. LIKELIER
  // differs in probability and LONGER in phones, so both keep two. PAUSE has three, the last
  // repeats the second, and two remain.
  const Case cases[] = {
      {"SAME", {{{"ax"}, 1.0f}, {{"ax"}, 1.0f}}, 1, nullptr},
      {"LIKELIER", {{{"ax"}, 1.0f}, {{"ax"}, 0.5f}}, 2, nullptr},
      {"LONGER", {{{"ax", "sp"}, 1.0f}, {{"ax"}, 1.0f}}, 2, nullptr},
      {"PAUSE", {{{"ax"}, 1.0f}, {{"sp"}, 1.0f}, {{"sp"}, 1.0f}}, 2,
       "ExpandWordNet: Pronunciation 2 of PAUSE is 'tee' word"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word);
    Word w = FindWord(&voc, LookupLabId(c.word, true), TRUE);
    // The pronunciations are added before the lattice is read, because that read uses addToDict
    // FALSE and would refuse a word missing from the vocabulary.
    for (const Pron &p : c.prons) {
      std::vector<LabId> phones;
      for (const char *ph : p.phones) phones.push_back(LookupLabId(ph, true));
      AddPronunciation(&voc, w, int(phones.size()), phones.data(), w->wordName, p.prob);
    }
    Lattice *lat = Read("N=2 L=1\nI=0 W=!NULL\nI=1 W=" + std::string(c.word) + "\nJ=0 S=0 E=1\n", FALSE);
    ASSERT_NE(lat, nullptr);
    // Clearing the flag here makes the check below cover the expansion alone.
    toolkitErrorFlag = 0;
    Network *net = nullptr;
    Console out = Capture([&] { net = ExpandWordNet(&heap, lat, &voc, hset); });
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(toolkitErrorFlag, 0);
    // The null word's end leads to the first node of each pronunciation kept.
    ASSERT_EQ(net->initial.nlinks, 1);
    EXPECT_EQ(net->initial.links[0].node->nlinks, c.holders);
    EXPECT_EQ(net->teeWords, c.warning ? TRUE : FALSE);
    size_t warnings = 0;
    // Every occurrence is counted, moving one character on after each hit. For PAUSE the count
    // must be 1, which shows that the dropped copy of the tee pronunciation is not reported as
    // well.
    for (size_t at = out.out.find("'tee' word"); at != std::string::npos; at = out.out.find("'tee' word", at + 1))
      ++warnings;
    EXPECT_EQ(warnings, c.warning ? 1u : 0u) << out.out;
    if (c.warning) {
      EXPECT_NE(out.out.find(std::string("WARNING [-8232]  ") + c.warning), std::string::npos) << out.out;
      // The tee model reaches its word end without taking a frame, and the
      // link to it comes before the one to the plain model.
      const NetNode *start = net->initial.links[0].node;
      // The sp pronunciation was added after the ax one, yet its link comes first. The n_tr0 bit
      // is what sets its node apart from the plain one.
      EXPECT_EQ(start->links[0].node->type, n_hmm | n_tr0 | n_wd0);
      EXPECT_EQ(start->links[1].node->type, n_hmm | n_wd0);
    }
  }
}

}  // namespace
