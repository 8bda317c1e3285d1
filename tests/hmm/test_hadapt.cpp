// Adaptation transforms in use: settings, applying linear transforms, the
// per-speaker step with and without a semi-tied transform, feature-space
// caches across utterances, and model-space chains.
#include <cmath>

#include "hmm/HAdaptInternal.h"
#include "hmm/HToolkit.h"
#include "tests/hmm/test_hadapt_support.h"

using namespace adapttest;

namespace {

// Two models of one emitting state with two components each, in 3 dimensions.
std::vector<Model> TwoModels() {
  // Each Mix gives mean, variance and weight, and the two weights of a state add up to 1. The
  // means are small whole numbers, so the transformed values further down are exact in float and
  // can be compared for equality.
  Mix a1{{1, 2, 3}, {1, 1, 1}, 0.5f}, a2{{0, 1, 0}, {2, 2, 2}, 0.5f};
  Mix b1{{-1, 0, 1}, {1, 2, 1}, 0.5f}, b2{{3, 3, 3}, {1, 1, 1}, 0.5f};
  return {Model{"a", {State{a1, a2}}}, Model{"b", {State{b1, b2}}}};
}

// Base class "global2": class 1 the components of model a, class 2 those of b.
const char* kBaseClass =
    "~b \"global2\"\n<MMFIDMASK> *\n<PARAMETERS> MIXBASE\n<NUMCLASSES> 2\n"
    "<CLASS> 1 {a.state[2].mix[1-2]}\n<CLASS> 2 {b.state[2].mix[1-2]}\n";

// Written by rows. As block 1 it covers dimensions 1 and 2, and the 1x1 block holding -2 covers
// dimension 3.
const std::vector<std::vector<float>> kBlock2 = {{2, 1}, {0, 3}};

// A semi-tied transform with two blocks (2 and 1) used by class 1 only.
std::string SemiTiedText() {
  // The base class text comes first because the transform refers to "global2" by name. Class 2 is
  // mapped to transform 0, which means its components get no transform at all.
  return std::string(kBaseClass) +
         "~a \"semit\"\n<ADAPTKIND> BASE\n<BASECLASS> ~b \"global2\"\n<XFORMSET>\n<XFORMKIND> SEMIT\n"
         "<NUMXFORMS> 1\n<LINXFORM> 1\n<VECSIZE> 3\n<LOGDET> 3.5\n<BLOCKINFO> 2 2 1\n<BLOCK> 1\n" +
         XFormText(kBlock2) + "<BLOCK> 2\n" + XFormText({{-2}}) +
         "<XFORMWGTSET>\n<CLASSXFORM> 1 1\n<CLASSXFORM> 2 0\n";
}

// A speaker's constrained transform with a bias, for both classes.
std::string SpeakerCMLLRText() {
  // The macro name has to equal the speaker part of a file name plus the extension, "spk1" +
  // "_cmllr", because the input transform is looked up under that name.
  return std::string(kBaseClass) +
         "~a \"spk1_cmllr\"\n<ADAPTKIND> BASE\n<BASECLASS> ~b \"global2\"\n<XFORMSET>\n<XFORMKIND> CMLLR\n"
         "<NUMXFORMS> 1\n<LINXFORM> 1\n<VECSIZE> 3\n<OFFSET>\n<BIAS> 3\n 1 -1 0.5\n<LOGDET> 1.0\n"
         "<BLOCKINFO> 1 3\n<BLOCK> 1\n" +
         XFormText({{1, 0, 0}, {0, 2, 0}, {1, 0, 1}}) + "<XFORMWGTSET>\n<CLASSXFORM> 1 1\n<CLASSXFORM> 2 1\n";
}

// Reference product y = m x on plain zero-based vectors, independent of the toolkit's code. Each
// row of m needs at least as many columns as x has elements; the result has one element for each
// row.
std::vector<float> Apply(const std::vector<std::vector<float>>& m, const std::vector<float>& x) {
  std::vector<float> y(m.size(), 0.0f);
  for (size_t k = 0; k < m.size(); ++k)
    for (size_t l = 0; l < x.size(); ++l) y[k] += m[k][l] * x[l];
  return y;
}

// Toolkit vectors count from 1, hence the index shift. The vector lives on the heap passed in, so
// it is gone once that heap is reset or disposed back past it.
Vector MakeVec(MemoryHeap* h, const std::vector<float>& v) {
  Vector x = CreateVector(h, static_cast<int>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) x[i + 1] = v[i];
  return x;
}

// Copies elements 1 to n into a vector of its own, so a snapshot taken before a transform keeps
// the old numbers when the toolkit vector is changed in place.
std::vector<float> Values(Vector v) { return std::vector<float>(v + 1, v + 1 + VectorLength(v)); }

class AdaptApply : public AdaptTest {};

TEST_F(AdaptApply, ControlRecordAfterInit) {
  // These fields are set before StartAdapt so that the checks can tell what the start resets
  // (outputEnabled, inExt) from what it leaves alone (binarySave, alignTransform).
  control.binarySave = TRUE;
  AdaptXForm marker{};
  control.alignTransform = &marker;
  control.outputEnabled = TRUE;
  control.inExt = "x";
  StartAdapt("");
  EXPECT_STREQ(control.outSpeakerMask, "*.%%%");
  EXPECT_EQ(control.inSpeakerMask, nullptr);
  EXPECT_EQ(control.inExt, nullptr);
  EXPECT_FALSE(control.outputEnabled);
  EXPECT_TRUE(control.binarySave);
  EXPECT_EQ(control.alignTransform, &marker);
  EXPECT_EQ(toolkitErrorFlag, 0);
}

// One start with several conflicting settings: each conflict gets its own message, so a first
// complaint must not stop the later checks. USEBIAS is not given, and the bias message shows that
// a bias is on by default.
TEST_F(AdaptApply, SettingsCombinationsAreChecked) {
  testing::internal::CaptureStderr();
  StartAdapt("HADAPT: KEEPXFORMDISTINCT = F\nHADAPT: SWAPXFORMS = T\nHADAPT: TRANSKIND = MLLRCOV\n"
             "HADAPT: MLLRDIAGCOV = T\nHADAPT: ADAPTKIND = WHATEVER");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Cannot save swapped XForms in a TMF"), std::string::npos);
  EXPECT_NE(err.find("Cannot have a Bias with a Full variance transform"), std::string::npos);
  EXPECT_NE(err.find("Cannot have mllrDiagCov and not have MLLRMEAN"), std::string::npos);
  EXPECT_NE(err.find("Unknown Adapt kind"), std::string::npos);
  EXPECT_EQ(err.find("Cannot save mllrCov as CMLLR"), std::string::npos);
  // The unknown kind is reported but does not abort the start; the configuration ends up with
  // TREE.
  EXPECT_EQ(hadapt::Config().adaptKind, TREE);
}

// The number after the keyword decides the length: "IntVec 2 13 13 13" gives two elements and
// reports the third as left over. A wrong keyword is reported too, yet its numbers are still
// parsed, so callers cannot take a non-null result as proof of well-formed text.
TEST_F(AdaptApply, ParseConfIntVecCases) {
  StartAdapt("");
  struct Case {
    const char* text;
    std::vector<int> want;
    const char* message;
  } cases[] = {
      {"IntVec 3 13 13 13", {13, 13, 13}, nullptr},
      {"IntVec 2 13 13 13", {13, 13}, "residual elements"},
      {"Blocks 2 4 5", {4, 5}, "format is IntVec d d d"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    IntVec v = ParseConfIntVec(c.text);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(v, nullptr) << c.text;
    std::vector<int> got(v + 1, v + 1 + IntVecLength(v));
    EXPECT_EQ(got, c.want) << c.text;
    if (c.message)
      EXPECT_NE(err.find(c.message), std::string::npos) << c.text;
    else
      EXPECT_TRUE(err.empty()) << err;
  }
  testing::internal::CaptureStderr();
  // Empty text is the case without a vector: the result is null, so a caller has to check before
  // asking for its length.
  EXPECT_EQ(ParseConfIntVec(""), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("format is  n b1 ... bn"), std::string::npos);
}

TEST_F(AdaptApply, LinXFormBlocksThenBias) {
  StartAdapt("");
  MemoryHeap& h = globalStack;
  // Marks the stack heap's present top; the Dispose at the end frees this byte and everything
  // allocated after it in one step.
  void* mark = New(&h, 1);
  // Zero-initialised, so bias is null and the first application below is the blocks alone.
  LinXForm lx{};
  lx.vecSize = 3;
  lx.blockSize = NewIntVec(&h, 2);
  lx.blockSize[1] = 2;
  lx.blockSize[2] = 1;
  // Blocks are counted from 1, so two of them need room for three pointers and slot 0 stays
  // unused.
  lx.blocks = static_cast<Matrix*>(New(&h, sizeof(Matrix) * 3));
  lx.blocks[1] = CreateMatrix(&h, 2, 2);
  lx.blocks[2] = CreateMatrix(&h, 1, 1);
  lx.blocks[1][1][1] = 2, lx.blocks[1][1][2] = 1, lx.blocks[1][2][1] = 0, lx.blocks[1][2][2] = 3;
  lx.blocks[2][1][1] = -2;
  Vector v = MakeVec(&h, {1, 2, 3});
  ApplyLinXForm(&lx, v);
  // From {1, 2, 3}, block 1 gives 2*1 + 1*2 = 4 and 3*2 = 6, and block 2 gives -2*3 = -6. The
  // result replaces v.
  EXPECT_EQ(Values(v), (std::vector<float>{4, 6, -6}));
  lx.bias = MakeVec(&h, {1, -1, 0.5});
  ApplyLinXForm(&lx, v);
  // The second application starts from {4, 6, -6}: the blocks give {14, 18, 12}, and the bias is
  // added after them, not before.
  EXPECT_EQ(Values(v), (std::vector<float>{15, 17, 12.5}));
  // A vector of another size is reported and transformed only where both reach.
  Vector w = MakeVec(&h, {1, 1});
  testing::internal::CaptureStderr();
  ApplyLinXForm(&lx, w);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Transform dimension (3) does not match mean dimension (2)"),
            std::string::npos);
  // Block 1 turns {1, 1} into {3, 3} and the first two bias elements make it {4, 2}; block 2 lies
  // beyond the vector's end.
  EXPECT_EQ(Values(w), (std::vector<float>{4, 2}));
  Dispose(&h, mark);
}

TEST_F(AdaptApply, WithoutTransformObservationsPassUnchanged) {
  StartAdapt("");
  HMMSet* hset = LoadSet(SetText(3, TwoModels()), ListText(TwoModels()));
  ASSERT_NE(hset, nullptr);
  MixPDF* mp = Comp(hset, "a", 2, 1);
  for (int utt = 0; utt < 3; ++utt) {
    EXPECT_TRUE(UpdateSpeakerXForms(hset, &control, "/data/spk1_001.wav"));
    EXPECT_EQ(control.inTransform, nullptr);
    for (int t = 1; t <= 4; ++t) {
      std::vector<float> x = {float(t), float(-t), 0.5f};
      Vector v = MakeVec(&globalStack, x);
      // A value the call would not produce, so the check for 0 proves that the determinant term is
      // written even when there is no transform.
      float det = 99.0f;
      // Compares pointers: without a transform the caller gets its own vector back, not a copy.
      EXPECT_EQ(ApplyCompFeatureXForm(mp, v, control.inTransform, &det, t), v);
      EXPECT_EQ(det, 0.0f);
    }
    EXPECT_TRUE(UpdateSpeakerXForms(hset, &control, nullptr));
    ResetToolkitUtterance();
  }
  EXPECT_EQ(hset->appliedXForm, nullptr);
  EXPECT_EQ(toolkitErrorFlag, 0);
}

// The semi-tied transform of the model file becomes parent and current
// transform on the first call and stays so for 100 utterances; each frame's
// vector is the direct matrix product, computed once per class and frame,
// never a vector from an earlier utterance.
TEST_F(AdaptApply, SemiTiedCachesStayValidAcrossUtterances) {
  StartAdapt("");
  HMMSet* hset = LoadSet(SetText(3, TwoModels()), ListText(TwoModels()));
  ASSERT_NE(hset, nullptr);
  // Must be in place before the first UpdateSpeakerXForms, which takes it from the set for both
  // the input and the parent slot.
  hset->semiTiedXForm = LoadXForm(hset, "semit", SemiTiedText());
  ASSERT_NE(hset->semiTiedXForm, nullptr);
  MixPDF* a1 = Comp(hset, "a", 2, 1);
  MixPDF* a2 = Comp(hset, "a", 2, 2);
  MixPDF* b1 = Comp(hset, "b", 2, 1);
  // The two blocks of the file written out as one matrix, with zeros where the blocks do not
  // reach.
  std::vector<std::vector<float>> full = {{2, 1, 0}, {0, 3, 0}, {0, 0, -2}};
  for (int utt = 0; utt < 100; ++utt) {
    EXPECT_TRUE(UpdateSpeakerXForms(hset, &control, "/data/spk1_001.wav"));
    ASSERT_EQ(control.inTransform, hset->semiTiedXForm);
    ASSERT_EQ(control.parentTransform, hset->semiTiedXForm);
    EXPECT_EQ(hset->appliedXForm, hset->semiTiedXForm);
    for (int t = 0; t < 3; ++t) {
      // Every utterance shows other vectors at the same frame numbers.
      std::vector<float> x = {float(utt + t), float(1 - t), float(utt % 7)};
      Vector v = MakeVec(&globalStack, x);
      float d1, d2, d3;
      Vector y1 = ApplyCompFeatureXForm(a1, v, control.inTransform, &d1, t);
      Vector y2 = ApplyCompFeatureXForm(a2, v, control.inTransform, &d2, t);
      Vector y3 = ApplyCompFeatureXForm(b1, v, control.inTransform, &d3, t);
      // For utterance 8, frame 2, x is {10, -1, 1} and the result {2*10 - 1, 3*-1, -2*1} = {19,
      // -3, -2}.
      ASSERT_EQ(Values(y1), Apply(full, x)) << "utterance " << utt << " frame " << t;
      EXPECT_EQ(y1, y2);  // one cache for the class
      // Half of the file's <LOGDET> 3.5. The blocks' own determinant is 6 * -2 = -12, with a log
      // magnitude near 2.48, so this shows that the stored figure is used and not one worked out
      // from the matrix.
      EXPECT_FLOAT_EQ(d1, 1.75f);
      EXPECT_FLOAT_EQ(d2, 1.75f);
      EXPECT_EQ(y3, v);  // class 2 has transform 0
      EXPECT_EQ(d3, 0.0f);
      // The parent slot holds the same transform through its own caches.
      float dp;
      EXPECT_EQ(Values(ApplyCompFeatureXForm(a1, v, control.parentTransform, &dp, t)), Apply(full, x));
    }
    EXPECT_TRUE(UpdateSpeakerXForms(hset, &control, nullptr));
    // Frame numbers start at 0 again in the next utterance, so a cached vector recognised by its
    // frame number alone would be returned for the wrong data.
    ResetToolkitUtterance();
  }
  EXPECT_EQ(toolkitErrorFlag, 0);
}

// A speaker's constrained transform named by the input mask and extension.
TEST_F(AdaptApply, SpeakerInputTransformFromModelFile) {
  StartAdapt("");
  HMMSet* hset = LoadSet(SetText(3, TwoModels()), ListText(TwoModels()));
  ASSERT_NE(hset, nullptr);
  ASSERT_NE(LoadXForm(hset, "spk1_cmllr", SpeakerCMLLRText()), nullptr);
  control.inputEnabled = TRUE;
  // The % signs pick out the speaker: "/data/spk1_001.wav" gives "spk1", and with the extension
  // that names the macro loaded above.
  control.inSpeakerMask = "*/%%%%_*";
  control.inExt = "_cmllr";
  MixPDF* b2 = Comp(hset, "b", 2, 2);
  std::vector<float> mean0 = Values(b2->mean);
  for (int utt = 0; utt < 3; ++utt) {
    UpdateSpeakerXForms(hset, &control, "/data/spk1_001.wav");
    ASSERT_NE(control.inTransform, nullptr);
    EXPECT_STREQ(control.inTransform->xformName, "spk1_cmllr");
    EXPECT_EQ(control.alignTransform, control.inTransform);
    std::vector<float> x = {1.0f + utt, 2, 3};
    Vector v = MakeVec(&globalStack, x);
    float det;
    Vector y = ApplyCompFeatureXForm(b2, v, control.inTransform, &det, 0);
    std::vector<float> want = Apply({{1, 0, 0}, {0, 2, 0}, {1, 0, 1}}, x);
    // In the first utterance x = {1, 2, 3} gives {1, 4, 4} from the matrix and {2, 3, 4.5} with
    // the bias.
    want[0] += 1, want[1] -= 1, want[2] += 0.5f;
    EXPECT_EQ(Values(y), want);
    EXPECT_FLOAT_EQ(det, 0.5f);
    EXPECT_EQ(Values(b2->mean), mean0);  // constrained: the model is unchanged
    UpdateSpeakerXForms(hset, &control, nullptr);
    ResetToolkitUtterance();
  }
  testing::internal::CaptureStderr();
  // The name has neither the slash nor the underscore that the mask asks for, so no speaker can be
  // taken from it.
  UpdateSpeakerXForms(hset, &control, "nomatch");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Input xform mask */%%%%_* does not match filename nomatch"),
            std::string::npos);
}

// A mean transform over a variance-free parent: the model parameters are
// rebuilt from the stored values, then transformed; restoring brings them
// back.
TEST_F(AdaptApply, ModelSpaceChainAndRestore) {
  // "par" has to stand before "cur", which names it as its parent. "par" adds 1 to each mean of
  // both classes; "cur" doubles those of class 1 only.
  std::string tail = std::string(kBaseClass) +
                     "~a \"par\"\n<ADAPTKIND> BASE\n<BASECLASS> ~b \"global2\"\n<XFORMSET>\n<XFORMKIND> MLLRMEAN\n"
                     "<NUMXFORMS> 1\n<LINXFORM> 1\n<VECSIZE> 3\n<OFFSET>\n<BIAS> 3\n 1 1 1\n<BLOCKINFO> 1 3\n<BLOCK> 1\n" +
                     XFormText({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}) +
                     "<XFORMWGTSET>\n<CLASSXFORM> 1 1\n<CLASSXFORM> 2 1\n"
                     "~a \"cur\"\n<ADAPTKIND> BASE\n<BASECLASS> ~b \"global2\"\n<PARENTXFORM> ~a \"par\"\n<XFORMSET>\n"
                     "<XFORMKIND> MLLRMEAN\n<NUMXFORMS> 1\n<LINXFORM> 1\n<VECSIZE> 3\n<BLOCKINFO> 1 3\n<BLOCK> 1\n" +
                     XFormText({{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}) + "<XFORMWGTSET>\n<CLASSXFORM> 1 1\n<CLASSXFORM> 2 0\n";
  StartAdapt("");
  HMMSet* hset = LoadSet(SetText(3, TwoModels()), ListText(TwoModels()));
  ASSERT_NE(hset, nullptr);
  AdaptXForm* cur = LoadXForm(hset, "cur", tail);
  ASSERT_NE(cur, nullptr);
  ASSERT_NE(cur->parentXForm, nullptr);
  MixPDF* a1 = Comp(hset, "a", 2, 1);
  MixPDF* b1 = Comp(hset, "b", 2, 1);
  AttachCurrentXForm(hset, cur);
  // The second round repeats the cycle on restored parameters. Were the transforms to pile up
  // instead, a1 would go from {4, 6, 8} to {10, 14, 18}.
  for (int round = 0; round < 2; ++round) {
    ApplyXFormToModelSet(hset, cur);
    EXPECT_EQ(Values(a1->mean), (std::vector<float>{4, 6, 8}));   // 2 * (mean + 1)
    EXPECT_EQ(Values(b1->mean), (std::vector<float>{0, 1, 2}));   // parent only
    RestoreModelSet(hset);
    EXPECT_EQ(Values(a1->mean), (std::vector<float>{1, 2, 3}));
  }
  // Only the current and parent transforms can be applied.
  AdaptXForm* par = cur->parentXForm;
  testing::internal::CaptureStderr();
  // Being the parent of cur is not enough: this test attached cur to the set but never attached
  // par, so applying par directly is refused.
  ApplyComponentXForm(a1, par);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Can only apply parent and current transform"),
            std::string::npos);
  EXPECT_FALSE(IsHardAssignment(nullptr));
  EXPECT_TRUE(IsHardAssignment(cur));
}

// Parent transforms per speaker, read from the parent directory when the
// speaker changes and kept while it stays.
TEST_F(AdaptApply, ParentTransformFollowsSpeaker) {
  // The second file refers to the base class the first one brought.
  auto parent = [](const char* name, float shift, bool withClasses) {
    return std::string(withClasses ? kBaseClass : "") + "~a \"" + name +
           "\"\n<ADAPTKIND> BASE\n<BASECLASS> ~b \"global2\"\n<XFORMSET>\n<XFORMKIND> MLLRMEAN\n"
           "<NUMXFORMS> 1\n<LINXFORM> 1\n<VECSIZE> 3\n<OFFSET>\n<BIAS> 3\n " +
           std::to_string(shift) + " 0 0\n<BLOCKINFO> 1 3\n<BLOCK> 1\n" +
           XFormText({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}) + "<XFORMWGTSET>\n<CLASSXFORM> 1 1\n<CLASSXFORM> 2 1\n";
  };
  StartAdapt("");
  HMMSet* hset = LoadSet(SetText(3, TwoModels()), ListText(TwoModels()));
  ASSERT_NE(hset, nullptr);
  WriteBelow(dir, "par/spk1_par", parent("spk1_par", 1.0f, true));
  WriteBelow(dir, "par/spk2_par", parent("spk2_par", 2.0f, false));
  // control.parentDir borrows this string's characters, so the string must stay alive and
  // unchanged for as long as the updates run.
  std::string parDir = dir.path() + "/par";
  control.parentEnabled = TRUE;
  control.parentSpeakerMask = "*/%%%%_*";
  control.parentExt = "_par";
  control.parentDir = parDir.c_str();
  // The order matters: the spk1 file comes first because it brings the base class, the second name
  // keeps the speaker, and the third changes it.
  const char* files[] = {"/d/spk1_001.wav", "/d/spk1_002.wav", "/d/spk2_001.wav"};
  const char* want[] = {"spk1_par", "spk1_par", "spk2_par"};
  AdaptXForm* first = nullptr;
  for (int u = 0; u < 3; ++u) {
    EXPECT_TRUE(UpdateSpeakerXForms(hset, &control, files[u]));
    ASSERT_NE(control.parentTransform, nullptr) << u;
    EXPECT_STREQ(control.parentTransform->xformName, want[u]);
    EXPECT_EQ(hset->appliedParent, control.parentTransform);
    if (u == 0) first = control.parentTransform;
    if (u == 1) {
      EXPECT_EQ(control.parentTransform, first);  // kept, not read again
    }
    UpdateSpeakerXForms(hset, &control, nullptr);
    ResetAdaptHeaps();
  }
  EXPECT_EQ(toolkitErrorFlag, 0);
}

}  // namespace
