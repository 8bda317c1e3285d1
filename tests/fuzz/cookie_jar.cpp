// The stored cookie jar: the credential file the account's cookies are kept
// in, read back into the HTTP client's jar and offered to requests.
#include <string>

#include "app/QNAuthServer.h"
#include "app/QNCredentialStore.h"
#include "platform/sys/CookieStore.h"
#include "platform/sys/Files.h"
#include "tests/fuzz/AppFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::UseScratchHome();
  static const std::string file = [] {
    const std::string path = QNCredentialStore::filePath();
    sys::createDirectory(path.substr(0, path.rfind('/')), true);
    return path;
  }();
  if (!sys::writeFile(file, std::string(reinterpret_cast<const char*>(data), size))) return 0;
  sys::CookieStore jar;
  jar.loadJson(QNCredentialStore::objectForKey(QNAuthServer::kCookiesKey));
  static const auto account = *sys::Url::parse("https://dict.doroz.com/profile/nickname/set");
  static const auto other = *sys::Url::parse("http://www.mirelo.test/a/b");
  (void)jar.cookieHeaderForUrl(account);
  (void)jar.cookieHeaderForUrl(other);
  sys::CookieStore again;
  again.loadJson(jar.toJson());
  (void)QNCredentialStore::stringForKey("userid");
  return 0;
}
