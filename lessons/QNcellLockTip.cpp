/*
 * Builds the bubble hidden, then shows it for a while and fades it. show starts a one-shot timer
 * that calls hide, which animates the alpha down before hiding the view. The timer and animation
 * callbacks hold weak pointers, so neither keeps a discarded bubble alive.
 */
#include "lessons/QNcellLockTip.h"

#include "platform/ui/Font.h"

std::shared_ptr<QNcellLockTip> QNcellLockTip::create(const ui::Rect& frame, const std::string& text) {
    auto tip = std::make_shared<QNcellLockTip>();
    tip->setFrame(frame);
    tip->setText(text);
    tip->setTextColor(ui::Color::white());
    tip->setClipsToBounds(false);
    tip->setFont(ui::Font::fontWithName("HelveticaNeue-Light", 14));
    tip->setEditable(false);
    tip->setSelectable(false);
    // Measured after the text and font are set, since the height depends on both.
    const ui::Size fitted = tip->sizeThatFits(ui::Size{frame.width(), 300});
    tip->setFrame(ui::Rect(frame.minX(), frame.minY(), frame.width(), fitted.height));
    tip->setTextAlignment(ui::TextAlignment::Center);
    tip->setBackgroundColor(ui::Color::black());
    tip->layer().cornerRadius = 4;
    tip->layer().shadowOffset = ui::Size{1, 1};
    tip->layer().shadowOpacity = 0.5;
    tip->layer().shadowColor = ui::Color::black();
    tip->setHidden(true);
    return tip;
}

QNcellLockTip::~QNcellLockTip() {
    if (timer_) timer_->invalidate();
}

void QNcellLockTip::show() {
    setHidden(false);
    // Stops the countdown of an earlier show, which would otherwise hide the bubble too soon.
    if (timer_) timer_->invalidate();
    std::weak_ptr<QNcellLockTip> weak = std::static_pointer_cast<QNcellLockTip>(shared_from_this());
    timer_ = sys::Timer::schedule(sys::seconds(kShowSeconds), false, [weak](sys::Timer&) {
        if (auto self = weak.lock()) self->hide();
    });
}

void QNcellLockTip::hide() {
    if (timer_) timer_->invalidate();
    timer_ = nullptr;
    std::weak_ptr<QNcellLockTip> weak = std::static_pointer_cast<QNcellLockTip>(shared_from_this());
    ui::View::animate(
        kFadeSeconds, [weak] { if (auto self = weak.lock()) self->setAlpha(0); },
        [weak](bool) {
            if (auto self = weak.lock()) {
                // show does not touch the alpha, so without this the next one would be invisible.
                self->setAlpha(1);
                self->setHidden(true);
            }
        });
}
