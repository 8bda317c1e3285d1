#include "SocialContact/SCTheme.h"

#include <map>

#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"

namespace {

constexpr const char* kBundle = "SocialContactUIResource.bundle/";

// How a missing picture is drawn: size in points, then shapes in order.
struct Shape {
    ui::Rect rect;
    int colour;  // 0xRRGGBB
    double radius;
};
struct Drawing {
    ui::Size size;
    std::vector<Shape> shapes;
};

const std::map<std::string, Drawing>& drawings() {
    static const std::map<std::string, Drawing> table{
        // The badge: a green dot with a white tick bar.
        {"icon_down_normal", {{18, 18}, {{{0, 0, 18, 18}, 0x57C70E, 9}, {{4, 8, 10, 3}, 0xFFFFFF, 1}}}},
        {"icon_down_pressed", {{18, 18}, {{{0, 0, 18, 18}, 0x3F9A08, 9}, {{4, 8, 10, 3}, 0xFFFFFF, 1}}}},
        // The strip's picture button: a framed landscape.
        {"bar_img_normal",
         {{30, 30}, {{{3, 6, 24, 18}, 0x8A8A8A, 3}, {{5, 8, 20, 14}, 0xEFEFEF, 2}, {{8, 15, 14, 5}, 0x8A8A8A, 1}}}},
        {"bar_img_pressed",
         {{30, 30}, {{{3, 6, 24, 18}, 0x57C70E, 3}, {{5, 8, 20, 14}, 0xEFEFEF, 2}, {{8, 15, 14, 5}, 0x57C70E, 1}}}},
        // The strip's voice button: a microphone.
        {"bar_recording_normal",
         {{30, 30}, {{{11, 4, 8, 15}, 0x8A8A8A, 4}, {{14, 19, 2, 5}, 0x8A8A8A, 0}, {{9, 24, 12, 2}, 0x8A8A8A, 1}}}},
        {"bar_recording_pressed",
         {{30, 30}, {{{11, 4, 8, 15}, 0x57C70E, 4}, {{14, 19, 2, 5}, 0x57C70E, 0}, {{9, 24, 12, 2}, 0x57C70E, 1}}}},
        // The record button: a green disc with a white microphone.
        {"icon_recording_normal",
         {{100, 100}, {{{0, 0, 100, 100}, 0x57C70E, 50}, {{40, 24, 20, 36}, 0xFFFFFF, 10}, {{47, 62, 6, 12}, 0xFFFFFF, 0}}}},
        {"icon_recording_pressed",
         {{100, 100}, {{{0, 0, 100, 100}, 0x3F9A08, 50}, {{40, 24, 20, 36}, 0xFFFFFF, 10}, {{47, 62, 6, 12}, 0xFFFFFF, 0}}}},
        // The close button: a grey disc with a white bar.
        {"icon_close_normal", {{22, 22}, {{{0, 0, 22, 22}, 0x9A9A9A, 11}, {{5, 10, 12, 2}, 0xFFFFFF, 1}}}},
        {"icon_close_pressed", {{22, 22}, {{{0, 0, 22, 22}, 0x6A6A6A, 11}, {{5, 10, 12, 2}, 0xFFFFFF, 1}}}},
    };
    return table;
}

ui::Color hexColour(int rgb) {
    return ui::Color::rgba(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

std::shared_ptr<ui::Image> draw(const Drawing& d) {
    const double scale = ui::Screen::scale();
    auto image = std::make_shared<ui::Image>(static_cast<int>(d.size.width * scale),
                                             static_cast<int>(d.size.height * scale), scale);
    ui::Canvas canvas(*image, true);
    for (const auto& s : d.shapes) canvas.fillRect(s.rect, hexColour(s.colour), 1, s.radius);
    return image;
}

}  // namespace

ui::Color SCThemeColor() { return ui::Color::rgba(87 / 255.0, 199 / 255.0, 14 / 255.0, 1); }

ui::Color SCGray(int value) { return ui::Color::rgba(value / 255.0, value / 255.0, value / 255.0, 1); }

std::shared_ptr<ui::Image> SCResourceImage(const std::string& name) {
    auto image = ui::Image::imageNamed(kBundle + name);
    if (image && !image->isPlaceholder()) return image;
    static std::map<std::string, std::shared_ptr<ui::Image>> drawn;
    if (auto it = drawn.find(name); it != drawn.end()) return it->second;
    const auto d = drawings().find(name);
    if (d == drawings().end()) return image;
    return drawn[name] = draw(d->second);
}
