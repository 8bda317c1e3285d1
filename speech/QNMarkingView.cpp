/*
 * Shows a dot image and a text label side by side and fades the dot out and in on a repeating
 * timer. create() builds both subviews, which the text, measuring and layout methods then use
 * unchecked. Only setHidden(false) starts the timer, so a newly created view does not blink yet.
 */
#include "speech/QNMarkingView.h"

#include <algorithm>

#include "platform/ui/Image.h"

namespace {
const ui::Size kUnbounded{10000, 10000};
}

std::shared_ptr<QNMarkingView> QNMarkingView::create(const ui::Rect& frame) {
    std::shared_ptr<QNMarkingView> v(new QNMarkingView(frame));
    v->dotImageView_ = std::make_shared<ui::ImageView>(ui::Image::imageNamed(kDotImageName));
    v->addSubview(v->dotImageView_);
    v->textLabel_ = std::make_shared<ui::Label>();
    v->textLabel_->setFont(ui::Font::systemFont(kTextFontSize));
    v->textLabel_->setTextColor(ui::Color::rgba(221 / 255.0, 221 / 255.0, 221 / 255.0));
    v->textLabel_->setBackgroundColor(ui::Color::clear());
    v->text_ = kScoringText;
    v->textLabel_->setText(v->text_);
    v->addSubview(v->textLabel_);
    v->setNeedsLayout();
    return v;
}

QNMarkingView::~QNMarkingView() { stopBlinking(); }

void QNMarkingView::setText(const std::string& text) {
    text_ = text;
    textLabel_->setText(text);
    sizeToFit();
    setNeedsLayout();
}

ui::Size QNMarkingView::sizeThatFits(const ui::Size&) const {
    const ui::Size dot = dotImageView_->sizeThatFits(kUnbounded);
    const ui::Size label = textLabel_->sizeThatFits(kUnbounded);
    return {dot.width + kGap + label.width, std::max(dot.height, label.height)};
}

void QNMarkingView::layoutSubviews() {
    const ui::Size dot = dotImageView_->sizeThatFits(kUnbounded);
    const ui::Size label = textLabel_->sizeThatFits(kUnbounded);
    const double h = bounds().size.height;
    // With bounds 20 high, a dot 8 high gets y = 6 and middle 10; a label 18 high then gets y = 1,
    // so both share one centre line.
    dotImageView_->setFrame(ui::Rect(0, (h - dot.height) / 2, dot.width, dot.height));
    const double centreY = dotImageView_->frame().midY();
    textLabel_->setFrame(ui::Rect(dot.width + kGap, centreY - label.height / 2, label.width, label.height));
}

void QNMarkingView::stopBlinking() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void QNMarkingView::setHidden(bool hidden) {
    ui::View::setHidden(hidden);
    // Stopping first, even when showing, keeps a repeated setHidden(false) from leaving two timers
    // running.
    stopBlinking();
    if (hidden) return;
    // The view owns the timer, so a strong capture would form a cycle and the destructor would
    // never run.
    std::weak_ptr<QNMarkingView> weak = std::static_pointer_cast<QNMarkingView>(shared_from_this());
    timer_ = sys::Timer::schedule(sys::seconds(kBlinkInterval), true, [weak](sys::Timer& t) {
        if (auto self = weak.lock()) {
            self->timerAction();
        } else {
            t.invalidate();
        }
    });
}

void QNMarkingView::timerAction() {
    hide_ = !hide_;
    auto dot = dotImageView_;
    const double alpha = hide_ ? 0 : 1;
    // The closure holds the image view rather than this, so the fade does not depend on the
    // marking view's lifetime.
    ui::View::animate(kFadeSeconds, [dot, alpha] { dot->setAlpha(alpha); });
}
