#pragma once
// The follow-reading card ("REPE"): one sentence read after its model
// recording, scored by the speech front end and turned into a grade, the
// misread words coloured in the sentence. A word marked with "@" in the
// question is the key word, whose tip the card shows.
#include <memory>
#include <optional>
#include <string>

#include "cards/QNCardREPE.h"
#include "cards/QNScoreLevel.h"
#include "cards/QNSpeechViewBase.h"
#include "platform/ui/Button.h"
#include "pronunciation/QNDictQueryLabel.h"

class QNCardAnimateAudioView;

class QNSenFollowView : public QNSpeechViewBase {
public:
    static constexpr const char* kViewClass = "QNSenFollowView";
    static constexpr const char* kTitle = "请跟读:";
    static constexpr const char* kCategory = "getFeedback";
    static constexpr const char* kPlayEvent = "FollowPlayBtn";
    static constexpr const char* kTipEvent = "senFollowTipShow";
    static constexpr const char* kWordEvent = "FollowScreenGetword";
    static constexpr const char* kShareViewClass = "QNSenFollowShareView";

    static std::shared_ptr<QNSenFollowView> create(const ui::Rect& frame, const std::shared_ptr<QNCardBase>& card);
    // Registers the view under its class name for the card screen.
    static void registerViewClass();

    // The grade a score earns: 5 → a ... 1 → e, 6 → none, anything else e.
    static QNScoreLevel gradeForScore(long long score);
    // Where each word the scoring judges lies in the sentence shown, in the
    // label's text units, in the order a mistake's "pos" counts them.
    static std::vector<ui::TextRange> scoredWordRanges(const std::string& sentence);

    void generateSenView() override;
    void triggerPlay() override;
    void didGetSpeechResult(const QNSpeechResult& result) override;
    std::vector<std::shared_ptr<ui::View>> hitViews() override { return {queLabel}; }
    void tipDidShow(QNCardTipView& tipView) override;
    void tipDidHide(QNCardTipView& tipView) override;

    std::optional<std::string> script() const override;
    std::optional<std::string> catagory() const override { return std::string(kCategory); }
    std::optional<std::string> voiceID() const override;
    std::optional<std::string> menterVoicePath() const override;

    // The model recording: by the card itself (no sender) or the speaker button.
    void playSen(bool fromButton);
    // Marks the key word and shows the card's first tip; clearTips leaves
    // the key word's resting mark.
    void showTips();
    void clearTips();
    // Keeps the result's mistakes and colours them.
    void setLabelData(const nlohmann::json& mistakes);
    void setupErrorAndConfusionWords(QNDictQueryLabel& label);
    // The sentence shown: the question without its key-word marks.
    std::string sentence() const;
    const std::string& keyWord() const { return keyWord_; }
    const nlohmann::json& errorwords() const { return errorwords_; }

    std::shared_ptr<ui::Button> speakerBtn;
    std::shared_ptr<QNCardAnimateAudioView> speakGIF;
    std::shared_ptr<QNDictQueryLabel> queLabel;

private:
    QNSenFollowView(const ui::Rect& frame, std::shared_ptr<QNCardBase> card);
    std::shared_ptr<QNCardREPE> repe() const { return std::dynamic_pointer_cast<QNCardREPE>(card()); }
    // The key word's range in the label, when it is there.
    std::optional<ui::TextRange> keyWordRange() const;
    void didTapWord(const std::optional<QNDictWords>& words, QNDictQueryLabel& label, std::size_t index);

    int playType_ = 0;
    std::string keyWord_;
    nlohmann::json errorwords_ = nlohmann::json::array();
};
