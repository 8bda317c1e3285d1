// Word lattices: reading what the grammar compiler writes, the reader's
// refusals, chains from labels, writing with words on arcs, and expansion
// into recognition networks over the generated model set.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "hmm/HDict.h"
#include "hmm/HNet.h"
#include "tests/hmm/test_hmodel_support.h"

namespace {

class HNetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModelToolkit();
    InitDictModule();
    InitNetModule();
    CreateHeap(&heap, "test lattice", MSTAK, 1, 0.0f, 20000, 200000);
    SetupVocabulary(&voc);
    toolkitErrorFlag = 0;
  }
  void TearDown() override {
    ClearVocabulary(&voc);
    DeleteHeap(&heap);
  }
  Lattice *Read(const std::string &text, Boolean addToDict, Console *out = nullptr) {
    std::string fn = dir.Write("lat", text);
    FILE *f = std::fopen(fn.c_str(), "r");
    Lattice *lat = nullptr;
    Console c = Capture([&] { lat = ReadLattice(f, &heap, &voc, TRUE, addToDict); });
    std::fclose(f);
    if (out) *out = c;
    return lat;
  }
  std::string Write(Lattice *lat, LatFormat format) {
    std::string fn = dir.File("out");
    FILE *f = std::fopen(fn.c_str(), "w");
    WriteLattice(lat, f, format);
    std::fclose(f);
    return TempDir::Read(fn);
  }
  TempDir dir;
  MemoryHeap heap;
  Vocabulary voc;
};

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
    EXPECT_NE((out.out + out.err).find(c.message), std::string::npos) << out.out << out.err;
    EXPECT_EQ(toolkitErrorFlag, 0);
  }
  Console out;
  Read("N=3 L=2\nI=0 W=A\nI=1 W=B\nI=2 W=C\nJ=0 S=0 E=2\nJ=1 S=1 E=2\n", TRUE, &out);
  EXPECT_NE(out.out.find("WARNING [-8252]"), std::string::npos);
  EXPECT_NE(out.err.find("ReadLattice: Start/End nodes incorrect"), std::string::npos);
}

TEST_F(HNetTest, WordsOnArcsMoveToNodesAndAreWrittenBack) {
  Lattice *lat = Read("N=3 L=2\nJ=0 S=0 E=1 W=A v=2\nJ=1 S=1 E=2 W=B\n", TRUE);
  ASSERT_NE(lat, nullptr);
  EXPECT_STREQ(lat->lnodes[1].word->wordName->text, "A");
  EXPECT_EQ(lat->lnodes[1].v, 2);
  EXPECT_STREQ(lat->lnodes[2].word->wordName->text, "B");
  EXPECT_EQ(Write(lat, LAT_ARCWORDS | LAT_VARIANTS),
            "VERSION=1.0\n"
            "N=3    L=2    \n"
            "J=0     S=0    E=1    W=A                   v=2  \n"
            "J=1     S=1    E=2    W=B                   \n");
}

TEST_F(HNetTest, ChainsFromLabels) {
  LabId sil = LookupLabId("SIL", true);
  Word w = FindWord(&voc, sil, TRUE);
  AddPronunciation(&voc, w, 0, nullptr, sil, 1.0f);
  Lattice *lat = LatticeFromLabels(nullptr, sil, &voc, &heap);
  ASSERT_NE(lat, nullptr);
  EXPECT_EQ(lat->nn, 2);
  EXPECT_EQ(lat->na, 1);
  EXPECT_EQ(lat->larcs[0].start, &lat->lnodes[0]);
  EXPECT_EQ(lat->larcs[0].end, &lat->lnodes[1]);
  EXPECT_EQ(lat->lnodes[0].word, w);
  EXPECT_EQ(lat->lnodes[1].v, -1);
}

}  // namespace
