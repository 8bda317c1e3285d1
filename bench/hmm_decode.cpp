// Alignment with the generated model set: whole utterances of 1, 5 and 10 s
// through the aligner entry (front end, network, decoding, result file), and
// the decoder alone per frame. Reports the real-time factor (processing time
// over audio time) and microseconds per frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hmm/HDict.h"
#include "hmm/HMem.h"
#include "hmm/HNet.h"
#include "hmm/HRec.h"
#include "hmm/HShell.h"
#include "hmm/HVite.h"
#include "tests/support/FixtureSpeech.h"
#include "tests/support/ModelFixture.h"

namespace {

// Indexed in step with kWordNames. The four words have 4, 4, 3 and 5 phones, so one cycle is 16
// phones, or 128 frames at kFramesPerPhone.
const std::vector<std::vector<std::string>> kWords = {
    {"hh", "ax", "l", "ow"}, {"w", "er", "l", "d"}, {"g", "uh", "d"}, {"m", "ao", "n", "ih", "ng"}};
const char *kWordNames[] = {"HELLO", "WORLD", "GOOD", "MORNING"};
constexpr int kFramesPerPhone = 8;
constexpr int kSilFrames = 20;

// Built once per process and shared by both benchmarks. The HVite call loads the model set that
// HViteModelSet() returns later, so this must run before any decoding. The dictionary is written
// last, with a SIL entry beside the four words.
const std::string &Folder() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/sunfall_bench_decode_XXXXXX";
    std::string d = mkdtemp(tmpl);
    fixturespeech::WriteModelFolder(d);
    std::string c = d + "/hmmconf/";
    HVite((c + "config").c_str(), (c + "hmmdefs").c_str(), (c + "hmmlist").c_str());
    std::ofstream dict(d + "/hmmtmp/b.dict");
    for (size_t w = 0; w < kWords.size(); ++w) {
      dict << kWordNames[w] << "          ";
      for (const auto &p : kWords[w]) dict << " " << p;
      dict << "\n";
    }
    dict << "SIL             sil\n";
    return d;
  }();
  return dir;
}

// Words cycling through the four until the recording reaches the length.
std::vector<int> WordsFor(double seconds) {
  std::vector<int> words;
  // Counts the silence at both ends first, at 100 frames a second. One second needs two words (40
  // + 32 + 32 = 104 frames), five seconds 15 words (512 frames) and ten seconds 30 words (exactly
  // 1000).
  int frames = 2 * kSilFrames;
  for (int i = 0; frames < seconds * 100; ++i) {
    int w = i % int(kWords.size());
    words.push_back(w);
    frames += int(kWords[size_t(w)].size()) * kFramesPerPhone;
  }
  return words;
}

// The recording and label file are made once, before the timed loop, so only the aligner's work is
// measured.
void BM_AlignUtterance(benchmark::State &state) {
  const std::string &dir = Folder();
  double seconds = double(state.range(0));
  std::vector<int> words = WordsFor(seconds);
  std::vector<std::vector<std::string>> phones;
  for (int w : words) phones.push_back(kWords[size_t(w)]);
  std::vector<int16_t> samples =
      fixturespeech::Synthesise(fixturespeech::SegmentsFor(phones, kFramesPerPhone, kSilFrames));
  // The length is part of the name, so the runs of 1, 5 and 10 s keep separate files in the shared
  // folder.
  std::string base = dir + "/hmmtmp/u" + std::to_string(state.range(0));
  fixturespeech::WriteWav(base + ".wav", samples);
  {
    // The inner block closes the label file, and so flushes it, before the aligner opens it by
    // name.
    std::ofstream mlf(base + ".mlf", std::ios::binary);
    mlf << "#!MLF!#\r\n\"*/" << std::filesystem::path(base).filename().string() << ".lab\"\n";
    for (int w : words) mlf << kWordNames[w] << "\n";
  }
  std::string mlf = base + ".mlf", dict = dir + "/hmmtmp/b.dict", wav = base + ".wav";
  const char *argv[] = {"SIL", mlf.c_str(), dict.c_str(), wav.c_str()};
  // Taken from the samples really made, since whole words overshoot the requested length.
  double audio = double(samples.size()) / 16000.0;
  double frames = audio * 100.0;
  double elapsed = 0;
  for (auto _ : state) {
    // The flag is global, so it is cleared to keep one iteration's error from reaching the next.
    toolkitErrorFlag = 0;
    auto t0 = std::chrono::steady_clock::now();
    int rc = HViteProcessUtterance(4, argv, 0);
    elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rc != 0) state.SkipWithError("alignment failed");
  }
  double n = double(state.iterations());
  state.counters["audio_s"] = audio;
  // If 10 runs over 5 s of audio take 0.5 s in all, the factor is 0.5 / 50 = 0.01, and the next
  // line gives 500000 / 5000 = 100 microseconds a frame.
  state.counters["rtf"] = elapsed / (n * audio);
  state.counters["us_per_frame"] = elapsed * 1e6 / (n * frames);
}
BENCHMARK(BM_AlignUtterance)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

// The decoder alone: one frame over the chain network of a 5-second
// utterance, with observations placed on the models' states. The argument is
// the N-best size: 0 aligns (the engine's use), larger sizes recognise with
// that many alternatives per state.
void BM_DecodeFrame(benchmark::State &state) {
  // Called for its side effect: it loads the model set fetched on the next line.
  Folder();
  HMMSet *hset = HViteModelSet();
  if (!hset) {
    state.SkipWithError("no model set");
    return;
  }
  std::vector<int> words = WordsFor(5.0);
  MemoryHeap heap;
  // Holds the labels, lattice, network and observation vector, which are all released together by
  // DeleteHeap at the end.
  CreateHeap(&heap, "bench net", MSTAK, 1, 0.0f, 100000, 1000000);
  Vocabulary voc;
  SetupVocabulary(&voc);
  LabId sil = LookupLabId("SIL", true);
  LabId silPhone = LookupLabId("sil", true);
  AddPronunciation(&voc, FindWord(&voc, sil, TRUE), 1, &silPhone, sil, 1.0f);
  for (size_t w = 0; w < kWords.size(); ++w) {
    std::vector<LabId> ph;
    for (const auto &p : kWords[w]) ph.push_back(LookupLabId(p.c_str(), true));
    Word e = FindWord(&voc, LookupLabId(kWordNames[w], true), TRUE);
    AddPronunciation(&voc, e, int(ph.size()), ph.data(), e->wordName, 1.0f);
  }
  Transcription *t = NewTranscription(&heap);
  LabelList *ll = NewLabelList(&heap, 0);
  AppendLabelList(t, ll);
  for (int w : words) {
    Label *l = NewLabel(&heap, 0);
    l->name = LookupLabId(kWordNames[w], true);
    // Links each label in just before the list's tail marker, which keeps the words in spoken
    // order.
    l->prev = ll->tail->prev;
    l->next = ll->tail;
    ll->tail->prev->next = l;
    ll->tail->prev = l;
  }
  // SIL goes in as the boundary word, which is why the label list has only the spoken words, while
  // the frames below start and end with silence.
  Lattice *lat = LatticeFromLabels(ll, sil, &voc, &heap);
  Network *net = ExpandWordNet(&heap, lat, &voc, hset);
  ModelSetRecInfo *psi = InitModelSetRecInfo(hset);
  int nBest = int(state.range(0));
  Boolean align = nBest == 0 ? TRUE : FALSE;
  VisibleRecInfo *vri = InitVisibleRecInfo(psi, nBest, TRUE, FALSE);
  // Frames in order of the chain's phones.
  std::vector<std::vector<float>> frames;
  auto add = [&](const std::string &p, int n) {
    int idx = modelfixture::PhoneIndex(p);
    // Integer division spreads n frames over the emitting states 2 to 4. With n = 8, states 2 and
    // 3 get three frames each and state 4 gets two; with n = 20 the split is 7, 7 and 6.
    for (int k = 0; k < n; ++k) frames.push_back(modelfixture::PhoneStateMean(idx, 2 + 3 * k / n));
  };
  add("sil", kSilFrames);
  for (int w : words)
    for (const auto &p : kWords[size_t(w)]) add(p, kFramesPerPhone);
  add("sil", kSilFrames);
  Observation obs{};
  obs.streamWidths[0] = 1;
  obs.streamWidths[1] = short(modelfixture::kVecSize);
  obs.kind = hset->parmKind;
  obs.streams[1] = CreateVector(&heap, modelfixture::kVecSize);
  // Starting at the end makes the first iteration take the restart branch, which is what starts
  // recognition.
  size_t f = frames.size();
  long long processed = 0;
  for (auto _ : state) {
    if (f == frames.size()) {
      state.PauseTiming();
      // Finishing and restarting an utterance happen with the timer paused, so the result stays a
      // cost per frame. On the first pass nothing has been started yet, hence the test on
      // processed.
      if (processed > 0) CompleteRecognition(vri, 0.01, nullptr, align);
      StartRecognition(vri, net, 1.0f, 0.0f, 1.0f);
      f = 0;
      state.ResumeTiming();
    }
    // Toolkit vectors count from 1, the stored frames from 0.
    for (int i = 0; i < modelfixture::kVecSize; ++i) obs.streams[1][i + 1] = frames[f][size_t(i)];
    ProcessObservation(vri, &obs, -1, nullptr, HVitePhoneStateTable(), nullptr, align);
    ++f;
    ++processed;
  }
  // Ends the utterance the loop left part-way, before the recogniser and then the heap holding its
  // network are freed.
  CompleteRecognition(vri, 0.01, nullptr, align);
  state.counters["active_models"] = vri->nact;
  DeleteVisibleRecInfo(vri);
  FreeModelSetRecInfo(psi);
  ClearVocabulary(&voc);
  DeleteHeap(&heap);
  ResetGlobalStack();
}
BENCHMARK(BM_DecodeFrame)->Arg(0)->Arg(5)->Unit(benchmark::kMicrosecond);

}  // namespace
