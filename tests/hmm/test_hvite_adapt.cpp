// The aligner with a model set that carries a semi-tied transform: every
// scored component sees the frame through it (plus half its log-determinant),
// and the transform stays attached and valid utterance after utterance.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hmm/HAdapt.h"
#include "hmm/HDict.h"
#include "hmm/HNet.h"
#include "hmm/HRec.h"
#include "hmm/HToolkit.h"
#include "hmm/HVite.h"
#include "tests/hmm/test_hshell_util.h"
#include "tests/hmm/test_hvite_util.h"
#include "tests/support/FixtureSpeech.h"
#include "tests/support/ModelFixture.h"

namespace {

constexpr int kDim = 39;
constexpr float kLogDet = 0.4f;

// The transform's one 39 x 39 block: identity but for a mixed pair of
// dimensions and a flipped sign.
std::vector<std::vector<float>> Block() {
  std::vector<std::vector<float>> b(kDim, std::vector<float>(kDim, 0.0f));
  for (int i = 0; i < kDim; ++i) b[size_t(i)][size_t(i)] = 1.0f;
  b[0][1] = 0.5f;
  b[2][2] = -1.0f;
  b[10][10] = 1.5f;
  return b;
}

std::vector<float> Transformed(const std::vector<float> &x) {
  auto b = Block();
  std::vector<float> y(kDim, 0.0f);
  for (int k = 0; k < kDim; ++k)
    for (int l = 0; l < kDim; ++l) y[size_t(k)] += b[size_t(k)][size_t(l)] * x[size_t(l)];
  return y;
}

// The fixture model folder, its set naming a semi-tied transform over every
// component that the model file itself defines.
TempDir *SetUpSemiTiedModels() {
  auto *dir = new TempDir();
  if (!fixturespeech::WriteModelFolder(dir->path())) return dir;
  std::string c = dir->path() + "/hmmconf/";
  std::string mmf = TempDir::Read(c + "hmmdefs");
  const std::string opts = "<DIAGC>\n";
  size_t at = mmf.find(opts);
  if (at == std::string::npos) return dir;
  mmf.insert(at + opts.size() - 1, "<PARENTXFORM> ~a \"semit\"");
  std::ostringstream o;
  o << "~b \"global\"\n<MMFIDMASK> * <PARAMETERS> MIXBASE <NUMCLASSES> 1\n"
    << "<CLASS> 1 {*.state[2-4].mix[1]}\n"
    << "~a \"semit\"\n<ADAPTKIND> BASE\n<BASECLASS> ~b \"global\"\n<XFORMSET>\n<XFORMKIND> SEMIT\n"
    << "<NUMXFORMS> 1\n<LINXFORM> 1\n<VECSIZE> " << kDim << "\n<LOGDET> " << kLogDet
    << "\n<BLOCKINFO> 1 " << kDim << "\n<BLOCK> 1\n<XFORM> " << kDim << ' ' << kDim << '\n';
  for (const auto &row : Block()) {
    for (float v : row) o << ' ' << v;
    o << '\n';
  }
  o << "<XFORMWGTSET>\n<CLASSXFORM> 1 1\n";
  std::ofstream(c + "hmmdefs", std::ios::binary) << mmf << o.str();
  toolkitErrorFlag = 0;
  Capture([&] { HVite((c + "config").c_str(), (c + "hmmdefs").c_str(), (c + "hmmlist").c_str()); });
  return dir;
}

class HViteAdaptTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = SetUpSemiTiedModels();
    ASSERT_NE(HViteModelSet(), nullptr);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    hset = HViteModelSet();
    ASSERT_NE(hset, nullptr);
    ASSERT_NE(hset->semiTiedXForm, nullptr);
    toolkitErrorFlag = 0;
  }
  static std::string Tmp(const std::string &name) { return dir_->path() + "/hmmtmp/" + name; }
  // One alignment of a word through the aligner entry: its result file,
  // empty when it failed.
  static std::string Align() {
    const std::vector<std::vector<std::string>> words = {{"hh", "ax", "l", "ow"}};
    if (!std::ifstream(Tmp("a.wav"))) {
      fixturespeech::WriteWav(Tmp("a.wav"), fixturespeech::Synthesise(fixturespeech::SegmentsFor(words)));
      std::ofstream(Tmp("a.dict")) << "HELLO          hh ax l ow\nSIL             sil\n";
      std::ofstream(Tmp("a.mlf"), std::ios::binary) << "#!MLF!#\r\n\"*/a.lab\"\nHELLO\n";
    }
    std::string mlf = Tmp("a.mlf"), dict = Tmp("a.dict"), wav = Tmp("a.wav");
    const char *argv[] = {"SIL", mlf.c_str(), dict.c_str(), wav.c_str()};
    toolkitErrorFlag = 0;
    std::remove(Tmp("a.rec").c_str());
    int rc = 0;
    Console c = Capture([&] { rc = HViteProcessUtterance(4, argv, 0); });
    EXPECT_EQ(rc, 0) << c.out << c.err;
    return rc == 0 ? TempDir::Read(Tmp("a.rec")) : "";
  }

  HMMSet *hset = nullptr;
  static inline TempDir *dir_ = nullptr;
};

// Frame by frame, the best token under the transform equals the best token
// of the untransformed recogniser fed the transformed frames, plus half the
// log-determinant for every frame scored.
TEST_F(HViteAdaptTest, FrameScoresEqualScoringTheTransformedObservation) {
  XFormControl control;
  EXPECT_TRUE(UpdateSpeakerXForms(hset, &control, "/data/utt.wav"));
  ASSERT_EQ(control.inTransform, hset->semiTiedXForm);

  MemoryHeap heap;
  CreateHeap(&heap, "test net", MSTAK, 1, 0.0f, 20000, 200000);
  Vocabulary voc;
  SetupVocabulary(&voc);
  LabId phones[2] = {LookupLabId("hh", true), LookupLabId("ax", true)};
  Word w = FindWord(&voc, LookupLabId("WORD", true), TRUE);
  AddPronunciation(&voc, w, 2, phones, w->wordName, 1.0f);
  Network net{};
  net.vocab = &voc;
  net.initial.type = n_word;
  net.final.type = n_word;
  NetNode m1{}, m2{}, we{};
  m1.type = n_hmm;
  m2.type = n_hmm | n_wd0;
  we.type = n_word;
  m1.hmm = static_cast<HMMDef *>(LookupMacro(hset, 'l', phones[0])->structure);
  m2.hmm = static_cast<HMMDef *>(LookupMacro(hset, 'l', phones[1])->structure);
  we.pron = w->pron;
  NetLink l0{&m1, 0.0f}, l1{&m2, 0.0f}, l2{&we, 0.0f}, l3{&net.final, 0.0f};
  net.initial.nlinks = m1.nlinks = m2.nlinks = we.nlinks = 1;
  net.initial.links = &l0;
  m1.links = &l1;
  m2.links = &l2;
  we.links = &l3;
  net.chain = &m1;
  m1.chain = &m2;
  m2.chain = &we;

  const std::vector<std::pair<std::string, int>> frames = {{"hh", 2}, {"hh", 3}, {"hh", 3}, {"hh", 4},
                                                           {"ax", 2}, {"ax", 3}, {"ax", 4}, {"ax", 4}};
  // Run 0 through the transform, run 1 on the transformed frames without it.
  std::vector<double> best[2];
  for (int run = 0; run < 2; ++run) {
    ModelSetRecInfo *psi = InitModelSetRecInfo(hset);
    VisibleRecInfo *vri = InitVisibleRecInfo(psi, 0, TRUE, FALSE);
    Observation obs{};
    obs.streamWidths[0] = 1;
    obs.streamWidths[1] = kDim;
    obs.kind = hset->parmKind;
    obs.streams[1] = CreateVector(&globalStack, kDim);
    StartRecognition(vri, &net, 1.0f, 0.0f, 1.0f);
    SetPruningLevels(vri, 0, 1e10f, 1e10f, 0.0f, 10.0f);
    for (auto [phone, state] : frames) {
      std::vector<float> x = modelfixture::PhoneStateMean(modelfixture::PhoneIndex(phone), state);
      x[0] += 0.25f;  // off the mean, so the mixed dimensions matter
      x[2] -= 0.5f;
      std::vector<float> in = run == 0 ? x : Transformed(x);
      for (int i = 0; i < kDim; ++i) obs.streams[1][i + 1] = in[size_t(i)];
      ASSERT_EQ(ProcessObservation(vri, &obs, -1, run == 0 ? control.inTransform : nullptr,
                                   HVitePhoneStateTable(), nullptr, TRUE),
                1);
      best[run].push_back(vri->genMaxTok.like);
    }
    CompleteRecognition(vri, 0.01, nullptr, TRUE);
    DeleteVisibleRecInfo(vri);
    FreeModelSetRecInfo(psi);
  }
  for (size_t t = 0; t < frames.size(); ++t)
    EXPECT_NEAR(best[0][t], best[1][t] + double(t + 1) * kLogDet / 2, 1e-3) << "frame " << t + 1;
  EXPECT_TRUE(UpdateSpeakerXForms(hset, &control, nullptr));
  ClearVocabulary(&voc);
  DeleteHeap(&heap);
  ResetToolkitUtterance();
  EXPECT_EQ(toolkitErrorFlag, 0);
}

// One hundred alignments in a row through the aligner entry: each succeeds
// and writes the same result as the first (the caches hand back no vector
// of an earlier utterance, the attached transform stays valid).
TEST_F(HViteAdaptTest, HundredAlignmentsInARowGiveTheSameResult) {
  std::string first;
  for (int k = 0; k < 100; ++k) {
    std::string rec = Align();
    if (k == 0) {
      first = rec;
      ASSERT_FALSE(first.empty());
    }
    ASSERT_EQ(rec, first) << "utterance " << k;
    EXPECT_EQ(hset->appliedXForm, hset->semiTiedXForm);
  }
}

// A second set-up in the process replaces the first: the new model set's
// semi-tied transform is applied as the first set's was, and the result is
// the same.
TEST_F(HViteAdaptTest, ASecondSetUpAppliesTheTransformAsTheFirst) {
  const std::string first = Align();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(hset->appliedXForm, hset->semiTiedXForm);
  const std::string c = dir_->path() + "/hmmconf/";
  Capture([&] { HVite((c + "config").c_str(), (c + "hmmdefs").c_str(), (c + "hmmlist").c_str()); });
  hset = HViteModelSet();
  ASSERT_NE(hset, nullptr);
  ASSERT_NE(hset->semiTiedXForm, nullptr);
  EXPECT_EQ(Align(), first);
  EXPECT_EQ(hset->appliedXForm, hset->semiTiedXForm);
}

}  // namespace
