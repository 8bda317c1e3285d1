// The scoring engine's look at a recording's format block, against the
// toolkit's reading of the file: every recording the format check passes
// is one the toolkit reads, all its samples, with no diagnostic.
#include <cstdlib>

#include "scoring/WavFormat.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/HToolkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartToolkit();
  const std::string path = fuzz::WriteScratch("in.wav", data, size);
  const auto format = WavFormat::read(path);
  // Its length, as the scoring command checks it, from any format block.
  if (format && !(format->seconds() >= 0)) std::abort();
  if (!WavFormat::problem(path, 16000).empty()) return 0;
  fuzz::InputHeap h;
  double period = 0;
  Wave w = OpenWaveInput(&h.heap, path.c_str(), WAV, 250000, 100000, &period);
  if (w == nullptr || w->nSamples != format->dataBytes / 2 || period != 625.0) std::abort();
  CloseWaveInput(w);
  return 0;
}
