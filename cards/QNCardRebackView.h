#pragma once
// The review panel of the card screen: the correct answer and the
// evaluation, whose words can be looked up, the mascot whose mood follows the
// grade, and an audio strip with up to three buttons (the model's audio, the
// learner's recording, record or answer again). It grows upward from a fixed
// bottom edge, over the card, up to 240 points (past that its comment
// scrolls).
#include <cstdint>
#include <memory>
#include <string>

#include "pronunciation/QNDictQueryLabel.h"
#include "pronunciation/QNDictWordsView.h"
#include "cards/QNScoreLevel.h"
#include "kit/QNRebackToolButton.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"

class QNCardRebackView;

// Audio strip styles.
enum : uint64_t {
    QNRebackAudioStyleRepeat = 0x4000,         // repeat after the model
    QNRebackAudioStyleAnswer = 0x8000,         // answer a question
    QNRebackAudioStyleAnswerNoOwn = 0x10000,   // answer, without own playback
};

// Button types reported to the delegate.
enum : uint64_t { QNRebackButtonMine = 1, QNRebackButtonMentor = 2, QNRebackButtonRetry = 4 };

class QNCardRebackDelegate {
public:
    virtual ~QNCardRebackDelegate() = default;
    virtual void rebackViewDidClickButtonType(QNCardRebackView& /*view*/, uint64_t /*type*/) {}
};

class QNCardRebackView : public ui::View {
public:
    static constexpr double kAudioControlHeight = 72;
    static constexpr double kMaxHeight = 240;
    static double labelsInset() { return 10; }

    static std::shared_ptr<QNCardRebackView> create(const ui::Rect& frame);

    void setComment(const std::string& comment, bool withAudioControl);
    const std::string& comment() const { return comment_; }
    bool showAudioControl() const { return showAudioControl_; }
    uint64_t audioControlStyle() const { return audioControlStyle_; }
    void setAudioControlStyle(uint64_t style);
    void setButtonEnable(bool enabled);
    void setScoreLevel(QNScoreLevel level);
    void showWords(const QNDictWords& words);
    void showWord(const QNDictWordPtr& word) { showWords({word}); }

    void show() { setHidden(false); }
    void hide() { setHidden(true); }
    // Animated showing and hiding (page curls); repeated requests do nothing.
    void setHidden(bool hidden) override;
    bool isHidden() const { return isHidden_; }

    // Height from the strip, the comment and the word tiles, capped at
    // kMaxHeight; the top moves, the bottom stays.
    void sizeToFit();
    void layoutSubviews() override;

    void mentorVoice();
    void myVoice();
    void retry();

    std::weak_ptr<QNCardRebackDelegate> delegate;
    double bottom() const { return bottom_; }
    const std::shared_ptr<QNRebackToolButton>& mentorBtn() const { return mentorBtn_; }
    const std::shared_ptr<QNRebackToolButton>& yourBtn() const { return yourBtn_; }
    const std::shared_ptr<QNRebackToolButton>& retryBtn() const { return retryBtn_; }
    const std::shared_ptr<ui::ScrollView>& commentScrollView() const { return commentScrollView_; }
    const std::shared_ptr<QNDictQueryLabel>& commentLabel() const { return commentLabel_; }
    const std::shared_ptr<QNDictWordsView>& wordView() const { return wordView_; }
    const std::shared_ptr<ui::View>& audioControlView() const { return audioControlView_; }
    const std::shared_ptr<ui::ImageView>& lorixView() const { return lorixView_; }

private:
    explicit QNCardRebackView(const ui::Rect& frame);
    void setupAudioControl();
    void layoutAudioButtons();
    void didTapWord(const std::optional<QNDictWords>& words, QNDictQueryLabel& label, std::size_t index);
    double commentHeight(double width) const;
    void report(uint64_t type);
    // The plain visibility change, used inside the transitions.
    void setViewHidden(bool hidden) { ui::View::setHidden(hidden); }

    bool isHidden_ = false;
    bool showAudioControl_ = false;
    std::string comment_;
    double bottom_;
    uint64_t audioControlStyle_ = QNRebackAudioStyleRepeat;
    std::shared_ptr<QNRebackToolButton> mentorBtn_, yourBtn_, retryBtn_;
    std::shared_ptr<ui::ScrollView> commentScrollView_;
    std::shared_ptr<QNDictQueryLabel> commentLabel_;
    std::shared_ptr<QNDictWordsView> wordView_;
    std::shared_ptr<ui::View> audioControlView_;
    std::shared_ptr<ui::ImageView> lorixView_;
};
