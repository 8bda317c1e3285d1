// The JSON helper that reads every server reply and realtime message.
#include <string>

#include "platform/sys/JsonFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto value = sys::parseJson(text, sys::InvalidUtf8::replace);
  if (!value.is_discarded()) (void)sys::describe(value);
  return 0;
}
