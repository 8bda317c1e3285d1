// End-to-end scoring time (alignment, scorers, classifier) of 1, 5 and 10 s
// recordings of the generated speech on the generated model folder, on one
// core. The app waits at most 3 s for the local result; the target is a
// real-time factor far below 0.1.
//
// Beside it: the forced alignment alone of 5 and 40 s (targets 50 ms and
// 1.5 s: every path is kept, so its time grows with the length times the
// text's), and loading the model folder (target 30 ms).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <fcntl.h>

#include "bench/QuietConsole.h"
#include "scoring/EngineLog.h"
#include "scoring/ForceAligner.h"
#include "scoring/ScoreEngine.h"
#include "tests/support/ScoreModelFixture.h"

namespace {

namespace fs = std::filesystem;

// Words of the fixture dictionary: 8 frames a phone, 20 frames of silence
// at each end.
const char* const kWords[] = {"good", "morning", "how", "are", "you", "thank", "very", "much",
                              "nice", "to",   "meet",    "monday"};

std::string TextOfSeconds(double seconds) {
  std::string text;
  int frames = 40, i = 0;
  while (frames < seconds * 100) {
    const std::string w = kWords[i++ % std::size(kWords)];
    text += (text.empty() ? "" : " ") + w;
    frames += 8 * static_cast<int>(scoremodelfixture::PhonesOf(w).at(0).size());
  }
  return text;
}


// The generated folder, removed when the program ends.
struct ModelFolder {
  fs::path dir = fs::temp_directory_path() / ("sunfall-bench-score-" + std::to_string(getpid()));
  ModelFolder() {
    Quiet quiet;
    scoremodelfixture::WriteScoreModelFolder(dir.string());
  }
  ~ModelFolder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const std::string& Folder() {
  static const ModelFolder folder;
  static const std::string path = folder.dir.string() + "/";
  return path;
}

// The engine every scoring benchmark shares, loaded by the first.
const ScoreEngine& Engine() {
  static const ScoreEngine engine(Folder());
  return engine;
}

void BM_ScoreRecording(benchmark::State& state) {
  const double seconds = static_cast<double>(state.range(0));
  const std::string text = TextOfSeconds(seconds);
  const std::string wav = Folder() + "bench.wav";
  scoremodelfixture::WriteRecording(wav, text);
  const double audio = static_cast<double>(fs::file_size(wav) - 44) / (2 * 16000);
  std::string json;
  {
    Quiet quiet;
    ScoringRun run = ScoringRun::inModelFolder(Folder());
    for (auto _ : state) {
      json = Engine().getFeedback(run, wav, text, 0, 0, "");
      benchmark::DoNotOptimize(json);
    }
  }
  if (json.find("\"status\":0") == std::string::npos) state.SkipWithError(json.c_str());
  state.counters["audio_s"] = audio;
  // Seconds of work per second of audio.
  state.counters["rtf"] = benchmark::Counter(audio * static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ScoreRecording)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AlignRecording(benchmark::State& state) {
  const std::string text = TextOfSeconds(static_cast<double>(state.range(0)));
  const std::string wav = Folder() + "align.wav";
  scoremodelfixture::WriteRecording(wav, text);
  const double audio = static_cast<double>(fs::file_size(wav) - 44) / (2 * 16000);
  size_t segments = 0;
  {
    Quiet quiet;
    ForceAligner aligner = Engine().aligner(ScoringRun::inModelFolder(Folder()));
    for (auto _ : state) {
      std::vector<std::string> words;
      std::vector<AlignedWord> aligned;
      const std::string rec = aligner.align(wav, text, words, &aligned);
      segments = rec.empty() ? 0 : readRecFile(rec, aligned).size();
      std::remove(rec.c_str());
    }
  }
  if (segments == 0) state.SkipWithError("nothing aligned");
  state.counters["audio_s"] = audio;
  state.counters["rtf"] = benchmark::Counter(audio * static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_AlignRecording)->Arg(5)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

// A fresh engine on the folder: the toolkit's model set, the scorers' nets
// and tables, the classifier and the score nets.
void BM_LoadModelFolder(benchmark::State& state) {
  Folder();
  Quiet quiet;
  for (auto _ : state) {
    ScoreEngine engine(Folder());
    benchmark::DoNotOptimize(engine.scorerCount());
  }
}

BENCHMARK(BM_LoadModelFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
