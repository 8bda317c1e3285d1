/*
 * Makes blurred, stretchable and solid-colour images and loads them from files or by name. Both
 * blur functions reduce their parameter to an odd kernel size and share one two-pass box filter,
 * whose running sums keep the cost per pixel independent of the kernel size. The stretch functions
 * take their caps from one helper, and the solid-colour and named images go through the same
 * centre stretch.
 */
#include "kit/ImageHelper.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ui/Screen.h"

int blurKernelSize(ui::CGFloat level) {
    int v = static_cast<int>(level * 100);
    // The bound is 0.1f widened to double, slightly more than the double 0.1, so a level of
    // exactly 0.1 takes the default 50.
    if (level > 2.0 || level < static_cast<double>(0.1f)) v = 50;
    // Removing the parity and then 1 makes the result odd, which boxBlur needs for a centre pixel:
    // 50 gives 49, 25 gives 23, and level 2.0 gives 199.
    return v - (v % 2) - 1;
}

namespace {
// One k x k box blur (k odd) over all four channels with edge extension.
std::shared_ptr<ui::Image> boxBlur(const ui::Image& image, int k, ui::CGFloat scale) {
    const int w = image.pixelWidth();
    const int h = image.pixelHeight();
    auto out = std::make_shared<ui::Image>(w, h, scale);
    // An empty image leaves no valid range for the clamps below and no pixel to read.
    if (w == 0 || h == 0) return out;
    const int r = k / 2;
    const auto clampX = [w](int x) { return std::clamp(x, 0, w - 1); };
    const auto clampY = [h](int y) { return std::clamp(y, 0, h - 1); };
    const std::vector<uint8_t>& src = image.pixels();
    // Horizontal sums of k pixels (edges extended), then vertical sums of
    // those: the exact k x k box, divided once.
    std::vector<uint32_t> rows(src.size());
    for (int y = 0; y < h; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        for (int ch = 0; ch < 4; ++ch) {
            uint32_t sum = 0;
            for (int x = -r; x <= r; ++x) sum += src[(row + static_cast<std::size_t>(clampX(x))) * 4 + ch];
            for (int x = 0; x < w; ++x) {
                // The sum is stored before the window moves. With k = 3 at x = 0 it covers columns
                // -1, 0 and 1; then column 2 enters and column -1 leaves, both clamped to the
                // edges.
                rows[(row + static_cast<std::size_t>(x)) * 4 + ch] = sum;
                sum += src[(row + static_cast<std::size_t>(clampX(x + r + 1))) * 4 + ch];
                sum -= src[(row + static_cast<std::size_t>(clampX(x - r))) * 4 + ch];
            }
        }
    }
    // 64 bits are needed because a full window of 255s exceeds 32 bits from k = 4105 on.
    const uint64_t area = static_cast<uint64_t>(k) * static_cast<uint64_t>(k);
    std::vector<uint8_t>& dst = out->mutablePixels();
    const auto at = [w](int x, int y, int ch) {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4 +
               static_cast<std::size_t>(ch);
    };
    for (int x = 0; x < w; ++x) {
        for (int ch = 0; ch < 4; ++ch) {
            uint64_t sum = 0;
            for (int y = -r; y <= r; ++y) sum += rows[at(x, clampY(y), ch)];
            for (int y = 0; y < h; ++y) {
                // Adding half the area rounds to nearest: with k = 3 the area is 9, so a sum of 40
                // gives 44 / 9 = 4 and 41 gives 45 / 9 = 5.
                dst[at(x, y, ch)] = static_cast<uint8_t>((sum + area / 2) / area);
                sum += rows[at(x, clampY(y + r + 1), ch)];
                sum -= rows[at(x, clampY(y - r), ch)];
            }
        }
    }
    return out;
}
}  // namespace

std::shared_ptr<ui::Image> blurryImageWithBlurLevel(const ui::Image& image, ui::CGFloat level) {
    return boxBlur(image, blurKernelSize(level), 1);
}

std::shared_ptr<ui::Image> blurredImageWithRadius(const ui::Image& image, ui::CGFloat radius) {
    // Points become whole pixels: radius 1.5 at scale 2 gives r = 3 and a 7-pixel kernel. A
    // negative radius becomes 0, whose 1-pixel kernel leaves the pixels as they are.
    const int r = std::max(0, static_cast<int>(std::lround(radius * image.scale())));
    return boxBlur(image, 2 * r + 1, image.scale());
}

std::shared_ptr<ui::Image> qn_ImageWithContentsOfFile(const std::string& path) {
    if (auto image = ui::Image::imageWithContentsOfFile(path)) return image;
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot in a folder name ("a.b/pic") or directly after the last slash ("a/.pic") does not
    // start an extension.
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = hasExtension ? path.substr(0, dot) : path;
    const std::string extension = hasExtension ? path.substr(dot + 1) : "";
    return ui::Image::imageWithContentsOfFile(stem + "@2x." + extension);
}

namespace {
int centreCap(ui::CGFloat extent) {
    const float half = static_cast<float>(extent) / 2.0f;
    float cap = std::floor(half);
    if (cap == half) cap -= 1;
    return static_cast<int>(cap);
}
}  // namespace

std::shared_ptr<ui::Image> stretchableImageByCenter(const ui::Image& image) {
    return image.stretchableImageWithLeftCapWidth(centreCap(image.size().width), centreCap(image.size().height));
}

std::shared_ptr<ui::Image> stretchableImageByHeightCenter(const ui::Image& image) {
    return image.stretchableImageWithLeftCapWidth(0, centreCap(image.size().height));
}

std::shared_ptr<ui::Image> stretchableImageByWidthCenter(const ui::Image& image) {
    return image.stretchableImageWithLeftCapWidth(centreCap(image.size().width), 0);
}

int rightCapWidth(const ui::Image& image) {
    // The 1 is the strip between the caps: a width of 20 with left cap 9 leaves 20 - 9 - 1 = 10.
    return static_cast<int>(image.size().width) - image.leftCapWidth() - 1;
}

int bottomCapHeight(const ui::Image& image) {
    return static_cast<int>(image.size().height) - image.topCapHeight() - 1;
}

std::shared_ptr<ui::Image> imageWithColor(const ui::Color& color) {
    const ui::CGFloat scale = ui::Screen::scale();
    // Rounding keeps fractional scales close: at 1.5 the side is 3 pixels.
    const int px = static_cast<int>(std::lround(2 * scale));
    ui::Image image(px, px, scale);
    image.fill(color);
    return stretchableImageByCenter(image);
}

std::shared_ptr<ui::Image> stretchedImageNamed(const std::string& name) {
    auto image = ui::Image::imageNamed(name);
    return image ? stretchableImageByCenter(*image) : nullptr;
}
