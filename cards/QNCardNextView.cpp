/*
 * Builds the two buttons of the bar once, in either constructor, and places them whenever the view
 * is laid out. The next button keeps a fixed size at the right edge; the share button takes its
 * image's size at the left.
 */
#include "cards/QNCardNextView.h"

#include "kit/ImageHelper.h"
#include "kit/XAppearance.h"

namespace {
constexpr double kNextWidth = 192, kNextHeight = 56, kNextFontSize = 20;

std::shared_ptr<ui::Image> stretched(const char* name) {
    // A missing image gives null instead of being dereferenced.
    auto image = ui::Image::imageNamed(name);
    return image ? stretchableImageByCenter(*image) : nullptr;
}
}  // namespace

QNCardNextView::QNCardNextView() { build(); }
QNCardNextView::QNCardNextView(const ui::Rect& frame) : ui::View(frame) { build(); }

void QNCardNextView::build() {
    nextButton_ = ui::Button::create();
    nextButton_->setBackgroundImage(stretched("btn_green"), ui::StateNormal);
    nextButton_->setBackgroundImage(stretched("btn_green_pressed"), ui::StateHighlighted);
    nextButton_->setTitle(kNextTitle);
    nextButton_->setTitleColor(ui::Color::white());
    nextButton_->titleLabel()->setFont(XSystemFont(kNextFontSize));
    addSubview(nextButton_);

    shareButton_ = ui::Button::create();
    shareButton_->setImage(ui::Image::imageNamed("card_share"), ui::StateNormal);
    shareButton_->setImage(ui::Image::imageNamed("card_share_h"), ui::StateHighlighted);
    addSubview(shareButton_);
}

// Both buttons are centred vertically. In a 273 x 80 bar the next button starts at x 81 and y 12.
// Without a share image that button gets an empty frame.
void QNCardNextView::layoutSubviews() {
    const ui::Size size = frame().size;
    nextButton_->setFrame(
        ui::Rect(size.width - kNextWidth, (size.height - kNextHeight) / 2, kNextWidth, kNextHeight));
    const auto image = shareButton_->imageForState(ui::StateNormal);
    const ui::Size s = image ? image->size() : ui::Size{};
    shareButton_->setFrame(ui::Rect(0, (size.height - s.height) / 2, s.width, s.height));
}
