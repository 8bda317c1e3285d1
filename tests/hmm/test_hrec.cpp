// The Viterbi recogniser on a hand-built network over the generated model
// set, with observations placed on chosen states: the state sequence comes
// back, and in alignment every label's 44 values and its output score equal
// sums computed here from the model layout.
#include <gtest/gtest.h>

#include <cmath>
#include <climits>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "hmm/HDict.h"
#include "hmm/HNet.h"
#include "hmm/HRec.h"
#include "hmm/HVite.h"
#include "tests/hmm/test_hshell_util.h"
#include "tests/hmm/test_hvite_util.h"
#include "tests/support/FixtureSpeech.h"
#include "tests/support/ModelFixture.h"

namespace {

// (phone, state) of every frame.
const std::vector<std::pair<std::string, int>> kFrames = {
    {"hh", 2}, {"hh", 2}, {"hh", 3}, {"hh", 3}, {"hh", 3}, {"hh", 4}, {"hh", 4},
    {"ax", 2}, {"ax", 3}, {"ax", 3}, {"ax", 4}, {"ax", 4}, {"ax", 4}};

// Log density of x under phone p's state s: unit variances, 39 dimensions.
double Oracle(const std::vector<float> &x, int p, int s) {
  std::vector<float> mu = modelfixture::PhoneStateMean(p, s);
  double d = 0;
  for (size_t i = 0; i < x.size(); ++i) d += (x[i] - mu[i]) * (x[i] - mu[i]);
  return -0.5 * (39.0 * std::log(2.0 * M_PI) + d);
}

class HRecTest : public FixtureModelsTest {
 protected:
  void SetUp() override {
    hset = HViteModelSet();
    ASSERT_NE(hset, nullptr);
    CreateHeap(&heap, "test net", MSTAK, 1, 0.0f, 20000, 200000);
    SetupVocabulary(&voc);
    toolkitErrorFlag = 0;
  }
  void TearDown() override {
    ClearVocabulary(&voc);
    DeleteHeap(&heap);
    ResetGlobalStack();
  }

  NetNode *Node(int type) {
    auto *n = static_cast<NetNode *>(New(&heap, sizeof(NetNode)));
    new (n) NetNode{};
    n->type = type;
    return n;
  }
  Lattice *Read(const std::string &text, Boolean addToDict) {
    std::string fn = dir_->Write("lat", text);
    FILE *f = std::fopen(fn.c_str(), "r");
    Lattice *lat = nullptr;
    Capture([&] { lat = ReadLattice(f, &heap, &voc, TRUE, addToDict); });
    std::fclose(f);
    return lat;
  }
  static void Link(NetNode *from, NetNode *to) {
    from->nlinks = 1;
    from->links = new NetLink[1];
    from->links[0] = {to, 0.0f};
  }
  Network *EmptyNetwork() {
    auto *net = static_cast<Network *>(New(&heap, sizeof(Network)));
    new (net) Network{};
    net->vocab = &voc;
    net->initial.type = n_word;
    net->final.type = n_word;
    return net;
  }
  // initial -> hh -> ax -> word end "WORD" -> final, by hand.
  Network *OneWordNetwork() {
    Network *net = EmptyNetwork();
    LabId phones[2] = {LookupLabId("hh", true), LookupLabId("ax", true)};
    Word w = FindWord(&voc, LookupLabId("WORD", true), TRUE);
    AddPronunciation(&voc, w, 2, phones, w->wordName, 1.0f);
    NetNode *m1 = Node(n_hmm), *m2 = Node(n_hmm), *we = Node(n_word);
    m1->hmm = static_cast<HMMDef *>(LookupMacro(hset, 'l', phones[0])->structure);
    m2->hmm = static_cast<HMMDef *>(LookupMacro(hset, 'l', phones[1])->structure);
    m2->type |= n_wd0;
    we->pron = w->pron;
    Link(&net->initial, m1);
    Link(m1, m2);
    Link(m2, we);
    Link(we, &net->final);
    net->chain = m1;
    m1->chain = m2;
    m2->chain = we;
    owned = {&net->initial, m1, m2, we};
    return net;
  }
  void FreeLinks() {
    for (NetNode *n : owned) delete[] n->links;
  }
  static void LinkAll(NetNode *from, const std::vector<NetNode *> &to) {
    from->nlinks = int(to.size());
    from->links = new NetLink[to.size()];
    for (size_t i = 0; i < to.size(); ++i) from->links[i] = {to[i], 0.0f};
  }
  NetNode *ModelNode(const char *phone, int type = n_hmm) {
    NetNode *m = Node(type);
    m->hmm = static_cast<HMMDef *>(LookupMacro(hset, 'l', LookupLabId(phone, true))->structure);
    return m;
  }
  // initial -> (hh ax -> "WORD" | hh ay -> "OTHER") -> final.
  Network *TwoWordNetwork() {
    Network *net = EmptyNetwork();
    std::vector<NetNode *> firsts, chain;
    const char *words[2][3] = {{"WORD", "hh", "ax"}, {"OTHER", "hh", "ay"}};
    std::vector<NetNode *> ends;
    for (auto &w : words) {
      LabId phones[2] = {LookupLabId(w[1], true), LookupLabId(w[2], true)};
      Word word = FindWord(&voc, LookupLabId(w[0], true), TRUE);
      AddPronunciation(&voc, word, 2, phones, word->wordName, 1.0f);
      NetNode *m1 = ModelNode(w[1]), *m2 = ModelNode(w[2], n_hmm | n_wd0), *we = Node(n_word);
      we->pron = word->pron;
      Link(m1, m2);
      Link(m2, we);
      Link(we, &net->final);
      firsts.push_back(m1);
      chain.insert(chain.end(), {m1, m2, we});
      owned.insert(owned.end(), {m1, m2, we});
    }
    LinkAll(&net->initial, firsts);
    owned.push_back(&net->initial);
    net->chain = chain[0];
    for (size_t i = 0; i + 1 < chain.size(); ++i) chain[i]->chain = chain[i + 1];
    return net;
  }
  // Frames on the states of hh then of the given phone; the lattice on the
  // test heap.
  Lattice *Recognise(Network *net, int nBest, const std::string &second, Boolean align = FALSE) {
    return RecognisePhones(net, nBest, {"hh", second}, align);
  }
  // Frames on the states of each phone in turn, as kFrames places them. The
  // history is collected once more than collectAfter records were made
  // (0: on every frame); kept, when given, gets the records held at the end.
  Lattice *RecognisePhones(Network *net, int nBest, const std::vector<std::string> &phones,
                           Boolean align = FALSE, int collectAfter = 0, int *kept = nullptr) {
    ModelSetRecInfo *psi = InitModelSetRecInfo(hset);
    VisibleRecInfo *vri = InitVisibleRecInfo(psi, nBest, TRUE, FALSE);
    vri->pCollThresh = vri->aCollThresh = collectAfter;
    Observation obs = FrameObservation();
    StartRecognition(vri, net, 1.0f, 0.0f, 1.0f);
    SetPruningLevels(vri, 0, 1e10f, 1e10f, 1e10f, 10.0f);
    std::vector<std::pair<std::string, int>> frames;
    for (size_t k = 0; k < phones.size(); ++k)
      for (auto [phone, state] : kFrames)
        if ((phone == "hh") == (k % 2 == 0)) frames.push_back({phones[k], state});
    for (auto [phone, state] : frames) {
      std::vector<float> x = modelfixture::PhoneStateMean(modelfixture::PhoneIndex(phone), state);
      for (int i = 0; i < 39; ++i) obs.streams[1][i + 1] = x[size_t(i)];
      EXPECT_EQ(ProcessObservation(vri, &obs, -1, nullptr, HVitePhoneStateTable(), nullptr, align), 1);
    }
    if (kept) *kept = HistoryRecords();
    Lattice *lat = CompleteRecognition(vri, 0.01, &heap, align);
    DeleteVisibleRecInfo(vri);
    FreeModelSetRecInfo(psi);
    return lat;
  }

  // The word-end and alignment records every recogniser holds, from the
  // heaps' statistics.
  static int HistoryRecords() {
    Console c = Capture([] { PrintHeapStatistics(); });
    std::istringstream in(c.out);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
      size_t at = line.find("used=");
      if (at != std::string::npos &&
          (line.find(": Path Heap[") != std::string::npos || line.find(": Align Heap[") != std::string::npos))
        n += std::stoi(line.substr(at + 5));
    }
    return n;
  }

  // One stream of 39 values, as the generated set expects.
  Observation FrameObservation() {
    Observation obs{};
    obs.streamWidths[0] = 1;
    obs.streamWidths[1] = 39;
    obs.kind = hset->parmKind;
    obs.streams[1] = CreateVector(&globalStack, 39);
    return obs;
  }

  // Runs the frames through the recogniser; returns the transcription.
  Transcription *Run(Network *net, Boolean states, std::vector<std::vector<float>> *frames) {
    ModelSetRecInfo *psi = InitModelSetRecInfo(hset);
    VisibleRecInfo *vri = InitVisibleRecInfo(psi, 0, TRUE, states);
    Observation obs = FrameObservation();
    StartRecognition(vri, net, 1.0f, 0.0f, 1.0f);
    SetPruningLevels(vri, 0, 1e10f, 1e10f, 0.0f, 10.0f);
    for (auto &[phone, state] : kFrames) {
      std::vector<float> x = modelfixture::PhoneStateMean(modelfixture::PhoneIndex(phone), state);
      for (int i = 0; i < 39; ++i) obs.streams[1][i + 1] = x[size_t(i)];
      frames->push_back(x);
      EXPECT_EQ(ProcessObservation(vri, &obs, -1, nullptr, HVitePhoneStateTable(), nullptr, TRUE), 1);
    }
    EXPECT_EQ(vri->frame, int(kFrames.size()));
    Lattice *lat = CompleteRecognition(vri, 0.01, &heap, TRUE);
    EXPECT_NE(lat, nullptr);
    Transcription *t = lat ? TranscriptionFromLattice(&heap, lat, 1) : nullptr;
    DeleteVisibleRecInfo(vri);
    FreeModelSetRecInfo(psi);
    return t;
  }

  // Aligns kFrames over the one-word network: every label's 44 values and its
  // output score equal the sums over its frames of like(frame, phone, state),
  // within rel * |sum| + abs.
  void ExpectAlignmentSums(const std::function<double(const std::vector<float> &, int, int)> &like, double rel,
                           double abs) {
    Network *net = OneWordNetwork();
    std::vector<std::vector<float>> frames;
    Transcription *t = Run(net, FALSE, &frames);
    ASSERT_NE(t, nullptr);
    LabelList *ll = t->head;
    ASSERT_EQ(CountLabels(ll), 2);
    size_t f = 0;
    for (Label *l = ll->head->next; l != ll->tail; l = l->next) {
      ASSERT_NE(l->phoneScores, nullptr);
      int n = int(std::lround((l->end - l->start) / 100000.0));
      int own = modelfixture::PhoneIndex(l->name->text);
      double out = 0;
      std::vector<double> sums(NUMPHONES, 0.0);
      for (int k = 0; k < n; ++k, ++f) {
        int s = kFrames[f].second;
        for (int p = 0; p < NUMPHONES; ++p) sums[size_t(p)] += like(frames[f], p, s);
        out += like(frames[f], own, s);
      }
      for (int p = 0; p < NUMPHONES; ++p)
        EXPECT_NEAR(l->phoneScores[p], sums[size_t(p)], rel * std::fabs(sums[size_t(p)]) + abs)
            << l->name->text << " phone " << p;
      EXPECT_NEAR(l->score2, out, rel * std::fabs(out) + abs);
    }
    EXPECT_EQ(f, kFrames.size());
    FreeLinks();
  }

  HMMSet *hset = nullptr;
  MemoryHeap heap;
  Vocabulary voc;
  std::vector<NetNode *> owned;
};

TEST_F(HRecTest, RecoversTheKnownStateSequence) {
  Network *net = OneWordNetwork();
  std::vector<std::vector<float>> frames;
  Transcription *t = Run(net, TRUE, &frames);
  ASSERT_NE(t, nullptr);
  LabelList *ll = t->head;
  ASSERT_EQ(ll->auxLevels, 2);
  std::vector<std::string> got;
  for (Label *l = ll->head->next; l != ll->tail; l = l->next) {
    int frames10ms = int(std::lround((l->end - l->start) / 100000.0));
    if (l->auxNames[1]) got.push_back(std::string("model ") + l->auxNames[1]->text);
    for (int k = 0; k < frames10ms; ++k) got.push_back(l->name->text);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"model hh", "s2", "s2", "s3", "s3", "s3", "s4", "s4",
                                           "model ax", "s2", "s3", "s3", "s4", "s4", "s4"}));
  EXPECT_STREQ(ll->head->next->auxNames[2]->text, "WORD");
  // Scores per frame, words and models dropped to one level.
  Label *first = ll->head->next;
  float score = first->score;
  FormatResultLabels(t, 100000.0, TRUE, TRUE, TRUE, TRUE, FALSE, FALSE, FALSE, FALSE, TRUE);
  EXPECT_FLOAT_EQ(first->score, score / 2);
  EXPECT_STREQ(first->auxNames[1]->text, "WORD");
  EXPECT_EQ(first->auxNames[2], nullptr);
  FormatResultLabels(t, 100000.0, TRUE, TRUE, FALSE, FALSE, TRUE, FALSE, TRUE, TRUE, FALSE);
  EXPECT_EQ(first->score, 0.0f);
  EXPECT_EQ(first->start, -1.0);
  FreeLinks();
}

TEST_F(HRecTest, ATeeModelLeftThroughItsStatesKeepsItsSegment) {
  // ax could also be passed from its entry to its exit without a frame; the
  // frames go through its states all the same.
  Network *net = OneWordNetwork();
  NetNode *ax = net->initial.links[0].node->links[0].node;
  ax->type |= n_tr0;
  float *teeLike = &ax->hmm->transMat[1][ax->hmm->numStates];
  const float kept = *teeLike;
  *teeLike = std::log(0.001f);
  std::vector<std::vector<float>> frames;
  Transcription *t = Run(net, FALSE, &frames);
  *teeLike = kept;
  ASSERT_NE(t, nullptr);
  std::vector<std::pair<std::string, long>> got;
  for (Label *l = t->head->head->next; l != t->head->tail; l = l->next)
    got.push_back({l->name->text, std::lround((l->end - l->start) / 100000.0)});
  EXPECT_EQ(got, (std::vector<std::pair<std::string, long>>{{"hh", 7}, {"ax", 6}}));
  FreeLinks();
}

TEST_F(HRecTest, AlignmentValuesEqualTheDirectSumsOverEachSegment) {
  ExpectAlignmentSums([](const std::vector<float> &x, int p, int s) { return Oracle(x, p, s); }, 1e-4, 1e-2);
}

// States of 2 to 16 components (one or two groups of eight evaluated side by
// side), sizes varied from state to state so that states of both kinds
// share a frame's batches: in alignment every label's 44 values still equal
// the sums of the states' output probabilities evaluated one at a time.
class HRecMixtureTest : public HRecTest {
 protected:
  static void SetUpTestSuite() {
    HRecTest::SetUpTestSuite();
    modelfixture::ModelSetOptions options;
    options.mixtures = 16;
    const std::string c = dir_->path() + "/hmmconf/";
    dir_->Write("hmmconf/hmmdefs16", modelfixture::ModelDefinitionText(options));
    Capture([&] { HVite((c + "config").c_str(), (c + "hmmdefs16").c_str(), (c + "hmmlist").c_str()); });
    ASSERT_NE(HViteModelSet(), nullptr);
  }
};

TEST_F(HRecMixtureTest, AlignmentValuesOfMixturesOfEveryWidth) {
  StateMacroTable table = HVitePhoneStateTable();
  ASSERT_NE(table, nullptr);
  for (int k = 0; k < 3 * NUMPHONES; ++k) {
    ASSERT_EQ(table[k]->streams[1].nMix, 16);
    table[k]->streams[1].nMix = 2 + (5 * k) % 15;
  }
  Observation obs = FrameObservation();
  ExpectAlignmentSums(
      [&](const std::vector<float> &x, int p, int s) {
        for (int i = 0; i < 39; ++i) obs.streams[1][i + 1] = x[size_t(i)];
        return double(StateLogProb(hset, &obs, table[3 * p + s - 2]));
      },
      1e-6, 0.0);
}

// Every label of every hypothesis as text: name, times, score, words.
std::vector<std::string> Dump(Transcription *t) {
  std::vector<std::string> out;
  for (LabelList *ll = t->head; ll; ll = ll->next) {
    out.push_back("--");
    for (Label *l = ll->head->next; l != ll->tail; l = l->next) {
      char buf[256];
      std::snprintf(buf, sizeof buf, "%s %.0f %.0f %.6g %.6g", l->name->text, l->start, l->end,
                    double(l->score), double(l->score2));
      std::string line = buf;
      for (int k = 1; k <= ll->auxLevels; ++k)
        if (l->auxNames[k]) line += std::string(" ") + l->auxNames[k]->text;
      out.push_back(line);
    }
  }
  return out;
}

int CountLabelLists(Transcription *t) {
  int n = 0;
  for (LabelList *ll = t->head; ll; ll = ll->next) ++n;
  return n;
}

// The word of each hypothesis: the top level of its first label (the label
// itself in a list of word labels).
std::vector<std::string> Words(Transcription *t) {
  std::vector<std::string> out;
  for (LabelList *ll = t->head; ll; ll = ll->next) {
    Label *l = ll->head->next;
    LabId w = l == ll->tail ? nullptr : ll->auxLevels > 0 ? l->auxNames[ll->auxLevels] : l->name;
    out.push_back(w ? w->text : "");
  }
  return out;
}

TEST_F(HRecTest, NBestSizeOneIsTheOneBestSearch) {
  Network *net = TwoWordNetwork();
  Lattice *off = Recognise(net, 0, "ax");
  Lattice *one = Recognise(net, 1, "ax");
  ASSERT_NE(off, nullptr);
  ASSERT_NE(one, nullptr);
  // No alternatives: start, end and the one word.
  EXPECT_EQ(one->nn, 3);
  EXPECT_EQ(one->na, 2);
  EXPECT_EQ(Dump(TranscriptionFromLattice(&heap, one, 5)), Dump(TranscriptionFromLattice(&heap, off, 5)));
  EXPECT_EQ(toolkitErrorFlag, 0);
  FreeLinks();
}

TEST_F(HRecTest, NBestKeepsTheAlternativeWordsInScoreOrder) {
  Network *net = TwoWordNetwork();
  struct Case {
    const char *spoken;
    std::vector<std::string> words;
  };
  for (const Case &c : {Case{"ax", {"WORD", "OTHER"}}, Case{"ay", {"OTHER", "WORD"}}}) {
    SCOPED_TRACE(c.spoken);
    Lattice *best = Recognise(net, 0, c.spoken);
    Lattice *lat = Recognise(net, 4, c.spoken);
    ASSERT_NE(best, nullptr);
    ASSERT_NE(lat, nullptr);
    // Both word ends reach the end node.
    EXPECT_EQ(lat->nn, 4);
    EXPECT_EQ(lat->na, 4);
    std::vector<std::string> words;
    std::vector<float> endScores;
    for (int i = 0; i < lat->nn; ++i)
      if (lat->lnodes[i].word) words.push_back(lat->lnodes[i].word->wordName->text);
    EXPECT_EQ(std::set<std::string>(words.begin(), words.end()),
              (std::set<std::string>{"WORD", "OTHER"}));
    Transcription *t = TranscriptionFromLattice(&heap, lat, 4);
    ASSERT_EQ(CountLabelLists(t), 2);  // two distinct word sequences
    EXPECT_EQ(Words(t), c.words);
    // Hypotheses come best first: the sum of the label scores falls.
    std::vector<double> totals;
    for (LabelList *ll = t->head; ll; ll = ll->next) {
      double sum = 0;
      for (Label *l = ll->head->next; l != ll->tail; l = l->next) sum += l->score;
      totals.push_back(sum);
    }
    EXPECT_GT(totals[0], totals[1]);
    // The best hypothesis is exactly the one-best result; one hypothesis asked
    // for gives only it.
    std::vector<std::string> top = Dump(TranscriptionFromLattice(&heap, best, 1));
    std::vector<std::string> all = Dump(t);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + long(top.size())), top);
    EXPECT_EQ(Dump(TranscriptionFromLattice(&heap, lat, 1)), top);
    // So in alignment, with the output scores of the segments.
    Lattice *aligned = Recognise(net, 4, c.spoken, TRUE);
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(Dump(TranscriptionFromLattice(&heap, aligned, 1)),
              Dump(TranscriptionFromLattice(&heap, Recognise(net, 0, c.spoken, TRUE), 1)));
  }
  EXPECT_EQ(toolkitErrorFlag, 0);
  FreeLinks();
}

TEST_F(HRecTest, TraceBitOnePrintsTheNBestStatistics) {
  Network *net = TwoWordNetwork();
  Lattice *lat = Recognise(net, 4, "ax");
  ASSERT_NE(lat, nullptr);
  auto traceLevel = [&](int level) {
    StartWithSettings(*dir_, "HREC: TRACE = " + std::to_string(level) + "\n", InitRecModule);
  };
  traceLevel(1);
  Console c = Capture([&] { TranscriptionFromLattice(&heap, lat, 4); });
  traceLevel(0);
  EXPECT_NE(c.out.find("HLat:      4 NBest generation "), std::string::npos) << c.out;
  c = Capture([&] { TranscriptionFromLattice(&heap, lat, 4); });
  EXPECT_EQ(c.out.find("HLat:"), std::string::npos);
  FreeLinks();
}

TEST_F(HRecTest, NBestAlternativesInsideAHypothesisGiveWordLabels) {
  // (WORD | OTHER) WORD, expanded from a word network.
  Lattice *words = Read("N=5 L=5\nI=0 W=!NULL\nI=1 W=WORD\nI=2 W=OTHER\nI=3 W=WORD\nI=4 W=!NULL\n"
                        "J=0 S=0 E=1\nJ=1 S=0 E=2\nJ=2 S=1 E=3\nJ=3 S=2 E=3\nJ=4 S=3 E=4\n", TRUE);
  ASSERT_NE(words, nullptr);
  const char *prons[2][3] = {{"WORD", "hh", "ax"}, {"OTHER", "hh", "ay"}};
  for (auto &p : prons) {
    Word w = FindWord(&voc, LookupLabId(p[0], false), FALSE);
    ASSERT_NE(w, nullptr);
    LabId ph[2] = {LookupLabId(p[1], true), LookupLabId(p[2], true)};
    AddPronunciation(&voc, w, 2, ph, w->wordName, 1.0f);
  }
  Network *net = ExpandWordNet(&heap, words, &voc, hset);
  ASSERT_NE(net, nullptr);
  Lattice *lat = RecognisePhones(net, 3, {"hh", "ax", "hh", "ax"});
  ASSERT_NE(lat, nullptr);
  Transcription *t = TranscriptionFromLattice(&heap, lat, 3);
  // The best path keeps its model segments; the other first word reaches the
  // second only as an alternative, which has no segments: word labels.
  ASSERT_EQ(CountLabelLists(t), 2);
  EXPECT_EQ(t->head->auxLevels, 1);
  EXPECT_EQ(Words(t), (std::vector<std::string>{"WORD", "OTHER"}));
  LabelList *second = t->head->next;
  EXPECT_EQ(second->auxLevels, 0);
  std::vector<std::string> names;
  for (Label *l = second->head->next; l != second->tail; l = l->next) names.push_back(l->name->text);
  EXPECT_EQ(names, (std::vector<std::string>{"OTHER", "WORD"}));
  EXPECT_EQ(second->head->next->end, second->head->next->next->start);
  EXPECT_EQ(toolkitErrorFlag, 0);
}

TEST_F(HRecTest, CollectionKeepsOnlyTheHistoryTokensCanReachAndChangesNoResult) {
  // WORD or OTHER, 20 times over, on 260 frames of "hh ax": every model is
  // active, and with N-best on the words not spoken stay alternatives.
  const int words = 20;
  auto n = [](int i) { return std::to_string(i); };
  std::string text = "N=" + n(2 * words + 2) + " L=" + n(4 * words) + "\nI=0 W=!NULL\n";
  for (int i = 1; i <= words; ++i) text += "I=" + n(2 * i - 1) + " W=WORD\nI=" + n(2 * i) + " W=OTHER\n";
  text += "I=" + n(2 * words + 1) + " W=!NULL\n";
  int arc = 0;
  auto join = [&](int from, int to) { text += "J=" + n(arc++) + " S=" + n(from) + " E=" + n(to) + "\n"; };
  for (int i = 0; i <= words; ++i)
    for (int from : i == 0 ? std::vector<int>{0} : std::vector<int>{2 * i - 1, 2 * i})
      for (int to : i == words ? std::vector<int>{2 * words + 1} : std::vector<int>{2 * i + 1, 2 * i + 2})
        join(from, to);
  Lattice *wordNet = Read(text, TRUE);
  ASSERT_NE(wordNet, nullptr);
  const char *prons[2][3] = {{"WORD", "hh", "ax"}, {"OTHER", "hh", "ay"}};
  for (auto &p : prons) {
    Word w = FindWord(&voc, LookupLabId(p[0], false), FALSE);
    LabId ph[2] = {LookupLabId(p[1], true), LookupLabId(p[2], true)};
    AddPronunciation(&voc, w, 2, ph, w->wordName, 1.0f);
  }
  Network *net = ExpandWordNet(&heap, wordNet, &voc, hset);
  ASSERT_NE(net, nullptr);
  std::vector<std::string> phones;
  for (int i = 0; i < words; ++i) phones.insert(phones.end(), {"hh", "ax"});
  struct Case {
    int nBest;
    Boolean align;
  };
  for (const Case &c : {Case{0, TRUE}, Case{3, FALSE}}) {
    SCOPED_TRACE(c.nBest);
    int kept = 0, all = 0;
    Lattice *collected = RecognisePhones(net, c.nBest, phones, c.align, 0, &kept);
    Lattice *whole = RecognisePhones(net, c.nBest, phones, c.align, INT_MAX, &all);
    ASSERT_NE(collected, nullptr);
    ASSERT_NE(whole, nullptr);
    Transcription *t = TranscriptionFromLattice(&heap, collected, 3);
    EXPECT_EQ(CountLabelLists(t), c.nBest > 0 ? 3 : 1);
    EXPECT_EQ(Dump(t), Dump(TranscriptionFromLattice(&heap, whole, 3)));
    EXPECT_LT(kept * 4, all) << kept << " of " << all;
  }
  EXPECT_EQ(toolkitErrorFlag, 0);
}

TEST_F(HRecTest, MisuseIsReportedAndTooFewFramesGiveNoLattice) {
  Network *net = OneWordNetwork();
  ModelSetRecInfo *psi = InitModelSetRecInfo(hset);
  VisibleRecInfo *vri = InitVisibleRecInfo(psi, 2000, TRUE, FALSE);
  Console c = Capture([&] { EXPECT_EQ(CompleteRecognition(vri, 0.01, &heap, FALSE), nullptr); });
  EXPECT_NE(c.err.find("CompleteRecognition: Recognition not started"), std::string::npos);
  Observation obs = FrameObservation();
  for (int i = 1; i <= 39; ++i) obs.streams[1][i] = 0.0f;
  StartRecognition(vri, net, 1.0f, 0.0f, 1.0f);
  // Two models of three emitting states need at least six frames.
  for (int i = 0; i < 5; ++i) ProcessObservation(vri, &obs, -1, nullptr, nullptr, nullptr, FALSE);
  EXPECT_EQ(CompleteRecognition(vri, 0.01, &heap, FALSE), nullptr);
  EXPECT_TRUE(vri->noTokenSurvived);
  // With FORCEOUT the frame's best token makes the lattice, also one that
  // has passed no word end yet.
  StartWithSettings(*dir_, "HREC: FORCEOUT = T\n", InitRecModule);
  StartRecognition(vri, net, 1.0f, 0.0f, 1.0f);
  for (int i = 0; i < 5; ++i) ProcessObservation(vri, &obs, -1, nullptr, nullptr, nullptr, FALSE);
  Lattice *forced = CompleteRecognition(vri, 0.01, &heap, FALSE);
  StartWithSettings(*dir_, "HREC: FORCEOUT = F\n", InitRecModule);
  ASSERT_NE(forced, nullptr);
  EXPECT_EQ(forced->nn, 2);
  EXPECT_TRUE(vri->noTokenSurvived);
  // A set without shared components does not have its stream widths checked.
  Observation narrow = FrameObservation();
  narrow.streamWidths[1] = 38;
  narrow.streams[1] = CreateVector(&globalStack, 38);
  for (int i = 1; i <= 38; ++i) narrow.streams[1][i] = 0.0f;
  StartRecognition(vri, net, 1.0f, 0.0f, 1.0f);
  c = Capture([&] { ProcessObservation(vri, &narrow, -1, nullptr, nullptr, nullptr, FALSE); });
  EXPECT_EQ(c.err.find("incompatible stream widths"), std::string::npos) << c.err;
  CompleteRecognition(vri, 0.01, &heap, FALSE);
  // The same recogniser runs again after completing.
  StartRecognition(vri, net, 1.0f, 0.0f, 1.0f);
  for (int i = 0; i < 6; ++i) ProcessObservation(vri, &obs, -1, nullptr, nullptr, nullptr, FALSE);
  EXPECT_NE(CompleteRecognition(vri, 0.01, &heap, FALSE), nullptr);
  EXPECT_FALSE(vri->noTokenSurvived);
  DeleteVisibleRecInfo(vri);
  FreeModelSetRecInfo(psi);
  FreeLinks();
}

TEST_F(HRecTest, AStartNodeWithoutARouteLeavesTheOthersToTheSearch) {
  // Two start nodes into one end: from the first no route is likely enough.
  Lattice *lat = AllocLattice(&heap, 3, 2);
  lat->voc = &voc;
  const int ends[2][2] = {{0, 2}, {1, 2}};
  const float lm[2] = {-1e10f, 0.0f};
  for (int k = 0; k < 2; ++k) {
    LatticeNode *from = &lat->lnodes[ends[k][0]], *to = &lat->lnodes[ends[k][1]];
    lat->larcs[k] = LatticeArc{from, to, lm[k], from->foll, to->pred};
    from->foll = to->pred = &lat->larcs[k];
  }
  Transcription *t = nullptr;
  Console c = Capture([&] { t = TranscriptionFromLattice(&heap, lat, 1); });
  EXPECT_NE(c.err.find("TranscriptionFromLattice: No route through lattice"), std::string::npos) << c.err;
  EXPECT_EQ(CountLabelLists(t), 1);
}

TEST_F(HRecTest, ExpansionOverTheGeneratedModels) {
  // Two identical pronunciations make one; the null word has no phones.
  Lattice *lat = Read("N=4 L=3\nI=0 W=!NULL\nI=1 W=HI\nI=2 W=!NULL\nI=3 W=!NULL\n"
                      "J=0 S=0 E=1\nJ=1 S=1 E=2\nJ=2 S=2 E=3\n", TRUE);
  ASSERT_NE(lat, nullptr);
  Word hi = FindWord(&voc, LookupLabId("HI", false), FALSE);
  LabId ph[2] = {LookupLabId("hh", true), LookupLabId("ay", true)};
  AddPronunciation(&voc, hi, 2, ph, hi->wordName, 1.0f);
  AddPronunciation(&voc, hi, 2, ph, hi->wordName, 1.0f);
  Network *net = ExpandWordNet(&heap, lat, &voc, hset);
  ASSERT_NE(net, nullptr);
  // initial, final, 3 null word ends, 1 word end and 2 models.
  EXPECT_EQ(net->numNode, 8);
  ASSERT_EQ(net->initial.nlinks, 1);
  NetNode *first = net->initial.links[0].node;
  EXPECT_EQ(first->type, n_word);
  EXPECT_EQ(first->pron, nullptr);
  NetNode *m1 = first->links[0].node;
  ASSERT_TRUE(IsModelNode(m1));
  EXPECT_EQ(m1->type, n_hmm);
  NetNode *m2 = m1->links[0].node;
  EXPECT_EQ(m2->type, n_hmm | n_wd0);
  NetNode *we = m2->links[0].node;
  EXPECT_EQ(we->type, n_word);
  ASSERT_NE(we->pron, nullptr);
  EXPECT_EQ(we->pron->word, hi);
  // A phone without a model ends the expansion.
  Word bad = FindWord(&voc, LookupLabId("BAD", true), TRUE);
  LabId q = LookupLabId("qq", true);
  AddPronunciation(&voc, bad, 1, &q, bad->wordName, 1.0f);
  Lattice *lat2 = Read("N=2 L=1\nI=0 W=!NULL\nI=1 W=BAD\nJ=0 S=0 E=1\n", TRUE);
  ASSERT_NE(lat2, nullptr);
  Console out = Capture([&] { EXPECT_EQ(ExpandWordNet(&heap, lat2, &voc, hset), nullptr); });
  EXPECT_NE(out.err.find("GetHCIModel: Cannot find hmm [?\?\?-]qq[+?\?\?]"), std::string::npos);
}

}  // namespace
