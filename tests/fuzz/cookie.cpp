// Set-Cookie headers, cookie dates and stored cookies read back.
#include <string>

#include "platform/sys/Cookie.h"
#include "platform/sys/JsonFormat.h"

// Tries the same bytes three ways, as a header for a fixed address, as a bare date and as JSON, so
// an input need suit only one reader to be useful.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static const auto url = *sys::Url::parse("https://www.mirelo.test/acc/login");
  // The time is fixed, so the result of matches doesn't change with the day the input is replayed.
  const auto now = sys::Cookie::TimePoint(std::chrono::seconds(1797235200));
  if (auto c = sys::parseSetCookie(text, url, now)) {
    (void)c->matches(url, now);
    (void)sys::Cookie::fromJson(c->toJson());
  }
  (void)sys::parseCookieDate(text);
  const auto stored = sys::parseJson(text, sys::InvalidUtf8::replace);
  if (!stored.is_discarded()) (void)sys::Cookie::fromJson(stored);
  return 0;
}
