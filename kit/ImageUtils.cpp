#include "kit/ImageUtils.h"

#include <cmath>

#include "platform/sys/Bundle.h"
#include "platform/sys/Sandbox.h"

std::shared_ptr<ui::Image> ImageUtils::CGImageRotatedByAngle(const std::shared_ptr<ui::Image>& image, double angle) {
    if (!image || angle == 0) return image;
    const int w = image->pixelWidth(), h = image->pixelHeight();
    const bool quarter = angle == 90 || angle == 270;
    const int cw = quarter ? h : w, ch = quarter ? w : h;
    // Canvas coordinates grow upwards: translate, then rotate, then draw.
    double tx = w, ty = h;
    if (angle == 270) tx = 0, ty = w;
    else if (angle == 90) tx = h, ty = 0;
    const double rad = angle * 0.017453292519943295;
    const double c = std::cos(rad), s = std::sin(rad);
    auto out = std::make_shared<ui::Image>(cw, ch, image->scale());
    auto& px = out->mutablePixels();
    for (int row = 0; row < ch; ++row)
        for (int col = 0; col < cw; ++col) {
            // The pixel centre in canvas space (y up), back into image space.
            const double X = col + 0.5 - tx, Y = (ch - row - 0.5) - ty;
            const double x = c * X + s * Y, y = -s * X + c * Y;
            const int sc = int(std::floor(x)), sr = h - 1 - int(std::floor(y));
            if (sc < 0 || sc >= w || sr < 0 || sr >= h) continue;
            const ui::Color p = image->pixelAt(sc, sr);
            const std::size_t i = (std::size_t(row) * std::size_t(cw) + std::size_t(col)) * 4;
            px[i] = p.redByte(), px[i + 1] = p.greenByte(), px[i + 2] = p.blueByte(), px[i + 3] = p.alphaByte();
        }
    return out;
}

std::shared_ptr<ui::Image> ImageUtils::imageNamed(const std::string& name) {
    if (name.empty()) return nullptr;
    // The app's file manager answers the bundle's resource path as its
    // resource folder; the kit reads the same folder from the bundle.
    return ui::Image::imageWithContentsOfFile(sys::joinPath(sys::Bundle::main().resourcePath(), name));
}
