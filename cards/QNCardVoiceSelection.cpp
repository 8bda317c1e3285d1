/*
 * Reads a voice selection card and its options from a JSON entry; the base class reads its own
 * fields first, then the card adds its own.
 */
#include "cards/QNCardVoiceSelection.h"

const XFieldTable& QNCardVoiceSelectionOption::fields() const {
    static const XFieldTable& table =
        xextend(XObject::fields(), {xfield("audio", &QNCardVoiceSelectionOption::audio),
                                    xfield("len", &QNCardVoiceSelectionOption::len)});
    return table;
}

void QNCardVoiceSelection::updateWithDictionary(const nlohmann::json& entry) {
    QNCardBase::updateWithDictionary(entry);
    options = readList<QNCardVoiceSelectionOption>(entry, "options");
    answer = readText(entry, "answer");
    audio = readText(entry, "audio");
    // Kept as raw JSON, so a reader must check its type first.
    dialogue = takeAsIs(entry, "dialogue");
}
