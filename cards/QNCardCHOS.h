/*
 * Models a card with a numeric answer and a list of options, each holding an image and a text that
 * may be absent. The dialogue stays raw JSON, so its users must check its shape.
 */
#pragma once
// The picture choice card ("CHOS") and its options.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cards/QNCardBase.h"

class QNCardOption : public XObject {
public:
    std::optional<std::string> image, option;
    const XFieldTable& fields() const override;
};

// "CHOS": picture choice.
class QNCardCHOS : public QNCardBase {
public:
    int32_t answer = 0;
    std::optional<std::string> audio;
    QNPartList<QNCardOption> options;
    nlohmann::json dialogue;
    void updateWithDictionary(const nlohmann::json& entry) override;
    std::string viewClass() const override { return "QNPicView"; }
    std::string cardName() const override { return "Choice"; }
    // Gives null for an absent list or an index past its end.
    std::shared_ptr<QNCardOption> optionAtIndex(std::size_t i) const { return elementAt(options, i); }
};
