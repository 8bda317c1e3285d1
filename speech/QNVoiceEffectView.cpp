/*
 * Stacks a coloured bar under a frame image and shows a level by changing the bar's width alone.
 */
#include "speech/QNVoiceEffectView.h"

#include "platform/ui/Image.h"

std::shared_ptr<QNVoiceEffectView> QNVoiceEffectView::create(const ui::Rect& frame) {
    std::shared_ptr<QNVoiceEffectView> v(new QNVoiceEffectView(frame));
    v->setBackgroundColor(ui::Color::clear());
    v->animateView_ = std::make_shared<ui::View>(ui::Rect(0, 0, 1, frame.size.height));
    v->animateView_->setBackgroundColor(ui::Color::rgba(72 / 255.0, 161 / 255.0, 254 / 255.0));
    v->addSubview(v->animateView_);
    v->topView_ = std::make_shared<ui::ImageView>(ui::Image::imageNamed(kFrameImageName));
    v->topView_->setFrame(v->bounds());
    v->addSubview(v->topView_);
    return v;
}

// Only the image is resized here; the bar takes up new bounds at the next setPercent.
void QNVoiceEffectView::layoutSubviews() { topView_->setFrame(bounds()); }

void QNVoiceEffectView::setPercent(double percent, bool animated) {
    const ui::Size size = bounds().size;
    auto bar = animateView_;
    // The share is not clamped: 0.25 of a 200 wide view gives 50, and 1.5 would give 300.
    auto apply = [bar, size, percent] { bar->setFrame(ui::Rect(0, 0, size.width * percent, size.height)); };
    if (animated) {
        ui::View::animate(kAnimationSeconds, apply);
    } else {
        apply();
    }
}
