#include "kit/CardPanelGeometry.h"

#include "kit/ImageHelper.h"
#include "kit/Palette.h"
#include "kit/XAppearance.h"
#include "platform/ui/Screen.h"

namespace cardpanel {

double screenUnit() { return ui::Screen::bounds().size.width / 375.0; }

double fittedHeight(const ui::View& view, double width) { return view.sizeThatFits({width, kUnbounded}).height; }

void placeCentred(ui::View& view, double containerWidth, double width, double top) {
    view.setFrame(ui::Rect((containerWidth - width) / 2, top, width, fittedHeight(view, width)));
}

void transition(double duration, const std::function<void()>& changes, std::function<void()> completion) {
    ui::View::animate(duration, changes, [completion = std::move(completion)](bool) {
        if (completion) completion();
    });
}

ui::Color wordHighlightColor() { return XColorWithHex(palette::kKeywordGreen); }

std::shared_ptr<ui::ImageView> makeVoiceWaveView(std::shared_ptr<ui::Image> resting) {
    auto view = std::make_shared<ui::ImageView>(ui::Rect{});
    view->setImage(std::move(resting));
    view->animationImages = {imageWithColor(ui::Color::clear()), ui::Image::imageNamed(kVoiceWaveImage),
                             ui::Image::imageNamed(kVoiceFullImage)};
    view->animationDuration = kVoiceCycleDuration;
    return view;
}

}  // namespace cardpanel
