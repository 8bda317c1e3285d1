// Catalogue import into an empty file and a re-import with update: both are
// two transactions whatever the catalogue's size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "lessons/JWDataManager.h"

namespace {

// Every id has six fields joined by dashes, and each depth fills one more: lesson 1-0-0-0-0-0, its
// level 1-2-0-0-0-0, a unit in that 1-2-3-0-0-0, a mission in that 1-2-3-4-0-0. The loops count
// from 1, so a zero marks a field not in use.
nlohmann::json bigCatalogue(int lessons, int levels, int units, int missions) {
    using nlohmann::json;
    json doc = {{"version", 1}, {"lessons", json::array()}};
    for (int i = 1; i <= lessons; ++i) {
        json lesson = {{"id", std::to_string(i) + "-0-0-0-0-0"}, {"title", "lesson"}, {"dependOn", "30"}, {"levels", json::array()}};
        for (int j = 1; j <= levels; ++j) {
            const std::string lv = std::to_string(i) + "-" + std::to_string(j);
            json level = {{"id", lv + "-0-0-0-0"}, {"type", "teaching"}, {"lock", "true"}, {"lockTag", "a"},
                          {"difficulty", "easy"}, {"dependOn", "a:1"}, {"weight", j}, {"units", json::array()}};
            for (int k = 1; k <= units; ++k) {
                json unit = {{"id", lv + "-" + std::to_string(k) + "-0-0-0"}, {"missions", json::array()}};
                for (int l = 1; l <= missions; ++l)
                    unit["missions"].push_back({{"id", lv + "-" + std::to_string(k) + "-" + std::to_string(l) + "-0-0"},
                                                {"type", "normal"}, {"title-chs", "m"}});
                // push_back copies the unit, so its missions must be complete by now; the same
                // holds for levels and lessons below.
                level["units"].push_back(unit);
            }
            lesson["levels"].push_back(level);
        }
        doc["lessons"].push_back(lesson);
    }
    return doc;
}

// The clock covers making the store, its table and the first import; the re-import runs while it
// is paused. An argument of 10 gives 100 levels, 400 units and 2,400 missions.
void BM_ImportIntoEmptyFile(benchmark::State& state) {
    const auto doc = bigCatalogue(static_cast<int>(state.range(0)), 10, 4, 6);
    std::string tmpl = (std::filesystem::temp_directory_path() / "lessons-bench-XXXXXX").string();
    // mkdtemp writes the real name over the X's in place, so tmpl names the new folder from here
    // on.
    if (!mkdtemp(tmpl.data())) return state.SkipWithError("no temporary folder");
    int n = 0;
    for (auto _ : state) {
        // The counter gives each pass a name no earlier pass used, as they all share one folder.
        JWDataManager store(std::string("bench") + std::to_string(n++), tmpl);
        store.createTable();
        store.addLessonData(doc, false);
        state.PauseTiming();
        store.addLessonData(doc, true);
        state.ResumeTiming();
    }
    std::filesystem::remove_all(tmpl);
}
BENCHMARK(BM_ImportIntoEmptyFile)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
