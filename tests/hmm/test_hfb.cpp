// Forward-backward over tiny models and synthetic observations: occupancies,
// the beta beam retries and their failure, transcription checks and minimum
// durations.
#include <cmath>

#include "tests/hmm/test_hadapt_support.h"

using namespace adapttest;

namespace {

constexpr int kFrames = 8;
// Frame values: the first half near model x, the second near model y.
const float kValues[kFrames] = {-3.0f, -2.5f, -3.0f, -2.0f, 3.0f, 3.2f, 2.8f, 3.0f};

// Observation vectors carry the value in dimension 1 and a one-hot frame
// marker after it. Every component has mean 0 and variance 1 in the marker
// dimensions, so they do not change which state explains a frame, while a
// component's mean accumulator gathers its occupancy of frame t in
// dimension 1 + t.
constexpr int kDim = 1 + kFrames;

Mix Gauss(float mean, float weight = 1.0f, float var = 1.0f) {
  Mix m;
  m.mean.assign(kDim, 0.0f);
  m.var.assign(kDim, 1.0f);
  m.mean[0] = mean;
  m.var[0] = var;
  m.weight = weight;
  return m;
}

std::vector<Model> Models() {
  return {Model{"x", {State{Gauss(-3.0f, 0.5f), Gauss(-2.0f, 0.5f)}, State{Gauss(-2.5f)}}},
          Model{"y", {State{Gauss(3.0f)}}}, Model{"sp", {State{Gauss(0.0f)}}, true}};
}

class ForwardBackward : public AdaptTest {
 protected:
  void SetUp() override {
    AdaptTest::SetUp();
    CreateHeap(&heap, "fb test heap", MSTAK, 1, 1.0f, 100000, 10000000);
    StartAdapt("");
  }
  void TearDown() override {
    Finish();
    DeleteHeap(&heap);
    AdaptTest::TearDown();
  }
  // Ends the pass set up by Start.
  void Finish() {
    if (data.buffer != nullptr) CloseBuffer(data.buffer);
    data.buffer = nullptr;
    if (setup.work != nullptr) DeleteHeap(&setup.work->heap);
    setup.work = nullptr;
    if (started) {
      DeleteHeap(&data.transStore);
      DeleteHeap(&data.dataStore);
    }
    started = false;
  }

  // Loads the set (with extra models when given) and sets a pass up.
  void Start(int flags, double bStart, double bStep, double bLimit, std::vector<Model> extra = {}) {
    std::vector<Model> models = Models();
    for (auto& m : extra) models.push_back(m);
    hset = LoadSet(SetText(kDim, models), ListText(models));
    ASSERT_NE(hset, nullptr);
    testing::internal::CaptureStdout();
    InitialiseForwardBackward(&setup, &heap, hset, flags, bStart, bStep, bLimit, 10.0f);
    setupOutput = testing::internal::GetCapturedStdout();
    InitUtteranceData(&data, 0);
    started = true;
  }

  // Mean accumulators on every component.
  void AttachMeanAccs() {
    for (const char* name : {"x", "y", "sp"}) {
      Macro* m = LookupMacro(hset, 'h', LookupLabId(name, false));
      auto* hmm = static_cast<HMMDef*>(m->structure);
      for (int j = 2; j < hmm->numStates; ++j) {
        StreamEntry* se = &hmm->states[j]->streams[1];
        for (int k = 1; k <= se->nMix; ++k) {
          MixPDF* mp = se->cpdf[k].pdf;
          auto* ma = static_cast<MuAcc*>(New(&heap, sizeof(MuAcc)));
          ma->occ = 0;
          ma->mu = CreateVector(&heap, kDim);
          ClearVector(ma->mu);
          SetSharedHook(mp->mean, ma);
          accs.push_back(ma);
        }
      }
    }
  }

  // An utterance of the given frame values and labels.
  void Utterance(const std::vector<float>& values, const std::vector<const char*>& labels) {
    std::vector<std::vector<float>> rows;
    for (size_t t = 0; t < values.size(); ++t) {
      std::vector<float> r(kDim, 0.0f);
      r[0] = values[t];
      if (t < kFrames) r[1 + t] = 1.0f;
      rows.push_back(r);
    }
    std::string f = dir.path() + "/utt.fea";
    WriteParmFile(f, rows);
    if (data.buffer != nullptr) CloseBuffer(data.buffer);
    ResetHeap(&data.dataStore);
    data.buffer = OpenBuffer(&data.dataStore, f.c_str(), 50, UNDEFF, -1, -1);
    ASSERT_NE(data.buffer, nullptr);
    short sw[SMAX] = {1, kDim, 0, 0, 0};
    data.observation = MakeObservation(&data.dataStore, sw, USER, FALSE, FALSE);
    data.frameCount = static_cast<int>(values.size());
    ResetHeap(&data.transStore);
    data.transcription = NewTranscription(&data.transStore);
    LabelList* ll = NewLabelList(&data.transStore, 0);
    for (const char* name : labels) {
      Label* l = NewLabel(&data.transStore, 0);
      l->name = LookupLabId(name, true);
      l->prev = ll->tail->prev;
      l->next = ll->tail;
      ll->tail->prev->next = l;
      ll->tail->prev = l;
    }
    AppendLabelList(data.transcription, ll);
    data.labelCount = static_cast<int>(labels.size());
  }

  int Run(std::string* out = nullptr) {
    testing::internal::CaptureStdout();
    int r = ForwardBackwardUtterance(&setup, &data, "utt.fea");
    std::string o = testing::internal::GetCapturedStdout();
    if (out != nullptr) *out = o;
    return r;
  }

  MemoryHeap heap;
  HMMSet* hset = nullptr;
  PassSetup setup;
  UtteranceData data;
  std::string setupOutput;
  std::vector<MuAcc*> accs;
  bool started = false;
};

TEST_F(ForwardBackward, OccupanciesOfEachFrameSumToOne) {
  Start(UPMEANS | UPTRANS, 2e10, 2e10, 40000000001.0);
  EXPECT_EQ(setupOutput, "Pruning-On[20000000000.0 20000000000.0 40000000001.0]\n");
  AttachMeanAccs();
  std::vector<float> values(kValues, kValues + kFrames);
  // A tee model between the two words may be skipped.
  for (auto labels : {std::vector<const char*>{"x", "y"}, std::vector<const char*>{"x", "sp", "y"}}) {
    for (auto* ma : accs) ClearVector(ma->mu), ma->occ = 0;
    Utterance(values, labels);
    std::string out;
    ASSERT_EQ(Run(&out), 1);
    EXPECT_EQ(out.find("Disagree"), std::string::npos) << out;
    EXPECT_EQ(setup.work->betaTries, 1);
    EXPECT_LT(data.logProb, 0.0);
    double total = 0;
    for (int t = 1; t <= kFrames; ++t) {
      double sum = 0;
      for (auto* ma : accs) sum += ma->mu[1 + t];
      std::string parts;
      for (auto* ma : accs) parts += std::to_string(ma->mu[1 + t]) + " ";
      EXPECT_NEAR(sum, 1.0, 1e-4) << "frame " << t << " labels " << labels.size() << " parts " << parts;
      total += sum;
    }
    // The first half belongs to x, the second to y.
    MuAcc* yAcc = static_cast<MuAcc*>(GetSharedHook(Comp(hset, "y", 2, 1)->mean));
    EXPECT_NEAR(yAcc->mu[1 + 1], 0.0, 1e-3);
    EXPECT_NEAR(yAcc->mu[1 + kFrames], 1.0, 1e-3);
    EXPECT_NEAR(total, kFrames, 1e-3);
  }
  // Transition counts: state occupations of model y's emitting state add up
  // to its frames.
  Macro* m = LookupMacro(hset, 'h', LookupLabId("y", false));
  auto* ta = static_cast<TrAcc*>(GetSharedHook(static_cast<HMMDef*>(m->structure)->transMat));
  ASSERT_NE(ta, nullptr);
  EXPECT_NEAR(ta->occ[2], 2 * 4.0, 0.05);
  EXPECT_EQ(toolkitErrorFlag, 0);
}

// Observations no model can explain: the beta pass finds no path at 2e10,
// tries once more at 4e10 (the limit admits no third try) and gives up.
TEST_F(ForwardBackward, BetaRetriesThenReportsBadData) {
  struct Case {
    double step;
    int tries;
  } cases[] = {{2e10, 2}, {0.0, 1}};
  for (const auto& c : cases) {
    ResetForwardBackwardSettings();
    Start(UPMEANS, 2e10, c.step, 40000000001.0);
    Utterance({2e5f, 2e5f, 2e5f}, {"x", "y"});
    std::string out;
    EXPECT_EQ(Run(&out), 0);
    EXPECT_EQ(setup.work->betaTries, c.tries) << c.step;
    EXPECT_NE(out.find(" WARNING [-7324]  StepBack: File utt.fea - bad data or over pruning\n"), std::string::npos)
        << out;
    EXPECT_EQ(toolkitErrorFlag, 0);
    Finish();
  }
  EXPECT_EQ(setupOutput, "Pruning-On[20000000000.0]\n");
}

TEST_F(ForwardBackward, TooFewFramesFailWithoutRetry) {
  Start(UPMEANS, 2e10, 2e10, 40000000001.0);
  Utterance({-3.0f, 3.0f}, {"x", "y", "x"});
  std::string out;
  EXPECT_EQ(Run(&out), 0);
  EXPECT_EQ(setup.work->betaTries, 1);
  EXPECT_NE(out.find("bad data or over pruning"), std::string::npos);
  // A frame count beyond what the buffer holds is refused, not read.
  Utterance({-3.0f, 3.0f}, {"x"});
  data.frameCount = 50;
  EXPECT_EQ(Run(&out), 0);
  EXPECT_NE(out.find("bad data or over pruning"), std::string::npos);
}

TEST_F(ForwardBackward, TranscriptionChecks) {
  Start(UPMEANS, 2e10, 2e10, 40000000001.0);
  std::vector<float> values(kValues, kValues + kFrames);
  struct Case {
    std::vector<const char*> labels;
    const char* message;
    int result;
  } cases[] = {
      {{"x", "nosuch"}, "CreateInsts: Unknown label nosuch", 0},
      {{"sp", "x", "y"}, "CreateInsts: Cannot have Tee models at start or end of transcription", 1},
      {{"x", "sp", "sp", "y"}, "CreateInsts: Cannot have successive Tee models", 1},
  };
  for (const auto& c : cases) {
    Utterance(values, c.labels);
    toolkitErrorFlag = 0;
    testing::internal::CaptureStderr();
    int r = Run();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, c.result) << c.message;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(toolkitErrorFlag, 1);
  }
  toolkitErrorFlag = 0;
}

// The aligner's pre-computation records: one per distinct state stream and
// per distinct component, each made afresh with empty stamps, counted under
// the trace bit; the pass then runs on them.
TEST_F(ForwardBackward, AttachPreCompsCountsFreshRecords) {
  Start(UPMEANS, 2e10, 2e10, 40000000001.0);
  AttachMeanAccs();
  MixPDF* mp = Comp(hset, "x", 2, 1);
  auto* old = static_cast<PreComp*>(mp->hook);
  ASSERT_NE(old, nullptr);
  old->time = 5;
  testing::internal::CaptureStdout();
  AttachPreComps(hset, &heap);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  AttachPreComps(hset, &heap, T_PRECOMPS);
  // States: x has two, y and sp one each; components: 2 + 1 + 1 + 1.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "AttachPreComps:  4 wt, 5 pr\n");
  auto* pc = static_cast<PreComp*>(mp->hook);
  ASSERT_NE(pc, old);
  EXPECT_EQ(pc->time, -1);
  EXPECT_FLOAT_EQ(pc->prob, static_cast<float>(LZERO));
  auto* wa = static_cast<WtAcc*>(
      static_cast<HMMDef*>(LookupMacro(hset, 'h', LookupLabId("x", false))->structure)->states[2]->streams[1].hook);
  ASSERT_NE(wa, nullptr);
  EXPECT_EQ(wa->time, -1);
  EXPECT_EQ(wa->prob, nullptr);
  ASSERT_EQ(VectorLength(wa->c), 2);
  EXPECT_EQ(wa->c[1] + wa->c[2], 0.0f);
  Utterance(std::vector<float>(kValues, kValues + kFrames), {"x", "y"});
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(toolkitErrorFlag, 0);
}

// Minimum durations: a state that cannot reach the exit is reported at
// set-up; one the entry cannot reach but that reaches the exit is not.
TEST_F(ForwardBackward, MinimumDurationWarnings) {
  auto model = [](const char* name, const char* transp) {
    std::ostringstream o;
    o << "~h \"" << name << "\"\n<BEGINHMM>\n<NUMSTATES> 4\n";
    for (int j = 2; j <= 3; ++j) {
      o << "<STATE> " << j << "\n<MEAN> " << kDim << "\n";
      Put(o, std::vector<float>(kDim, 0.0f));
      o << "<VARIANCE> " << kDim << "\n";
      Put(o, std::vector<float>(kDim, 1.0f));
    }
    o << "<TRANSP> 4\n" << transp << "<ENDHMM>\n";
    return o.str();
  };
  std::string models = model("dead", "0 0.5 0.5 0\n0 0.5 0 0.5\n0 0 1 0\n0 0 0 0\n") +
                       model("orphan", "0 1 0 0\n0 0.5 0 0.5\n0 0 0.5 0.5\n0 0 0 0\n");
  std::string text = SetText(kDim, Models()) + models;
  std::string list = ListText(Models()) + "dead\norphan\n";
  hset = LoadSet(text, list);
  ASSERT_NE(hset, nullptr);
  testing::internal::CaptureStdout();
  SetMinDurs(hset);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" WARNING [-7332]  SetMinDurs: HMM-dead with 1/4 unreachable states ( 3 )"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("orphan"), std::string::npos) << out;
}

// One hundred utterances in a row with the adaptation caches reset after
// each, as the aligner does.
TEST_F(ForwardBackward, ManyUtterancesWithResets) {
  Start(UPMEANS | UPMIXES, 2e10, 2e10, 40000000001.0);
  AttachMeanAccs();
  std::vector<float> values(kValues, kValues + kFrames);
  double first = 0;
  for (int u = 0; u < 100; ++u) {
    Utterance(values, {"x", "sp", "y"});
    ASSERT_EQ(Run(), 1) << u;
    if (u == 0) first = data.logProb;
    EXPECT_DOUBLE_EQ(data.logProb, first);
    ResetToolkitUtterance();
  }
  auto* wa = static_cast<WtAcc*>(
      static_cast<HMMDef*>(LookupMacro(hset, 'h', LookupLabId("x", false))->structure)->states[2]->streams[1].hook);
  ASSERT_NE(wa, nullptr);
  EXPECT_NEAR(wa->c[1] + wa->c[2], wa->occ, 1e-2);
  EXPECT_GT(wa->occ, 100.0f);
}

// The online adaptation path the aligner runs with its output flag set: a
// semi-tied parent transform of the model set, statistics from each
// utterance's forward-backward pass through the parent's caches, a
// constrained transform generated after each utterance, and the adaptation
// heaps reset in between, 100 times.
TEST_F(ForwardBackward, OnlineAdaptationOverManyUtterances) {
  std::vector<std::vector<float>> rows(kDim, std::vector<float>(kDim, 0.0f));
  for (int i = 0; i < kDim; ++i) rows[i][i] = i == 0 ? 1.1f : 1.0f;
  std::string semit =
      "~b \"one\"\n<MMFIDMASK> *\n<PARAMETERS> MIXBASE\n<NUMCLASSES> 1\n"
      "<CLASS> 1 {x.state[2-3].mix[1-2],y.state[2].mix[1],sp.state[2].mix[1]}\n"
      "~a \"semit\"\n<ADAPTKIND> BASE\n<BASECLASS> ~b \"one\"\n<XFORMSET>\n<XFORMKIND> SEMIT\n"
      "<NUMXFORMS> 1\n<LINXFORM> 1\n<VECSIZE> " + std::to_string(kDim) + "\n<LOGDET> 0.19062\n<BLOCKINFO> 1 " +
      std::to_string(kDim) + "\n<BLOCK> 1\n" + XFormText(rows) + "<XFORMWGTSET>\n<CLASSXFORM> 1 1\n";
  StartAdapt("HADAPT: TRANSKIND = CMLLR\nHADAPT: SPLITTHRESH = 2\nHADAPT: BASECLASS = one");
  Start(UPXFORM, 2e10, 2e10, 40000000001.0);
  std::string xf = WriteBelow(dir, "semit.xf", semit);
  hset->semiTiedXForm = LoadAdaptXFormMacro(hset, "semit", xf.c_str());
  ASSERT_NE(hset->semiTiedXForm, nullptr);
  control.outputEnabled = TRUE;
  control.outSpeakerMask = "*/%%%%_*";
  control.outExt = ".cmllr";
  std::string outDir = dir.path() + "/out";
  std::filesystem::create_directories(outDir);
  control.outDir = outDir.c_str();
  ASSERT_NE(NewOutputXForm(hset, "tmp"), nullptr);
  std::vector<float> values(kValues, kValues + kFrames);
  std::string datafn = dir.path() + "/spk1_001.fea";
  testing::internal::CaptureStdout();
  int generated = 0;
  for (int u = 0; u < 100; ++u) {
    UpdateSpeakerXForms(hset, &control, datafn.c_str());
    ASSERT_EQ(control.parentTransform, hset->semiTiedXForm);
    setup.alignXForm = control.inTransform;
    setup.accumulationXForm = control.parentTransform;
    Utterance(values, {"x", "sp", "y"});
    ASSERT_EQ(ForwardBackwardUtterance(&setup, &data, "utt.fea"), 1) << u;
    if (UpdateSpeakerXForms(hset, &control, nullptr) && control.outTransform != nullptr &&
        control.outTransform->xformSet->numXForms > 0)
      ++generated;
    ResetToolkitUtterance();
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(generated, 100);
  EXPECT_TRUE(std::filesystem::exists(outDir + "/spk1.cmllr"));
  EXPECT_EQ(toolkitErrorFlag, 0);
}

}  // namespace
