// Adaptation transforms, base classes and regression trees in files.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>

#include "hmm/HModel.h"
#include "tests/hmm/test_hmodel_support.h"

namespace fs = std::filesystem;

namespace {

// Stand-in for the utilities module's item-list parser, enough for lists of
// "model.state[i].mix[j]" items in braces.
std::deque<ItemLink> parsedLinks;

// Each link is put in front of the list, so the links come out in the reverse of the text's order.
// They live in parsedLinks because push_back on a deque never moves existing elements, so pointers
// handed out earlier stay good. Nothing clears parsedLinks, so the links also outlive the test
// that made them.
ReturnStatus ParseMixItems(ItemLink** list, char type, HMMSet* hset, InputSource* src, bool) {
  if (type != 'm') return FAIL;
  int c;
  // Text before the opening brace is skipped. If the input ends first, the next loop collects
  // nothing and the check for the closing brace returns FAIL.
  do c = NextSourceChar(src);
  while (c != EOF && c != '{');
  std::string text;
  while ((c = NextSourceChar(src)) != EOF && c != '}') text += static_cast<char>(c);
  if (c != '}') return FAIL;
  *list = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // In "a.state[2].mix[1],b.state[2].mix[1]" the comma is at 17, so the first item is characters
    // 0 to 16 and the next starts at 18. Without a further comma, start moves to the end of the
    // text and the loop stops.
    start = comma == std::string::npos ? text.size() : comma + 1;
    char name[64];
    int state, mix;
    // The width 63 leaves room for the terminator in name. All three conversions must succeed, so
    // an item without a state or mixture index fails the whole list.
    if (sscanf(item.c_str(), " %63[^.].state[%d].mix[%d]", name, &state, &mix) != 3) return FAIL;
    Macro* m = LookupMacro(hset, 'h', LookupLabId(name, false));
    if (m == nullptr) return FAIL;
    auto* hmm = static_cast<HMMDef*>(m->structure);
    parsedLinks.push_back(ItemLink{hmm, &hmm->states[state]->streams[1].cpdf[mix], *list});
    *list = &parsedLinks.back();
  }
  return SUCCESS;
}

// Each model has one Gaussian, in state 2, so the set holds two components in all. The base class
// checks below depend on that number.
const char* kModels =
    "~o <STREAMINFO> 1 2 <VECSIZE> 2 <NULLD> <USER> <DIAGC>\n"
    "~h \"a\"\n<BEGINHMM> <NUMSTATES> 3 <STATE> 2 <MEAN> 2 1 1 <VARIANCE> 2 1 1\n"
    "<TRANSP> 3\n0 1 0\n0 0.5 0.5\n0 0 0\n<ENDHMM>\n"
    "~h \"b\"\n<BEGINHMM> <NUMSTATES> 3 <STATE> 2 <MEAN> 2 2 2 <VARIANCE> 2 1 1\n"
    "<TRANSP> 3\n0 1 0\n0 0.5 0.5\n0 0 0\n<ENDHMM>\n";

const char* kBaseClass =
    "~b \"global\"\n<MMFIDMASK> * <PARAMETERS> MIXBASE <NUMCLASSES> 1\n"
    "<CLASS> 1 {a.state[2].mix[1],b.state[2].mix[1]}\n";

// The transform is an identity matrix with an offset, and its single class uses transform 1. It
// names its base class without defining it, so the tests put kBaseClass in front of it in the same
// file.
const char* kAdapt =
    "~a \"mllr1\"\n<ADAPTKIND> BASE <BASECLASS> ~b \"global\"\n"
    "<XFORMSET> <XFORMKIND> MLLRMEAN <NUMXFORMS> 1\n"
    "<LINXFORM> 1 <VECSIZE> 2 <OFFSET> <BIAS> 2 0.5 0.25\n"
    "<BLOCKINFO> 1 2 <BLOCK> 1 <XFORM> 2 2\n1 0\n0 1\n"
    "<XFORMWGTSET> <CLASSXFORM> 1 1\n";

class XFormTest : public ::testing::Test {
 protected:
  // The error flag is global and is cleared after initialisation, so a test sees only the errors
  // it causes itself.
  void SetUp() override {
    InitModelToolkit();
    SetItemListParser(ParseMixItems);
    toolkitErrorFlag = 0;
  }
  void TearDown() override { SetItemListParser(nullptr); }
  // Each call loads a fresh set with the same two models. The round trip needs this: its second
  // set does not yet hold the transform that the first one has loaded.
  HMMSet* LoadModels() {
    ReturnStatus r;
    HMMSet* hset = sets_.Load(WriteBelow(tmp_, "models", kModels), WriteBelow(tmp_, "list", "a\nb\n"), &r);
    EXPECT_EQ(r, SUCCESS);
    return hset;
  }

  TempDir tmp_;
  ModelSets sets_;
};

// The function returns void because ASSERT macros can only be used in such functions. It serves
// both for the hand-written transform and for the one read back after saving.
void ExpectMllr1(AdaptXForm* xf) {
  ASSERT_NE(xf, nullptr);
  EXPECT_STREQ(xf->xformName, "mllr1");
  EXPECT_EQ(xf->adaptationKind, BASE);
  ASSERT_NE(xf->baseClass, nullptr);
  EXPECT_EQ(xf->baseClass->numClasses, 1);
  int n = 0;
  for (ItemLink* p = xf->baseClass->classes[1]; p != nullptr; p = p->next) ++n;
  EXPECT_EQ(n, 2);
  ASSERT_NE(xf->xformSet, nullptr);
  EXPECT_EQ(xf->xformSet->transformKind, MLLRMEAN);
  ASSERT_EQ(xf->xformSet->numXForms, 1);
  LinXForm* lx = xf->xformSet->xforms[1];
  EXPECT_EQ(lx->vecSize, 2);
  // The values 0.25 and 1 are exact in binary, so they can be compared without a tolerance.
  EXPECT_EQ(lx->bias[2], 0.25f);
  EXPECT_EQ(lx->blocks[1][2][2], 1.0f);
  EXPECT_EQ(xf->classXForm[1], 1);
}

}  // namespace

TEST_F(XFormTest, AdaptationTransformWithItsBaseClass) {
  HMMSet* hset = LoadModels();
  std::string file = WriteBelow(tmp_, "xforms", std::string(kBaseClass) + kAdapt);
  AdaptXForm* xf = LoadAdaptXFormMacro(hset, "mllr1", file.c_str());
  ExpectMllr1(xf);
  // With no file name given, the same pointer can only come from the set itself.
  EXPECT_EQ(LoadAdaptXFormMacro(hset, "mllr1", nullptr), xf);  // now a macro of the set
  EXPECT_EQ(toolkitErrorFlag, 0);

  // Written to a file of its own, the transform reads back the same.
  std::string out = tmp_.File("mllr1.out");
  SaveOneXForm(hset, xf, out.c_str(), false);
  std::string text = TempDir::Read(out);
  // Searching backwards from position 0 makes this a test of how the text begins. The base class
  // is written as a reference only, so its definition is added again before the text is reread.
  EXPECT_EQ(text.rfind("~a \"mllr1\"\n<ADAPTKIND> BASE\n<BASECLASS>~b \"global\"\n", 0), 0u) << text;
  HMMSet* again = LoadModels();
  std::string both = WriteBelow(tmp_, "both", std::string(kBaseClass) + text);
  ExpectMllr1(LoadAdaptXFormMacro(again, "mllr1", both.c_str()));
  EXPECT_EQ(toolkitErrorFlag, 0);
}

TEST_F(XFormTest, RegressionTreeAndBaseClassChecks) {
  HMMSet* hset = LoadModels();
  // Node 1 has two children, 2 and 3. Both are leaves that hold one class, number 1.
  std::string file = WriteBelow(tmp_, "tree", std::string(kBaseClass) +
                                                  "~r \"tree\"\n<BASECLASS> ~b \"global\"\n"
                                                  "<NODE> 1 2 2 3\n<TNODE> 2 1 1\n<TNODE> 3 1 1\n");
  RegTree* rt = LoadRegTreeMacro(hset, "tree", file.c_str());
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->innerCount, 1);
  EXPECT_EQ(rt->leafCount, 2);
  EXPECT_TRUE(rt->valid);
  ASSERT_EQ(rt->top->childCount, 2);
  EXPECT_EQ(rt->top->children[2]->number, 3);
  EXPECT_EQ(rt->top->children[2]->leafClasses[1], 1);

  // A class that leaves a component out fails the check.
  testing::internal::CaptureStderr();
  // Only the component of model a is listed, while the mask * takes in both models, so the one of
  // model b is missing.
  LoadBaseClassMacro(hset, "half", WriteBelow(tmp_, "half",
                                              "~b \"half\"\n<MMFIDMASK> * <PARAMETERS> MIXBASE <NUMCLASSES> 1\n"
                                              "<CLASS> 1 {a.state[2].mix[1]}\n")
                                       .c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Components missing from Base Class list (1 2)"), std::string::npos) << err;
  EXPECT_NE(err.find("BaseClass check failed"), std::string::npos);
}

TEST_F(XFormTest, ATransformMacroReplacedAtRunTimeStaysAMacroOfItsOwnKind) {
  HMMSet* hset = LoadModels();
  char types[MAXMACROTYPES];
  EXPECT_FALSE(CollectMacroTypes(hset, types));
  EXPECT_STREQ(types, "hl");
  char file[] = "made";
  // The set is given pointers to this local object and its file name, so both have to stay in
  // scope until the last use of hset.
  AdaptXForm xf{};
  xf.fileName = file;
  testing::internal::CaptureStderr();
  CreateXFormMacro(hset, &xf, "spkr");
  // The second call under the same name is what brings up the message, which quotes the file name
  // stored in the transform.
  CreateXFormMacro(hset, &xf, "spkr");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("CreateXFormMacro: macroname spkr previously loaded from made"),
            std::string::npos);
  EXPECT_TRUE(CollectMacroTypes(hset, types));
  EXPECT_STREQ(types, "ahl*");
}

TEST_F(XFormTest, BaseClassesNeedTheItemListParser) {
  // This takes out the parser that SetUp installed. The models still load without it, and only the
  // base class with its item list fails.
  SetItemListParser(nullptr);
  HMMSet* hset = LoadModels();
  testing::internal::CaptureStderr();
  EXPECT_EQ(LoadBaseClassMacro(hset, "global", WriteBelow(tmp_, "bc", kBaseClass).c_str()), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error in XForm macro file"), std::string::npos);
}
