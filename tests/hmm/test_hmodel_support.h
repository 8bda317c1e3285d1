// Set-up shared by the label and model tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hmm/HLabel.h"
#include "hmm/HMath.h"
#include "hmm/HModel.h"
#include "hmm/HParm.h"
#include "hmm/HToolkit.h"
#include "tests/hmm/test_hshell_util.h"

// The toolkit started afresh for every test: configuration read by an
// earlier test in this process is dropped, and the host byte order is known
// to the binary readers whatever other tests reset.
inline void InitModelToolkit() {
  const char* argv[] = {"test"};
  StartToolkit(1, argv);
}

// Writes a file below the folder, creating the folders of its name.
inline std::string WriteBelow(const TempDir& dir, const std::string& name, const std::string& text) {
  std::filesystem::path p = std::filesystem::path(dir.path()) / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  return p.string();
}

// Model sets on heaps of their own, deleted with the object.
class ModelSets {
 public:
  ~ModelSets() {
    for (auto& h : heaps_) DeleteHeap(h.get());
  }
  HMMSet* NewSet() {
    heaps_.push_back(std::make_unique<MemoryHeap>());
    MemoryHeap* h = heaps_.back().get();
    CreateHeap(h, "test model heap", MSTAK, 1, 0.0f, 100000, 800000);
    auto* hset = static_cast<HMMSet*>(New(h, sizeof(HMMSet)));
    SetupHMMSet(hset, h, true);
    return hset;
  }
  // Registers the MMF, reads the model list and loads the set; the result of
  // the first failing step (or SUCCESS) goes to *result.
  HMMSet* Load(const std::string& mmf, const std::string& list, ReturnStatus* result,
               StateMacroTable table = nullptr, const char* modelDir = nullptr) {
    HMMSet* hset = NewSet();
    RegisterMMFFile(hset, mmf.c_str());
    *result = MakeHMMSet(hset, list.c_str());
    if (*result == SUCCESS) *result = LoadHMMSet(hset, modelDir, nullptr, table);
    return hset;
  }

 private:
  std::vector<std::unique_ptr<MemoryHeap>> heaps_;
};
