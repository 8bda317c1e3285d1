/*
 * Runs one draw-and-deliver pass, either in place or on the given queue, with the same task for
 * both.
 */
#include "kit/LayerBitmap.h"

#include <cmath>

#include "platform/sys/MainLoop.h"
#include "platform/ui/Screen.h"

void displayLayerBitmap(const std::shared_ptr<ui::View>& view, sys::DispatchQueue* queue,
                        std::function<void(ui::Image&)> draw,
                        std::function<void(const std::shared_ptr<ui::Image>&, std::thread::id drawer)> hand) {
    const bool async = queue != nullptr;
    auto task = [view, async, draw = std::move(draw), hand = std::move(hand)] {
        const ui::Rect frame = view->frame();
        if (frame.width() * frame.height() < 1) return;
        const double scale = ui::Screen::scale();
        // Rounding up keeps a partly covered pixel: a width of 10.3 points at scale 2 gives 20.6,
        // so 21 pixels.
        auto image = std::make_shared<ui::Image>(int(std::ceil(frame.width() * scale)),
                                                 int(std::ceil(frame.height() * scale)), scale);
        draw(*image);
        const std::thread::id drawer = std::this_thread::get_id();
        if (async) {
            // Capturing by reference works because postSync returns only after hand has run.
            sys::postSync([&] { hand(image, drawer); });
        } else {
            hand(image, drawer);
        }
    };
    if (async) {
        queue->async(std::move(task));
    } else {
        task();
    }
}
