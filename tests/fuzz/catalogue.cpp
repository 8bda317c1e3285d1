// The lesson catalogue and the learner's progress document as the lesson
// database imports them (the bundle's catalogue at set-up, an updated one
// from the server, progress from the server).
#include <string>

#include "lessons/JWDataManager.h"
#include "platform/sys/JsonFormat.h"
#include "tests/fuzz/AppFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::UseScratchHome();
  static const auto db = [] {
    auto d = JWDataManager::sharedInstance();
    d->createTable();
    d->addUserData();
    return d;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto document = sys::parseJson(text, sys::InvalidUtf8::replace);
  if (document.is_discarded()) return 0;
  db->addLessonData(document, size % 2 == 0);
  db->syncDataToDBFromServer(document);
  return 0;
}
