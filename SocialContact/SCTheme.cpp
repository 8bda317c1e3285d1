#include "SocialContact/SCTheme.h"

#include <map>

#include "kit/Palette.h"
#include "platform/ui/Label.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"

namespace {

constexpr const char* kBundle = "SocialContactUIResource.bundle/";

// How a missing picture is drawn: size in points, then shapes in order.
struct SCShape {
    ui::Rect rect;
    int colour;  // 0xRRGGBB
    double radius;
};
struct SCDrawing {
    ui::Size size;
    std::vector<SCShape> shapes;
    // A white sign drawn over the shapes, centred, at this font size.
    const char* glyph = nullptr;
    double glyphSize = 0;
};

const std::map<std::string, SCDrawing>& drawings() {
    using namespace palette;
    static const auto& table = *new std::map<std::string, SCDrawing>{
        // The badge (and the report screen's tick): a green dot with a tick.
        {"icon_down_normal", {{18, 18}, {{{0, 0, 18, 18}, kCommunityGreen, 9}}, "✓", 13}},
        {"icon_down_pressed", {{18, 18}, {{{0, 0, 18, 18}, kCommunityGreenPressed, 9}}, "✓", 13}},
        // The strip's picture button: a framed landscape.
        {"bar_img_normal",
         {{24, 24}, {{{1, 4, 22, 16}, kCommunityIconGrey, 3},
                     {{3, 6, 18, 12}, kFaintGrey, 2},
                     {{6, 12, 12, 4}, kCommunityIconGrey, 1}}}},
        {"bar_img_pressed",
         {{24, 24}, {{{1, 4, 22, 16}, kCommunityGreen, 3},
                     {{3, 6, 18, 12}, kFaintGrey, 2},
                     {{6, 12, 12, 4}, kCommunityGreen, 1}}}},
        // The strip's voice button: a microphone.
        {"bar_recording_normal",
         {{24, 24}, {{{8, 2, 8, 13}, kCommunityIconGrey, 4},
                     {{11, 15, 2, 5}, kCommunityIconGrey, 0},
                     {{6, 20, 12, 2}, kCommunityIconGrey, 1}}}},
        {"bar_recording_pressed",
         {{24, 24}, {{{8, 2, 8, 13}, kCommunityGreen, 4},
                     {{11, 15, 2, 5}, kCommunityGreen, 0},
                     {{6, 20, 12, 2}, kCommunityGreen, 1}}}},
        // The record button: a green disc with a white microphone.
        {"icon_recording_normal",
         {{100, 100}, {{{0, 0, 100, 100}, kCommunityGreen, 50},
                       {{40, 24, 20, 36}, kWhite, 10},
                       {{47, 62, 6, 12}, kWhite, 0}}}},
        {"icon_recording_pressed",
         {{100, 100}, {{{0, 0, 100, 100}, kCommunityGreenPressed, 50},
                       {{40, 24, 20, 36}, kWhite, 10},
                       {{47, 62, 6, 12}, kWhite, 0}}}},
        // The close button: a grey disc with a cross.
        {"icon_close_normal", {{22, 22}, {{{0, 0, 22, 22}, 0x9A9A9A, 11}}, "×", 18}},
        {"icon_close_pressed", {{22, 22}, {{{0, 0, 22, 22}, kCloseIconGrey, 11}}, "×", 18}},
        // The page's reply-count button: a green bubble the count is written on.
        {"sc_icon_comment", {{40, 24}, {{{0, 0, 40, 20}, kCommunityGreen, 6}, {{8, 16, 8, 8}, kCommunityGreen, 2}}}},
        {"sc_icon_comment_h", {{40, 24}, {{{0, 0, 40, 20}, kCommunityGreenPressed, 6},
                                          {{8, 16, 8, 8}, kCommunityGreenPressed, 2}}}},
        // The page's "more" button: three dots.
        {"sc_icon_more", {{28, 24}, {{{3, 10, 5, 5}, kCloseIconGrey, 2.5},
                                     {{11.5, 10, 5, 5}, kCloseIconGrey, 2.5},
                                     {{20, 10, 5, 5}, kCloseIconGrey, 2.5}}}},
        {"sc_icon_more_h", {{28, 24}, {{{3, 10, 5, 5}, kCommunityGreen, 2.5},
                                       {{11.5, 10, 5, 5}, kCommunityGreen, 2.5},
                                       {{20, 10, 5, 5}, kCommunityGreen, 2.5}}}},
    };
    return table;
}

ui::Color hexColour(int rgb) {
    return ui::Color::rgba(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

std::shared_ptr<ui::Image> drawResourcePicture(const SCDrawing& d) {
    // Drawn as a little view tree: rounded shapes, then the sign in the font.
    ui::View root(ui::Rect(ui::Point{0, 0}, d.size));
    root.setOpaque(false);
    for (const auto& s : d.shapes) {
        auto shape = std::make_shared<ui::View>(s.rect);
        shape->setBackgroundColor(hexColour(s.colour));
        shape->layer().cornerRadius = s.radius;
        root.addSubview(shape);
    }
    if (d.glyph) {
        auto sign = std::make_shared<ui::Label>(ui::Rect(ui::Point{0, 0}, d.size));
        sign->setText(d.glyph);
        sign->setFont(ui::Font::boldSystemFont(d.glyphSize));
        sign->setTextColor(ui::Color::white());
        sign->setTextAlignment(ui::TextAlignment::Center);
        root.addSubview(sign);
    }
    return ui::renderView(root, ui::Screen::scale());
}

}  // namespace

ui::Color SCThemeColor() { return ui::Color::rgba(87 / 255.0, 199 / 255.0, 14 / 255.0, 1); }

ui::Color SCGray(int value) { return ui::Color::rgba(value / 255.0, value / 255.0, value / 255.0, 1); }

std::shared_ptr<ui::Image> SCResourceImage(const std::string& name) {
    auto image = ui::Image::imageNamed(kBundle + name);
    if (image && !image->isPlaceholder()) return image;
    static auto& drawn = *new std::map<std::string, std::shared_ptr<ui::Image>>();
    if (auto it = drawn.find(name); it != drawn.end()) return it->second;
    const auto d = drawings().find(name);
    if (d == drawings().end()) return image;
    return drawn[name] = drawResourcePicture(d->second);
}
