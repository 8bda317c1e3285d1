// The bundled model folder (resources/models) on real speech, on one core:
// scoring a 5-second answer (targets: 50 ms, a real-time factor of 0.01),
// building the engine and its dictionary from the folder (target: 0.3 s), the process's peak
// memory (target: 50 MB) and the folder's size (target: 10 MB). The answer
// is read by espeak-ng; without it the scoring benchmark is skipped.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "bench/QuietConsole.h"
#include "scoring/EngineLog.h"
#include "scoring/ScoreEngine.h"
#include "scoring/ToolkitUtils.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kAnswer =
    "i would like a cup of tea please because the weather is very cold today";


// A copy of the bundled folder (the engine writes its working files into
// its folder) and the recording, removed when the program ends.
struct Bundled {
  fs::path dir = fs::temp_directory_path() / ("sunfall-bench-bundled-" + std::to_string(getpid()));
  std::string wav = (dir / "answer.wav").string();
  bool haveWav = false;
  Bundled() {
    fs::create_directories(dir);
    fs::copy(SUNFALL_RESOURCES_DIR "/models", dir / "models", fs::copy_options::recursive);
    const std::string raw = (dir / "raw.wav").string();
    const std::string cmd = "espeak-ng -v en-us -s 150 -w '" + raw + "' '" + kAnswer + "' >/dev/null 2>&1 && sox -q '" +
                            raw + "' -r 16000 -c 1 -b 16 '" + wav + "' >/dev/null 2>&1";
    haveWav = std::system(cmd.c_str()) == 0 && fs::exists(wav);
  }
  ~Bundled() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string models() const { return (dir / "models").string() + "/"; }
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
      // The engine and the dictionary it reads at its first scoring.
      ScoreEngine engine(dir);
      ToolkitUtils dictionary(dir);
      benchmark::DoNotOptimize(engine.scorerCount());
      benchmark::DoNotOptimize(dictionary.dictionarySize());
    }
  }
  uintmax_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(SUNFALL_RESOURCES_DIR "/models"))
    if (e.is_regular_file()) bytes += e.file_size();
  state.counters["folder_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["peak_MB"] = PeakMegabytes();
}

void BM_ScoreBundledAnswer(benchmark::State& state) {
  const Bundled& b = Folder();
  if (!b.haveWav) {
    state.SkipWithError("espeak-ng and sox are needed for the recording");
    return;
  }
  const double audio = static_cast<double>(fs::file_size(b.wav) - 44) / (2 * 16000);
  std::string json;
  {
    Quiet quiet;
    ScoringRun run = ScoringRun::inModelFolder(b.models());
    for (auto _ : state) {
      json = Engine().getFeedback(run, b.wav, kAnswer, 0, 0, "");
      benchmark::DoNotOptimize(json);
    }
  }
  if (json.find("\"status\":0") == std::string::npos) state.SkipWithError(json.c_str());
  state.counters["audio_s"] = audio;
  state.counters["rtf"] = benchmark::Counter(audio * static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["peak_MB"] = PeakMegabytes();
}

BENCHMARK(BM_LoadBundledModels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScoreBundledAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
