// Front-end cost: a recording coded to MFCC_E_D_A through the parameter
// buffer (open, code every frame, energy normalization, deltas and
// accelerations, read every observation), per second of audio; and the
// per-frame primitives on their own. Reported, not asserted.
#include <benchmark/benchmark.h>

#include "tests/hmm/test_hparm_support.h"

using namespace frontend;

namespace {

// Times are in units of 100 ns: a frame every 10 ms from a 25 ms window.
const char* kConfig =
    "SOURCEKIND = WAVEFORM\nSOURCEFORMAT = WAV\nTARGETKIND = MFCC_E_D_A\nTARGETRATE = 100000.0\n"
    "WINDOWSIZE = 250000.0\n";

void BM_FrontEndPerSecondOfAudio(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  Toolkit tk(kConfig);
  std::string wav = tk.Path("rec.wav");
  WriteFile(wav, MakeWav({}, Pcm16(Synthetic(16000 * seconds))));
  // One stream of 39 values: 12 cepstra and the energy make 13, tripled by deltas and
  // accelerations.
  short sw[SMAX] = {1, 39, 0, 0, 0};
  // Lives on the global heap because the loop resets tk.heap on every pass, which would otherwise
  // free it.
  Observation o = MakeObservation(&gcheap, sw, Str2ParmKind("MFCC_E_D_A"), FALSE, FALSE);
  int frames = 0;
  for (auto _ : state) {
    ParmBuf pb = OpenBuffer(&tk.heap, wav.c_str(), 50, UNDEFF, -1, -1);
    // Restarted on each pass, so the counter reports the frames of one recording.
    frames = 0;
    while (BufferState(pb) != PB_CLEARED && NextBufferObservation(pb, &o)) frames++;
    CloseBuffer(pb);
    // Drops what the closed buffer allocated, so memory does not grow with the iteration count.
    ResetHeap(&tk.heap);
    benchmark::DoNotOptimize(o.streams[1][1]);
  }
  state.counters["frames"] = frames;
  state.counters["audio_seconds_per_second"] =
      benchmark::Counter(static_cast<double>(seconds) * state.iterations(), benchmark::Counter::kIsRate);
  state.SetLabel("ms per audio second = 1000 / audio_seconds_per_second");
}
BENCHMARK(BM_FrontEndPerSecondOfAudio)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_RealFFT512(benchmark::State& state) {
  Toolkit tk;
  Vector s = CreateVector(&tk.heap, 512);
  auto x = Synthetic(512);
  for (auto _ : state) {
    // RealFFT overwrites its input, so the samples are copied in afresh; that copy is part of the
    // measured time.
    for (int i = 1; i <= 512; i++) s[i] = x[i - 1];
    RealFFT(s);
    benchmark::DoNotOptimize(s[3]);
  }
}
BENCHMARK(BM_RealFFT512);

void BM_MfccFrame(benchmark::State& state) {
  Toolkit tk;
  // 400 samples at a period of 625 (62.5 microseconds, or 16 kHz) make one 25 ms window, reduced
  // to 20 channels.
  FilterbankInfo fb = InitFilterBank(&tk.heap, 400, 625, 20, FALSE, TRUE, FALSE, -1, -1, 1.0f, 0, 0);
  Vector s = CreateVector(&tk.heap, 400), f = CreateVector(&tk.heap, 20), c = CreateVector(&tk.heap, 12);
  auto x = Synthetic(400);
  for (auto _ : state) {
    // Pre-emphasis and windowing change s in place, so each iteration must start from the raw
    // samples again.
    for (int i = 1; i <= 400; i++) s[i] = x[i - 1];
    PreEmphasise(s, 0.97f);
    ApplyHammingWindow(s);
    Wave2FBank(s, f, nullptr, fb);
    FBankToMFCC(f, c, 12);
    WeightCepstrum(c, 1, 12, 22);
    benchmark::DoNotOptimize(c[1]);
  }
}
BENCHMARK(BM_MfccFrame);

}  // namespace
