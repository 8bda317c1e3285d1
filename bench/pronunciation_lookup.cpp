// Word look-up on a dictionary of 50 000 keys in blocks of 64: one look-up
// inflates one key block and one value block, and a tap (opening the
// dictionary, at most 15 look-ups, closing it) stays well under a frame.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "pronunciation/PhraseDictionary.h"
#include "pronunciation/PhraseDictionaryBuilder.h"
#include "pronunciation/QNDictQuerier.h"

namespace {

// The word numbered n, after the letter first. Built by appending: GCC 12 at
// -O2 takes a literal + std::to_string(...) for overlapping copies (a false
// -Wrestrict).
std::string wordKey(char first, int n) {
    std::string key(1, first);
    key += std::to_string(n);
    return key;
}

const std::string& dictionaryDir() {
    static const std::string dir = [] {
        auto path = std::filesystem::temp_directory_path() / "sunfall-bench-phrasedict";
        std::filesystem::create_directories(path);
        std::vector<PhraseDictionaryBuilder::Entry> entries;
        for (int i = 0; i < 50000; ++i) {
            std::string key = wordKey('w', i * 7919 % 100000);
            entries.emplace_back(key, R"({"word":[{"usphone":"x","trs":[{"tr":[{"l":{"i":["n. )" + key + R"("]}}]}]}]})");
            if (i % 10 == 0) entries.emplace_back(key + " w" + std::to_string(i), R"({"word":[{}]})");
        }
        PhraseDictionaryBuilder::write(path.string(), PhraseDictionaryBuilder::splitByScript(entries), {});
        return path.string();
    }();
    return dir;
}

void BM_Lookup(benchmark::State& state) {
    PhraseDictionary d;
    const std::string index = dictionaryDir() + "/qndict.idx";
    if (d.open(index.c_str(), dictionaryDir().c_str()) != 0) state.SkipWithError("no dictionary");
    std::vector<PhraseDictionary::Entry> out;
    int i = 0;
    for (auto _ : state) {
        out.clear();
        int count = 1;
        std::string key = wordKey('W', (i++ * 7919) % 100000);
        benchmark::DoNotOptimize(d.getWordGroup(key.c_str(), out, count));
    }
}
BENCHMARK(BM_Lookup);

void BM_Tap(benchmark::State& state) {
    const std::string sentence = "so w7919 and w15838 then w23757 went home today";
    for (auto _ : state) {
        QNDictQuerier q(dictionaryDir());
        benchmark::DoNotOptimize(q.parseWithSentence(sentence, 3));
    }
}
BENCHMARK(BM_Tap);

}  // namespace
