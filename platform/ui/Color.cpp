/*
 * Turns colour components into bytes for pixels and into text for messages.
 */
#include "platform/ui/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ui {

namespace {
// Clamping before scaling keeps values outside 0 to 1 from overflowing the byte; 0.5 gives 127.5,
// which lround takes to 128.
unsigned char toByte(CGFloat c) {
    return static_cast<unsigned char>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
}
}  // namespace

unsigned char Color::redByte() const { return toByte(red); }
unsigned char Color::greenByte() const { return toByte(green); }
unsigned char Color::blueByte() const { return toByte(blue); }
unsigned char Color::alphaByte() const { return toByte(alpha); }

std::string Color::description() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "rgba(%g, %g, %g, %g)", red, green, blue, alpha);
    return buf;
}

}  // namespace ui
