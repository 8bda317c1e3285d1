// Audio headers (WAV and MP3) read by the player for the duration.
#include <vector>

#include "platform/sys/AudioPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sys::parseAudioInfo(std::vector<uint8_t>(data, data + size));
  return 0;
}
