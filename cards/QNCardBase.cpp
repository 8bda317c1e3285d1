/*
 * Turns one JSON entry of a mission into a card model and derives file paths and database titles
 * from the card's mission id. cardWithDictionary looks the entry's type up in classMap, lets the
 * found factory make an empty object, then has that object fill itself through the virtual
 * updateWithDictionary. The path and title methods all depend on lid, so they give nothing until
 * it is set. Titles are kept once found, while paths are built again on each call.
 */
#include "cards/QNCardBase.h"

#include <typeinfo>

#include "cards/QNCardCHOS.h"
#include "cards/QNCardMakeSentence.h"
#include "cards/QNCardQuestionAnswer.h"
#include "cards/QNCardREPE.h"
#include "cards/QNCardTalk.h"
#include "cards/QNCardVoiceSelection.h"
#include "kit/XTableViewCellItem.h"
#include "app/QNFileManager.h"
#include "lessons/JWDataManager.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"

namespace {
constexpr const char* kImageFolder = "image";

bool plainFileName(const std::string& name) {
    // The explicit length 3 puts the NUL byte into the set of refused characters; without it the C
    // string would end before that byte. "a.mp3" passes, "x/a.mp3" does not.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

template <class T>
QNCardBase::Factory maker() {
    return [] { return std::static_pointer_cast<QNCardBase>(std::make_shared<T>()); };
}
}  // namespace

const std::map<std::string, QNCardBase::Factory>& QNCardBase::classMap() {
    // The map is allocated once and not destroyed, so the returned reference stays valid even
    // while other statics are torn down at exit.
    static const auto& map = *new std::map<std::string, Factory>{
        {"CHOS", maker<QNCardCHOS>()},
        {"REPE", maker<QNCardREPE>()},
        {"TALK", maker<QNCardTalk>()},
        {"MKST", maker<QNCardMakeSentence>()},
        {"AUDIOCHOS", maker<QNCardVoiceSelection>()},
        {"SORT", maker<QNCardQuestionAnswer>()},
    };
    return map;
}

std::shared_ptr<QNCardBase> QNCardBase::cardWithDictionary(const nlohmann::json& entry) {
    const auto type = readText(entry, "type");
    if (!type) return nullptr;
    const auto& map = classMap();
    const auto it = map.find(*type);
    if (it == map.end()) return nullptr;
    auto card = it->second();
    // The call is virtual: the subclass's override runs, and it calls the base version first, so
    // one call fills both sets of fields.
    card->updateWithDictionary(entry);
    return card;
}

std::optional<std::string> QNCardBase::readText(const nlohmann::json& entry, const char* key) {
    if (!entry.is_object()) return std::nullopt;
    const auto it = entry.find(key);
    if (it == entry.end()) return std::nullopt;
    return xobject_detail::toText(*it);
}

nlohmann::json QNCardBase::takeAsIs(const nlohmann::json& entry, const char* key) {
    if (!entry.is_object()) return nullptr;
    const auto it = entry.find(key);
    return it == entry.end() ? nlohmann::json() : *it;
}

// Every field is assigned, so a key missing from a second entry clears the value read from the
// first.
void QNCardBase::updateWithDictionary(const nlohmann::json& entry) {
    XObject::updateWithDictionary(entry);
    id = readText(entry, "id");
    lid = readText(entry, "lid");
    type = readText(entry, "type");
    check = readText(entry, "check");
    evaluation = readText(entry, "evaluation");
    lead = readText(entry, "lead");
    question = readText(entry, "question");
}

std::string QNCardBase::cardName() const { return xTypeName(typeid(*this)); }

// Row ids have six dash-separated parts; the first keptParts come from lid and the rest become
// "0". With lid "3-2-5-1-1-1", keptParts 2 asks for "3-2-0-0-0-0" and keptParts 1 for
// "3-0-0-0-0-0". A lid with fewer parts than keptParts gives nothing, which also keeps parts[i] in
// range.
std::optional<std::string> QNCardBase::titleOfRow(std::size_t keptParts, std::optional<std::string>& cache) {
    if (cache) return cache;
    if (!lid) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dash = lid->find('-', start);
        parts.push_back(lid->substr(start, dash == std::string::npos ? std::string::npos : dash - start));
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    if (parts.size() < keptParts) return std::nullopt;
    std::string rowId;
    for (std::size_t i = 0; i < 6; ++i) {
        if (i > 0) rowId += '-';
        rowId += i < keptParts ? parts[i] : "0";
    }
    const auto item = JWDataManager::sharedInstance()->getItemByID(rowId);
    // An empty id marks a row that was not found; returning before the cache is set lets a later
    // call query again.
    if (item.id.empty()) return std::nullopt;
    cache = item.titleChs;
    return cache;
}

std::optional<std::string> QNCardBase::levelName() { return titleOfRow(2, levelName_); }
std::optional<std::string> QNCardBase::lessonName() { return titleOfRow(1, lessonName_); }

std::string QNCardBase::mediaPath(const std::string& name) const {
    if (!plainFileName(name) || !lid) return {};
    const auto id = JWMissionId::parse(*lid);
    if (!id) return {};
    return sys::joinPath(sys::joinPath(sys::joinPath(QNLessonDataDirectory(), id->levelId()), *lid), name);
}

std::string QNCardBase::imagePath(const std::string& name) const {
    // mediaPath checks just the folder name passed to it here, so the picture's own name has to be
    // checked before it is joined.
    if (!plainFileName(name)) return {};
    const std::string folder = mediaPath(kImageFolder);
    return folder.empty() ? std::string() : sys::joinPath(folder, name);
}
