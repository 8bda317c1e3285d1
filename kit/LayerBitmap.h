#pragma once
// How the kit's labels draw off the main thread: the view's picture is drawn
// into a bitmap of its frame's size at the main screen's scale, on a serial
// queue, and the finished bitmap is handed over on the main queue. The queue
// waits for the hand-over, so draws finish in the order they were asked for
// and the last one sets the visible contents.
#include <functional>
#include <memory>
#include <thread>

#include "platform/sys/DispatchQueue.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

// Draws the view's picture with draw (which fills the transparent bitmap as
// it likes, taking its own locks) and gives the bitmap to hand, with the
// thread that drew it. With a queue the drawing runs there and hand runs on
// the main thread; without one both run now on the calling thread. A frame
// under one square point is not drawn: hand is not called, the old contents
// stay.
void displayLayerBitmap(const std::shared_ptr<ui::View>& view, sys::DispatchQueue* queue,
                        std::function<void(ui::Image&)> draw,
                        std::function<void(const std::shared_ptr<ui::Image>&, std::thread::id drawer)> hand);
