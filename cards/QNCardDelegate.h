#pragma once
// How a card view drives the card screen: the bottom bar, the grade badge,
// the review and tip panels and the history scores. Every operation is
// optional (empty here); all calls come on the main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class QNCardBase;
class QNCardViewBase;
class QNDictWord;
using QNDictWords = std::vector<std::shared_ptr<QNDictWord>>;

// Bit set of the card screen's bottom bar.
using QNCardBottomStatus = uint64_t;

class QNCardDelegate {
public:
    virtual ~QNCardDelegate() = default;
    virtual QNCardBottomStatus bottomStatus() { return 0; }
    virtual void setBottomStatus(QNCardBottomStatus /*status*/) {}
    virtual void setOffline(bool /*offline*/) {}
    virtual void showScoreLevel(uint64_t /*level*/) {}
    virtual void updateScore(int64_t /*level*/, const std::shared_ptr<QNCardBase>& /*card*/,
                             const std::shared_ptr<QNCardViewBase>& /*cardView*/) {}
    // info: optional "answer" and "evaluation" texts.
    virtual void prepareRebackView(const nlohmann::json& /*info*/, bool /*hasAudioControl*/) {}
    virtual void showRebackView() {}
    // A tip text, or the words (texts) looked up on the card.
    virtual void showTip(const std::string& /*text*/) {}
    virtual void showTipWords(const QNDictWords& /*words*/) {}
    virtual void setSourceTextButtonEnabled(bool /*enabled*/) {}
};
