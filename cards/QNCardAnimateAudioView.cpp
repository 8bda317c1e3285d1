/*
 * Stacks a wave image over a still background image and clips both to a rounded shape;
 * setAnimating and setHidden start or stop the wave along with what they show or hide.
 */
#include "cards/QNCardAnimateAudioView.h"

#include "kit/CardPanelGeometry.h"
#include "kit/XAppearance.h"

QNCardAnimateAudioView::QNCardAnimateAudioView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(XColorWithRGB(88, 199, 14));
    setClipsToBounds(true);
    bgView_ = std::make_shared<ui::ImageView>(ui::Image::imageNamed(cardpanel::kVoiceBaseImage));
    addSubview(bgView_);
    animateView_ = cardpanel::makeVoiceWaveView(nullptr);
    addSubview(animateView_);
    // This has to follow the creation of both images, since layoutSubviews dereferences them.
    layoutSubviews();
    animateView_->startAnimating();
}

void QNCardAnimateAudioView::setAnimating(bool animating) {
    animating_ = animating;
    if (animating)
        animateView_->startAnimating();
    else
        animateView_->stopAnimating();
    animateView_->setHidden(!animating);
}

void QNCardAnimateAudioView::setHidden(bool hidden) {
    if (hidden)
        animateView_->stopAnimating();
    else
        animateView_->startAnimating();
    ui::View::setHidden(hidden);
}

void QNCardAnimateAudioView::layoutSubviews() {
    // Half the width turns a square frame into a circle: 40 by 40 gives a radius of 20.
    layer().cornerRadius = frame().width() / 2;
    bgView_->setFrame(bounds());
    animateView_->setFrame(bounds());
}
