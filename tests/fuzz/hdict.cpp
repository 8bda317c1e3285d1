// Pronunciation dictionaries.
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/HToolkit.h"

// Reads the input through a scratch file into a new vocabulary, which is cleared whether or not
// the read succeeds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartToolkit();
  const std::string path = fuzz::WriteScratch("in.dict", data, size);
  Vocabulary voc;
  SetupVocabulary(&voc);
  ReadDict(path.c_str(), &voc);
  ClearVocabulary(&voc);
  return 0;
}
