#include "kit/CardImages.h"

#include <cmath>
#include <map>

#include "kit/Palette.h"
#include "kit/XAppearance.h"
#include "platform/ui/Canvas.h"

namespace {

enum class Shape { Face, Dot, Cross, Play, Info, Pause, Triangle, Ring };

struct Drawing {
    double width, height;
    int colour;
    Shape shape;
};

const std::map<std::string, Drawing>& drawings() {
    static const auto& table = *new std::map<std::string, Drawing>{
        {"btn_blue", {56, 56, palette::kActionBlue, Shape::Face}},
        {"btn_blue_pressed", {56, 56, 0x2F84DC, Shape::Face}},
        {"btn_gray_56", {56, 56, 0xC4C4C4, Shape::Face}},
        {"btn_green", {56, 56, palette::kBrandGreen, Shape::Face}},
        {"btn_green_pressed", {56, 56, 0x52A80B, Shape::Face}},
        {"page_gray", {8, 8, 0xCCCCCC, Shape::Dot}},
        {"page_blue", {8, 8, palette::kActionBlue, Shape::Dot}},
        {"card_close", {20, 20, palette::kCardIconGrey, Shape::Cross}},
        {"voice_pic", {48, 48, palette::kActionBlue, Shape::Play}},
        {"explain_activated", {25, 25, palette::kBrandGreen, Shape::Info}},
        {"explain", {25, 25, 0xCCCCCC, Shape::Info}},
        {"pron_close", {24, 24, palette::kCardIconGrey, Shape::Cross}},
        {"pron_close_pressed", {24, 24, palette::kPressedIconGrey, Shape::Cross}},
        {"stop", {24, 24, palette::kCardIconGrey, Shape::Pause}},
        {"stop_press", {24, 24, palette::kPressedIconGrey, Shape::Pause}},
        {"audio_pause", {36, 36, palette::kWhite, Shape::Pause}},
        {"pron_refresh", {24, 24, palette::kCardIconGrey, Shape::Ring}},
        {"pron_refresh_pressed", {24, 24, palette::kPressedIconGrey, Shape::Ring}},
        {"audio_play", {36, 36, palette::kWhite, Shape::Triangle}},
    };
    return table;
}

std::shared_ptr<ui::Image> draw(const Drawing& d) {
    constexpr int scale = 2;
    auto image = std::make_shared<ui::Image>(static_cast<int>(d.width * scale), static_cast<int>(d.height * scale), scale);
    const ui::Color colour = XColorWithHex(d.colour);
    const ui::Rect all(0, 0, d.width, d.height);
    ui::withCanvas(*image, [&](ui::Canvas& c) {
        switch (d.shape) {
            case Shape::Face:
                c.fillRect(all, colour, 1, d.height / 2);
                break;
            case Shape::Dot:
                c.fillRect(all, colour, 1, d.width / 2);
                break;
            case Shape::Cross:
                // Two bars turned a quarter each way about the centre.
                for (double angle : {M_PI / 4, -M_PI / 4}) {
                    c.save();
                    c.translate(d.width / 2, d.height / 2);
                    c.concat(ui::Transform::rotation(angle));
                    c.fillRect(ui::Rect(-d.width / 2, -1.25, d.width, 2.5), colour, 1, 1);
                    c.restore();
                }
                break;
            case Shape::Play: {
                c.fillRect(all, colour, 1, d.width / 2);
                // A white bar pattern for the loudspeaker's waves.
                for (int i = 0; i < 3; ++i) {
                    const double h = 10 + 6 * i;
                    c.fillRect(ui::Rect(15 + 7 * i, (d.height - h) / 2, 3.5, h), ui::Color::white(), 1, 1.5);
                }
                break;
            }
            case Shape::Pause:
                c.fillRect(ui::Rect(d.width * 0.22, d.height * 0.15, d.width * 0.18, d.height * 0.7), colour, 1, 1.5);
                c.fillRect(ui::Rect(d.width * 0.6, d.height * 0.15, d.width * 0.18, d.height * 0.7), colour, 1, 1.5);
                break;
            case Shape::Triangle:
                // A play sign pointing right, built from thin columns.
                for (double x = 0; x < d.width * 0.6; x += 0.5) {
                    const double h = d.height * 0.7 * (1 - x / (d.width * 0.6));
                    c.fillRect(ui::Rect(d.width * 0.25 + x, (d.height - h) / 2, 0.5, h), colour);
                }
                break;
            case Shape::Ring: {
                // A circle with a gap and an arrow head at the gap: start again.
                const double r = d.width * 0.38, cx = d.width / 2, cy = d.height / 2;
                for (double a = 0.35; a < 2 * M_PI - 0.2; a += 0.05)
                    c.fillRect(ui::Rect(cx + r * std::cos(a) - 1.25, cy - r * std::sin(a) - 1.25, 2.5, 2.5), colour, 1, 1.25);
                const double hx = cx + r * std::cos(0.35), hy = cy - r * std::sin(0.35);
                for (int i = 0; i < 4; ++i)
                    c.fillRect(ui::Rect(hx - 4 + i, hy - 4 + i, 8 - 2 * i, 1.2), colour);
                break;
            }
            case Shape::Info:
                c.fillRect(all, colour, 1, d.width / 2);
                c.fillRect(ui::Rect(d.width / 2 - 1.5, 6, 3, 3), ui::Color::white(), 1, 1.5);
                c.fillRect(ui::Rect(d.width / 2 - 1.5, 11, 3, 8), ui::Color::white(), 1, 1);
                break;
        }
    });
    return image;
}

}  // namespace

std::shared_ptr<ui::Image> cardImageNamed(const std::string& name) {
    auto image = ui::Image::imageNamed(name);
    if (image && !image->isPlaceholder()) return image;
    const auto it = drawings().find(name);
    if (it == drawings().end()) return image;
    static auto& drawn = *new std::map<std::string, std::shared_ptr<ui::Image>>();
    auto& cached = drawn[name];
    if (!cached) cached = draw(it->second);
    return cached;
}
