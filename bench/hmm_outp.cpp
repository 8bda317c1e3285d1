// Output probability per frame: one inverse-diagonal Gaussian of 39
// dimensions, and the 132 per-phone states of the generated model set as the
// aligner scores them for every frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hmm/HModel.h"
#include "hmm/HToolkit.h"
#include "tests/support/ModelFixture.h"

namespace {

struct LoadedSet {
  MemoryHeap heap;
  HMMSet* hset = nullptr;
  std::vector<StateInfo*> table = std::vector<StateInfo*>(STATEMACROCOUNT, nullptr);
  Observation obs;
  std::vector<float> frame = std::vector<float>(modelfixture::kVecSize + 1, 0.0f);
};

// Loads the generated set once and converts its variances to inverse
// variances, as the aligner's set-up does.
LoadedSet& Set() {
  static LoadedSet* s = [] {
    auto* ls = new LoadedSet;
    const char* argv[] = {"bench"};
    StartToolkit(1, argv);
    char tmpl[] = "/tmp/sunfall_bench_outp_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    modelfixture::WriteModelSet(dir);
    CreateHeap(&ls->heap, "bench model heap", MSTAK, 1, 0.0f, 100000, 800000);
    ls->hset = static_cast<HMMSet*>(New(&ls->heap, sizeof(HMMSet)));
    SetupHMMSet(ls->hset, &ls->heap, true);
    RegisterMMFFile(ls->hset, (dir + "/hmmdefs").c_str());
    if (MakeHMMSet(ls->hset, (dir + "/hmmlist").c_str()) < SUCCESS ||
        LoadHMMSet(ls->hset, nullptr, nullptr, ls->table.data()) < SUCCESS)
      abort();
    std::filesystem::remove_all(dir);
    for (StateInfo* si : ls->table) {
      MixPDF* mp = si->streams[1].cpdf[1].pdf;
      if (mp->ckind != DIAGC) continue;
      for (int i = 1; i <= VectorLength(mp->cov.var); ++i) mp->cov.var[i] = 1.0f / mp->cov.var[i];
      mp->ckind = INVDIAGC;
    }
    short widths[SMAX] = {1, modelfixture::kVecSize, 0, 0, 0};
    ls->obs = MakeObservation(&ls->heap, widths, ls->hset->parmKind, FALSE, FALSE);
    std::vector<float> mean = modelfixture::PhoneStateMean(modelfixture::PhoneIndex("hh"), 3);
    for (int d = 1; d <= modelfixture::kVecSize; ++d) ls->obs.streams[1][d] = mean[d - 1] + 0.25f;
    return ls;
  }();
  return *s;
}

void BM_InvDiagLogProb39(benchmark::State& state) {
  LoadedSet& s = Set();
  MixPDF* mp = s.table[0]->streams[1].cpdf[1].pdf;
  Vector x = s.obs.streams[1];
  for (auto _ : state) benchmark::DoNotOptimize(InvDiagLogProb(x, modelfixture::kVecSize, mp));
}
BENCHMARK(BM_InvDiagLogProb39);

// The 132 state likelihoods of one frame.
void BM_PerPhoneStatesPerFrame(benchmark::State& state) {
  LoadedSet& s = Set();
  float best = 0.0f;
  for (auto _ : state) {
    best = static_cast<float>(LZERO);
    for (StateInfo* si : s.table) best = std::max(best, StateLogProb(s.hset, &s.obs, si));
    benchmark::DoNotOptimize(best);
  }
  // The frame was built on phone hh, state 3: that state must score best.
  if (best != StateLogProb(s.hset, &s.obs, s.table[3 * modelfixture::PhoneIndex("hh") + 1])) state.SkipWithError("wrong best state");
  state.SetItemsProcessed(state.iterations() * STATEMACROCOUNT);
}
BENCHMARK(BM_PerPhoneStatesPerFrame);

}  // namespace
