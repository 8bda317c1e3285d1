#pragma once
// Web pages the screens' tests serve from a loopback server: an article
// with a heading, paragraphs, a picture, a link and a form, and the picture
// itself, so a test can tell the picture's colour on the screen.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"

namespace testsupport {

// The article's picture, served at kArticlePhotoPath: a block of this colour.
inline const ui::Color kArticlePhotoColor = ui::Color::rgba(0.95, 0.45, 0.1);
inline constexpr const char* kArticlePhotoPath = "/photo.png";

// A PNG of one colour.
inline std::string solidPng(int width, int height, const ui::Color& color) {
    ui::Image image(width, height);
    {
        ui::Canvas canvas(image, true);
        canvas.fillRect(ui::Rect(0, 0, width, height), color);
    }
    const auto png = image.pngData();
    return std::string(png.begin(), png.end());
}

inline std::string articlePhotoPng() { return solidPng(240, 120, kArticlePhotoColor); }

// The picture's colour as it reaches the screen: its pixels as the image
// loader reads them, which may round the colour asked for.
inline ui::Color articlePhotoShownColor() {
    const std::string png = articlePhotoPng();
    return ui::Image::imageWithData(std::vector<std::uint8_t>(png.begin(), png.end()))->pixelAt(0, 0);
}

// The article, titled title.
inline std::string articlePage(const std::string& title) {
    return R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>)" + title + R"(</title>
<style>
body { font-size: 15px; line-height: 1.5; color: #333333; margin: 12px; }
h1 { font-size: 22px; color: #1f2d3d; margin: 0 0 6px; }
.meta { color: #8a8f99; font-size: 12px; }
form { background: #f4f6f8; padding: 10px; border-radius: 8px; }
</style></head><body>
<h1>)" + title + R"(</h1>
<p class="meta">Sunfall 英语 · 12月15日</p>
<p>每天跟读十分钟，坚持一个月，你的口语会有明显的进步。Read aloud for ten minutes a day.</p>
<img id="photo" src=")" + kArticlePhotoPath + R"(" width="240" height="120">
<p>了解更多练习方法，请看<a id="more" href="/more">口语练习指南</a>。</p>
<form action="/signup"><p>订阅每周练习提醒：</p>
<input id="mail" name="mail" placeholder="你的邮箱"> <button id="go">订阅</button></form>
</body></html>)";
}

}  // namespace testsupport
