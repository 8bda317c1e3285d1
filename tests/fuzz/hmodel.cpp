// HMM definition files, loaded for the model list of the bundled folder
// (whose definitions seed the corpus).
#include <sstream>

#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/HToolkit.h"

// Registers the input as a definition file, builds a model set from a fixed list of names, and
// loads the definitions only if that succeeds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartToolkit();
  const std::string mmf = fuzz::WriteScratch("in.mmf", data, size);
  static const std::string list = [] {
    std::ifstream in(SUNFALL_FUZZ_MODEL_LIST);
    std::ostringstream names;
    names << in.rdbuf();
    // An unreadable or empty list falls back to the one name aa.
    return fuzz::WriteScratch("list", names.str().empty() ? std::string("aa\n") : names.str());
  }();
  MemoryHeap heap;
  CreateHeap(&heap, "fuzz model heap", MSTAK, 1, 0.0f, 100000, 800000);
  // The set lives on the heap it fills, so the single DeleteHeap below frees both, after a failed
  // load too.
  auto* hset = static_cast<HMMSet*>(New(&heap, sizeof(HMMSet)));
  SetupHMMSet(hset, &heap, true);
  RegisterMMFFile(hset, mmf.c_str());
  if (MakeHMMSet(hset, list.c_str()) == SUCCESS) LoadHMMSet(hset, nullptr, nullptr, nullptr);
  DeleteHeap(&heap);
  return 0;
}
