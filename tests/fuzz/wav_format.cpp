// The scoring engine's look at a recording's format block.
#include "scoring/WavFormat.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WavFormat::read(fuzz::WriteScratch("in.wav", data, size));
  return 0;
}
