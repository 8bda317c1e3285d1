// Transform estimation from accumulated statistics: mean transforms recover
// a known affine shift, constrained and full transforms of unshifted data are
// about the identity, classes under the occupancy threshold stay
// untransformed, and accumulation survives the per-utterance resets.
#include <cmath>

#include "tests/hmm/test_hadapt_support.h"

using namespace adapttest;

namespace {

std::vector<Model> ThreeModels() {
  return {Model{"a", {State{Mix{{1, 2}, {1, 1}, 0.5f}, Mix{{-1, 0}, {2, 0.5f}, 0.5f}}}},
          Model{"b", {State{Mix{{3, -1}, {1, 2}, 0.5f}, Mix{{0, 4}, {0.5f, 1}, 0.5f}}}},
          Model{"c", {State{Mix{{2, 2}, {1, 1}, 0.5f}, Mix{{-2, -3}, {1.5f, 1}, 0.5f}}}}};
}

// Class 1: models a and b; class 2: model c.
const char* kClasses =
    "~b \"g2\"\n<MMFIDMASK> *\n<PARAMETERS> MIXBASE\n<NUMCLASSES> 2\n"
    "<CLASS> 1 {a.state[2].mix[1-2],b.state[2].mix[1-2]}\n<CLASS> 2 {c.state[2].mix[1-2]}\n";

struct Affine {
  float a[2][2];
  float b[2];
  std::vector<float> operator()(const std::vector<float>& x) const {
    return {a[0][0] * x[0] + a[0][1] * x[1] + b[0], a[1][0] * x[0] + a[1][1] * x[1] + b[1]};
  }
};

// One class of all six components.
const char* kGlobal =
    "~b \"g1\"\n<MMFIDMASK> *\n<PARAMETERS> MIXBASE\n<NUMCLASSES> 1\n"
    "<CLASS> 1 {a.state[2].mix[1-2],b.state[2].mix[1-2],c.state[2].mix[1-2]}\n";

class Estimate : public AdaptTest {
 protected:
  // `setText` replaces the three two-dimensional models when given.
  void Start(const std::string& settings, const char* baseName = "g2", const char* baseText = kClasses,
             const std::string& setText = "") {
    std::string bc = WriteBelow(dir, baseName, baseText);
    StartAdapt(settings + "\nHADAPT: BASECLASS = " + bc);
    hset = LoadSet(setText.empty() ? SetText(2, ThreeModels()) : setText, ListText(ThreeModels()));
    ASSERT_NE(hset, nullptr);
  }

  // Semi-tied statistics on the first `mixes` components of each model: `occ`
  // frames about the component's own mean, spread with covariance W.
  void SemiTiedStats(const std::vector<std::vector<double>>& W, int mixes = 2, float occ = 50) {
    MemoryHeap& h = globalStack;
    int n = static_cast<int>(W.size());
    for (const char* name : {"a", "b", "c"})
      for (int k = 1; k <= mixes; ++k) {
        MixPDF* mp = Comp(hset, name, 2, k);
        auto* ma = static_cast<MuAcc*>(New(&h, sizeof(MuAcc)));
        ma->occ = occ;
        ma->mu = CreateVector(&h, n);
        ClearVector(ma->mu);
        auto* va = static_cast<VaAcc*>(New(&h, sizeof(VaAcc)));
        va->occ = occ;
        va->diag = nullptr;
        va->full = NewDMatrix(&h, n, n);
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) va->full[i + 1][j + 1] = occ * W[i][j];
        SetSharedHook(mp->mean, ma);
        SetSharedHook(mp->cov.var, va);
      }
  }

  // Frames around each component of the models given: the four corners
  // mean +- standard deviation after `shift`, `rounds` times over. Every
  // frame is a frame of its own, taken with occupancy 1.
  void Accumulate(const std::vector<const char*>& models, const Affine& shift, int rounds) {
    for (int r = 0; r < rounds; ++r)
      for (const char* name : models)
        for (int k = 1; k <= 2; ++k) {
          MixPDF* mp = Comp(hset, name, 2, k);
          for (int corner = 0; corner < 4; ++corner) {
            std::vector<float> x(2);
            for (int i = 0; i < 2; ++i) {
              float sd = std::sqrt(mp->cov.var[i + 1]);
              x[i] = mp->mean[i + 1] + (((corner >> i) & 1) ? sd : -sd);
            }
            // The shift acts on the mean; the spread stays the model's.
            std::vector<float> m = {mp->mean[1], mp->mean[2]};
            std::vector<float> sm = shift(m);
            for (int i = 0; i < 2; ++i) x[i] += sm[i] - m[i];
            Vector v = CreateVector(&globalStack, 2);
            v[1] = x[0], v[2] = x[1];
            AccumulateAdaptFrame(hset, v, mp, ++frame, 1.0f);
          }
        }
  }

  HMMSet* hset = nullptr;
  int frame = 0;
};

const Affine kIdentity = {{{1, 0}, {0, 1}}, {0, 0}};

TEST_F(Estimate, MeanTransformRecoversKnownShift) {
  Start("HADAPT: SPLITTHRESH = 50");
  AdaptXForm* xf = NewOutputXForm(hset, "spk1");
  ASSERT_NE(xf, nullptr);
  Affine shift = {{{1.2f, 0.1f}, {-0.2f, 0.9f}}, {0.5f, -1.0f}};
  Accumulate({"a", "b", "c"}, shift, 5);  // class 1: 80 frames, class 2: 40
  FlushAccumulation(nullptr);
  EXPECT_TRUE(EstimateAdaptXForm(hset, xf));
  ASSERT_EQ(xf->xformSet->numXForms, 1);
  EXPECT_EQ(xf->classXForm[1], 1);
  EXPECT_EQ(xf->classXForm[2], 0);  // under the threshold
  LinXForm* lx = xf->xformSet->xforms[1];
  ASSERT_NE(lx->bias, nullptr);
  for (int k = 0; k < 2; ++k) {
    for (int l = 0; l < 2; ++l) EXPECT_NEAR(lx->blocks[1][k + 1][l + 1], shift.a[k][l], 1e-3) << k << l;
    EXPECT_NEAR(lx->bias[k + 1], shift.b[k], 1e-3) << k;
  }
  // Applied to the model set, class 1's means move, class 2's stay.
  AttachCurrentXForm(hset, xf);
  ApplyXFormToModelSet(hset, xf);
  MixPDF* b2 = Comp(hset, "b", 2, 2);
  std::vector<float> want = shift({0, 4});
  EXPECT_NEAR(b2->mean[1], want[0], 1e-3);
  EXPECT_NEAR(b2->mean[2], want[1], 1e-3);
  EXPECT_FLOAT_EQ(Comp(hset, "c", 2, 1)->mean[1], 2.0f);
  RestoreModelSet(hset);
  EXPECT_FLOAT_EQ(b2->mean[2], 4.0f);
  EXPECT_EQ(toolkitErrorFlag, 0);
}

TEST_F(Estimate, DefaultThresholdLeavesSmallClassesUntransformed) {
  Start("");
  AdaptXForm* xf = NewOutputXForm(hset, "spk1");
  ASSERT_NE(xf, nullptr);
  Accumulate({"a", "b", "c"}, kIdentity, 5);
  FlushAccumulation(nullptr);
  EXPECT_TRUE(EstimateAdaptXForm(hset, xf));  // a base-class transform always reports success
  EXPECT_EQ(xf->xformSet->numXForms, 0);
  EXPECT_EQ(xf->classXForm[1], 0);
  EXPECT_EQ(xf->classXForm[2], 0);
}

// Data drawn from the models themselves: the feature-space transforms that
// fit them best are the identity.
TEST_F(Estimate, FeatureTransformsOfUnshiftedDataAreIdentity) {
  struct Case {
    const char* settings;
    bool bias;
  } cases[] = {
      {"HADAPT: TRANSKIND = CMLLR\nHADAPT: SPLITTHRESH = 50", true},
      {"HADAPT: TRANSKIND = MLLRCOV\nHADAPT: USEBIAS = F\nHADAPT: SPLITTHRESH = 50", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    Start(c.settings);
    AdaptXForm* xf = NewOutputXForm(hset, "spk1");
    ASSERT_NE(xf, nullptr);
    testing::internal::CaptureStdout();
    Accumulate({"a", "b", "c"}, kIdentity, 5);
    FlushAccumulation(nullptr);
    EXPECT_TRUE(EstimateAdaptXForm(hset, xf));
    testing::internal::GetCapturedStdout();
    ASSERT_GE(xf->xformSet->numXForms, 1);
    LinXForm* lx = xf->xformSet->xforms[1];
    for (int k = 1; k <= 2; ++k)
      for (int l = 1; l <= 2; ++l) EXPECT_NEAR(lx->blocks[1][k][l], k == l ? 1.0 : 0.0, 2e-2) << k << l;
    EXPECT_EQ(lx->bias != nullptr, c.bias);
    if (lx->bias != nullptr) {
      for (int k = 1; k <= 2; ++k) EXPECT_NEAR(lx->bias[k], 0.0, 2e-2);
    }
    EXPECT_NEAR(lx->logDet, 0.0, 5e-2);
    EXPECT_EQ(toolkitErrorFlag, 0);
    toolkitErrorFlag = 0;
  }
}

// A constrained transform learnt from shifted data maps the data back onto
// the model: feature-space x' = A x + b undoes the shift.
TEST_F(Estimate, ConstrainedTransformUndoesShift) {
  Start("HADAPT: TRANSKIND = CMLLR\nHADAPT: SPLITTHRESH = 50");
  AdaptXForm* xf = NewOutputXForm(hset, "spk1");
  ASSERT_NE(xf, nullptr);
  Affine shift = {{{1, 0}, {0, 1}}, {1.5f, -0.5f}};
  testing::internal::CaptureStdout();
  Accumulate({"a", "b", "c"}, shift, 5);
  FlushAccumulation(nullptr);
  EstimateAdaptXForm(hset, xf);
  testing::internal::GetCapturedStdout();
  ASSERT_GE(xf->xformSet->numXForms, 1);
  LinXForm* lx = xf->xformSet->xforms[1];
  EXPECT_NEAR(lx->bias[1], -1.5, 5e-2);
  EXPECT_NEAR(lx->bias[2], 0.5, 5e-2);
  EXPECT_NEAR(lx->blocks[1][1][1], 1.0, 5e-2);
}

// Statistics gathered over many utterances, with the adaptation heaps reset
// after each as the aligner does, give the same transform as one long run.
TEST_F(Estimate, AccumulationSurvivesUtteranceResets) {
  Start("HADAPT: TRANSKIND = CMLLR\nHADAPT: SPLITTHRESH = 50");
  AdaptXForm* xf = NewOutputXForm(hset, "spk1");
  ASSERT_NE(xf, nullptr);
  Affine shift = {{{1, 0}, {0, 1}}, {1.5f, -0.5f}};
  testing::internal::CaptureStdout();
  for (int u = 0; u < 100; ++u) {
    frame = 0;  // frame numbers restart with each utterance
    Accumulate({"a", "b", "c"}, shift, 1);
    ResetToolkitUtterance();
  }
  EstimateAdaptXForm(hset, xf);
  testing::internal::GetCapturedStdout();
  ASSERT_GE(xf->xformSet->numXForms, 1);
  LinXForm* lx = xf->xformSet->xforms[1];
  EXPECT_NEAR(lx->bias[1], -1.5, 5e-2);
  EXPECT_NEAR(lx->bias[2], 0.5, 5e-2);
  EXPECT_NEAR(lx->blocks[1][1][1], 1.0, 5e-2);
  EXPECT_NEAR(lx->blocks[1][2][2], 1.0, 5e-2);
}

// Regression tree over the two classes: a root above the threshold whose
// children are both under it estimates one transform for both classes; with
// a lower threshold each child gets its own.
TEST_F(Estimate, RegressionTreeSharesTransformOfSmallChildren) {
  struct Case {
    const char* thresh;
    int transforms;
    int class2;
  } cases[] = {{"100", 1, 1}, {"30", 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.thresh);
    std::string tree = WriteBelow(dir, "rtree",
                                  std::string(kClasses) +
                                      "~r \"rtree\"\n<BASECLASS> ~b \"g2\"\n<NODE> 1 2 2 3\n<TNODE> 2 1 1\n<TNODE> 3 1 2\n");
    Start(std::string("HADAPT: ADAPTKIND = TREE\nHADAPT: REGTREE = ") + tree + "\nHADAPT: SPLITTHRESH = " + c.thresh);
    AdaptXForm* xf = NewOutputXForm(hset, "spk1");
    ASSERT_NE(xf, nullptr);
    ASSERT_EQ(xf->adaptationKind, TREE);
    Affine shift = {{{1.2f, 0.1f}, {-0.2f, 0.9f}}, {0.5f, -1.0f}};
    Accumulate({"a", "b", "c"}, shift, 5);  // class 1: 80 frames, class 2: 40
    FlushAccumulation(nullptr);
    EXPECT_TRUE(EstimateAdaptXForm(hset, xf));
    EXPECT_EQ(xf->xformSet->numXForms, c.transforms);
    EXPECT_EQ(xf->classXForm[1], 1);
    EXPECT_EQ(xf->classXForm[2], c.class2);
    // Class 1 (four components, enough to fix the shift) recovers it.
    EXPECT_NEAR(xf->xformSet->xforms[1]->bias[1], 0.5, 1e-2);
  }
}

// Semi-tied estimation from the forward-backward pass's per-component
// statistics: when every component's spread is one rotated (correlated)
// covariance, the transform found decorrelates it.
// R diag(4, 0.25) R^T with R a rotation by 0.5: strongly correlated data.
std::vector<std::vector<double>> RotatedCovariance() {
  const double c = std::cos(0.5), s = std::sin(0.5);
  const double d[2] = {4.0, 0.25};
  const double r[2][2] = {{c, -s}, {s, c}};
  std::vector<std::vector<double>> W(2, std::vector<double>(2));
  for (int k = 0; k < 2; ++k)
    for (int l = 0; l < 2; ++l) W[k][l] = r[k][0] * d[0] * r[l][0] + r[k][1] * d[1] * r[l][1];
  return W;
}

// The off-diagonal correlation of A W A^T.
double Correlation(Matrix A, const std::vector<std::vector<double>>& W) {
  double awa[2][2] = {};
  for (int k = 0; k < 2; ++k)
    for (int l = 0; l < 2; ++l)
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) awa[k][l] += A[k + 1][i + 1] * W[i][j] * A[l + 1][j + 1];
  return awa[0][1] / std::sqrt(awa[0][0] * awa[1][1]);
}

TEST_F(Estimate, SemiTiedTransformDecorrelates) {
  Start("HADAPT: TRANSKIND = SEMIT\nHADAPT: USEBIAS = F\nHADAPT: MAXSEMITIEDITER = 5");
  const auto W = RotatedCovariance();
  SemiTiedStats(W);
  AdaptXForm* xf = NewOutputXForm(hset, "semit");
  ASSERT_NE(xf, nullptr);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(EstimateAdaptXForm(hset, xf));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Initial LogLikelihood = "), std::string::npos);
  EXPECT_NE(out.find("Iteration 5\n"), std::string::npos);
  ASSERT_EQ(xf->xformSet->numXForms, 2);  // one per class
  EXPECT_EQ(xf->classXForm[1], 1);
  for (int n = 1; n <= 2; ++n) {
    EXPECT_NEAR(Correlation(xf->xformSet->xforms[n]->blocks[1], W), 0.0, 1e-2) << n;
    ASSERT_NE(xf->xformSet->xforms[n]->varFloor, nullptr);
    EXPECT_TRUE(std::isfinite(xf->xformSet->xforms[n]->logDet));
  }
  EXPECT_EQ(toolkitErrorFlag, 0);
}

// The diagonal-variance companion of a mean transform: data spread exactly
// as the models say gives variance factors of 1.
TEST_F(Estimate, DiagonalVarianceCompanion) {
  Start("HADAPT: SPLITTHRESH = 50\nHADAPT: MLLRDIAGCOV = T");
  AdaptXForm* xf = NewOutputXForm(hset, "spk1");
  ASSERT_NE(xf, nullptr);
  AdaptXForm* var = DiagCovXForm();
  ASSERT_NE(var, nullptr);
  EXPECT_EQ(var->xformSet->transformKind, MLLRVAR);
  EXPECT_EQ(var->parentXForm, xf);
  Accumulate({"a", "b", "c"}, {{{1.2f, 0.1f}, {-0.2f, 0.9f}}, {0.5f, -1.0f}}, 5);
  FlushAccumulation(nullptr);
  EstimateAdaptXForm(hset, xf);
  ASSERT_EQ(var->xformSet->numXForms, 1);
  EXPECT_EQ(var->classXForm[1], 1);
  LinXForm* lx = var->xformSet->xforms[1];
  ASSERT_EQ(IntVecLength(lx->blockSize), 2);
  for (int i = 1; i <= 2; ++i) EXPECT_NEAR(lx->blocks[i][1][1], 1.0, 1e-3) << i;
  EXPECT_NEAR(lx->logDet, 0.0, 1e-2);
}

// Swapping a full-variance transform with its mean-transform parent: the
// parent's copy goes above the new transform, its blocks rewritten as
// A P A^-1 (A about the identity here, so P stays).
TEST_F(Estimate, SwapWithMeanParent) {
  Start("HADAPT: TRANSKIND = MLLRCOV\nHADAPT: USEBIAS = F\nHADAPT: SWAPXFORMS = T\nHADAPT: SPLITTHRESH = 50");
  std::string par = WriteBelow(dir, "par.xf",
                               std::string(kClasses) +
                                   "~a \"par\"\n<ADAPTKIND> BASE\n<BASECLASS> ~b \"g2\"\n<XFORMSET>\n"
                                   "<XFORMKIND> MLLRMEAN\n<NUMXFORMS> 1\n<LINXFORM> 1\n<VECSIZE> 2\n<OFFSET>\n"
                                   "<BIAS> 2\n 0.25 -0.5\n<BLOCKINFO> 1 2\n<BLOCK> 1\n<XFORM> 2 2\n 1 0\n 0 1\n"
                                   "<XFORMWGTSET>\n<CLASSXFORM> 1 1\n<CLASSXFORM> 2 1\n");
  AdaptXForm* parent = LoadAdaptXFormMacro(hset, "par", par.c_str());
  ASSERT_NE(parent, nullptr);
  AttachParentXForm(hset, parent);
  AdaptXForm* xf = NewOutputXForm(hset, "spk1");
  ASSERT_NE(xf, nullptr);
  ASSERT_EQ(xf->parentXForm, parent);
  testing::internal::CaptureStdout();
  Accumulate({"a", "b", "c"}, {{{1, 0}, {0, 1}}, {0.25f, -0.5f}}, 5);
  FlushAccumulation(nullptr);
  EstimateAdaptXForm(hset, xf);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(xf->xformSet->numXForms, 1);
  ASSERT_NE(xf->swapped, nullptr);
  AdaptXForm* copy = xf->swapped;
  EXPECT_NE(copy, parent);
  EXPECT_EQ(copy->parentXForm, xf);
  EXPECT_EQ(xf->parentXForm, nullptr);
  EXPECT_EQ(xf->xformSet->transformKind, MLLRCOV);
  LinXForm* p = copy->xformSet->xforms[1];
  EXPECT_NEAR(p->blocks[1][1][1], 1.0, 5e-2);
  EXPECT_NEAR(p->blocks[1][1][2], 0.0, 5e-2);
  EXPECT_NEAR(p->bias[1], 0.25, 5e-2);
  // The parent's own transform is untouched.
  EXPECT_FLOAT_EQ(parent->xformSet->xforms[1]->bias[1], 0.25f);
}

// With one nuisance dimension the dimensions are ordered by how well they
// separate the components: dimension 1 carries nothing (every component has
// the same mean there), so it moves last and every component takes the
// global mean in it.
TEST_F(Estimate, NuisanceDimensionGoesLast) {
  Start("HADAPT: TRANSKIND = SEMIT\nHADAPT: USEBIAS = F\nHADAPT: NUMNUISANCEDIM = 1\nHADAPT: MAXSEMITIEDITER = 3",
        "g1", kGlobal);
  MemoryHeap& h = globalStack;
  for (const char* name : {"a", "b", "c"})
    for (int k = 1; k <= 2; ++k) {
      MixPDF* mp = Comp(hset, name, 2, k);
      auto* ma = static_cast<MuAcc*>(New(&h, sizeof(MuAcc)));
      ma->occ = 40;
      ma->mu = CreateVector(&h, 2);
      ma->mu[1] = 40 * (0.5f - mp->mean[1]);  // estimated mean 0.5 for all
      ma->mu[2] = 0;
      auto* va = static_cast<VaAcc*>(New(&h, sizeof(VaAcc)));
      va->occ = 40;
      va->diag = nullptr;
      va->full = NewDMatrix(&h, 2, 2);
      double m1 = ma->mu[1] / 40.0;
      va->full[1][1] = 40 * (1.0 + m1 * m1);
      va->full[2][2] = 40 * 1.0;
      va->full[1][2] = va->full[2][1] = 0;
      SetSharedHook(mp->mean, ma);
      SetSharedHook(mp->cov.var, va);
    }
  AdaptXForm* xf = NewOutputXForm(hset, "hlda");
  ASSERT_NE(xf, nullptr);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(EstimateAdaptXForm(hset, xf));
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(xf->xformSet->numXForms, 1);
  Matrix A = xf->xformSet->xforms[1]->blocks[1];
  EXPECT_GT(std::fabs(A[1][2]), 10 * std::fabs(A[1][1]));
  EXPECT_GT(std::fabs(A[2][1]), 10 * std::fabs(A[2][2]));
  float nuisance = Comp(hset, "a", 2, 1)->mean[2];
  for (const char* name : {"a", "b", "c"})
    for (int k = 1; k <= 2; ++k) EXPECT_NEAR(Comp(hset, name, 2, k)->mean[2], nuisance, 1e-4);
  EXPECT_EQ(toolkitErrorFlag, 0);
}

const char* kSemiTiedSettings =
    "HADAPT: TRANSKIND = SEMIT\nHADAPT: USEBIAS = F\nHADAPT: MAXSEMITIEDITER = 5\n"
    "HADAPT: SEMITIED2INPUTXFORM = T\n";

// A global semi-tied transform stored as the set's input transform: the front
// end takes it and maps each old mean onto the mean the updated component
// now has, the same as the direct product with the estimated matrix.
// The setting checks the transform could serve as the input transform and
// stores nothing; applied as one, it maps the old means onto the updated ones.
TEST_F(Estimate, SemiTiedInputTransformCheckStoresNothing) {
  Start(kSemiTiedSettings, "g1", kGlobal);
  const auto W = RotatedCovariance();
  SemiTiedStats(W);
  std::vector<std::vector<float>> before;
  for (const char* name : {"a", "b", "c"})
    for (int k = 1; k <= 2; ++k) before.push_back({Comp(hset, name, 2, k)->mean[1], Comp(hset, name, 2, k)->mean[2]});
  AdaptXForm* xf = NewOutputXForm(hset, "semit");
  ASSERT_NE(xf, nullptr);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(EstimateAdaptXForm(hset, xf));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(toolkitErrorFlag, 0);
  ASSERT_EQ(xf->xformSet->numXForms, 1);
  EXPECT_EQ(hset->inputXForm, nullptr);
  EXPECT_EQ(LookupMacro(hset, 'j', LookupLabId("semit", false)), nullptr);
  InputXForm local{};
  local.xform = xf->xformSet->xforms[1];
  local.parmKind = hset->parmKind;
  InputXForm* ix = &local;
  Matrix A = ix->xform->blocks[1];
  EXPECT_NEAR(Correlation(A, W), 0.0, 1e-2);

  IOConfig cf;
  cf.nUsed = 2;
  AttachInputXForm(&cf, ix);
  ASSERT_NE(cf.MatTran, nullptr);
  std::vector<float> rows;
  for (const auto& r : before) rows.insert(rows.end(), r.begin(), r.end());
  int n = static_cast<int>(before.size());
  ApplyInputXForm(&cf, rows.data(), cf.MatTran, 2, &n);
  ASSERT_EQ(n, static_cast<int>(before.size()));
  int row = 0;
  for (const char* name : {"a", "b", "c"})
    for (int k = 1; k <= 2; ++k, ++row) {
      MixPDF* mp = Comp(hset, name, 2, k);
      for (int i = 0; i < 2; ++i) {
        float direct = A[i + 1][1] * before[row][0] + A[i + 1][2] * before[row][1];
        EXPECT_NEAR(rows[2 * row + i], direct, 1e-5) << name << k << ' ' << i;
        EXPECT_NEAR(rows[2 * row + i], mp->mean[i + 1], 1e-4) << name << k << ' ' << i;
      }
    }
  EXPECT_EQ(toolkitErrorFlag, 0);
}

// Three one-dimensional models in two streams of width 1.
std::string TwoStreamSet() {
  std::ostringstream o;
  o << "~o\n<STREAMINFO> 2 1 1\n<VECSIZE> 2<NULLD><USER><DIAGC>\n";
  float mean = 1;
  for (const auto& m : ThreeModels()) {
    o << "~h \"" << m.name << "\"\n<BEGINHMM>\n<NUMSTATES> 3\n<STATE> 2\n";
    for (int s = 1; s <= 2; ++s) o << "<STREAM> " << s << "\n<MEAN> 1\n " << mean++ << "\n<VARIANCE> 1\n 1\n";
    o << "<TRANSP> 3\n 0 1 0\n 0 0.5 0.5\n 0 0 0\n<ENDHMM>\n";
  }
  return o.str();
}

// Each reason a semi-tied transform cannot serve as the input transform is
// reported; the transform is still estimated, and the set keeps the input
// transform it had.
TEST_F(Estimate, SemiTiedInputTransformRefusals) {
  const char* kBothStreams =
      "~b \"g1\"\n<MMFIDMASK> *\n<PARAMETERS> MIXBASE\n<STREAMINFO> 2 1 1\n<NUMCLASSES> 1\n"
      "<CLASS> 1 {*.state[2].stream[1-2].mix[1]}\n";
  InputXForm existing{};
  AdaptXForm semiTied{};
  struct Case {
    const char* message;
    const char* extraSettings;
    const char* baseName;
    const char* baseText;
    bool twoStreams;
    InputXForm* input;
    AdaptXForm* semiTied;
  } cases[] = {
      {"Can only store as input XForm with global transform", "", "g2", kClasses, false, nullptr, nullptr},
      {"Can only store as input XForm with single stream", "", "g1", kBothStreams, true, nullptr, nullptr},
      {"Can not store as input XForm if HMMSet already has an input XForm", "", "g1", kGlobal, false, &existing,
       nullptr},
      {"Can not store as input XForm if HMMSet already has an semitied XForm", "", "g1", kGlobal, false, nullptr,
       &semiTied},
      {"Can not store as input XForm if full XForm used", "HADAPT: BLOCKSIZE = \"IntVec 2 1 1\"\n", "g1", kGlobal,
       false, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    toolkitErrorFlag = 0;
    Start(std::string(kSemiTiedSettings) + c.extraSettings, c.baseName, c.baseText,
          c.twoStreams ? TwoStreamSet() : "");
    if (c.twoStreams)
      SemiTiedStats({{1.0}}, 1);
    else
      SemiTiedStats(RotatedCovariance());
    hset->inputXForm = c.input;
    hset->semiTiedXForm = c.semiTied;
    AdaptXForm* xf = NewOutputXForm(hset, "semit");
    ASSERT_NE(xf, nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EstimateAdaptXForm(hset, xf);
    std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(err.find("ERROR ["), err.rfind("ERROR [")) << "one error only: " << err;
    EXPECT_NE(toolkitErrorFlag, 0);
    EXPECT_GE(xf->xformSet->numXForms, 1);
    EXPECT_EQ(hset->inputXForm, c.input);
    LabId id = LookupLabId("semit", false);
    EXPECT_TRUE(id == nullptr || LookupMacro(hset, 'j', id) == nullptr);
    hset->inputXForm = nullptr;
    hset->semiTiedXForm = nullptr;
  }
  toolkitErrorFlag = 0;
}

Matrix MatrixOf(const std::vector<std::vector<float>>& rows) {
  Matrix m = CreateMatrix(&globalStack, static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t j = 0; j < rows[0].size(); ++j) m[i + 1][j + 1] = rows[i][j];
  return m;
}

std::vector<std::vector<float>> RowsOf(Matrix m) {
  std::vector<std::vector<float>> r(MatrixRows(m), std::vector<float>(MatrixColumns(m)));
  for (int i = 1; i <= MatrixRows(m); ++i)
    for (int j = 1; j <= MatrixColumns(m); ++j) r[i - 1][j - 1] = m[i][j];
  return r;
}

// The product used by swapping: into a factor in place, and refused with the
// target untouched when the sizes do not fit (inner or target).
TEST_F(Estimate, MatrixProduct) {
  Matrix a = MatrixOf({{1, 2}, {3, 4}});
  Matrix b = MatrixOf({{0, 1}, {1, 0}});
  MatrixMult(a, b, a);
  EXPECT_EQ(RowsOf(a), (std::vector<std::vector<float>>{{2, 1}, {4, 3}}));
  EXPECT_EQ(toolkitErrorFlag, 0);
  Matrix wide = MatrixOf({{1, 2, 3}, {4, 5, 6}});
  Matrix target = MatrixOf({{7, 7}, {7, 7}});
  Matrix small = MatrixOf({{7}});
  struct Case {
    Matrix a, b, c;
  } cases[] = {{wide, b, target}, {a, b, small}};
  for (const auto& c : cases) {
    toolkitErrorFlag = 0;
    auto before = RowsOf(c.c);
    testing::internal::CaptureStderr();
    MatrixMult(c.a, c.b, c.c);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("HMath: MatrixMult: Matrices not the same size!"),
              std::string::npos);
    EXPECT_EQ(toolkitErrorFlag, 1);
    EXPECT_EQ(RowsOf(c.c), before);
  }
  toolkitErrorFlag = 0;
}

}  // namespace
