#pragma once
// A bitmap image: pixels of four 8-bit channels (red, green, blue, alpha, not
// premultiplied) row by row, a scale (pixels per point) and the cap sizes of a
// stretchable image. Images are shared (std::shared_ptr) and not changed once
// handed out; operations answer new images.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace ui {

class Canvas;
struct ImageSurface;

class Image {
public:
    // The most pixels a decoded picture may have, whatever its format:
    // pictures come from outside (mission packages, downloads), and a larger
    // one is refused as unreadable rather than allocated.
    static constexpr std::size_t kMaxPixels = 4096u * 4096u;

    // A transparent image of the pixel size.
    Image(int pixelWidth, int pixelHeight, CGFloat scale = 1);

    // Decodes a PNG, JPEG or GIF file (told apart by its first bytes,
    // whatever its name); nullptr when it is missing, none of them, damaged
    // or larger than kMaxPixels (a GIF's frames together). A GIF of several
    // frames is an animated image. A name ending in "@2x" or "@3x" (before
    // the extension) gives that scale.
    static std::shared_ptr<Image> imageWithContentsOfFile(const std::string& path);
    // The bundle's image of that name: "name.png" (or the name as given when
    // it has an extension) in the bundle's "images" folder or else at its
    // top, preferring the "@2x"/"@3x" file of the main screen's scale (and
    // taking the "@2x" file on a 1x screen when there is no other). A name with no file gives a 1 x 1 transparent
    // placeholder, so screens still show something; either way the image
    // remembers its name. Empty names give nullptr. A PNG file's pixels are
    // decoded on their first use (screens make many pictures they never
    // draw); pixels that do not decode then stay transparent.
    static std::shared_ptr<Image> imageNamed(const std::string& name);
    // The name imageNamed was asked for ("" for other images).
    const std::string& name() const { return name_; }
    // Whether imageNamed found no file and answered a placeholder.
    bool isPlaceholder() const { return placeholder_; }
    // Decodes PNG, JPEG or GIF bytes at scale 1, as imageWithContentsOfFile.
    static std::shared_ptr<Image> imageWithData(const std::vector<uint8_t>& data);

    // An animated image: the frames in turn, each for its seconds (above
    // 0), over and over. The image itself is its first frame (its size and
    // pixels), so whatever does not play it shows that. No frames, a null
    // one, or durations that do not match them give nullptr.
    static std::shared_ptr<Image> animatedImageWithImages(std::vector<std::shared_ptr<Image>> frames,
                                                          std::vector<double> durations);
    // An animated image's frames and each one's seconds; empty for a still one.
    const std::vector<std::shared_ptr<Image>>& images() const { return frames_; }
    const std::vector<double>& frameDurations() const { return durations_; }
    // The seconds of one round of the frames; 0 for a still image.
    double duration() const;
    // The frame (an index of images()) showing `seconds` after the
    // animation started; 0 for a still image.
    std::size_t frameIndexAt(double seconds) const;
    // The PNG encoding of the pixels.
    std::vector<uint8_t> pngData() const;
    // The baseline JPEG encoding of the pixels at a quality from 1 to 100
    // (alpha dropped; the integer transform, so the same pixels give the
    // same bytes).
    std::vector<uint8_t> jpegData(int quality) const;

    // Size in points.
    Size size() const { return {pixelWidth_ / scale_, pixelHeight_ / scale_}; }
    CGFloat scale() const { return scale_; }
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    int bytesPerRow() const { return pixelWidth_ * 4; }
    // While a Canvas draws into the image its pixels are the canvas's: they
    // are written back when the canvas finishes.
    const std::vector<uint8_t>& pixels() const {
        pending_.decode(*this);
        return pixels_;
    }
    std::vector<uint8_t>& mutablePixels() {
        pending_.decode(*this);
        surface_.reset();
        return pixels_;
    }

    Color pixelAt(int x, int y) const;
    void fill(const Color& c);

    // Stretchable images keep the caps unstretched: the left cap's width and
    // the top cap's height in points (the right and bottom caps follow from a
    // one-point stretchable middle). 0 and 0 for a plain image.
    int leftCapWidth() const { return leftCapWidth_; }
    int topCapHeight() const { return topCapHeight_; }
    std::shared_ptr<Image> stretchableImageWithLeftCapWidth(int leftCapWidth, int topCapHeight) const;

private:
    // The PNG bytes of a picture whose pixels are not decoded yet. A copy
    // of the image decodes on its own. Before pixels_, so a copy reads
    // whether a decode is pending before it copies the pixels.
    class PendingDecode {
    public:
        PendingDecode() = default;
        explicit PendingDecode(std::shared_ptr<const std::vector<uint8_t>> png)
            : png_(std::move(png)), pending_(png_ != nullptr) {}
        PendingDecode(const PendingDecode& other) { *this = other; }
        PendingDecode& operator=(const PendingDecode& other) {
            if (this == &other) return *this;
            std::scoped_lock lk(mutex_, other.mutex_);
            png_ = other.png_;
            pending_ = other.pending_.load();
            return *this;
        }
        void decode(const Image& image) const {
            if (pending_.load(std::memory_order_acquire)) decodeNow(image);
        }

    private:
        void decodeNow(const Image& image) const;
        mutable std::mutex mutex_;
        mutable std::shared_ptr<const std::vector<uint8_t>> png_;
        mutable std::atomic<bool> pending_{false};
    } pending_;
    int pixelWidth_;
    int pixelHeight_;
    CGFloat scale_;
    // Filled by pending_ while a decode is pending.
    mutable std::vector<uint8_t> pixels_;
    std::string name_;
    bool placeholder_ = false;
    std::vector<std::shared_ptr<Image>> frames_;
    std::vector<double> durations_;
    int leftCapWidth_ = 0;
    int topCapHeight_ = 0;
    // An image of the size whose pixels `pending` decodes on first use.
    Image(int pixelWidth, int pixelHeight, CGFloat scale, PendingDecode pending);
    // imageWithContentsOfFile with a PNG's pixels left to their first use.
    static std::shared_ptr<Image> pictureAt(const std::string& path);

    friend class Canvas;
    // The canvas drawing into this image now (not copied with the image).
    struct CanvasLink {
        Canvas* canvas = nullptr;
        CanvasLink() = default;
        CanvasLink(const CanvasLink&) {}
        CanvasLink& operator=(const CanvasLink&) { return *this; }
    } link_;
    // The pixels as the drawing library reads them, made on the first draw
    // of this image as a source and dropped when the pixels change.
    class SurfaceCache {
    public:
        SurfaceCache() = default;
        SurfaceCache(const SurfaceCache&) {}
        SurfaceCache& operator=(const SurfaceCache&) {
            reset();
            return *this;
        }
        std::shared_ptr<ImageSurface> get(const Image& image) const;
        void reset() {
            std::lock_guard lk(mutex_);
            surface_.reset();
        }

    private:
        mutable std::mutex mutex_;
        mutable std::shared_ptr<ImageSurface> surface_;
    } surface_;
};

}  // namespace ui
