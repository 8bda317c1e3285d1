/*
 * Encodes animated GIFs in memory with giflib. RGBA pictures are first laid on a matte and given
 * one shared palette, rounded no more than needed to fit, then go the same way as ready-made
 * indexed frames: a giflib stream opened over a byte vector, the screen and loop blocks, and a
 * control block and image for each frame. The format fixes that order. A failure at any step gives
 * an empty result, not part of a file.
 */
#include "tools/imagegen/GifWriter.h"

#include <gif_lib.h>

#include <cstring>
#include <map>

#include "platform/ui/Image.h"

namespace imagegen {

namespace {

// giflib's output callback: UserData is the vector gifBytes passed to EGifOpen, which must outlive
// the stream. Returning less than the length would tell giflib that the write failed.
int appendBytes(GifFileType* gif, const GifByteType* bytes, int length) {
    auto& out = *static_cast<std::vector<uint8_t>*>(gif->UserData);
    out.insert(out.end(), bytes, bytes + length);
    return length;
}

bool writeFrames(GifFileType* gif, int width, int height, const std::vector<uint32_t>& palette, int transparent,
                 const std::vector<GifFrame>& frames) {
    // A colour map holds a power of two of colours.
    int size = 2;
    while (size < int(palette.size())) size *= 2;
    // Five colours get a map of 8, whose three spare entries stay black.
    std::vector<GifColorType> colours(size_t(size), GifColorType{0, 0, 0});
    for (size_t i = 0; i < palette.size(); ++i)
        colours[i] = GifColorType{GifByteType(palette[i] >> 16), GifByteType(palette[i] >> 8), GifByteType(palette[i])};
    ColorMapObject* map = GifMakeMapObject(size, colours.data());
    if (!map) return false;
    // The control and loop extensions need the 89a version, which must be chosen before the screen
    // descriptor because the header is written with it.
    EGifSetGifVersion(gif, true);
    const bool described = EGifPutScreenDesc(gif, width, height, map->BitsPerPixel, 0, map) != GIF_ERROR;
    // giflib keeps its own copy of the map, so this one is freed whether or not the call
    // succeeded.
    GifFreeMapObject(map);
    if (!described) return false;
    // Play over and over: the loop count 0 of the application extension
    // that players read for it.
    const GifByteType loop[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_ERROR || EGifPutExtensionBlock(gif, 3, loop) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif) == GIF_ERROR)
        return false;
    for (const auto& frame : frames) {
        // A control block applies to the image that follows it, so it is written before each one.
        // The false means that no user input is awaited.
        const GraphicsControlBlock control{frame.disposal, false, frame.delay, transparent};
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_ERROR) return false;
        // The size check comes first because the loop below reads width * height indices without
        // further checks. The null map makes the frame use the shared palette.
        if (frame.indices.size() != size_t(frame.width) * size_t(frame.height) ||
            EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced, nullptr) == GIF_ERROR)
            return false;
        for (int y = 0; y < frame.height; ++y) {
            // The cast is there because EGifPutLine takes a non-const pointer. Rows go out as
            // stored; nothing here reorders them for an interlaced frame.
            auto* row = const_cast<GifPixelType*>(frame.indices.data() + size_t(y) * size_t(frame.width));
            if (EGifPutLine(gif, row, frame.width) == GIF_ERROR) return false;
        }
    }
    return true;
}

// Below this alpha a pixel is transparent.
constexpr int kOpaqueFrom = 16;

uint32_t onMatte(const uint8_t* p, int matte) {
    uint32_t rgb = 0;
    for (int c = 0; c < 3; ++c) {
        const int under = (matte >> (16 - 8 * c)) & 0xFF;
        // Blends straight, not premultiplied, colour, with 127 added to round to nearest: 200 at
        // alpha 128 over 255 gives 58112 / 255 = 227.
        const int mixed = (p[c] * p[3] + under * (255 - p[3]) + 127) / 255;
        rgb = rgb << 8 | uint32_t(mixed);
    }
    return rgb;
}

// The colour rounded to the middle of its step of 2^drop in each channel.
uint32_t rounded(uint32_t rgb, int drop) {
    // Without this return, half would need a shift by -1.
    if (drop == 0) return rgb;
    // With drop 3, keep is 0xF8 and half is 4, so 0x57 becomes 0x54.
    const uint32_t keep = (0xFFu << drop) & 0xFFu, half = 1u << (drop - 1);
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) out |= (((rgb >> shift) & keep) | half) << shift;
    return out;
}

}  // namespace

std::vector<uint8_t> gifBytes(int width, int height, const std::vector<uint32_t>& palette, int transparent,
                              const std::vector<GifFrame>& frames) {
    std::vector<uint8_t> out;
    if (palette.empty() || palette.size() > 256) return out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendBytes, &error);
    if (!gif) return {};
    const bool written = writeFrames(gif, width, height, palette, transparent, frames);
    // Closing also frees the stream and writes the trailer, so it runs even after a failed write
    // and its own result counts too.
    const bool closed = EGifCloseFile(gif, &error) != GIF_ERROR;
    if (!written || !closed) out.clear();
    return out;
}

std::vector<uint8_t> gifOfPictures(const std::vector<std::shared_ptr<ui::Image>>& pictures, const std::vector<int>& delays,
                                   int matte) {
    if (pictures.empty() || delays.size() != pictures.size()) return {};
    const int width = pictures.front()->pixelWidth(), height = pictures.front()->pixelHeight();
    const size_t count = size_t(width) * size_t(height);
    // Each pixel's colour on the matte, or -1 for transparent.
    std::vector<std::vector<int64_t>> seen;
    for (const auto& picture : pictures) {
        if (picture->pixelWidth() != width || picture->pixelHeight() != height) return {};
        std::vector<int64_t> colours(count);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = &picture->pixels()[i * 4];
            colours[i] = p[3] < kOpaqueFrom ? -1 : int64_t(onMatte(p, matte));
        }
        seen.push_back(std::move(colours));
    }
    // The last index stays for transparent.
    std::map<uint32_t, uint8_t> index;
    // Tries the exact colours first, then coarser steps. At drop 6 a channel has 4 possible
    // values, so at most 64 colours remain and the search ends there at the latest.
    for (int drop = 0; drop <= 8; ++drop) {
        index.clear();
        for (const auto& colours : seen)
            for (const int64_t c : colours)
                if (c >= 0) index.emplace(rounded(uint32_t(c), drop), 0);
        // With 255 colours the indices run from 0 to 254 and transparent takes 255, the last a
        // byte can hold.
        if (index.size() > 255) continue;
        std::vector<uint32_t> palette;
        // The map is sorted by colour, so the numbering depends on which colours occur and not on
        // the order of pixels or pictures. The zeros stored above are replaced here.
        for (auto& [colour, at] : index) {
            at = uint8_t(palette.size());
            palette.push_back(colour);
        }
        const int transparent = int(palette.size());
        palette.push_back(0);
        std::vector<GifFrame> frames;
        for (size_t f = 0; f < seen.size(); ++f) {
            // Clearing each frame before the next keeps the old picture from showing through the
            // new one's transparent pixels.
            GifFrame frame{0, 0, width, height, std::vector<uint8_t>(count), delays[f], DISPOSE_BACKGROUND, false};
            for (size_t i = 0; i < count; ++i)
                frame.indices[i] = seen[f][i] < 0 ? uint8_t(transparent) : index.at(rounded(uint32_t(seen[f][i]), drop));
            frames.push_back(std::move(frame));
        }
        return gifBytes(width, height, palette, transparent, frames);
    }
    return {};
}

}  // namespace imagegen
