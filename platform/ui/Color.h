#pragma once
// An RGBA colour value, components from 0 to 1 (not clamped: callers may pass
// values outside that range and get them back unchanged).
#include <string>

#include "platform/ui/Geometry.h"

namespace ui {

struct Color {
    CGFloat red = 0, green = 0, blue = 0, alpha = 0;

    static Color rgba(CGFloat r, CGFloat g, CGFloat b, CGFloat a = 1) { return Color{r, g, b, a}; }
    static Color black() { return Color{0, 0, 0, 1}; }
    static Color white() { return Color{1, 1, 1, 1}; }
    static Color clear() { return Color{0, 0, 0, 0}; }
    // The platform's colour for controls that set no tint of their own.
    static Color defaultTint() { return Color{0, 122.0 / 255, 1, 1}; }

    Color withAlpha(CGFloat a) const { return Color{red, green, blue, a}; }
    // Components scaled to 0..255 and rounded, clamped to a byte: for pixels.
    unsigned char redByte() const;
    unsigned char greenByte() const;
    unsigned char blueByte() const;
    unsigned char alphaByte() const;
    // "rgba(r, g, b, a)" with the four components: for test failure messages.
    std::string description() const;

    bool operator==(const Color&) const = default;
};

}  // namespace ui
