#pragma once
// The speaking card's status line: a blinking dot and a short text
// ("评分中", "录音中", ...) shown in place of the card's title. The dot blinks
// only while the view is shown. Main thread only.
#include <memory>
#include <string>

#include "platform/sys/Timer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class QNMarkingView : public ui::View {
public:
    static constexpr const char* kDotImageName = "flashdot";
    static constexpr const char* kScoringText = "评分中";
    static constexpr double kTextFontSize = 16;
    static constexpr double kGap = 8;             // between the dot and the text
    static constexpr double kBlinkInterval = 0.6;  // seconds between phases
    static constexpr double kFadeSeconds = 0.3;

    static std::shared_ptr<QNMarkingView> create(const ui::Rect& frame);
    ~QNMarkingView() override;

    const std::string& text() const { return text_; }
    // Shows the text and sizes the view to fit it.
    void setText(const std::string& text);
    // Width: dot + gap + text; height: the taller of the two.
    ui::Size sizeThatFits(const ui::Size& size) const override;
    void layoutSubviews() override;
    // Hiding stops the blinking; showing starts it anew.
    void setHidden(bool hidden) override;
    // One blink phase: the dot fades out, or back in.
    void timerAction();

    const std::shared_ptr<ui::ImageView>& dotImageView() const { return dotImageView_; }
    const std::shared_ptr<ui::Label>& textLabel() const { return textLabel_; }
    bool isBlinking() const { return timer_ && timer_->isValid(); }

private:
    explicit QNMarkingView(const ui::Rect& frame) : ui::View(frame) {}
    void stopBlinking();

    std::shared_ptr<ui::ImageView> dotImageView_;
    std::shared_ptr<ui::Label> textLabel_;
    std::string text_;
    std::shared_ptr<sys::Timer> timer_;
    bool hide_ = false;  // blink phase: the dot is fading out
};
