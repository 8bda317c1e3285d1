// Word networks (lattice files).
#include <cstdio>

#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/HToolkit.h"

// Reads the input as a lattice, through a stdio stream over a scratch file, with a heap and
// vocabulary that last for this input only.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartToolkit();
  const std::string path = fuzz::WriteScratch("in.lat", data, size);
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return 0;
  fuzz::InputHeap h;
  Vocabulary voc;
  SetupVocabulary(&voc);
  ReadLattice(f, &h.heap, &voc, TRUE, TRUE);
  std::fclose(f);
  ClearVocabulary(&voc);
  return 0;
}
