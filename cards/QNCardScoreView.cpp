/*
 * Shows a grade as a badge whose width follows the level while its top right corner stays fixed.
 * setLevel picks the background and the grade picture, sizeToFit sets the frame, and the next
 * layout pass centres the grade; setOffline switches the mark independently of the level. show and
 * hide slide the badge between its place and the spot just right of it.
 */
#include "cards/QNCardScoreView.h"

#include "kit/ImageHelper.h"
#include "kit/ViewSizes.h"

namespace {
constexpr const char* kBackgroundImage = "bg_score";
constexpr const char* kOfflineImage = "offlineScore";
constexpr double kHeight = 40, kNarrowWidth = 72, kWideWidth = 92;
constexpr double kOfflineMarkLeft = 16;
}  // namespace

std::shared_ptr<QNCardScoreView> QNCardScoreView::create(const ui::Rect& frame) {
    return std::shared_ptr<QNCardScoreView>(new QNCardScoreView(frame));
}

QNCardScoreView::QNCardScoreView(const ui::Rect& frame)
    : ui::ImageView(frame), topRight_{frame.maxX(), frame.minY()} {
    // A picture, not a control: taps on it reach what lies beneath (the
    // end of the next button).
    setUserInteractionEnabled(false);
    setStretchedBackground();
    gradeView_ = std::make_shared<ui::ImageView>();
    addSubview(gradeView_);
    offlineView_ = std::make_shared<ui::ImageView>(ui::Image::imageNamed(kOfflineImage));
    offlineView_->setHidden(true);
    addSubview(offlineView_);
}

void QNCardScoreView::setStretchedBackground() {
    // If the picture cannot be loaded, the current image stays.
    if (auto bg = ui::Image::imageNamed(kBackgroundImage)) setImage(stretchableImageByCenter(*bg));
}

void QNCardScoreView::setLevel(QNScoreLevel level) {
    level_ = level;
    // Right and Wrong stand without the background, so it has to be put back when a later level
    // needs it.
    if (level == QNScoreLevelRight || level == QNScoreLevelWrong)
        setImage(nullptr);
    else
        setStretchedBackground();
    const std::string name = QNScoreLevelImageName(level);
    gradeView_->setImage(name.empty() ? nullptr : ui::Image::imageNamed(name));
    sizeToFit();
    setNeedsLayout();
}

void QNCardScoreView::sizeToFit() {
    // Compares enum values, so the order of the levels matters. With the corner at x = 375, a
    // narrow badge starts at 303 and a wide one at 283.
    const double w = level_ < QNScoreLevelRight ? kNarrowWidth : kWideWidth;
    setFrame(ui::Rect(topRight_.x - w, topRight_.y, w, kHeight));
}

void QNCardScoreView::layoutSubviews() {
    const ui::Size bounds = frame().size;
    const ui::Size g = gradeView_->sizeThatFits({});
    gradeView_->setFrame(ui::Rect((bounds.width - g.width) / 2, (bounds.height - g.height) / 2, g.width, g.height));
    const ui::Size o = offlineView_->sizeThatFits({});
    offlineView_->setFrame(ui::Rect(kOfflineMarkLeft, (bounds.height - o.height) / 2, o.width, o.height));
}

void QNCardScoreView::setOffline(bool offline) {
    offline_ = offline;
    offlineView_->setHidden(!offline);
}

void QNCardScoreView::show() {
    if (!hidden()) return;
    setHidden(false);
    // The start position is set outside the animation, so the slide begins off to the right.
    setLeft(*this, topRight_.x);
    ui::View::animate(kSlideDuration, [this] { setRight(*this, topRight_.x); });
}

void QNCardScoreView::hide() {
    std::weak_ptr<ui::View> weak = weak_from_this();
    ui::View::animate(
        kSlideDuration, [this] { setLeft(*this, topRight_.x); },
        [weak](bool) {
            // Hidden after the slide, or the badge would vanish before moving.
            if (auto self = weak.lock()) self->setHidden(true);
        });
}
