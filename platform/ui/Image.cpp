#include "platform/ui/Image.h"

#include <png.h>

#include <cstring>

#include "platform/sys/Bundle.h"
#include "platform/ui/Screen.h"

namespace ui {

Image::Image(int pixelWidth, int pixelHeight, CGFloat scale)
    : pixelWidth_(pixelWidth < 0 ? 0 : pixelWidth),
      pixelHeight_(pixelHeight < 0 ? 0 : pixelHeight),
      scale_(scale > 0 ? scale : 1),
      pixels_(static_cast<std::size_t>(pixelWidth_) * static_cast<std::size_t>(pixelHeight_) * 4, 0) {}

namespace {

std::shared_ptr<Image> finishRead(png_image& img, CGFloat scale) {
    img.format = PNG_FORMAT_RGBA;
    auto out = std::make_shared<Image>(static_cast<int>(img.width), static_cast<int>(img.height), scale);
    if (!png_image_finish_read(&img, nullptr, out->mutablePixels().data(), 0, nullptr)) {
        png_image_free(&img);
        return nullptr;
    }
    return out;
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
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) {
        png_image_free(&img);
        return nullptr;
    }
    return finishRead(img, scaleOfPath(path));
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
            if (auto img = imageWithContentsOfFile(path)) {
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

std::shared_ptr<Image> Image::imageWithData(const std::vector<uint8_t>& data) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (data.empty() || !png_image_begin_read_from_memory(&img, data.data(), data.size())) {
        png_image_free(&img);
        return nullptr;
    }
    return finishRead(img, 1);
}

std::vector<uint8_t> Image::pngData() const {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(pixelWidth_);
    img.height = static_cast<png_uint_32>(pixelHeight_);
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(img, size, 0, pixels_.data(), 0, nullptr)) return {};
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, pixels_.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

Color Image::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= pixelWidth_ || y >= pixelHeight_) return Color::clear();
    const uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * static_cast<std::size_t>(pixelWidth_) +
                                 static_cast<std::size_t>(x)) * 4];
    return Color{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
}

void Image::fill(const Color& c) {
    surface_.reset();
    for (std::size_t i = 0; i < pixels_.size(); i += 4) {
        pixels_[i] = c.redByte();
        pixels_[i + 1] = c.greenByte();
        pixels_[i + 2] = c.blueByte();
        pixels_[i + 3] = c.alphaByte();
    }
}

std::shared_ptr<Image> Image::stretchableImageWithLeftCapWidth(int leftCapWidth, int topCapHeight) const {
    auto out = std::make_shared<Image>(*this);
    out->leftCapWidth_ = leftCapWidth;
    out->topCapHeight_ = topCapHeight;
    return out;
}

}  // namespace ui
