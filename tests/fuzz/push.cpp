// Push payloads as the app receives them, in the foreground (an alert
// offers the page) and from a tap on the notification.
#include <string>

#include "platform/sys/JsonFormat.h"
#include "tests/fuzz/AppLaunch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::LaunchAppOnce();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto payload = sys::parseJson(text, sys::InvalidUtf8::replace);
  if (payload.is_discarded()) return 0;
  (void)QNNavigator::pushURL(payload);
  QNNavigator::navigator()->processRemotePush(payload, size % 2 == 0);
  fuzz::SettleAndGoBack();
  return 0;
}
