// The aligner's start on the bundled model folder (resources/data), in one
// process: what every scoring command pays before its recording is read.
// - the set-up: the toolkit started, the model set read from hmmconf and
//   its variances inverted (target: 3 ms for the 44 models' few hundred
//   macros); table_pages counts the pages of the set's macro table (489 in
//   all) in memory after it, the pages its used buckets lie on (target:
//   150);
// - the recogniser's per-utterance view of the set, built and dropped
//   (target: 0.3 ms).
// The model set's macro table has 250,007 buckets: a start that clears or
// walks every bucket costs some 2 MB written and read again at every walk,
// several milliseconds, where the set's macros fill a few hundred buckets.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hmm/HRec.h"
#include "hmm/HShell.h"
#include "hmm/HVite.h"

namespace {

const std::string kConf = SUNFALL_RESOURCES_DIR "/data/hmmconf/";

// Each call starts the toolkit afresh and drops the set of the call before.
bool SetUp() {
  toolkitErrorFlag = 0;
  HVite((kConf + "config").c_str(), (kConf + "hmmdefs").c_str(), (kConf + "hmmlist").c_str());
  return HViteModelSet() != nullptr && toolkitErrorFlag == 0;
}

// Pages of the set's macro table in memory.
double TablePages(const HMMSet* hset) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(hset->macroTable) / page * page;
  const uintptr_t end = reinterpret_cast<uintptr_t>(hset->macroTable + hset->macroBuckets);
  std::vector<unsigned char> in((end - start + page - 1) / page);
  if (mincore(reinterpret_cast<void*>(start), end - start, in.data()) != 0) return -1;
  double n = 0;
  for (unsigned char c : in) n += c & 1;
  return n;
}

void BM_BundledAlignerSetUp(benchmark::State& state) {
  bool ok = true;
  for (auto _ : state) ok = SetUp() && ok;
  if (!ok) return state.SkipWithError("the bundled model set did not load");
  state.counters["table_pages"] = TablePages(HViteModelSet());
}
BENCHMARK(BM_BundledAlignerSetUp)->Unit(benchmark::kMillisecond);

void BM_BundledRecogniserView(benchmark::State& state) {
  if (!SetUp()) return state.SkipWithError("the bundled model set did not load");
  HMMSet* hset = HViteModelSet();
  for (auto _ : state) {
    ModelSetRecInfo* psi = InitModelSetRecInfo(hset);
    benchmark::DoNotOptimize(psi);
    FreeModelSetRecInfo(psi);
  }
}
BENCHMARK(BM_BundledRecogniserView)->Unit(benchmark::kMicrosecond);

}  // namespace
