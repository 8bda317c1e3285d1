#include "kit/QNAnimateRibbonView.h"

#include <cstdio>

#include "platform/sys/MainLoop.h"
#include "platform/sys/Random.h"

namespace {
constexpr const char* kFrameFormat = "success_%d";
constexpr int kFrameImages = 6;
constexpr int kFramesShown = 5;
constexpr double kFrameSize = 20;  // the frame images' size when they cannot be loaded

std::string frameName(int n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, kFrameFormat, n);
    return buf;
}
}  // namespace

std::vector<std::string> QNAnimateRibbonView::getImage() {
    std::vector<std::string> names;
    for (int i = 0; i < kFramesShown; ++i) names.push_back(frameName(int(sys::randomUniform(kFrameImages)) + 1));
    return names;
}

std::shared_ptr<QNAnimateRibbonView> QNAnimateRibbonView::create(const ui::Rect& rect) {
    auto v = std::shared_ptr<QNAnimateRibbonView>(new QNAnimateRibbonView(rect));
    v->animationImages_ = getImage();
    // Size to fit the frame images.
    v->setFrame(ui::Rect(0, 0, kFrameSize, kFrameSize));
    return v;
}

void QNAnimateRibbonView::animate() {
    animating_ = true;
    // An area under one point wide leaves no x to draw; the ribbon stays at 0.
    const auto w = std::uint32_t(rect_.width() >= 1 ? rect_.width() : 1);
    const double x0 = sys::randomUniform(w);
    setFrame(ui::Rect(x0, frame().minY(), frame().width(), frame().height()));
    const double x1 = sys::randomUniform(w);
    target_ = ui::Rect(x1, rect_.height(), frame().width(), frame().height());
    setHidden(true);
    const float delay = float(sys::randomUniform(5)) / 15.0f;
    std::weak_ptr<QNAnimateRibbonView> weak = std::static_pointer_cast<QNAnimateRibbonView>(shared_from_this());
    sys::postAfter(sys::seconds(delay), [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->setHidden(false);
        // The fall: the frame reaches the target when the animation ends.
        sys::postAfter(sys::seconds(kFallSeconds), [weak] {
            auto view = weak.lock();
            if (!view) return;
            view->setFrame(view->target_);
            if (view->removeFromSuperview) view->removeFromSuperview(*view);
        });
    });
}
