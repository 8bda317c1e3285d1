// Model-set scans, variance forms and item lists over the generated set.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "hmm/HUtil.h"
#include "hmm/HVite.h"
#include "tests/hmm/test_hshell_util.h"
#include "tests/hmm/test_hvite_util.h"
#include "tests/support/FixtureSpeech.h"

namespace {

// Takes the current model set before each test and calls ResetUtilHeaps after it. Nothing here
// reloads the models, so a test that changes one has to put the old values back for the tests that
// follow.
class HUtilTest : public FixtureModelsTest {
 protected:
  void SetUp() override {
    hset = HViteModelSet();
    toolkitErrorFlag = 0;
  }
  void TearDown() override { ResetUtilHeaps(); }

  // Goes through a file because ParseItemList reads from an input source. The count comes from
  // walking the list afterwards, so it also holds what was read before an error. Callers pass in a
  // null list and a blank type, and clear toolkitErrorFlag themselves if they check it.
  int Parse(const std::string &text, char *type, ItemList *list, Console *out = nullptr) {
    std::string fn = dir_->Write("items", text);
    InputSource src;
    EXPECT_EQ(InitSource(fn.c_str(), &src, HNOFILTER), SUCCESS);
    Console c = Capture([&] { ParseItemList(list, type, hset, &src, FALSE); });
    ReleaseSource(&src);
    if (out) *out = c;
    int n = 0;
    for (ItemRec *r = *list; r; r = r->next) ++n;
    return n;
  }

  HMMSet *hset = nullptr;
};

TEST_F(HUtilTest, ScansVisitEveryModelStateAndMixtureOnce) {
  HMMScan sc;
  NewHMMScan(hset, &sc);
  int mixes = 0;
  // A new scan already stands on its first component, so the loop counts before it moves on; a
  // plain while loop would give 131.
  do ++mixes;
  while (GoNextMix(&sc, FALSE));
  EndModelScan(&sc);
  // 44 models of three emitting states with one component each.
  EXPECT_EQ(mixes, 132);
  NewHMMScan(hset, &sc);
  // Starts at 1 for the model the new scan already stands on.
  int models = 1;
  while (ScanNextModel(&sc)) ++models;
  EndModelScan(&sc);
  EXPECT_EQ(models, 44);
  EXPECT_STREQ(HMMPhysName(hset, static_cast<HMMDef *>(LookupMacro(hset, 'l', LookupLabId("sil", false))->structure)), "sil");
}

TEST_F(HUtilTest, VarianceFormSwitchesBackAndForth) {
  // Streams and components count from 1, so this is the first component of the first stream.
  MixtureEntry &me = HVitePhoneStateTable()[0]->streams[1].cpdf[1];
  MixPDF *mp = me.pdf;
  // The set-up inverted the unit variances; the weights stay probabilities,
  // and the macro table has its full size.
  EXPECT_EQ(mp->ckind, INVDIAGC);
  EXPECT_FALSE(hset->logWeights);
  EXPECT_EQ(me.weight, 1.0f);
  EXPECT_EQ(hset->macroBuckets, MACHASHSIZE);
  // An inverse variance of 0 has no finite reciprocal and must come back as 1e30, while 4 shows
  // the plain case, 1 / 4 = 0.25.
  mp->cov.var[1] = 0.0f;
  mp->cov.var[2] = 4.0f;
  RestoreVarianceForm(hset);
  EXPECT_EQ(mp->ckind, DIAGC);
  EXPECT_FLOAT_EQ(mp->cov.var[1], 1e30f);
  EXPECT_FLOAT_EQ(mp->cov.var[2], 0.25f);
  EXPECT_FLOAT_EQ(mp->cov.var[3], 1.0f);
  SwitchVarianceForm(hset, TRUE);
  EXPECT_EQ(mp->ckind, INVDIAGC);
  // The way back inverts the capped 1e30 to 1e-30, so the 0 put in above does not return.
  EXPECT_FLOAT_EQ(mp->cov.var[1], 1e-30f);
  EXPECT_FLOAT_EQ(mp->cov.var[2], 4.0f);
  // Restores the unit variances, since later tests use the same model set.
  mp->cov.var[1] = 1.0f;
  mp->cov.var[2] = 1.0f;
}

TEST_F(HUtilTest, ItemLists) {
  struct Case {
    const char *text;
    char type;   // the list's type letter afterwards
    int items;
    const char *message;
  };
  // The counts follow from 44 models with emitting states 2 to 4: the first row gives 44 x 3 =
  // 132, and state[0-3] meets just states 2 and 3. A pattern that matches nothing is no error and
  // leaves the type blank. On a type clash the list keeps the items read before it.
  const Case cases[] = {
      {"{*.state[2-4].mix[1-8]}", 'm', 132, nullptr},
      {"{(aa,ae).transP}", 't', 2, nullptr},
      {"{aa.transP, ae}", 't', 1, "ChkType: Attempt to form list from different types h and t"},
      {"{xyz}", ' ', 0, nullptr},
      {"{aa.state[0-3]}", 's', 2, nullptr},
      {"{aa.state[9]}", ' ', 0, nullptr},
      {"{(aa,ae)}", 'h', 2, nullptr},
      {"{aa.state[2].mix[1].mean}", 'u', 1, nullptr},
      {"{aa.state[2].mix[1].cov}", 'v', 1, nullptr},
      {"{aa.foo}", ' ', 0, "State or TransP expected"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    toolkitErrorFlag = 0;
    ItemList list = nullptr;
    char type = ' ';
    Console out;
    EXPECT_EQ(Parse(c.text, &type, &list, &out), c.items);
    EXPECT_EQ(type, c.type);
    if (c.message) {
      // Both consoles are searched together, so a row need not say where its message is printed.
      EXPECT_NE((out.out + out.err).find(c.message), std::string::npos) << out.out << out.err;
      EXPECT_EQ(toolkitErrorFlag, 1);
    } else {
      EXPECT_EQ(toolkitErrorFlag, 0) << out.out << out.err;
    }
  }
}

TEST_F(HUtilTest, ErrorsPointAfterWhatWasReadAndTheTraceListsTheParts) {
  ItemList list = nullptr;
  char type = ' ';
  Console out;
  Parse("{aa.foo}", &type, &list, &out);
  // The text is eight characters long, so eight spaces put the caret one place past its closing
  // brace.
  EXPECT_NE(out.err.find("{aa.foo}\n        ^\nError Unknown Keyword\n"), std::string::npos) << out.err;
  // HUTIL TRACE bit 2 lists every part an item list names.
  StartWithSettings(*dir_, "HUTIL: TRACE = 2\n", InitUtilModule);
  // The type and list carry over from one parse to the next, so both are reset first.
  list = nullptr;
  type = ' ';
  Parse("{aa.state[2]}", &type, &list, &out);
  // Tracing goes off before the checks, so that the parse below and later tests run without it.
  StartWithSettings(*dir_, "HUTIL: TRACE = 0\n", InitUtilModule);
  EXPECT_NE(out.out.find("aa.state[2]\n"), std::string::npos) << out.out;
  EXPECT_NE(out.out.find(" Models \n"), std::string::npos) << out.out;
  list = nullptr;
  type = ' ';
  Parse("{aa.state[2]}", &type, &list, &out);
  EXPECT_EQ(out.out.find(" Models"), std::string::npos) << out.out;
}

TEST_F(HUtilTest, ABaseClassKeepsWhatItsItemListNamesDespiteAnError) {
  // Every component in the class, then an element that is no part: the
  // error is reported and the class still holds the components read.
  std::string file = dir_->Write("bc", "~b \"withError\"\n<MMFIDMASK> * <PARAMETERS> MIXBASE <NUMCLASSES> 1\n"
                                       "<CLASS> 1 {*.state[2-4].mix[1], aa.foo}\n");
  BaseClass *bc = nullptr;
  Console out = Capture([&] { bc = LoadBaseClassMacro(hset, "withError", file.c_str()); });
  ASSERT_NE(bc, nullptr) << out.out << out.err;
  int n = 0;
  // Classes count from 1, so entry 1 is the class the file calls 1.
  for (ItemLink *p = bc->classes[1]; p; p = p->next) ++n;
  EXPECT_EQ(n, 132);
  EXPECT_NE(out.err.find("State or TransP expected"), std::string::npos) << out.err;
  EXPECT_EQ(toolkitErrorFlag, 1);
}

TEST_F(HUtilTest, IntegerSets) {
  IntSet s = NewIntSet(5);
  AddMember(s, 3);
  EXPECT_TRUE(IsMember(s, 3));
  EXPECT_FALSE(IsMember(s, 4));
  // The set holds 1 to 5, so 6 and 0 are the nearest values outside it. Finding both messages in
  // one capture also shows that AddMember returns after its report.
  Console c = Capture([&] {
    AddMember(s, 6);
    IsMember(s, 0);
  });
  EXPECT_NE(c.err.find("AddMember: Illegal set member addition"), std::string::npos);
  EXPECT_NE(c.err.find("IsMember: Illegal set member test"), std::string::npos);
}

}  // namespace
