// URLs: parsing, printing, resolving, and file paths.
#include <string>

#include "platform/sys/Url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Parsed once and kept for later inputs; the dereference relies on this fixed text parsing.
  static const auto base = *sys::Url::parse("http://a/b/c/d;p?q");
  if (auto u = sys::Url::parse(text)) {
    (void)u->string();
    (void)u->path();
    (void)u->queryItems();
    (void)u->effectivePort();
    (void)u->pathComponents();
    (void)base.resolve(text);
    // The roles swap here: the input serves as the base, so a relative one is left out.
    if (u->isAbsolute()) (void)u->resolve("../x?y#z");
  }
  if (text.find('\0') == std::string::npos) (void)sys::Url::fromFilePath(text);
  return 0;
}
