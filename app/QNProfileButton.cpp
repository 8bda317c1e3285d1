/*
 * Builds a portrait with a progress bar, a caption and a count badge, and positions them by hand.
 * The constructor creates the views and starts loading the portrait; the apply and set methods
 * change content, and layoutSubviews computes the frames from the button's height, the progress
 * value and the measured texts.
 */
#include "app/QNProfileButton.h"

#include "app/QNHeadImage.h"

#include "kit/ColorHelper.h"
#include "kit/Palette.h"
#include "platform/ui/Image.h"

namespace {

ui::Color gray(double level) { return ui::Color::rgba(level / 255, level / 255, level / 255); }

}  // namespace

QNProfileButton::QNProfileButton() {
    headView = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 40, 40});
    headView->layer().cornerRadius = 20;
    headView->layer().borderWidth = 3;
    headView->layer().borderColor = gray(236);
    headView->setBackgroundColor(gray(236));
    headView->setClipsToBounds(true);
    QNHeadImage::loadPortrait(headView);
    progressBg = std::make_shared<ui::View>();
    progressBg->layer().cornerRadius = 4;
    progressBg->setBackgroundColor(gray(236));
    progressView = std::make_shared<ui::View>();
    progressView->layer().cornerRadius = 4;
    progressView->setBackgroundColor(colorWithHex(palette::kBrandGreen));
    infoLabel = std::make_shared<ui::Label>();
    infoLabel->setFont(ui::Font::boldSystemFont(9));
    infoLabel->setTextColor(gray(96));
    redPoint = std::make_shared<ui::ImageView>(ui::Image::imageNamed("icon_dot_number"));
    // layoutSubviews moves the badge but keeps its size, so a badge that got no width from its
    // image needs one here.
    if (redPoint->frame().size.width == 0) redPoint->setFrame({0, 0, 18, 18});
    redPoint->setHidden(true);
    dotNumberLabel = std::make_shared<ui::Label>();
    dotNumberLabel->setFont(ui::Font::systemFont(10));
    dotNumberLabel->setTextColor(ui::Color::white());
    redPoint->addSubview(dotNumberLabel);
    // Later subviews draw over earlier ones, so this order puts the green fill over its track and
    // the badge over the portrait.
    addSubview(progressBg);
    addSubview(progressView);
    addSubview(infoLabel);
    addSubview(headView);
    addSubview(redPoint);
}

QNProfileButton& QNProfileButton::applyTitle(const std::string& title) {
    infoLabel->setText(title);
    return *this;
}

QNProfileButton& QNProfileButton::applyProgress(double p) {
    progress = p;
    // The bar's width is worked out from progress in layoutSubviews, so the new value shows only
    // after a layout pass.
    setNeedsLayout();
    return *this;
}

std::string QNProfileButton::badgeText(long long count) {
    if (count == 0) return "";
    std::string text = std::to_string(count);
    // The text's length stands in for the value: 99 has two characters and is shown as it is, 100
    // has three and becomes "99+".
    return text.size() >= 3 ? "99+" : text;
}

void QNProfileButton::setMessageCount(long long count) {
    redPoint->setHidden(count <= 0);
    dotNumberLabel->setText(badgeText(count));
    // A new count can change the label's width, so it has to be centred in the badge again.
    setNeedsLayout();
}

void QNProfileButton::layoutSubviews() {
    const double h = bounds().size.height;
    headView->setFrame({0, (h - 40) / 2, 40, 40});
    const auto head = headView->frame();
    auto dot = redPoint->frame();
    // Centres the badge on a point 4 in from the portrait's right and top edges: with an 18 wide
    // badge, x is 0 + 40 - 4 - 9 = 27.
    redPoint->setFrame({head.origin.x + head.size.width - 4 - dot.size.width / 2, head.origin.y + 4 - dot.size.height / 2,
                        dot.size.width, dot.size.height});
    dotNumberLabel->sizeToFit();
    const auto label = dotNumberLabel->frame();
    dotNumberLabel->setFrame({(dot.size.width - label.size.width) / 2, (dot.size.height - label.size.height) / 2,
                              label.size.width, label.size.height});
    const double barLeft = head.origin.x + head.size.width + 8;
    // The bar is 8 high and ends 8 above the portrait's bottom edge: in a button 44 high the
    // portrait starts at 2, so the bar starts at 2 + 40 - 16 = 26.
    const double barTop = head.origin.y + head.size.height - 8 - 8;
    progressBg->setFrame({barLeft, barTop, 48, 8});
    // progress is a share of the 48 wide track, so 0.5 gives 24; it must be at most 1 for the fill
    // to stay within the track.
    progressView->setFrame({barLeft, barTop, 48 * progress, 8});
    progressView->setHidden(progress <= 0);
    infoLabel->sizeToFit();
    const auto info = infoLabel->frame();
    infoLabel->setFrame({barLeft, barTop - 2 - info.size.height, info.size.width, info.size.height});
}
