#pragma once
// One line of a two-person dialogue as a chat bubble beside a round head:
// the line's text, whose words can be looked up, or for a line that is only
// heard, a speaker icon that animates while the line plays. Green while the
// line is the active one, grey otherwise. It is a control, so its owner can
// act on a tap of the whole bubble.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pronunciation/QNDictQueryLabel.h"
#include "pronunciation/QNDictWordsView.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"

// The speaker icon of a heard-only line: "voice_1" under "voice_3", and a
// wave cycling over them while animating.
class QNDialogueVoiceImageView : public ui::ImageView {
public:
    QNDialogueVoiceImageView();
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animateView_->isAnimating(); }
    void layoutSubviews() override;
    const std::shared_ptr<ui::ImageView>& voiceView() const { return voiceView_; }
    const std::shared_ptr<ui::ImageView>& animateView() const { return animateView_; }

private:
    std::shared_ptr<ui::ImageView> voiceView_;
    std::shared_ptr<ui::ImageView> animateView_;
};

class QNDialogueView : public ui::Control {
public:
    enum HeadPosition : unsigned { HeadLeft = 1, HeadRight = 2 };
    enum Actor : unsigned { ActorLearner = 1, ActorTeacher = 2 };
    enum BubbleColor : unsigned { BubbleGray = 1, BubbleGreen = 2 };
    static constexpr double kShowDuration = 0.4;
    static constexpr double kShowDrop = 24;

    // A hidden, transparent, green bubble of the width; its height follows
    // the content.
    static std::shared_ptr<QNDialogueView> create(const std::string& content, unsigned headPosition, unsigned actor,
                                                  double width);

    void show(bool animated);
    void hide();
    void setBubbleColor(unsigned color);
    unsigned bubbleColor() const { return bubbleColor_; }
    // Starts or stops the speaker icon; nothing for a text line.
    void setAnimating(bool animating);
    void clearQNAttributes();

    // Called after a word of the text was looked up.
    std::function<void(QNDialogueView&, const QNDictWords&)> showWords;

    unsigned position() const { return position_; }
    const std::shared_ptr<ui::ImageView>& headView() const { return headView_; }
    const std::shared_ptr<ui::ImageView>& bubbleView() const { return bubbleView_; }
    const std::shared_ptr<QNDictQueryLabel>& contentLabel() const { return contentLabel_; }
    const std::shared_ptr<QNDialogueVoiceImageView>& voiceView() const { return voiceView_; }
    std::shared_ptr<ui::View> contentView() const;

private:
    QNDialogueView(unsigned headPosition, double width);
    void build(const std::string& content, unsigned actor, double width);
    void setHeadImage(unsigned actor);
    unsigned bubbleColor_ = 0;
    void didTapWord(const std::optional<QNDictWords>& words, QNDictQueryLabel& label, std::size_t index);

    unsigned position_;
    std::shared_ptr<ui::ImageView> headView_;
    std::shared_ptr<ui::ImageView> bubbleView_;
    std::shared_ptr<QNDictQueryLabel> contentLabel_;
    std::shared_ptr<QNDialogueVoiceImageView> voiceView_;
};
