#pragma once
#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

// A small round badge telling that sound plays: a wave cycling over
// "voice_1" while animating.
class QNCardAnimateAudioView : public ui::View {
public:
    explicit QNCardAnimateAudioView(const ui::Rect& frame);

    bool animating() const { return animating_; }
    void setAnimating(bool animating);
    // Hidden badges do not cycle; shown ones do, whatever animating says.
    void setHidden(bool hidden) override;
    void layoutSubviews() override;

    const std::shared_ptr<ui::ImageView>& bgView() const { return bgView_; }
    const std::shared_ptr<ui::ImageView>& animateView() const { return animateView_; }

private:
    bool animating_ = false;
    std::shared_ptr<ui::ImageView> bgView_;
    std::shared_ptr<ui::ImageView> animateView_;
};
