#pragma once
// GIF files written with giflib: indexed frames as they stand, or RGBA
// pictures reduced to one palette with a transparent colour.
#include <cstdint>
#include <memory>
#include <vector>

namespace ui {
class Image;
}  // namespace ui

namespace imagegen {

// One frame: palette indices row by row, as stored, over its rectangle of
// the canvas (an interlaced frame's rows in its four passes: every eighth
// from 0, every eighth from 4, every fourth from 2, every second from 1),
// shown for its delay (hundredths of a second), then disposed of as giflib
// numbers it (DISPOSE_DO_NOT, DISPOSE_BACKGROUND, DISPOSE_PREVIOUS).
struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> indices;
    int delay = 0;
    int disposal = 0;
    bool interlaced = false;
};

// The GIF bytes of frames on a canvas of the size, with one palette (0xRRGGBB,
// at most 256 colours) of which the index `transparent` is see-through (-1:
// none), playing over and over; empty when giflib refuses them.
std::vector<uint8_t> gifBytes(int width, int height, const std::vector<uint32_t>& palette, int transparent,
                              const std::vector<GifFrame>& frames);

// RGBA pictures of one size as whole frames, each shown for its delay. A GIF
// pixel is either opaque or transparent: a pixel that is almost transparent
// becomes transparent, the others are laid opaque on the matte (0xRRGGBB,
// the colour the animation is shown over), so soft edges stay soft there.
// The colours are kept as they are while they fit one palette, else rounded
// in equal steps until they do: the same pictures give the same bytes.
std::vector<uint8_t> gifOfPictures(const std::vector<std::shared_ptr<ui::Image>>& pictures, const std::vector<int>& delays,
                                   int matte);

}  // namespace imagegen
