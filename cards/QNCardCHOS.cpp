/*
 * Fills the picture choice card from its entry after the base fields are read, and lists the
 * option's fields in a table built once on top of XObject's.
 */
#include "cards/QNCardCHOS.h"

#include "platform/sys/JsonField.h"

const XFieldTable& QNCardOption::fields() const {
    static const XFieldTable& table = xextend(
        XObject::fields(), {xfield("image", &QNCardOption::image), xfield("option", &QNCardOption::option)});
    return table;
}

void QNCardCHOS::updateWithDictionary(const nlohmann::json& entry) {
    QNCardBase::updateWithDictionary(entry);
    const auto a = takeAsIs(entry, "answer");
    // A missing, null or unreadable answer ends as 0.
    answer = a.is_null() ? 0 : static_cast<int32_t>(sys::looseIntegerValue(a).value_or(0));
    audio = readText(entry, "audio");
    options = readList<QNCardOption>(entry, "options");
    dialogue = takeAsIs(entry, "dialogue");
}
