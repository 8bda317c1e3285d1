/*
 * Shows a ribbon that plays randomly picked frames while it falls once, then takes itself out of
 * its superview. create() loads the frames before sizing the view to them; animate() sets a random
 * start and end, waits a short random delay and runs the fall. The delayed call and the completion
 * hold weak references, so a ribbon released early is not kept alive by them.
 */
#include "kit/QNAnimateRibbonView.h"

#include <cstdio>

#include "platform/sys/MainLoop.h"
#include "platform/sys/Random.h"

namespace {
constexpr const char* kFrameFormat = "success_%d";
constexpr int kFrameImages = 6;
constexpr int kFramesShown = 5;
constexpr int kDelaySteps = 5;
constexpr float kDelayStep = 15.0f;  // delays are whole fifteenths of a second

std::string frameName(int n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, kFrameFormat, n);
    return buf;
}
}  // namespace

std::vector<std::shared_ptr<ui::Image>> QNAnimateRibbonView::getImage() {
    std::vector<std::shared_ptr<ui::Image>> images;
    // The draw gives 0 to 5, so the names run from success_1 to success_6, and the same image can
    // come up more than once.
    for (int i = 0; i < kFramesShown; ++i)
        images.push_back(ui::Image::imageNamed(frameName(int(sys::randomUniform(kFrameImages)) + 1)));
    return images;
}

std::shared_ptr<QNAnimateRibbonView> QNAnimateRibbonView::create(const ui::Rect& rect) {
    auto v = std::shared_ptr<QNAnimateRibbonView>(new QNAnimateRibbonView(rect));
    v->animationImages = getImage();
    v->sizeToFit();
    return v;
}

void QNAnimateRibbonView::animate() {
    startAnimating();
    // An area under one point wide leaves no x to draw; the ribbon stays at 0.
    const auto w = std::uint32_t(rect_.width() >= 1 ? rect_.width() : 1);
    const ui::Size size = frame().size;
    setFrame(ui::Rect(sys::randomUniform(w), frame().minY(), size.width, size.height));
    const ui::Rect target(sys::randomUniform(w), rect_.height(), size.width, size.height);
    setHidden(true);
    // The draw gives 0 to 4, so the longest delay is 4 / 15, about 0.27 seconds.
    const float delay = float(sys::randomUniform(kDelaySteps)) / kDelayStep;
    std::weak_ptr<QNAnimateRibbonView> weak = std::static_pointer_cast<QNAnimateRibbonView>(shared_from_this());
    sys::postAfter(sys::seconds(delay), [weak, target] {
        auto self = weak.lock();
        if (!self) return;
        self->setHidden(false);
        ui::View::animate(
            kFallSeconds, [&self, &target] { self->setFrame(target); },
            [weak](bool /*finished*/) {
                if (auto view = weak.lock()) view->removeFromSuperview();
            });
    });
}
