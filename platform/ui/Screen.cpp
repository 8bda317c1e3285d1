/*
 * Reads the current device's facts anew on each call; the bounds start at 0, 0.
 */
#include "platform/ui/Screen.h"

#include "platform/sys/Device.h"

namespace ui {

Rect Screen::bounds() {
    const sys::Device& d = sys::Device::current();
    return Rect(0, 0, d.screenWidth, d.screenHeight);
}

CGFloat Screen::scale() { return sys::Device::current().screenScale; }

}  // namespace ui
