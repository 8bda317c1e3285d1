#include "platform/ui/Image.h"

// The JPEG library's header needs FILE declared first.
#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/sys/Bundle.h"
#include "platform/sys/Files.h"
#include "platform/ui/Screen.h"

namespace ui {

Image::Image(int pixelWidth, int pixelHeight, CGFloat scale)
    : pixelWidth_(pixelWidth < 0 ? 0 : pixelWidth),
      pixelHeight_(pixelHeight < 0 ? 0 : pixelHeight),
      scale_(scale > 0 ? scale : 1),
      pixels_(static_cast<std::size_t>(pixelWidth_) * static_cast<std::size_t>(pixelHeight_) * 4, 0) {}

Image::Image(int pixelWidth, int pixelHeight, CGFloat scale, PendingDecode pending)
    : pending_(std::move(pending)),
      pixelWidth_(pixelWidth),
      pixelHeight_(pixelHeight),
      scale_(scale > 0 ? scale : 1) {}

namespace {

bool tooManyPixels(std::size_t width, std::size_t height) { return width * height > Image::kMaxPixels; }

// The header of PNG bytes read into `img` (freed by the caller unless it is
// finished); false when they are not PNG or announce more pixels than a
// picture may have: nothing is allocated for them.
bool beginPng(png_image& img, const uint8_t* data, std::size_t size) {
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&img, data, size) && !tooManyPixels(img.width, img.height)) return true;
    png_image_free(&img);
    return false;
}

// The RGBA pixels of a PNG whose header was read, into `out` (room for all).
bool finishPng(png_image& img, uint8_t* out) {
    img.format = PNG_FORMAT_RGBA;
    if (png_image_finish_read(&img, nullptr, out, 0, nullptr)) return true;
    png_image_free(&img);
    return false;
}

std::shared_ptr<Image> finishRead(png_image& img, CGFloat scale) {
    auto out = std::make_shared<Image>(static_cast<int>(img.width), static_cast<int>(img.height), scale);
    if (!finishPng(img, out->mutablePixels().data())) return nullptr;
    return out;
}

struct JpegReader {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    std::jmp_buf failed;
};

void jpegFailed(j_common_ptr cinfo) { std::longjmp(static_cast<JpegReader*>(cinfo->client_data)->failed, 1); }
void jpegQuiet(j_common_ptr) {}

// The RGBA pixels of JPEG bytes; false when they do not decode. The
// library's errors come back to the setjmp here, so this frame holds
// nothing that needs destroying.
bool readJpeg(JpegReader& r, const uint8_t* data, std::size_t size, std::vector<uint8_t>& pixels, int& width,
              int& height) {
    r.cinfo.err = jpeg_std_error(&r.errors);
    r.errors.error_exit = jpegFailed;
    r.errors.output_message = jpegQuiet;
    r.cinfo.client_data = &r;
    if (setjmp(r.failed)) {
        jpeg_destroy_decompress(&r.cinfo);
        return false;
    }
    jpeg_create_decompress(&r.cinfo);
    jpeg_mem_src(&r.cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&r.cinfo, TRUE);
    // The size is judged from the header alone: starting a progressive
    // picture's decoding already sets aside memory for all its pixels.
    if (tooManyPixels(r.cinfo.image_width, r.cinfo.image_height)) {
        jpeg_destroy_decompress(&r.cinfo);
        return false;
    }
    r.cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&r.cinfo);
    width = static_cast<int>(r.cinfo.output_width);
    height = static_cast<int>(r.cinfo.output_height);
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    while (r.cinfo.output_scanline < r.cinfo.output_height) {
        JSAMPROW row = pixels.data() + static_cast<std::size_t>(r.cinfo.output_scanline) * static_cast<std::size_t>(width) * 4;
        jpeg_read_scanlines(&r.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&r.cinfo);
    jpeg_destroy_decompress(&r.cinfo);
    return true;
}

bool isJpeg(const uint8_t* data, std::size_t size) { return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF; }

bool isGif(const uint8_t* data, std::size_t size) {
    return size >= 6 && (std::memcmp(data, GIF87_STAMP, 6) == 0 || std::memcmp(data, GIF89_STAMP, 6) == 0);
}

struct GifBytes {
    const uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

int readGifBytes(GifFileType* gif, GifByteType* out, int wanted) {
    auto& bytes = *static_cast<GifBytes*>(gif->UserData);
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(wanted, 0)), bytes.size - bytes.at);
    std::memcpy(out, bytes.data + bytes.at, n);
    bytes.at += n;
    return static_cast<int>(n);
}

// GIF bytes read record by record.
class GifReader {
public:
    GifReader(const uint8_t* data, std::size_t size) : bytes_{data, size} {
        int error = 0;
        gif_ = DGifOpen(&bytes_, readGifBytes, &error);
    }
    ~GifReader() {
        int error = 0;
        if (gif_) DGifCloseFile(gif_, &error);
    }
    GifReader(const GifReader&) = delete;
    GifReader& operator=(const GifReader&) = delete;

    // The open file, or null when the bytes do not begin as a GIF.
    GifFileType* gif() const { return gif_; }
    // Calls onFrame(control) at each frame's description, with the graphics
    // control that came before it; onFrame reads or skips the frame's data.
    // False when the bytes are damaged or onFrame answers false.
    template <class OnFrame>
    bool eachFrame(OnFrame onFrame) {
        if (!gif_) return false;
        const GraphicsControlBlock noControl{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        GraphicsControlBlock control = noControl;
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return false;
            if (type == TERMINATE_RECORD_TYPE) return true;
            if (type == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return false;
                if (code == GRAPHICS_EXT_FUNC_CODE && block && DGifExtensionToGCB(block[0], block + 1, &control) == GIF_ERROR)
                    return false;
                while (block)
                    if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return false;
                continue;
            }
            if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif_) == GIF_ERROR || !onFrame(control)) return false;
            control = noControl;
        }
    }
    // The colours of the frame just described: its own or the file's.
    const ColorMapObject* colours() const { return gif_->Image.ColorMap ? gif_->Image.ColorMap : gif_->SColorMap; }

private:
    GifBytes bytes_;
    GifFileType* gif_ = nullptr;
};

// A frame that names no delay shows this long, as GIF players have it.
constexpr double kGifDefaultDelay = 0.1;

// The rows of a frame in the order its lines are stored: top to bottom, or
// in the four passes of an interlaced frame.
std::vector<int> gifRowOrder(int height, bool interlaced) {
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    for (auto [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
        for (int y = start; y < height; y += step) rows.push_back(y);
    return rows;
}

std::size_t pixelOffset(int x, int y, int width) {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
}

// Reads a frame's lines onto the canvas (RGBA, width x height), its
// transparent index and the indices outside its colour map leaving what
// is there.
bool drawGifFrame(GifFileType* gif, const ColorMapObject& map, int transparent, std::vector<uint8_t>& canvas, int width,
                  int height) {
    const GifImageDesc& d = gif->Image;
    std::vector<GifPixelType> line(static_cast<std::size_t>(d.Width));
    for (const int row : gifRowOrder(d.Height, d.Interlace)) {
        if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) return false;
        const int y = d.Top + row;
        if (y >= height) continue;
        for (int x = 0; x < d.Width && d.Left + x < width; ++x) {
            const int index = line[static_cast<std::size_t>(x)];
            if (index == transparent || index >= map.ColorCount) continue;
            const GifColorType& c = map.Colors[index];
            uint8_t* p = &canvas[pixelOffset(d.Left + x, y, width)];
            p[0] = c.Red;
            p[1] = c.Green;
            p[2] = c.Blue;
            p[3] = 255;
        }
    }
    return true;
}

// How many frames GIF bytes hold, their data skipped, not decoded; 0 when
// they are damaged, a frame has no colours or is larger than kMaxPixels,
// or the frames would hold more than kMaxPixels as whole canvases.
std::size_t countGifFrames(const uint8_t* data, std::size_t size, std::size_t canvasPixels) {
    GifReader reader(data, size);
    std::size_t frames = 0;
    const bool whole = reader.eachFrame([&](const GraphicsControlBlock&) {
        const GifImageDesc& d = reader.gif()->Image;
        ++frames;
        if (!reader.colours() || d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0 ||
            tooManyPixels(static_cast<std::size_t>(d.Width), static_cast<std::size_t>(d.Height)) ||
            tooManyPixels(canvasPixels, frames))
            return false;
        int codeSize = 0;
        GifByteType* block = nullptr;
        if (DGifGetCode(reader.gif(), &codeSize, &block) == GIF_ERROR) return false;
        while (block)
            if (DGifGetCodeNext(reader.gif(), &block) == GIF_ERROR) return false;
        return true;
    });
    return whole ? frames : 0;
}

// GIF bytes: each frame laid on the canvas as the one before left it, with
// its delay. One frame is a still image, more an animated one; nullptr when
// they are damaged, or the canvas, a frame or all the frames' canvases
// together would hold more than kMaxPixels: a first reading judges that
// before any pixels are set aside.
std::shared_ptr<Image> decodeGif(const uint8_t* data, std::size_t size, CGFloat scale) {
    GifReader reader(data, size);
    if (!reader.gif()) return nullptr;
    const int width = reader.gif()->SWidth, height = reader.gif()->SHeight;
    if (width <= 0 || height <= 0 || tooManyPixels(static_cast<std::size_t>(width), static_cast<std::size_t>(height)) ||
        countGifFrames(data, size, static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) == 0)
        return nullptr;
    std::vector<uint8_t> canvas(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0), kept;
    std::vector<std::shared_ptr<Image>> frames;
    std::vector<double> durations;
    const bool whole = reader.eachFrame([&](const GraphicsControlBlock& control) {
        const GifImageDesc& d = reader.gif()->Image;
        if (control.DisposalMode == DISPOSE_PREVIOUS) kept = canvas;
        if (!reader.colours() || !drawGifFrame(reader.gif(), *reader.colours(), control.TransparentColor, canvas, width, height))
            return false;
        auto frame = std::make_shared<Image>(width, height, scale);
        frame->mutablePixels() = canvas;
        frames.push_back(std::move(frame));
        durations.push_back(control.DelayTime > 0 ? control.DelayTime / 100.0 : kGifDefaultDelay);
        if (control.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = d.Top; y < std::min(height, d.Top + d.Height); ++y)
                for (int x = d.Left; x < std::min(width, d.Left + d.Width); ++x) std::memset(&canvas[pixelOffset(x, y, width)], 0, 4);
        } else if (control.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = kept;
        }
        return true;
    });
    if (!whole) return nullptr;
    if (frames.size() == 1) return frames.front();
    return Image::animatedImageWithImages(std::move(frames), std::move(durations));
}

// PNG, JPEG or GIF bytes, told apart by their first bytes.
std::shared_ptr<Image> decode(const uint8_t* data, std::size_t size, CGFloat scale) {
    if (size == 0) return nullptr;
    if (isGif(data, size)) return decodeGif(data, size, scale);
    if (isJpeg(data, size)) {
        JpegReader reader;
        std::vector<uint8_t> pixels;
        int width = 0, height = 0;
        if (!readJpeg(reader, data, size, pixels, width, height)) return nullptr;
        auto out = std::make_shared<Image>(width, height, scale);
        out->mutablePixels() = std::move(pixels);
        return out;
    }
    png_image img;
    if (!beginPng(img, data, size)) return nullptr;
    return finishRead(img, scale);
}

CGFloat scaleOfPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    if (name.size() >= 3 && name.compare(name.size() - 3, 3, "@2x") == 0) return 2;
    if (name.size() >= 3 && name.compare(name.size() - 3, 3, "@3x") == 0) return 3;
    return 1;
}

}  // namespace

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::string& path) {
    const auto bytes = sys::readFile(path);
    if (!bytes) return nullptr;
    return decode(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), scaleOfPath(path));
}

std::shared_ptr<Image> Image::pictureAt(const std::string& path) {
    const auto bytes = sys::readFile(path);
    if (!bytes) return nullptr;
    auto png = std::make_shared<const std::vector<uint8_t>>(bytes->begin(), bytes->end());
    png_image img;
    if (isJpeg(png->data(), png->size()) || !beginPng(img, png->data(), png->size()))
        return decode(png->data(), png->size(), scaleOfPath(path));
    const int width = static_cast<int>(img.width), height = static_cast<int>(img.height);
    png_image_free(&img);
    return std::shared_ptr<Image>(new Image(width, height, scaleOfPath(path), PendingDecode(std::move(png))));
}

void Image::PendingDecode::decodeNow(const Image& image) const {
    std::lock_guard lk(mutex_);
    if (!pending_.load(std::memory_order_relaxed)) return;
    std::vector<uint8_t> pixels(static_cast<std::size_t>(image.pixelWidth_) * static_cast<std::size_t>(image.pixelHeight_) * 4);
    png_image img;
    if (!beginPng(img, png_->data(), png_->size()) || !finishPng(img, pixels.data()))
        std::fill(pixels.begin(), pixels.end(), 0);
    image.pixels_ = std::move(pixels);
    png_.reset();
    pending_.store(false, std::memory_order_release);
}

std::shared_ptr<Image> Image::imageNamed(const std::string& name) {
    if (name.empty()) return nullptr;
    const std::size_t dot = name.rfind('.');
    const bool hasExt = dot != std::string::npos && name.find('/', dot) == std::string::npos;
    const std::string base = hasExt ? name.substr(0, dot) : name;
    const std::string ext = hasExt ? name.substr(dot + 1) : "png";
    const auto& bundle = sys::Bundle::main();
    std::vector<std::string> tries;
    const int scale = static_cast<int>(Screen::scale());
    if (scale >= 3) tries.push_back(base + "@3x");
    if (scale >= 2) tries.push_back(base + "@2x");
    tries.push_back(base);
    // A screen drawn at 1x still gets the 2x picture rather than nothing.
    if (scale < 2) tries.push_back(base + "@2x");
    // The app's pictures live in the bundle's "images" folder; other files
    // of the bundle may still be named.
    for (const auto& t : tries) {
        for (const char* folder : {"images", ""}) {
            const std::string path = bundle.pathForResource(t, ext, folder);
            if (path.empty()) continue;
            if (auto img = pictureAt(path)) {
                img->name_ = name;
                return img;
            }
        }
    }
    auto placeholder = std::make_shared<Image>(1, 1, 1);
    placeholder->name_ = name;
    placeholder->placeholder_ = true;
    return placeholder;
}

std::shared_ptr<Image> Image::imageWithData(const std::vector<uint8_t>& data) { return decode(data.data(), data.size(), 1); }

std::shared_ptr<Image> Image::animatedImageWithImages(std::vector<std::shared_ptr<Image>> frames,
                                                      std::vector<double> durations) {
    if (frames.empty() || durations.size() != frames.size()) return nullptr;
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (!frames[i] || !(durations[i] > 0)) return nullptr;
    auto out = std::make_shared<Image>(*frames.front());
    out->name_.clear();
    out->placeholder_ = false;
    out->frames_ = std::move(frames);
    out->durations_ = std::move(durations);
    return out;
}

double Image::duration() const {
    double total = 0;
    for (const double d : durations_) total += d;
    return total;
}

std::size_t Image::frameIndexAt(double seconds) const {
    const double total = duration();
    if (frames_.empty() || !(total > 0) || !std::isfinite(seconds)) return 0;
    double t = std::fmod(seconds, total);
    if (t < 0) t += total;
    for (std::size_t i = 0; i < durations_.size(); ++i) {
        if (t < durations_[i]) return i;
        t -= durations_[i];
    }
    return frames_.size() - 1;
}

std::vector<uint8_t> Image::pngData() const {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(pixelWidth_);
    img.height = static_cast<png_uint_32>(pixelHeight_);
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(img, size, 0, pixels().data(), 0, nullptr)) return {};
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, pixels().data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

std::vector<uint8_t> Image::jpegData(int quality) const {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(pixelWidth_);
    cinfo.image_height = static_cast<JDIMENSION>(pixelHeight_);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.optimize_coding = TRUE;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels().data() + static_cast<std::size_t>(cinfo.next_scanline) *
                                                                 static_cast<std::size_t>(bytesPerRow()));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

Color Image::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= pixelWidth_ || y >= pixelHeight_) return Color::clear();
    const uint8_t* p = &pixels()[(static_cast<std::size_t>(y) * static_cast<std::size_t>(pixelWidth_) +
                                 static_cast<std::size_t>(x)) * 4];
    return Color{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
}

void Image::fill(const Color& c) {
    auto& px = mutablePixels();
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = c.redByte();
        px[i + 1] = c.greenByte();
        px[i + 2] = c.blueByte();
        px[i + 3] = c.alphaByte();
    }
}

std::shared_ptr<Image> Image::stretchableImageWithLeftCapWidth(int leftCapWidth, int topCapHeight) const {
    auto out = std::make_shared<Image>(*this);
    out->leftCapWidth_ = leftCapWidth;
    out->topCapHeight_ = topCapHeight;
    return out;
}

}  // namespace ui
