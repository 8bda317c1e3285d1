// Mission files as the card screens read them: the input is the mission's
// file, read through the card manager into cards of every type.
#include <string>

#include "cards/QNCardBase.h"
#include "cards/QNCardManager.h"
#include "platform/sys/Files.h"
#include "platform/sys/JsonFormat.h"
#include "tests/fuzz/AppFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::UseScratchHome();
  static const std::string mission = "1-1-1-1-0-0";
  static const std::string file = [] {
    const std::string path = QNCardManager::missionFilePath(mission);
    sys::createDirectory(path.substr(0, path.rfind('/')), true);
    return path;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!sys::writeFile(file, text)) return 0;
  if (const auto cards = QNCardManager::getCardsByLevel(mission)) {
    for (const auto& card : *cards) {
      (void)card->viewClass();
      (void)card->cardName();
    }
  }
  const auto entry = sys::parseJson(text, sys::InvalidUtf8::replace);
  if (!entry.is_discarded())
    if (auto card = QNCardBase::cardWithDictionary(entry)) (void)card->cardName();
  return 0;
}
