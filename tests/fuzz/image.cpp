// Pictures (PNG, JPEG and GIF) decoded by the platform: mission packages bring
// them from outside.
#include <vector>

#include "platform/ui/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ui::Image::imageWithData(std::vector<uint8_t>(data, data + size));
  return 0;
}
