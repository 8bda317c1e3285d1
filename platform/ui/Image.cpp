#include "platform/ui/Image.h"

// The JPEG library's header needs FILE declared first.
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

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

// PNG or JPEG bytes, told apart by their first bytes.
std::shared_ptr<Image> decode(const uint8_t* data, std::size_t size, CGFloat scale) {
    if (size == 0) return nullptr;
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
