#pragma once
// The picture choice card ("CHOS"): a question, its recording and a grid of
// pictures, two to a row. The learner taps until the right picture is
// found; the grade follows from the wrong taps before it. The right picture
// turns over to a tick; a wrong one shows a cross for a moment and turns
// back. Nothing is recorded.
#include <memory>
#include <string>
#include <vector>

#include "cards/QNCardCHOS.h"
#include "cards/QNCardViewBase.h"
#include "platform/sys/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "pronunciation/QNDictQueryLabel.h"

class QNCardAnimateAudioView;

class QNPicView : public QNCardViewBase {
public:
    static constexpr const char* kViewClass = "QNPicView";
    static constexpr const char* kTitle = "选择题:";
    static constexpr const char* kPlayEvent = "ChoicePlayBtn";
    static constexpr const char* kWordEvent = "ChoiceScreenGetword";
    static constexpr const char* kShareViewClass = "QNPicShareView";
    static constexpr double kFlipDuration = 0.75;
    static constexpr double kReplayDelay = 1.5;
    static constexpr int kGraded = -1;

    static std::shared_ptr<QNPicView> create(const ui::Rect& frame, const std::shared_ptr<QNCardBase>& card);
    static void registerViewClass();

    // The grade of n wrong taps before the right one: a, b, c, then d.
    static int64_t getScoreByTime(unsigned n) { return n <= 2 ? n + 1 : 4; }

    void triggerPlay() override;
    void endPlay() override;
    bool hasSourceTextButton() const override;
    bool shouldShowReback() const override;
    std::vector<std::shared_ptr<ui::View>> hitViews() override { return {queView}; }
    void tipDidHide(QNCardTipView& tipView) override;
    std::string sourceText() const override;
    std::string sourceAudioPath() const override;

    void selectRight(ui::ImageView& view);
    void selectWrong(ui::ImageView& view);
    void resetRigthSelect();
    // The option's picture as read (null when its file is missing).
    std::shared_ptr<ui::Image> pictureOf(const ui::ImageView& view) const;
    void playPic();
    void stopSounds();

    const std::string& audio() const { return audio_; }
    const std::string& answer() const { return answer_; }
    int rightCount() const { return rightCount_; }
    bool isRightSelect() const { return isRightSelect_; }
    const std::shared_ptr<sys::Timer>& wrongTimer() const { return wrongTimer_; }

    std::shared_ptr<ui::ScrollView> picScrollView;
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::Button> speakerBtn;
    std::shared_ptr<QNCardAnimateAudioView> speakGIF;
    std::shared_ptr<QNDictQueryLabel> queView;
    std::vector<std::shared_ptr<ui::ImageView>> imgArr;
    std::vector<std::string> pathArr;
    std::shared_ptr<ui::ImageView> rightSelectImgView;

private:
    QNPicView(const ui::Rect& frame, std::shared_ptr<QNCardBase> card);
    std::shared_ptr<QNCardCHOS> chos() const { return std::dynamic_pointer_cast<QNCardCHOS>(card()); }
    void generatePicView();
    void showOption();
    void didTapWord(const std::optional<QNDictWords>& words, QNDictQueryLabel& label, std::size_t index);

    std::string audio_;
    std::string answer_;
    int rightCount_ = 0;
    bool isRightSelect_ = false;
    std::shared_ptr<ui::Image> rightSelectImg_, wrongIcon_, rightIconNormal_;
    // Each option's picture as read, in option order (null when missing).
    std::vector<std::shared_ptr<ui::Image>> pictures_;
    std::shared_ptr<sys::Timer> wrongTimer_;
};
