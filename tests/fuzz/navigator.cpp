// The URL map and the navigator: the input's first line is an address the
// app is asked to open (a route, a deep link, a web address), the rest the
// query that goes with it.
#include <string>

#include "kit/URLAction.h"
#include "platform/sys/JsonFormat.h"
#include "tests/fuzz/AppLaunch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::LaunchAppOnce();
  auto [url, rest] = fuzz::FirstLineAndRest(data, size);
  auto query = sys::parseJson(rest, sys::InvalidUtf8::replace);
  if (query.is_discarded()) query = nullptr;
  if (QNNavigator::navigator()->urlMap().match(url))
    openWithQueryAnimated(url, query, false);
  else
    QNAppDelegate::appDelegate()->openURL(url, "", query);
  fuzz::SettleAndGoBack();
  return 0;
}
