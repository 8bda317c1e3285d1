// The bundled model folder (resources/data) on speech read by espeak-ng,
// on one core, for answers of 0.4, 5, 10, 20, 40 and 80 seconds:
// - warm, in one process: scoring with a loaded engine (targets: 5 s in
//   40 ms, 40 s in 1.5 s, a real-time factor of 0.04 or less up to 40 s:
//   alignment keeps every path, so its cost grows with the length times the
//   text's, and 80 s within 5 times the cost of 40 s);
// - whole process: the scoring command run as a fresh process, start-up
//   included, as a user runs it (targets: a 0.4-s answer in 0.15 s of
//   processor time, 5 s in 0.2 s, a peak of 25 MB);
// - building the engine and its dictionary from the folder (target: 0.1 s),
//   the process's peak memory and the folder's size (target: 10 MB).
// - the bundled sample, whole process, beside a reference build (below).
// Without espeak-ng and sox the benchmarks of spoken answers are skipped.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "bench/ChildProcess.h"
#include "bench/QuietConsole.h"
#include "scoring/EngineLog.h"
#include "scoring/ScoreEngine.h"
#include "scoring/ToolkitUtils.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSentence = "i would like a cup of tea please because the weather is very cold today";

// An answer of about `seconds`: one word for the shortest, else the sentence
// as often as it takes (about 5 s each).
struct Answer {
  std::string wav;
  std::string text;
  double seconds = 0;
};

// A copy of the bundled folder (the engine writes its working files into
// its folder) and the recordings, removed when the program ends.
struct Bundled {
  fs::path dir = fs::temp_directory_path() / ("sunfall-bench-bundled-" + std::to_string(getpid()));
  Bundled() {
    fs::create_directories(dir);
    fs::copy(SUNFALL_RESOURCES_DIR "/data", dir / "models", fs::copy_options::recursive);
  }
  ~Bundled() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string models() const { return (dir / "models").string() + "/"; }

  // The answer for a length in tenths of a second, made on first use; an
  // empty WAV path when espeak-ng or sox is missing.
  const Answer& answer(int tenths) const {
    auto [it, added] = answers_.try_emplace(tenths);
    if (!added) return it->second;
    Answer& a = it->second;
    const bool word = tenths < 10;
    a.text = word ? "yes" : kSentence;
    for (int i = 1; i * 50 < tenths; ++i) a.text += std::string(" ") + kSentence;
    const std::string raw = (dir / ("raw" + std::to_string(tenths) + ".wav")).string();
    const std::string wav = (dir / ("answer" + std::to_string(tenths) + ".wav")).string();
    // The word without the silence around it, then a tenth of a second of
    // silence: the speech detector finds speech only against some background.
    const std::string trim = word ? " silence 1 0.02 0.5% reverse silence 1 0.02 0.5% reverse pad 0 0.1" : "";
    const std::string cmd = "espeak-ng -v en-us -s 150 -w '" + raw + "' '" + a.text + "' >/dev/null 2>&1 && sox -q '" +
                            raw + "' -r 16000 -c 1 -b 16 '" + wav + "'" + trim + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0 && fs::exists(wav)) {
      a.wav = wav;
      a.seconds = static_cast<double>(fs::file_size(wav) - 44) / (2 * 16000);
    }
    return a;
  }

 private:
  mutable std::map<int, Answer> answers_;
};

const Bundled& Folder() {
  static const Bundled bundled;
  return bundled;
}

// The engine of the scoring benchmark, loaded by its first run.
const ScoreEngine& Engine() {
  static const ScoreEngine engine(Folder().models());
  return engine;
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_LoadBundledModels(benchmark::State& state) {
  const std::string dir = Folder().models();
  {
    Quiet quiet;
    for (auto _ : state) {
      // The engine and the dictionary tables of its first scoring.
      ScoreEngine engine(dir);
      benchmark::DoNotOptimize(engine.scorerCount());
      benchmark::DoNotOptimize(engine.dictionary().dictionarySize());
    }
  }
  uintmax_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(SUNFALL_RESOURCES_DIR "/data"))
    if (e.is_regular_file()) bytes += e.file_size();
  state.counters["folder_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["peak_MB"] = PeakMegabytes();
}

void BM_ScoreBundledAnswer(benchmark::State& state) {
  const Answer& a = Folder().answer(static_cast<int>(state.range(0)));
  if (a.wav.empty()) {
    state.SkipWithError("espeak-ng and sox are needed for the recording");
    return;
  }
  std::string json;
  {
    Quiet quiet;
    ScoringRun run = ScoringRun::inModelFolder(Folder().models());
    for (auto _ : state) {
      json = Engine().getFeedback(run, a.wav, a.text, 0, 0, "");
      benchmark::DoNotOptimize(json);
    }
  }
  if (json.find("\"status\":0") == std::string::npos) state.SkipWithError(json.c_str());
  state.counters["audio_s"] = a.seconds;
  state.counters["rtf"] = benchmark::Counter(a.seconds * static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["peak_MB"] = PeakMegabytes();
}

// The scoring command as a fresh process on the bundled folder: the time is
// the command's wall time, cpu_s its user and system time, peak_MB its
// largest resident size. It runs first, before an engine is loaded here
// (ChildProcess.h).
void BM_ScoreCommand(benchmark::State& state) {
  const Answer& a = Folder().answer(static_cast<int>(state.range(0)));
  if (a.wav.empty()) {
    state.SkipWithError("espeak-ng and sox are needed for the recording");
    return;
  }
  const std::string models = SUNFALL_RESOURCES_DIR "/data";
  state.counters["audio_s"] = a.seconds;
  benchmarkChild(state, {SUNFALL_SCORE_COMMAND, models, a.wav, a.text}, "the scoring command did not score the answer");
}

// The scoring command with no arguments, so on the bundled sample
// (resources/samples, 1.4 s) as the README shows it: a short scoring, mostly
// start-up. Fifteen runs; cpu_s is their median processor time. With
// SUNFALL_SCORE_REFERENCE naming another build's scoring command, the two run
// in turn and cpu_ratio is the median of this build's time over the
// reference's, run by run (a ratio holds while the machine's speed drifts).
// Goal: 1.05 at most against a build whose aligner set had a macro table of
// 4,093 buckets, the start-up cost before the table's 250,007 buckets.
void BM_ScoreBundledSample(benchmark::State& state) {
  const char* reference = std::getenv("SUNFALL_SCORE_REFERENCE");
  std::vector<double> cpu, refCpu, ratios;
  double peak = 0, refPeak = 0;
  for (auto _ : state) {
    std::optional<ChildUsage> ref;
    if (reference != nullptr && (ref = runChild({reference})) == std::nullopt)
      return state.SkipWithError("the reference scoring command did not score the sample");
    const auto run = runChild({SUNFALL_SCORE_COMMAND});
    if (!run) return state.SkipWithError("the scoring command did not score the sample");
    state.SetIterationTime(run->wallSeconds);
    cpu.push_back(run->cpuSeconds);
    peak = std::max(peak, run->peakMegabytes);
    if (ref) {
      refCpu.push_back(ref->cpuSeconds);
      refPeak = std::max(refPeak, ref->peakMegabytes);
      ratios.push_back(run->cpuSeconds / std::max(ref->cpuSeconds, 1e-6));
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  state.counters["cpu_s"] = median(cpu);
  state.counters["peak_MB"] = peak;
  if (!ratios.empty()) {
    state.counters["ref_cpu_s"] = median(refCpu);
    state.counters["ref_peak_MB"] = refPeak;
    state.counters["cpu_ratio"] = median(ratios);
  }
}

// Lengths in tenths of a second.
void Lengths(benchmark::internal::Benchmark* b) {
  for (int tenths : {4, 50, 100, 200, 400, 800}) b->Arg(tenths);
}

BENCHMARK(BM_ScoreBundledSample)->Iterations(15)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ScoreCommand)->Apply(Lengths)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LoadBundledModels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScoreBundledAnswer)->Apply(Lengths)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
