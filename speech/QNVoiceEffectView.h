#pragma once
// The level bar moved by the recorder's input level: a blue bar growing
// from the left under a framing image. Main thread only.
#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

class QNVoiceEffectView : public ui::View {
public:
    static constexpr const char* kFrameImageName = "voice_bg";
    static constexpr double kAnimationSeconds = 0.2;

    static std::shared_ptr<QNVoiceEffectView> create(const ui::Rect& frame);

    void layoutSubviews() override;
    // The bar covers this share (0 to 1) of the width, at once or over 0.2 s.
    void setPercent(double percent, bool animated);

    const std::shared_ptr<ui::View>& animateView() const { return animateView_; }
    const std::shared_ptr<ui::ImageView>& topView() const { return topView_; }

private:
    explicit QNVoiceEffectView(const ui::Rect& frame) : ui::View(frame) {}

    std::shared_ptr<ui::View> animateView_;
    std::shared_ptr<ui::ImageView> topView_;
};
