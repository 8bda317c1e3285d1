// Waveform files, read as each format the toolkit knows.
#include <vector>

#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/HToolkit.h"

// Opens the same file once per format, each time with a fresh heap, and reads at most four frames
// where opening succeeds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartToolkit();
  const std::string path = fuzz::WriteScratch("in.wav", data, size);
  for (DataFileFormat fmt : {WAV, NIST, TIMIT, SCRIBE, AIFF, SDES1, SUNAU8, OGI, ESPS, ESIG, NOHEAD}) {
    fuzz::InputHeap h;
    double period = 0;
    Wave w = OpenWaveInput(&h.heap, path.c_str(), fmt, 250000, 100000, &period);
    if (w == nullptr) continue;
    // The extra element leaves data() pointing at real storage even for a frame size of 0.
    std::vector<float> frame(static_cast<size_t>(WaveFrameSize(w)) + 1);
    for (int i = 0; i < 4 && NumWaveFrames(w) > 0; ++i) GetWave(w, 1, frame.data());
    CloseWaveInput(w);
  }
  return 0;
}
