#pragma once
// The voice selection card ("AUDIOCHOS"): a spoken question and spoken
// options shown as lettered voice bars without their text. The card plays
// them through once; the learner ticks one and verifies; judged, every
// option turns grey, the chosen one keeping its tick. Nothing recorded.
#include <memory>
#include <string>
#include <vector>

#include "cards/QNCardViewBase.h"
#include "cards/QNCardVoiceSelection.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "pronunciation/QNDictQueryLabel.h"

class QNCardAnimateAudioView;

// One option: the voice bar (its width follows the audio's length) with
// its letter and wave, and the tick box at the right end.
class QNCardVoiceOptionView : public ui::View {
public:
    enum Status : unsigned { Waiting = 1, Playing = 2, Choosable = 4, Judged = 32, Chosen = 64 };
    static constexpr double kBarHeight = 60;

    explicit QNCardVoiceOptionView(const ui::Rect& frame);
    void build();

    // The bar's width for an option of L seconds: from 100 points at 0 s
    // up to 10 points short of the tick box at 20 s and beyond.
    void setLength(double seconds);
    void setSelection(char letter);
    void setStatus(unsigned status);
    unsigned status() const { return status_; }
    char selection() const { return selection_; }
    static double voiceWidthForVoiceLength(double seconds, const ui::View& view) {
        (void)seconds;
        return view.frame().size.width - 50;
    }

    const std::shared_ptr<ui::Button>& checkButton() const { return checkButton_; }
    const std::shared_ptr<ui::Button>& voiceButton() const { return voiceButton_; }
    const std::shared_ptr<ui::Label>& titleView() const { return titleView_; }
    const std::shared_ptr<ui::ImageView>& waveView() const { return waveView_; }

private:
    void updateLetterColor();
    std::shared_ptr<ui::Button> checkButton_, voiceButton_;
    std::shared_ptr<ui::Label> titleView_;
    std::shared_ptr<ui::ImageView> waveView_;
    unsigned status_ = 0;
    char selection_ = 'A';
    double length_ = 0;
};

class QNCardVoiceSelectionView : public QNCardViewBase {
public:
    static constexpr const char* kViewClass = "QNCardVoiceSelectionView";
    static constexpr const char* kTitle = "语音选择题";
    static constexpr const char* kShareViewClass = "QNCardVoiceSelectionShareView";
    static constexpr double kTickPulse = 0.2;

    static std::shared_ptr<QNCardVoiceSelectionView> create(const ui::Rect& frame, const std::shared_ptr<QNCardBase>& card);
    static void registerViewClass();

    void triggerPlay() override;
    void playQuestion();
    void optionViewVoiceButtonAction(ui::Button& button);
    void optionViewCheckButtonAction(ui::Button& button);
    void handleAction(uint64_t action, const nlohmann::json& info) override;
    void endPlay() override;
    void tipDidHide(QNCardTipView& /*tipView*/) override { queView->clearQNAttributes(); }
    bool hasSourceTextButton() const override { return false; }
    bool shouldShowReback() const override { return !dialogueText().empty(); }
    // The right option's number from 1 (0 when the card's answer is no number).
    int64_t answerNumber() const;
    std::string getRealAudioPath(const std::string& name) const { return card() ? card()->mediaPath(name) : ""; }
    // The dialogue with each backslash-n pair a line break.
    std::string dialogueText() const;

    std::shared_ptr<ui::ScrollView> contentScrollView;
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::Button> speakerButton;
    std::shared_ptr<QNCardAnimateAudioView> speakerView;
    std::shared_ptr<QNDictQueryLabel> queView;
    std::vector<std::shared_ptr<QNCardVoiceOptionView>> optionViews;

private:
    QNCardVoiceSelectionView(const ui::Rect& frame, std::shared_ptr<QNCardBase> card);
    std::shared_ptr<QNCardVoiceSelection> selection() const {
        return std::dynamic_pointer_cast<QNCardVoiceSelection>(card());
    }
    void build();
    std::string optionAudio(size_t i) const;
    void didTapWord(const std::optional<QNDictWords>& words, QNDictQueryLabel& label, std::size_t index);
};
