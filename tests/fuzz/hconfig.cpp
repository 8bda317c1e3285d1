// Configuration files, read and then used by the front end to code a short
// recording (the settings become window and frame sizes).
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/HToolkit.h"

namespace {

// A tenth of a second of a 16 kHz tone as a WAV file.
std::string Recording() {
  std::vector<int16_t> samples(1600);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(3000 * std::sin(0.05 * i));
  std::string wav = "RIFF";
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  put(36 + dataBytes, 4);
  wav += "WAVEfmt ";
  put(16, 4), put(1, 2), put(1, 2), put(16000, 4), put(32000, 4), put(2, 2), put(16, 2);
  wav += "data";
  put(dataBytes, 4);
  wav.append(reinterpret_cast<const char*>(samples.data()), dataBytes);
  return fuzz::WriteScratch("tone.wav", wav);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string wav = Recording();
  // Filter settings name shell commands to run on the files: never from here.
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find("FILTER") != std::string::npos || text.find("filter") != std::string::npos) return 0;
  const std::string config = fuzz::WriteScratch("in.cfg", data, size);
  fuzz::StartToolkit();
  if (ReadConfigFile(config.c_str()) < SUCCESS) return 0;
  if (InitParm() < SUCCESS) return 0;
  fuzz::InputHeap h;
  ParmBuf buf = OpenBuffer(&h.heap, wav.c_str(), 50, WAV, 0, 0);
  if (buf != nullptr) CloseBuffer(buf);
  return 0;
}
