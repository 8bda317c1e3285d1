#pragma once
// The voice selection card ("AUDIOCHOS") and its voice options.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cards/QNCardBase.h"

class QNCardVoiceSelectionOption : public XObject {
public:
    std::optional<std::string> audio;
    double len = 0;  // seconds of audio
    const XFieldTable& fields() const override;
};

// "AUDIOCHOS": voice selection.
class QNCardVoiceSelection : public QNCardBase {
public:
    QNPartList<QNCardVoiceSelectionOption> options;
    std::optional<std::string> answer, audio;
    nlohmann::json dialogue;
    void updateWithDictionary(const nlohmann::json& entry) override;
    std::string viewClass() const override { return "QNCardVoiceSelectionView"; }
    std::string cardName() const override { return "VoiceSelection"; }
};
