// Noise suppression cost per second of 44.1 kHz audio, fed as the recorder
// feeds it: half-second buffers. Each callback has 0.5 s of real time for
// this and the encoding together.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "speech/AACRecorder/Audio/SpeechEnhancer/SpeechEnhancer.h"

static void BM_EnhanceOneSecond(benchmark::State& state) {
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> d(-0.3f, 0.3f);
    std::vector<float> second(44100);
    for (float& x : second) x = d(gen);
    MMSESpeechEnhancer enhancer(44100);
    enhancer.apply(second.data(), 22050);  // past the initial noise estimate
    for (auto _ : state) {
        auto a = enhancer.apply(second.data(), 22050);
        auto b = enhancer.apply(second.data() + 22050, 22050);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
    state.SetItemsProcessed(state.iterations() * 44100);
    state.SetLabel("items = samples; one iteration = 1 s of audio");
}
BENCHMARK(BM_EnhanceOneSecond)->Unit(benchmark::kMillisecond);
