/*
 * Fills the follow-reading card and its tips from parsed JSON; each override lets its base class
 * read the shared fields first and then reads its own.
 */
#include "cards/QNCardREPE.h"

namespace {
// The tip text that stands for no tip.
constexpr const char* kNullTip = "null";
}  // namespace

const XFieldTable& QNREPETip::fields() const {
    static const XFieldTable& table = xextend(XObject::fields(), {xfield("tip", &QNREPETip::tip)});
    return table;
}

void QNREPETip::updateWithDictionary(const nlohmann::json& dictionary) {
    XObject::updateWithDictionary(dictionary);
    if (!dictionary.is_object()) return;
    const auto it = dictionary.find("tip");
    // A dictionary without the key leaves tip as it was, whereas a present "null" text empties it.
    if (it == dictionary.end()) return;
    tip = xobject_detail::toText(*it);
    if (tip == kNullTip) tip = std::string();
}

void QNCardREPE::updateWithDictionary(const nlohmann::json& entry) {
    QNCardBase::updateWithDictionary(entry);
    audio = readText(entry, "audio");
    image = takeAsIs(entry, "image");
    tips = readList<QNREPETip>(entry, "tips");
    trans = takeAsIs(entry, "trans");
}
