#pragma once
// Reading drawn bitmaps in tests: how many pixels of a rectangle (points)
// have a colour, or any ink at all; and keeping a picture for a look.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/ui/Image.h"

namespace testsupport {

// Pixels of image within r (points, scaled by the image's scale) for which
// pred holds; outside: the pixels not within r instead.
inline int countPixels(const ui::Image& image, const ui::Rect& r, const std::function<bool(const ui::Color&)>& pred,
                       bool outside = false) {
    const double s = image.scale();
    const int x0 = int(std::lround(r.minX() * s)), y0 = int(std::lround(r.minY() * s));
    const int x1 = int(std::lround(r.maxX() * s)), y1 = int(std::lround(r.maxY() * s));
    int n = 0;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x) {
            const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
            if (in != outside && pred(image.pixelAt(x, y))) ++n;
        }
    return n;
}

inline std::function<bool(const ui::Color&)> isColor(const ui::Color& c) {
    return [c](const ui::Color& p) {
        return p.redByte() == c.redByte() && p.greenByte() == c.greenByte() && p.blueByte() == c.blueByte() &&
               p.alphaByte() == c.alphaByte();
    };
}

// Any ink of the colour, at any coverage: the edges of glyphs drawn on
// nothing keep their colour and take part of its alpha.
inline std::function<bool(const ui::Color&)> isInkOf(const ui::Color& c) {
    return [c](const ui::Color& p) {
        return p.alphaByte() > 0 && p.redByte() == c.redByte() && p.greenByte() == c.greenByte() &&
               p.blueByte() == c.blueByte();
    };
}

inline bool isInk(const ui::Color& p) { return p.alphaByte() > 0; }

// The folder SUNFALL_TEST_SHOTS names, where tests keep their pictures for
// a look; "" when unset: then no picture is written (tests write only under
// temporary folders).
inline std::string picturesFolder() {
    const char* dir = std::getenv("SUNFALL_TEST_SHOTS");
    return dir ? dir : "";
}

// Writes the picture as name.png into the pictures folder, if there is one,
// made where it is missing. A picture that cannot be kept fails the test,
// naming the folder or the file and why: asked for, it is looked for.
inline void keepPicture(const ui::Image& image, const std::string& name) {
    const std::string dir = picturesFolder();
    if (dir.empty()) return;
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    if (!sys::directoryExists(dir)) {
        ADD_FAILURE() << "SUNFALL_TEST_SHOTS names " << dir << ", which is no folder and cannot be made one"
                      << (made ? ": " + made.message() : std::string());
        return;
    }
    const std::string file = sys::joinPath(dir, name + ".png");
    const auto png = image.pngData();
    errno = 0;
    if (png.empty() || !sys::writeFile(file, std::string(png.begin(), png.end())))
        ADD_FAILURE() << "cannot keep the picture " << file
                      << (png.empty() ? ": it has no PNG form" : errno ? std::string(": ") + std::strerror(errno) : "");
}

// A picture of a screen the program wrote: the screen's page colour over
// enough of it, and enough drawn on it.
inline void expectScreenDrawn(const std::string& path, const ui::Color& page) {
    auto image = ui::Image::imageWithContentsOfFile(path);
    ASSERT_TRUE(image) << path;
    const ui::Rect all(0, 0, image->size().width, image->size().height);
    const int total = image->pixelWidth() * image->pixelHeight();
    const int plain = countPixels(*image, all, isColor(page));
    EXPECT_GT(plain, total / 10) << path;
    EXPECT_GT(total - plain, total / 10) << path;
}

}  // namespace testsupport
