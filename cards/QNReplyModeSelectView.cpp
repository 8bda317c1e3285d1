/*
 * Shows two pill buttons, one at each end of the control, and reports a tap on either as a mode
 * value through didSelectMode. build() needs the view to be owned by a shared_ptr already, since
 * the tap handlers are made from shared_from_this(). Until it has run, enabling and layout pass
 * over the missing buttons.
 */
#include "cards/QNReplyModeSelectView.h"

#include "kit/ImageHelper.h"
#include "kit/Palette.h"
#include "kit/XAppearance.h"

QNReplyModeSelectView::QNReplyModeSelectView(const ui::Rect& frame) : ui::Control(frame) {}

void QNReplyModeSelectView::build() {
    auto make = [this](const char* title, double w, double h, double radius, uint64_t mode) {
        auto button = ui::Button::create();
        button->setFrame(ui::Rect(0, 0, w, h));
        button->setTitle(title);
        button->layer().cornerRadius = radius;
        button->setClipsToBounds(true);
        button->setBackgroundImage(imageWithColor(XColorWithHex(palette::kTileGrey)), ui::StateDisabled);
        // The view holds the button and the button holds this handler, so a strong reference here
        // would be a cycle that keeps both alive.
        std::weak_ptr<QNReplyModeSelectView> weak = std::static_pointer_cast<QNReplyModeSelectView>(shared_from_this());
        button->addTarget(ui::TouchUpInside, [weak, mode](ui::Control&) {
            auto self = weak.lock();
            // Read at the moment of the tap, so didSelectMode may be set or replaced after
            // build(); while it is empty a tap does nothing.
            if (self && self->didSelectMode) self->didSelectMode(mode);
        });
        addSubview(button);
        return button;
    };
    btnDrag_ = make(kDragTitle, 100, 45, 20, kModeDrag);
    btnDrag_->setBackgroundImage(imageWithColor(ui::Color::white()));
    btnDrag_->setTitleColor(XColorWithGray(194));
    btnDrag_->setTitleColor(ui::Color::white(), ui::StateDisabled);
    btnDrag_->titleLabel()->setFont(XSystemFont(14));
    btnAudio_ = make(kAudioTitle, 180, 65, 30, kModeAudio);
    btnAudio_->setBackgroundImage(imageWithColor(XColorWithRGB(80, 160, 255)));
    btnAudio_->setTitleColor(ui::Color::white());
    btnAudio_->titleLabel()->setFont(XSystemFont(20));
    layoutSubviews();
}

void QNReplyModeSelectView::setEnabled(bool enabled) {
    ui::Control::setEnabled(enabled);
    if (btnDrag_) btnDrag_->setEnabled(enabled);
    if (btnAudio_) btnAudio_->setEnabled(enabled);
}

void QNReplyModeSelectView::layoutSubviews() {
    ui::Control::layoutSubviews();
    if (!btnDrag_ || !btnAudio_) return;
    const ui::Size size = frame().size;
    btnDrag_->setFrame(ui::Rect(0, (size.height - 45) / 2, 100, 45));
    // Flush right and centred: in a 320 by 65 control this button starts at x 140, y 0, and the
    // drag button at x 0, y 10. Below a width of 280 the two overlap.
    btnAudio_->setFrame(ui::Rect(size.width - 180, (size.height - 65) / 2, 180, 65));
}
