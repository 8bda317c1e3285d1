#include "tools/imagegen/ImageCatalog.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <utility>

#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextDrawing.h"
#include "tools/imagegen/Drawing.h"
#include "tools/imagegen/GifWriter.h"

namespace imagegen {

namespace {

using ui::Canvas;
using ui::Color;
using ui::Rect;
using namespace draw;

// A flat picture stand-in: soft panel, hills and a sun.
void picture(Canvas& cv, double w, double h, int bg, int fg, double radius = 0) {
    box(cv, 0, 0, w, h, bg, radius);
    const double s = std::min(w, h) * 0.5, cx = w / 2, cy = h / 2;
    polygon(cv, {{cx - s * 0.6, cy + s * 0.4}, {cx - s * 0.15, cy - s * 0.15}, {cx + s * 0.2, cy + s * 0.4}}, fg);
    polygon(cv, {{cx - s * 0.05, cy + s * 0.4}, {cx + s * 0.25, cy + s * 0.05}, {cx + s * 0.6, cy + s * 0.4}}, fg, 0.7);
    circle(cv, cx + s * 0.35, cy - s * 0.3, s * 0.13, fg);
}

// The app's mascot, a round-faced loris with big eyes; mood 0 glad, 1 calm,
// 2 sorry.
void mascotHead(Canvas& cv, double cx, double cy, double s, int mood) {
    circle(cv, cx - s * 0.3, cy - s * 0.3, s * 0.12, kFur);
    circle(cv, cx + s * 0.3, cy - s * 0.3, s * 0.12, kFur);
    circle(cv, cx, cy, s * 0.42, kFur);
    cairo_t* cr = cv.context();
    cairo_save(cr);
    cairo_translate(cr, cx, cy + s * 0.08);
    cairo_scale(cr, 1, 0.8);
    cairo_new_path(cr);
    cairo_arc(cr, 0, 0, s * 0.32, 0, 2 * M_PI);
    cairo_restore(cr);
    source(cv, kFurLight);
    cairo_fill(cr);
    for (double side : {-1.0, 1.0}) {
        circle(cv, cx + side * s * 0.15, cy - s * 0.02, s * 0.12, kFaceBrown);
        circle(cv, cx + side * s * 0.15, cy - s * 0.02, s * 0.08, kWhite);
        circle(cv, cx + side * s * 0.15, cy - s * 0.01, s * 0.05, 0x222222);
    }
    circle(cv, cx, cy + s * 0.1, s * 0.035, kFaceBrown);
    const double my = cy + s * 0.2;
    if (mood == 0)
        arc(cv, cx, my - s * 0.04, s * 0.09, M_PI * 0.15, M_PI * 0.85, s * 0.03, kFaceBrown);
    else if (mood == 1)
        line(cv, {{cx - s * 0.07, my}, {cx + s * 0.07, my}}, s * 0.03, kFaceBrown);
    else
        arc(cv, cx, my + s * 0.07, s * 0.09, M_PI * 1.2, M_PI * 1.8, s * 0.03, kFaceBrown);
}

void mascot(Canvas& cv, double w, double h, int mood = 0) {
    const double s = std::min(w, h);
    mascotHead(cv, w / 2, h / 2 + s * 0.04, s, mood);
}

// The mascot standing, its head in the top quarter and its paws at the
// middle of its body, where the guide puts the phone it holds.
void mascotStanding(Canvas& cv, double w, double h) {
    for (double side : {-1.0, 1.0}) ellipse(cv, w / 2 + side * w * 0.2, h * 0.93, w * 0.12, h * 0.05, kFur);
    ellipse(cv, w / 2, h * 0.64, w * 0.36, h * 0.3, kFur);
    ellipse(cv, w / 2, h * 0.68, w * 0.24, h * 0.22, kFurLight);
    mascotHead(cv, w / 2, h * 0.18, h * 0.38, 0);
    for (double side : {-1.0, 1.0}) circle(cv, w / 2 + side * w * 0.25, h * 0.5, w * 0.07, kLightBrown);
}

ImageSpec flat(std::string name, double w, double h, std::function<void(Canvas&, double, double)> draw) {
    return ImageSpec{std::move(name), w, h, std::move(draw)};
}

// A rounded button face, stretched by its centre.
ImageSpec buttonFace(std::string name, int c, double size = 40, double radius = 6) {
    return flat(std::move(name), size, size, [c = c, radius](Canvas& cv, double w, double h) { box(cv, 0, 0, w, h, c, radius); });
}

ImageSpec starImage(std::string name, double size, int c) {
    return flat(std::move(name), size, size, [c = c](Canvas& cv, double w, double h) { star(cv, w / 2, h / 2 + h * 0.03, w * 0.48, c); });
}

// A star of a result: an earned one solid gold with a deeper edge, one not
// earned a pale empty star with a grey edge, so the two differ in colour
// and in brightness on white, on a coloured ribbon and on the grey one.
ImageSpec resultStar(std::string name, double size, bool earned) {
    return flat(std::move(name), size, size, [earned](Canvas& cv, double w, double h) {
        const double r = w * 0.44;
        if (earned)
            star(cv, w / 2, h / 2 + h * 0.03, r, kYellow, kStarGold);
        else
            star(cv, w / 2, h / 2 + h * 0.03, r, kStarEmpty, kDarkGrey);
    });
}

ImageSpec closeImage(std::string name, double size, int bg, int fg) {
    return flat(std::move(name), size, size, [bg, fg](Canvas& cv, double w, double) {
        circle(cv, w / 2, w / 2, w * 0.42, bg);
        cross(cv, w * 0.15, w * 0.15, w * 0.7, w * 0.08, fg);
    });
}

ImageSpec avatar(std::string name, double size, int bg, int fg = kWhite) {
    return flat(std::move(name), size, size, [bg, fg](Canvas& cv, double w, double) { portrait(cv, w, bg, fg); });
}

// A speech bubble with its tail on one side, stretched by its centre.
ImageSpec dialogueBubble(std::string name, int c, bool right) {
    return flat(std::move(name), 44, 40, [c = c, right = right](Canvas& cv, double w, double h) {
        box(cv, right ? 0 : 6, 0, w - 6, h, c, 12);
        // The tail stays in the top cap, so it keeps its shape when the
        // bubble stretches.
        if (right)
            polygon(cv, {{w - 8, 8}, {w, 12}, {w - 8, 17}}, c);
        else
            polygon(cv, {{8, 8}, {0, 12}, {8, 17}}, c);
    });
}

// A wide button of a bottom strip: a rounded face with a margin above and
// below, so it stands clear of whatever the strip's edges touch.
ImageSpec stripButton(std::string name, double width, int c) {
    return flat(std::move(name), width, 56, [c = c](Canvas& cv, double w, double h) {
        constexpr double kMargin = 8;
        box(cv, 0, kMargin, w, h - 2 * kMargin, c, (h - 2 * kMargin) / 2);
    });
}

// A button face that carries its own word, for buttons sized to their picture.
ImageSpec wordButton(std::string name, double width, double height, int c, const char* word) {
    return flat(std::move(name), width, height, [c = c, word](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, c, 5);
        text(cv, Rect(0, 0, w, h), word, 17, kWhite, false);
    });
}

// Vertical bars of a sound wave, their heights as shares of the picture's.
void waveBars(Canvas& cv, double w, double h, std::initializer_list<double> heights, int c) {
    const double step = w / double(heights.size()), bar = step / 2;
    double x = (step - bar) / 2;
    for (double share : heights) {
        const double bh = std::max(bar, h * share);
        box(cv, x, (h - bh) / 2, bar, bh, c, bar / 2);
        x += step;
    }
}

// The app's icon: a sun rising over a green field, with its name when titled.
void appIcon(Canvas& cv, double w, double h, bool titled) {
    cv.save();
    cv.clip(Rect(0, 0, w, h), w * 0.22);
    box(cv, 0, 0, w, h, kBrandGreen);
    const double horizon = h * (titled ? 0.6 : 0.66);
    circle(cv, w / 2, horizon, w * 0.22, 0xFFE066);
    for (int i = 0; i < 5; ++i) {
        const double a = M_PI * (1.1 + 0.2 * i);
        line(cv, {{w / 2 + w * 0.29 * std::cos(a), horizon + w * 0.29 * std::sin(a)},
                  {w / 2 + w * 0.37 * std::cos(a), horizon + w * 0.37 * std::sin(a)}},
             w * 0.03, 0xFFE066);
    }
    box(cv, 0, horizon, w, h - horizon, kBrandGreen);
    box(cv, w * 0.18, horizon, w * 0.64, w * 0.025, kWhite);
    cv.restore();
    if (titled) text(cv, Rect(0, h * 0.68, w, h * 0.22), "sunfall", w * 0.15, kWhite);
}

// A screen's launch picture, under the boot ad: the mascot's face in the
// space the ad covers, the app's icon and name in the strip below it that
// the ad leaves.
void launchPicture(Canvas& cv, double w, double h) {
    box(cv, 0, 0, w, h, kWhite);
    mascotHead(cv, w / 2, h * 0.4, w * 0.36, 0);
    constexpr double kIcon = 40, kName = 96;
    const double strip = h * 0.8, left = (w - kIcon - 8 - kName) / 2;
    cv.save();
    cv.translate(left, strip + (h - strip - kIcon) / 2);
    appIcon(cv, kIcon, kIcon, false);
    cv.restore();
    text(cv, Rect(left + kIcon + 8, strip, kName, h - strip), "sunfall", 24, kBrandGreen);
}

// The tutor of the question cards.
constexpr double kTutorSize = 40;
constexpr int kTutorColour = kPopoverBlue;

std::vector<AnimationSpec> buildAnimations() {
    std::vector<AnimationSpec> all;
    // The loading screen's spinner on the page's grey: a ring of grey dots
    // round which a green one runs with a fading tail.
    constexpr int kSpinnerDots = 12;
    all.push_back({"loadingGif.gif", 32, 37, kPageGrey, std::vector<int>(kSpinnerDots, 8),
                   [](Canvas& cv, double w, double h, std::size_t frame) {
                       const double cx = w / 2, cy = h / 2, r = 11;
                       constexpr double kTail[] = {1, 0.6, 0.35, 0.15};
                       for (int i = 0; i < kSpinnerDots; ++i) {
                           const double a = 2 * M_PI * i / kSpinnerDots - M_PI / 2;
                           const double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
                           circle(cv, x, y, 2.3, kMutedText);
                           const int behind = (int(frame) - i + kSpinnerDots) % kSpinnerDots;
                           if (behind < int(std::size(kTail))) circle(cv, x, y, 2.3, kBrandGreen, kTail[behind]);
                       }
                   }});
    // The tutor of "master" talking: waves spread from its head on both
    // sides, then it pauses.
    static constexpr int kWaves[] = {1, 2, 3, 2, 3, 0};
    all.push_back({"gif_master.gif", kTutorSize, kTutorSize, kWhite, std::vector<int>(std::size(kWaves), 15),
                   [](Canvas& cv, double w, double, std::size_t frame) {
                       portrait(cv, w, kTutorColour, kWhite);
                       // The head of the portrait's person.
                       const double cx = w / 2, cy = w / 2 + w * 0.08 - w * 0.8 * 0.16;
                       for (int k = 0; k < kWaves[frame]; ++k)
                           for (double side : {0.0, M_PI})
                               arc(cv, cx, cy, w * (0.24 + 0.09 * k), side - 0.6, side + 0.6, w * 0.04, kWhite);
                   }});
    std::sort(all.begin(), all.end(), [](const AnimationSpec& a, const AnimationSpec& b) { return a.name < b.name; });
    return all;
}

std::vector<ImageSpec> buildCatalog() {
    std::vector<ImageSpec> all;
    auto add = [&all](ImageSpec s) { all.push_back(std::move(s)); };

    // Buttons: flat rounded faces, stretched by their centres.
    for (const char* n : {"btn_green", "btn_green_40", "btn_green_lesson"}) add(buttonFace(n, kBrandGreen));
    for (const char* n : {"btn_green_pressed", "btn_green_40_h", "btn_green_lesson_pressed"}) add(buttonFace(n, kGreenDown));
    for (const char* n : {"btn_blue", "btn_blue_40"}) add(buttonFace(n, kPopoverBlue));
    for (const char* n : {"btn_blue_pressed", "btn_blue_40_h"}) add(buttonFace(n, kBlueDown));
    add(buttonFace("btn_gray_56", kMutedText));
    for (auto [n, c] : {std::pair{"popover_share", kPopoverBlue}, std::pair{"popover_share_pressed", kBlueDown}})
        add(flat(n, 47, 40, [c = c](Canvas& cv, double w, double h) {
            box(cv, 0, 0, w, h, c, 4);
            const double cx = w / 2, cy = h / 2;
            line(cv, {{cx - 7, cy}, {cx + 6, cy - 7}}, 2, kWhite);
            line(cv, {{cx - 7, cy}, {cx + 6, cy + 7}}, 2, kWhite);
            for (auto [x, y] : {std::pair{cx - 7, cy}, std::pair{cx + 6, cy - 7}, std::pair{cx + 6, cy + 7}})
                circle(cv, x, y, 3.5, kWhite);
        }));
    add(flat("continue_btn", 90, 40, [](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, kBrandGreen, h / 2);
        text(cv, Rect(0, 0, w - 14, h), "继续", 15, kWhite);
        chevron(cv, w - 30, h * 0.3, 14, h * 0.4, true, 2.2, kWhite);
    }));
    add(flat("start_normal", 180, 56, [](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, kPathGreen, h / 2);
        polygon(cv, {{w / 2 - 30, h / 2 - 9}, {w / 2 - 30, h / 2 + 9}, {w / 2 - 15, h / 2}}, kWhite);
        text(cv, Rect(w / 2 - 12, 0, 50, h), "开始", 18, kWhite);
    }));
    for (auto [n, c] : {std::pair{"gotop", kWhite}, std::pair{"gotop_pressed", kBubbleGrey}})
        add(flat(n, 40, 40, [c = c](Canvas& cv, double w, double) {
            circle(cv, w / 2, w / 2, w / 2 - 0.5, kLineGrey);
            circle(cv, w / 2, w / 2, w / 2 - 1.5, c);
            line(cv, {{w * 0.32, w * 0.52}, {w * 0.5, w * 0.34}, {w * 0.68, w * 0.52}}, 2.4, kDarkGrey);
            line(cv, {{w * 0.5, w * 0.36}, {w * 0.5, w * 0.68}}, 2.4, kDarkGrey);
        }));

    // Stars.
    for (const char* n : {"icon_star", "star_lesson"}) add(starImage(n, 16, kYellow));
    add(resultStar("start_begin_yellow", 20, true));
    add(resultStar("start_begin_gray", 20, false));
    add(resultStar("star_mission_yellow", 28, true));
    add(resultStar("star_mission_gray", 28, false));
    add(starImage("guide-star", 32, kYellow));
    // A mission badge shows its stars in 37 x 10 points: drawn in that
    // shape, they are not stretched.
    constexpr double kPassStarsWidth = 74;
    for (int n = 0; n <= 3; ++n)
        add(flat("pass_star" + std::to_string(n), kPassStarsWidth, 20, [n = n](Canvas& cv, double w, double h) {
            // The badges under these stars come in six colours, yellow and
            // lime among them: an earned star is white like the badge's
            // number, one not earned a darker shade of the badge itself.
            for (int i = 0; i < 3; ++i) {
                const double cx = w / 6 * (2 * i + 1), cy = h / 2 + 0.5;
                if (i < n)
                    star(cv, cx, cy, 9, kWhite, kWhite);
                else
                    star(cv, cx, cy, 8, kBlack, kBlack, 0.3);
            }
        }));

    // Marks and small icons.
    for (auto [n, c] : {std::pair{"icon_dot_number", kRed}, std::pair{"tip_red", kRed}, std::pair{"flashdot", kRed}})
        add(flat(n, n == std::string("icon_dot_number") ? 18 : 8, n == std::string("icon_dot_number") ? 18 : 8,
                 [c = c](Canvas& cv, double w, double) { circle(cv, w / 2, w / 2, w / 2, c); }));
    add(flat("icon_goto", 16, 16, [](Canvas& cv, double w, double h) { chevron(cv, 0, 0, w, h, true, 1.8, kChevronGrey); }));
    add(flat("setting_indicator", 16, 16, [](Canvas& cv, double w, double h) { chevron(cv, 0, 0, w, h, true, 1.8, kChevronGrey); }));
    add(flat("banner_goto", 20, 20, [](Canvas& cv, double w, double h) {
        circle(cv, w / 2, h / 2, w / 2, kWhite, 0.9);
        chevron(cv, w * 0.1, h * 0.2, w * 0.8, h * 0.6, true, 2, kBrandGreen);
    }));
    add(flat("nav_back", 24, 24, [](Canvas& cv, double w, double h) { chevron(cv, 0, 0, w * 0.8, h, false, 2.4, kBrandGreen); }));
    add(flat("icon_back", 25, 25, [](Canvas& cv, double w, double h) { chevron(cv, 0, 0, w * 0.8, h, false, 2.4, kInk); }));
    // The web login's back button fills its 44-point square: the chevron of
    // the other back buttons, on a rounded grey backdrop while pressed.
    for (auto [n, pressed] : {std::pair{"back_normal", false}, std::pair{"back_press", true}})
        add(flat(n, 44, 44, [pressed = pressed](Canvas& cv, double w, double h) {
            if (pressed) box(cv, 0, 0, w, h, kDarkGrey, 10, 0.25);
            chevron(cv, w * 0.2, h * 0.23, w * 0.44, h * 0.54, false, 2.4, pressed ? kGreenDown : kBrandGreen);
        }));
    add(closeImage("btn_close", 30, 0xE5E5EA, kDarkGrey));
    add(closeImage("pron_close", 30, 0xE5E5EA, kDarkGrey));
    // The drill review's close button asks for the pressed one under a
    // misspelt name of its own: the same picture under both.
    for (const char* n : {"pron_close_pressed", "pron_cloese_pressed"}) add(closeImage(n, 30, kChevronGrey, kInk));
    add(flat("QNCloseButtonX", 30, 30, [](Canvas& cv, double w, double) {
        circle(cv, w / 2, w / 2, w * 0.42, kBlack, 0.5);
        cross(cv, w * 0.15, w * 0.15, w * 0.7, w * 0.08, kWhite);
    }));
    // Buttons, boxes and pictures of the mission list, help, chat, survey,
    // unlock popover, voice cards and entry rows.
    add(buttonFace("btn_download", kBrandGreen));
    add(buttonFace("btn_download_pressed", kGreenDown));
    // The help guide's back button fills the strip under the pages, its
    // frame's bottom on the screen's bottom edge: a rounded face with a
    // margin above and below, so it stands clear of the edge.
    add(stripButton("btn_quite", 184, kBrandGreen));
    add(stripButton("btn_quite_pressed", 184, kGreenDown));
    // The feedback form's submit button is sized to its picture and has no
    // title of its own: the word is drawn on it.
    add(wordButton("btn_submit", 200, 44, kBrandGreen, "提交"));
    add(wordButton("btn_submit_pressed", 200, 44, kGreenDown, "提交"));
    add(wordButton("btn_submit_disable", 200, 44, kMutedText, "提交"));
    add(buttonFace("login_btn_activated", kBrandGreen));
    add(buttonFace("login_btn_pressed", kGreenDown));
    add(buttonFace("login_btn_disabled", kMutedText));
    add(buttonFace("bg_title_unlock_success", kOrange));
    add(flat("checkbox-empty", 20, 20, [](Canvas& cv, double w, double) { ring(cv, w / 2, w / 2, w / 2 - 1, 1.6, kMutedText); }));
    add(flat("checkbox-selected", 20, 20, [](Canvas& cv, double w, double) {
        circle(cv, w / 2, w / 2, w / 2 - 0.5, kBrandGreen);
        tick(cv, 0, 0, w, 2, kWhite);
    }));
    add(flat("ticket_empty_green", 20, 20, [](Canvas& cv, double w, double h) {
        box(cv, 1, 1, w - 2, h - 2, kBrandGreen, 4);
        box(cv, 2.5, 2.5, w - 5, h - 5, kWhite, 3);
    }));
    // The voice card's tick box once answered: ticked in green (chosen, or
    // chosen and right), ticked in grey (chosen and wrong), empty in grey.
    for (auto [n, c] : {std::pair{"ticket_selected_green", kBrandGreen}, std::pair{"ticket_Selected_gray", kDarkGrey}})
        add(flat(n, 20, 20, [c = c](Canvas& cv, double w, double h) {
            box(cv, 1, 1, w - 2, h - 2, c, 4);
            tick(cv, 0, 0, w, 2.2, kWhite);
            (void)h;
        }));
    add(flat("ticket_empty_gray", 20, 20, [](Canvas& cv, double w, double h) {
        box(cv, 1, 1, w - 2, h - 2, kMutedText, 4);
        box(cv, 2.5, 2.5, w - 5, h - 5, kWhite, 3);
    }));
    // The picture card's marks, shown in place of the chosen picture: a tick
    // for the right one, a cross for a wrong one. Each is a whole tile (the
    // tile fills with its picture), clear but for the mark at its middle,
    // ringed in white.
    constexpr double kTileWidth = 177, kTileHeight = 121, kMark = 44;
    add(flat("right", kTileWidth, kTileHeight, [](Canvas& cv, double w, double h) {
        circle(cv, w / 2, h / 2, kMark / 2, kWhite);
        circle(cv, w / 2, h / 2, kMark / 2 - 2.5, kBrandGreen);
        tick(cv, (w - kMark) / 2, (h - kMark) / 2, kMark, 4, kWhite);
    }));
    add(flat("wrong", kTileWidth, kTileHeight, [](Canvas& cv, double w, double h) {
        circle(cv, w / 2, h / 2, kMark / 2, kWhite);
        circle(cv, w / 2, h / 2, kMark / 2 - 2.5, kRed);
        cross(cv, (w - kMark) / 2, (h - kMark) / 2, kMark, 4, kWhite);
    }));
    add(flat("lorix_unlock", 100, 100, [](Canvas& cv, double w, double h) { mascot(cv, w, h, 1); }));
    add(flat("social_enter_point_default", 40, 40, [](Canvas& cv, double w, double h) { picture(cv, w, h, 0xEEF0F3, kPlaceholderGrey, 8); }));
    // The drill popover's confirm button, the source-text slider knob, its
    // tip's tick box and mascot.
    add(buttonFace("btn_affirm_default", kBrandGreen));
    add(buttonFace("btn_affirm_pressed", kGreenDown));
    add(flat("audio_slider_button", 20, 20, [](Canvas& cv, double w, double) {
        circle(cv, w / 2, w / 2, w / 2 - 1, kWhite);
        ring(cv, w / 2, w / 2, w / 2 - 1, 1.2, kBrandGreen);
    }));
    add(flat("unchecked", 18, 18, [](Canvas& cv, double w, double h) {
        box(cv, 1, 1, w - 2, h - 2, kMutedText, 3);
        box(cv, 2.2, 2.2, w - 4.4, h - 4.4, kWhite, 2);
    }));
    add(flat("checked", 18, 18, [](Canvas& cv, double w, double h) {
        box(cv, 1, 1, w - 2, h - 2, kBrandGreen, 3);
        tick(cv, 0, 0, w, 2, kWhite);
        (void)h;
    }));
    add(flat("lorix_source_text_popover", 100, 100, [](Canvas& cv, double w, double h) { mascot(cv, w, h, 0); }));
    add(flat("unselect_small", 16, 16, [](Canvas& cv, double w, double) { ring(cv, w / 2, w / 2, w / 2 - 0.5, 1.4, kMutedText); }));
    add(flat("selected_small", 16, 16, [](Canvas& cv, double w, double) {
        circle(cv, w / 2, w / 2, w / 2 - 0.5, kBrandGreen);
        tick(cv, 0, 0, w, 1.8, kWhite);
    }));
    add(flat("sign_right", 34, 34, [](Canvas& cv, double w, double) {
        circle(cv, w / 2, w / 2, w / 2, kBrandGreen);
        tick(cv, 0, 0, w, 3, kWhite);
    }));
    add(flat("sign_miss", 34, 34, [](Canvas& cv, double w, double) {
        circle(cv, w / 2, w / 2, w / 2, 0xFFE1DF);
        cross(cv, w * 0.1, w * 0.1, w * 0.8, 2.6, 0xFF6B61);
    }));
    add(flat("sign_disable", 34, 34, [](Canvas& cv, double w, double) {
        circle(cv, w / 2, w / 2, w / 2, kPale);
        circle(cv, w / 2, w / 2, 2.5, 0xD0D2D8);
    }));
    add(flat("level_yellow", 24, 24, [](Canvas& cv, double w, double) { circle(cv, w / 2, w / 2, w / 2, kYellow); }));
    add(flat("level_gray", 24, 24, [](Canvas& cv, double w, double) { circle(cv, w / 2, w / 2, w / 2, kMutedText); }));
    add(flat("icon_difficult", 14, 14, [](Canvas& cv, double w, double h) {
        polygon(cv, {{w * 0.5, 0.5}, {w * 0.85, h * 0.55}, {w * 0.7, h - 1}, {w * 0.3, h - 1}, {w * 0.15, h * 0.55}}, kOrange);
        circle(cv, w * 0.5, h * 0.72, w * 0.22, kYellow);
    }));

    // Settings and person rows.
    add(flat("icon_set", 24, 24, [](Canvas& cv, double w, double) { gear(cv, w / 2, w / 2, w * 0.85, kInk); }));
    add(flat("icon_message", 24, 24, [](Canvas& cv, double w, double) { bubble(cv, 0, 0, w, kInk); }));
    add(flat("icon_message_h", 24, 24, [](Canvas& cv, double w, double) { bubble(cv, 0, 0, w, kBrandGreen); }));
    add(flat("icon_step", 24, 24, [](Canvas& cv, double w, double h) {
        box(cv, 1, 2, w - 2, h - 6, kBrandGreen, 3);
        box(cv, 4, 5, w - 8, h - 12, kWhite, 1);
        line(cv, {{7, 9}, {w - 7, 9}}, 1.6, kBrandGreen);
        line(cv, {{7, 13}, {w - 11, 13}}, 1.6, kBrandGreen);
        line(cv, {{8, h - 4}, {6, h - 1}}, 1.6, kBrandGreen);
        line(cv, {{w - 8, h - 4}, {w - 6, h - 1}}, 1.6, kBrandGreen);
    }));
    add(flat("icon_feedback", 24, 24, [](Canvas& cv, double w, double) {
        bubble(cv, 0, 0, w, kPopoverBlue);
        for (int i = -1; i <= 1; ++i) circle(cv, w / 2 + i * 5, w * 0.44, 1.6, kWhite);
    }));
    add(flat("icon_survey", 24, 24, [](Canvas& cv, double w, double) {
        circle(cv, w / 2, w / 2, w * 0.46, kOrange);
        circle(cv, w * 0.36, w * 0.4, 1.8, kWhite);
        circle(cv, w * 0.64, w * 0.4, 1.8, kWhite);
        arc(cv, w / 2, w * 0.5, w * 0.22, M_PI * 0.2, M_PI * 0.8, 1.8, kWhite);
    }));
    add(flat("setting_cell_bg", 20, 20, [](Canvas& cv, double w, double h) { box(cv, 0, 0, w, h, kWhite, 8); }));
    add(flat("setting_cell_bg_h", 20, 20, [](Canvas& cv, double w, double h) { box(cv, 0, 0, w, h, 0xDCDCDC, 8); }));
    add(flat("lesson_null_bg", 20, 20, [](Canvas& cv, double w, double h) { box(cv, 0, 0, w, h, kWhite, 6); }));
    add(flat("bg_score", 20, 20, [](Canvas& cv, double w, double h) { box(cv, 0, 0, w, h, kWhite, 8); }));
    for (auto [n, radii] : {std::pair{"common_cell_top", 1}, std::pair{"common_cell_center", 0}, std::pair{"common_cell_bottom", 2}})
        add(flat(n, 20, 20, [radii = radii](Canvas& cv, double w, double h) {
            box(cv, 0, radii == 1 ? 0 : -10, w, h + (radii == 0 ? 20 : 10), kWhite, radii ? 8 : 0);
            if (radii != 2) box(cv, 0, h - 0.5, w, 0.5, 0xE0E0E0);
        }));
    add(flat("popover_line", 20, 20, [](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, kWhite);
        box(cv, 0, 0, w, 0.5, 0xE0E0E0);
    }));
    // Above the one stretchable row, so the line stays a hairline.
    add(flat("line_lesson", 19, 51, [](Canvas& cv, double w, double) { box(cv, 0, 24, w, 1, kLineGrey); }));
    add(flat("leftside_shadow_bg", 8, 4, [](Canvas& cv, double w, double h) {
        for (int i = 0; i < 8; ++i) box(cv, i, 0, 1, h, kBlack, 0, 0.02 * (i + 1) * (i + 1) / 8.0);
        (void)w;
    }));
    add(flat("background_navigation", 4, 64, [](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, kWhite);
        box(cv, 0, h - 0.5, w, 0.5, kLineGrey);
    }));

    // Sign-in marks: white glyphs on the green login buttons.
    for (auto [n, a] : {std::pair{"QQ_normal", 1.0}, std::pair{"qq_press", 0.7}})
        add(flat(n, 24, 24, [a = a](Canvas& cv, double w, double) {
            bubble(cv, 0, 0, w, kWhite);
            for (int i = -1; i <= 1; ++i) circle(cv, w / 2 + i * 5, w * 0.44, 1.6, a < 1 ? kGreenDown : kBrandGreen);
        }));
    for (auto [n, a] : {std::pair{"Sina_normal", 1.0}, std::pair{"sina_press", 0.7}})
        add(flat(n, 24, 24, [a = a](Canvas& cv, double w, double) {
            // A broadcast: a dot with two waves.
            circle(cv, w * 0.3, w * 0.7, w * 0.1, kWhite, a);
            arc(cv, w * 0.3, w * 0.7, w * 0.3, -M_PI / 2, 0, 2.2, kWhite);
            arc(cv, w * 0.3, w * 0.7, w * 0.52, -M_PI / 2, 0, 2.2, kWhite);
        }));
    for (auto [n, a] : {std::pair{"Halvern_normal", 1.0}, std::pair{"Halvern_press", 0.7}})
        add(flat(n, 24, 24, [a = a](Canvas& cv, double w, double) {
            ring(cv, w / 2, w / 2, w * 0.46, 2, kWhite, a);
            person(cv, w / 2, w / 2 + 2, w * 0.6, kWhite);
        }));

    // Locks, downloads, trophies and the level rings' glyphs.
    add(flat("lock", 20, 24, [](Canvas& cv, double w, double h) { lock(cv, w / 2, h / 2, w, kDarkGrey); }));
    add(flat("dowland", 24, 24, [](Canvas& cv, double w, double) { downArrow(cv, w / 2, w / 2, w, kBrandGreen); }));
    add(flat("category_lock", 64, 64, [](Canvas& cv, double w, double) {
        circle(cv, w / 2, w / 2, w / 2, kPale);
        lock(cv, w / 2, w / 2, w * 0.5, kMutedText);
    }));
    add(flat("CatagoryIcon/no_online", 64, 64, [](Canvas& cv, double w, double) {
        circle(cv, w / 2, w / 2, w / 2, kPale);
        downArrow(cv, w / 2, w / 2, w * 0.5, kMutedText);
    }));
    add(flat("ring-lock", 40, 40, [](Canvas& cv, double w, double) { lock(cv, w / 2, w / 2, w * 0.8, kWhite); }));
    add(flat("ring-bike", 40, 40, [](Canvas& cv, double w, double) {
        ring(cv, w * 0.25, w * 0.62, w * 0.17, 2.2, kWhite);
        ring(cv, w * 0.75, w * 0.62, w * 0.17, 2.2, kWhite);
        line(cv, {{w * 0.25, w * 0.62}, {w * 0.42, w * 0.36}, {w * 0.66, w * 0.36}, {w * 0.75, w * 0.62}}, 2.2, kWhite);
        line(cv, {{w * 0.42, w * 0.36}, {w * 0.5, w * 0.62}, {w * 0.66, w * 0.36}}, 2.2, kWhite);
        line(cv, {{w * 0.36, w * 0.28}, {w * 0.48, w * 0.28}}, 2.2, kWhite);
    }));
    add(flat("ring-sign", 40, 40, [](Canvas& cv, double w, double) {
        line(cv, {{w / 2, w * 0.15}, {w / 2, w * 0.88}}, 2.4, kWhite);
        polygon(cv, {{w * 0.22, w * 0.22}, {w * 0.7, w * 0.22}, {w * 0.8, w * 0.31}, {w * 0.7, w * 0.4}, {w * 0.22, w * 0.4}}, kWhite);
        polygon(cv, {{w * 0.78, w * 0.48}, {w * 0.3, w * 0.48}, {w * 0.2, w * 0.57}, {w * 0.3, w * 0.66}, {w * 0.78, w * 0.66}}, kWhite, 0.85);
    }));
    add(flat("trophy", 40, 40, [](Canvas& cv, double w, double h) {
        arc(cv, w * 0.28, h * 0.32, w * 0.13, M_PI * 0.5, M_PI * 1.5, w * 0.055, kYellow);
        arc(cv, w * 0.72, h * 0.32, w * 0.13, -M_PI * 0.5, M_PI * 0.5, w * 0.055, kYellow);
        cairo_t* cr = cv.context();
        cairo_new_path(cr);
        cairo_move_to(cr, w * 0.26, h * 0.14);
        cairo_line_to(cr, w * 0.74, h * 0.14);
        cairo_curve_to(cr, w * 0.74, h * 0.5, w * 0.6, h * 0.6, w * 0.5, h * 0.6);
        cairo_curve_to(cr, w * 0.4, h * 0.6, w * 0.26, h * 0.5, w * 0.26, h * 0.14);
        source(cv, kYellow);
        cairo_fill(cr);
        box(cv, w * 0.45, h * 0.58, w * 0.1, h * 0.16, kYellow);
        box(cv, w * 0.3, h * 0.74, w * 0.4, h * 0.1, 0xE0A800, 2);
        star(cv, w * 0.5, h * 0.33, w * 0.1, kWhite);
    }));
    add(flat("honor", 24, 24, [](Canvas& cv, double w, double) {
        circle(cv, w / 2, w / 2, w / 2, kYellow);
        star(cv, w / 2, w / 2 + 0.5, w * 0.32, kWhite);
    }));
    // Achievements, cache cleaning, the web page's toolbar and sharing.
    add(flat("new", 16, 16, [](Canvas& cv, double w, double h) {
        circle(cv, w / 2, h / 2, w / 2, kRed);
        text(cv, Rect(0, 0, w, h), "N", 10, kWhite);
    }));
    add(flat("share", 30, 30, [](Canvas& cv, double w, double h) {
        line(cv, {{w * 0.7, h * 0.25}, {w * 0.3, h * 0.5}, {w * 0.7, h * 0.75}}, 2, kBrandGreen);
        for (auto [x, y] : {std::pair{0.7, 0.25}, std::pair{0.3, 0.5}, std::pair{0.7, 0.75}})
            circle(cv, w * x, h * y, w * 0.12, kBrandGreen);
    }));
    add(flat("ShareIcon", 60, 60, [](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, kBrandGreen, 12);
        star(cv, w / 2, h / 2 + 1, w * 0.3, kWhite);
    }));
    for (auto [name, right, colour] : {std::tuple{"goback", false, kBrandGreen}, std::tuple{"goback_disable", false, kMutedText},
                                       std::tuple{"goforward", true, kBrandGreen},
                                       std::tuple{"goforward_disable", true, kMutedText}})
        add(flat(name, 24, 24, [right = right, colour = colour](Canvas& cv, double w, double h) {
            chevron(cv, 0, 0, w, h, right, 2.4, colour);
        }));
    // The card share images: grade badges, voice icons, option bars.
    for (auto [letter, colour] : {std::pair{"A", kBrandGreen}, std::pair{"B", kBrandGreen}, std::pair{"C", kPopoverBlue},
                                  std::pair{"D", kOrange}, std::pair{"E", kRed}, std::pair{"Right", kBrandGreen},
                                  std::pair{"Wrong", kRed}})
        add(flat(std::string("share_score_") + letter, 44, 44, [letter = letter, colour = colour](Canvas& cv, double w, double h) {
            circle(cv, w / 2, h / 2, w / 2, colour);
            const std::string mark = std::string(letter) == "Right" ? "✓" : std::string(letter) == "Wrong" ? "✗" : letter;
            text(cv, Rect(0, 0, w, h), mark, 22, kWhite);
        }));
    for (const char* name : {"voice_icon_share", "icon_voice0", "voice0"})
        add(flat(name, 30, 30, [](Canvas& cv, double w, double) { speaker(cv, w * 0.15, w * 0.2, w * 0.6, kBrandGreen, 2); }));
    add(flat("icon_wave_white0", 20, 16, [](Canvas& cv, double w, double h) { speaker(cv, 0, 0, std::min(w, h), kWhite, 2); }));
    add(flat("icon_wave_gray0", 20, 16, [](Canvas& cv, double w, double h) { speaker(cv, 0, 0, std::min(w, h), kMutedText, 2); }));
    add(flat("form_green_share", 20, 30, [](Canvas& cv, double w, double h) { box(cv, 0, 0, w, h, kBrandGreen, 6); }));
    add(flat("form_gray_share", 20, 30, [](Canvas& cv, double w, double h) { box(cv, 0, 0, w, h, kWhite, 6); }));
    add(flat("form_grayline", 20, 20, [](Canvas& cv, double w, double h) { box(cv, 0, 0, w, h, kMutedText, 8); box(cv, 1, 1, w - 2, h - 2, kWhite, 7); }));
    // The voice card's option bars: playing, chosen (and the right one once
    // answered), chosen and wrong.
    add(flat("form_greenline", 20, 20, [](Canvas& cv, double w, double h) { box(cv, 0, 0, w, h, kBrandGreen, 8); box(cv, 1.5, 1.5, w - 3, h - 3, 0xD6F1C4, 6.5); }));
    add(flat("form_green", 20, 20, [](Canvas& cv, double w, double h) { box(cv, 0, 0, w, h, kBrandGreen, 8); }));
    add(flat("form_gray", 20, 20, [](Canvas& cv, double w, double h) { box(cv, 0, 0, w, h, 0xC8C8C8, 8); }));
    add(flat("icon_ticket_green", 24, 24, [](Canvas& cv, double w, double) {
        circle(cv, w / 2, w / 2, w / 2, kBrandGreen);
        tick(cv, 0, 0, w, 2.2, kWhite);
    }));
    add(flat("icon_ticket_gray", 24, 24, [](Canvas& cv, double w, double) { ring(cv, w / 2, w / 2, w / 2 - 1, 1.5, kMutedText); }));
    for (const char* letter : {"a", "b", "c", "d"}) {
        add(flat(std::string(letter) + "_white_share", 14, 16, [letter = letter](Canvas& cv, double w, double h) { text(cv, Rect(0, 0, w, h), letter, 14, kWhite); }));
        add(flat(std::string(letter) + "_green_share", 14, 16, [letter = letter](Canvas& cv, double w, double h) { text(cv, Rect(0, 0, w, h), letter, 14, kBrandGreen); }));
    }
    add(flat("card_share_right", 30, 30, [](Canvas& cv, double w, double) {
        circle(cv, w / 2, w / 2, w / 2, kWhite);
        tick(cv, 0, 0, w, 3, kBrandGreen);
    }));
    add(avatar("master", kTutorSize, kTutorColour));
    add(flat("social", 24, 24, [](Canvas& cv, double w, double) {
        circle(cv, w / 2, w / 2, w / 2, kPopoverBlue);
        cairo_save(cv.context());
        cairo_new_path(cv.context());
        cairo_arc(cv.context(), w / 2, w / 2, w / 2, 0, 2 * M_PI);
        cairo_clip(cv.context());
        person(cv, w * 0.38, w * 0.56, w * 0.55, kWhite);
        person(cv, w * 0.66, w * 0.6, w * 0.45, kWhite);
        cairo_restore(cv.context());
    }));

    // The course path: the cards and the sign carry their own colour, the
    // path pieces are dots on nothing, so the page shows between them.
    auto cardFace = [](int colour) {
        return [colour](Canvas& cv, double w, double h) {
            cv.save();
            cv.clip(Rect(0, 0, w, h), 8);
            box(cv, 0, 0, w, h, colour);
            circle(cv, w * 0.92, h * 0.1, h * 0.42, kWhite, 0.12);
            if (colour == kPathGreen) circle(cv, w * 0.05, h * 1.0, h * 0.3, kWhite, 0.1);
            cv.restore();
        };
    };
    for (int i = 1; i <= 12; ++i) add(flat("class-" + std::to_string(i), 161, 113, cardFace(kPathGreen)));
    add(flat("class-disable", 161, 113, [cardFace](Canvas& cv, double w, double h) {
        cardFace(kCardLocked)(cv, w, h);
        lock(cv, w - 22, 20, 18, kWhite);
    }));
    for (const char* side : {"left", "right"}) {
        const bool right = std::string(side) == "right";
        auto dots = [right = right](Canvas& cv, double w, double h, int lit) {
            for (int i = 0; i < 5; ++i) {
                const double t = (i + 0.5) / 5, x = right ? w * (0.1 + 0.8 * t) : w * (0.9 - 0.8 * t);
                circle(cv, x, h * (0.1 + 0.8 * t), 3.5, i < lit ? kPathGreen : kPathDot);
            }
        };
        add(flat(std::string("path_gray_") + side, 48, 56, [dots](Canvas& cv, double w, double h) { dots(cv, w, h, 0); }));
        for (int k = 1; k <= 5; ++k)
            add(flat("path_current_" + std::string(side) + "_" + std::to_string(k), 48, 56,
                     [dots, k](Canvas& cv, double w, double h) { dots(cv, w, h, k); }));
    }
    // The home header band's page dots, over its pictures.
    add(flat("level_page_control", 7, 7, [](Canvas& cv, double w, double) { circle(cv, w / 2, w / 2, w / 2, kWhite, 0.5); }));
    add(flat("level_page_control_current", 7, 7, [](Canvas& cv, double w, double) { circle(cv, w / 2, w / 2, w / 2, kWhite); }));
    add(flat("objective", 176, 56, [](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, kPathGreen);
        circle(cv, w * 0.08, h * 0.2, h * 0.3, kWhite, 0.12);
        circle(cv, w * 0.95, h * 0.9, h * 0.35, kWhite, 0.12);
    }));

    // Sound: speakers, microphones and the voice frames.
    add(flat("dict_sound", 24, 24, [](Canvas& cv, double w, double) { speaker(cv, 0, 0, w, kDarkGrey, 2); }));
    for (int i = 1; i <= 6; ++i)
        add(flat("sound-pressed" + std::to_string(i), 24, 24, [i](Canvas& cv, double w, double) { speaker(cv, 0, 0, w, kBrandGreen, i % 3 + 1); }));
    for (int i = 1; i <= 3; ++i)
        add(flat("voice_" + std::to_string(i), 24, 24, [i](Canvas& cv, double w, double) { speaker(cv, 0, 0, w, kBrandGreen, i - 1); }));
    // The frame of the recording level bar, at the bar's own size (both
    // screens show it 152 x 40): a capsule outline, open inside so the bar
    // growing under it shows, the page's grey outside it so the bar's square
    // ends stay under the frame, and a microphone at its left end.
    add(flat("voice_bg", 152, 40, [](Canvas& cv, double w, double h) {
        cairo_t* cr = cv.context();
        const double r = h / 2 - 1.25;
        auto capsule = [&] {
            cairo_new_sub_path(cr);
            cairo_arc(cr, h / 2, h / 2, r, M_PI / 2, 3 * M_PI / 2);
            cairo_arc(cr, w - h / 2, h / 2, r, 3 * M_PI / 2, M_PI / 2);
            cairo_close_path(cr);
        };
        cairo_new_path(cr);
        cairo_rectangle(cr, 0, 0, w, h);
        capsule();
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        source(cv, kPageGrey);
        cairo_fill(cr);
        cairo_new_path(cr);
        capsule();
        cairo_set_line_width(cr, 2.5);
        source(cv, kBrandGreen);
        cairo_stroke(cr);
        microphone(cv, h / 2 + 2, h / 2, h * 0.6, kBrandGreen);
    }));
    for (auto [n, c] : {std::pair{"monstervoice", kBrandGreen}, std::pair{"monstervoice_pressed", kGreenDown}})
        add(flat(n, 40, 40, [c = c](Canvas& cv, double w, double) {
            circle(cv, w / 2, w / 2, w / 2, c);
            speaker(cv, w * 0.2, w * 0.2, w * 0.6, kWhite, 2);
        }));
    for (auto [n, c] : {std::pair{"myvoice", kPopoverBlue}, std::pair{"myvoice_pressed", kBlueDown}})
        add(flat(n, 40, 40, [c = c](Canvas& cv, double w, double) {
            circle(cv, w / 2, w / 2, w / 2, c);
            polygon(cv, {{w * 0.4, w * 0.3}, {w * 0.4, w * 0.7}, {w * 0.72, w * 0.5}}, kWhite);
        }));
    for (auto [n, c] : {std::pair{"retry", kOrange}, std::pair{"retry_pressed", kOrangeDown}})
        add(flat(n, 40, 40, [c = c](Canvas& cv, double w, double) {
            circle(cv, w / 2, w / 2, w / 2, c);
            microphone(cv, w / 2, w / 2, w * 0.6, kWhite);
        }));
    add(flat("refresh", 20, 20, [](Canvas& cv, double w, double) { refresh(cv, w / 2, w / 2, w, kDarkGrey); }));
    add(flat("icon-75", 24, 24, [](Canvas& cv, double w, double) { refresh(cv, w / 2, w / 2, w, kDarkGrey); }));
    add(flat("icon-76", 24, 24, [](Canvas& cv, double w, double) { downArrow(cv, w / 2, w / 2, w, kDarkGrey); }));
    for (auto [n, c] : {std::pair{"card_share", kDarkGrey}, std::pair{"card_share_h", kBrandGreen}})
        add(flat(n, 24, 24, [c = c](Canvas& cv, double w, double) {
            line(cv, {{w * 0.28, w * 0.5}, {w * 0.72, w * 0.25}}, 1.8, c);
            line(cv, {{w * 0.28, w * 0.5}, {w * 0.72, w * 0.75}}, 1.8, c);
            for (auto [x, y] : {std::pair{0.28, 0.5}, std::pair{0.72, 0.25}, std::pair{0.72, 0.75}}) circle(cv, w * x, w * y, 3.2, c);
        }));

    // Scores: the whole face of the score badge (72 x 40, 92 x 40 for
    // right and wrong): a letter grade in a coloured disc, or a right/wrong
    // mark, on the badge's right, so that the offline mark (16 x 32, 16
    // from the badge's left) stands beside it.
    for (auto [n, letter, c] : {std::tuple{"score_a", "A", kBrandGreen}, std::tuple{"score_b", "B", kPopoverBlue},
                                std::tuple{"score_c", "C", kYellow}, std::tuple{"score_d", "D", kOrange},
                                std::tuple{"score_e", "E", kRed}})
        add(flat(n, 72, 40, [letter = letter, c = c](Canvas& cv, double, double h) {
            circle(cv, 50, h / 2, 16, c);
            text(cv, Rect(34, h / 2 - 12, 32, 24), letter, 18, kWhite);
        }));
    add(flat("score_right", 92, 40, [](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, kWhite, 8);
        circle(cv, 60, h / 2, 16, kBrandGreen);
        tick(cv, 44, h / 2 - 16, 32, 3, kWhite);
    }));
    add(flat("score_wrong", 92, 40, [](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, kWhite, 8);
        circle(cv, 60, h / 2, 16, kRed);
        cross(cv, 44 + 3, h / 2 - 13, 26, 3, kWhite);
    }));
    // A cloud struck through: scored on the device.
    add(flat("offlineScore", 16, 32, [](Canvas& cv, double w, double h) {
        circle(cv, w * 0.36, h * 0.54, w * 0.2, kMutedText);
        circle(cv, w * 0.6, h * 0.48, w * 0.26, kMutedText);
        box(cv, w * 0.12, h * 0.52, w * 0.76, w * 0.28, kMutedText, w * 0.14);
        line(cv, {{w * 0.15, h * 0.36}, {w * 0.85, h * 0.68}}, 1.5, kDarkGrey);
    }));
    // The bubbles carry white text: dark enough for it to read.
    for (auto [n, c, right] : {std::tuple{"gray", 0x8A9097, false}, std::tuple{"green", 0x4CA80A, true}})
        for (const char* side : {"left", "right"})
            for (const char* audio : {"", "_audio"})
                add(dialogueBubble(std::string("dialogue_bubble_") + n + "_" + side + audio, c, std::string(side) == "right"));

    // People.
    add(avatar("portraitbig", 80, 0xDDE1E6));
    add(avatar("teacher-default", 40, kPopoverBlue));
    add(avatar("user-default", 40, kBrandGreen));
    const int tints[] = {0xF8B64C, 0x7BC67B, 0x5DADE2, 0xE67E73, 0xAF7AC5, 0x48C9B0};
    for (int i = 1; i <= 17; ++i) add(avatar("FakePortait/portait" + std::to_string(i), 40, tints[i % 6]));

    // The mascot and the pictures that are illustrations.
    // Peeks up from the bottom edge of the sign-in screen.
    add(flat("lorix_login", 72, 64, [](Canvas& cv, double w, double h) {
        mascotHead(cv, w / 2, h * 0.6, w, 0);
        circle(cv, w * 0.22, h - 2, w * 0.09, kLightBrown);
        circle(cv, w * 0.78, h - 2, w * 0.09, kLightBrown);
    }));
    add(flat("lorix", 195, 264, [](Canvas& cv, double w, double h) { mascotStanding(cv, w, h); }));
    add(flat("egg_lorix", 48, 48, [](Canvas& cv, double w, double h) { mascot(cv, w, h); }));
    add(flat("illustration_official", 80, 80, [](Canvas& cv, double w, double h) { mascot(cv, w, h); }));
    for (int m = 0; m < 3; ++m)
        add(flat("emotion0" + std::to_string(m + 1), 60, 60, [m](Canvas& cv, double w, double h) { mascot(cv, w, h, m); }));
    for (int i = 1; i <= 3; ++i)
        add(flat("no_class_image0" + std::to_string(i), 120, 100, [i](Canvas& cv, double w, double h) {
            mascot(cv, w, h, i == 1 ? 2 : 1);
        }));
    add(flat("egg_sky", 200, 80, [](Canvas& cv, double w, double h) {
        for (auto [x, y, r] : {std::tuple{0.18, 0.55, 0.16}, std::tuple{0.26, 0.45, 0.2}, std::tuple{0.34, 0.58, 0.14},
                               std::tuple{0.7, 0.35, 0.12}, std::tuple{0.77, 0.28, 0.16}, std::tuple{0.84, 0.38, 0.11}})
            circle(cv, w * x, h * y, h * r, kWhite);
        for (auto [x, y] : {std::pair{0.08, 0.2}, std::pair{0.52, 0.12}, std::pair{0.95, 0.7}}) star(cv, w * x, h * y, 3, kYellow);
    }));
    add(starImage("egg_star", 20, kYellow));
    add(flat("appicon_about", 160, 160, [](Canvas& cv, double w, double h) { appIcon(cv, w, h, true); }));
    add(flat("guide-appicon", 40, 40, [](Canvas& cv, double w, double h) { appIcon(cv, w, h, false); }));
    add(flat("setting_image_team", 120, 24, [](Canvas& cv, double w, double h) { text(cv, Rect(0, 0, w, h), "sunfall team", 14, kDarkGrey, false); }));
    add(flat("black-board", 272, 205, [](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, 0x8B5A2B, 12);
        box(cv, 10, 10, w - 20, h - 20, 0x2F5D50, 6);
        text(cv, Rect(0, 22, w, 40), "Hello!", 28, kWhite);
    }));
    add(flat("phone", 90, 154, [](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, 0x3A3A3C, 14);
        box(cv, 6, 18, w - 12, h - 40, kWhite, 3);
        circle(cv, w / 2, h - 11, 6, 0x5A5A5C);
    }));
    add(flat("guide-stuff", 375, 667, [](Canvas& cv, double w, double h) {
        for (auto [x, y, r, c] : {std::tuple{0.2, 0.25, 24.0, kYellow}, std::tuple{0.8, 0.3, 18.0, kPopoverBlue},
                                  std::tuple{0.15, 0.7, 20.0, kBrandGreen}, std::tuple{0.85, 0.72, 26.0, kOrange}})
            circle(cv, w * x, h * y, r, c, 0.35);
    }));
    add(flat("guide-ring", 183, 183, [](Canvas& cv, double w, double) {
        ring(cv, w / 2, w / 2, w / 2, 12, kPale);
        arc(cv, w / 2, w / 2, w / 2 - 6, -M_PI / 2, M_PI * 0.9, 12, kBrandGreen);
    }));
    add(flat("operation_default", 320, 120, [](Canvas& cv, double w, double h) { picture(cv, w, h, 0xEEF0F3, kPlaceholderGrey); }));
    // Every lesson learnt: a medal.
    add(flat("null", 120, 100, [](Canvas& cv, double w, double h) {
        polygon(cv, {{w * 0.4, h * 0.1}, {w * 0.5, h * 0.1}, {w * 0.56, h * 0.5}, {w * 0.46, h * 0.5}}, kPopoverBlue);
        polygon(cv, {{w * 0.6, h * 0.1}, {w * 0.5, h * 0.1}, {w * 0.44, h * 0.5}, {w * 0.54, h * 0.5}}, kBlueDown);
        circle(cv, w * 0.5, h * 0.64, h * 0.26, kYellow);
        ring(cv, w * 0.5, h * 0.64, h * 0.2, 2, kWhite, 0.7);
        star(cv, w * 0.5, h * 0.65, h * 0.12, kWhite);
    }));
    add(flat("offline", 120, 100, [](Canvas& cv, double w, double h) {
        circle(cv, w * 0.4, h * 0.52, h * 0.17, kPlaceholderGrey);
        circle(cv, w * 0.58, h * 0.45, h * 0.22, kPlaceholderGrey);
        box(cv, w * 0.26, h * 0.5, w * 0.5, h * 0.2, kPlaceholderGrey, h * 0.1);
        line(cv, {{w * 0.3, h * 0.2}, {w * 0.72, h * 0.82}}, 3, kDarkGrey);
    }));
    add(flat("bg_fireworks", 280, 150, [](Canvas& cv, double w, double h) {
        const int colours[] = {kYellow, kRed, kPopoverBlue, kBrandGreen, kOrange};
        for (int i = 0; i < 24; ++i) {
            // Spread evenly without a visible pattern (two unrelated steps).
            const double x = w * (0.04 + 0.92 * std::fmod(i * 0.618034, 1.0)), y = h * (0.06 + 0.88 * std::fmod(i * 0.4142 + 0.2, 1.0));
            circle(cv, x, y, 2 + i % 3, colours[i % 5], 0.6);
        }
    }));
    add(flat("gradebg_blue", 64, 64, [](Canvas& cv, double w, double) { circle(cv, w / 2, w / 2, w / 2, kPopoverBlue); }));
    // The ribbons across the lesson and mission popovers.
    for (auto [n, face, fold] : {std::tuple{"ribbon_blue", kPopoverBlue, kBlueDown},
                                 std::tuple{"ribbon_misson_blue", kPopoverBlue, kBlueDown},
                                 std::tuple{"ribbon_misson_gray", kMutedText, kDarkGrey}})
        add(flat(n, 224, 44, [face = face, fold = fold](Canvas& cv, double w, double h) {
            polygon(cv, {{0, 8}, {24, 8}, {24, h}, {0, h}, {10, h * 0.6}}, fold);
            polygon(cv, {{w, 8}, {w - 24, 8}, {w - 24, h}, {w, h}, {w - 10, h * 0.6}}, fold);
            box(cv, 14, 0, w - 28, h - 8, face, 3);
        }));
    // Rain drops over a failed mission, three lengths.
    for (int i = 1; i <= 3; ++i)
        add(flat("failour_rain" + std::to_string(i), 8, 10 + 6 * i, [](Canvas& cv, double w, double h) {
            line(cv, {{w - 1.5, 1.5}, {1.5, h - 1.5}}, 1.5, kPopoverBlue, 0.6);
        }));
    for (int i = 1; i <= 6; ++i) {
        const int colours[] = {kYellow, kRed, kPopoverBlue, kBrandGreen, kOrange, 0xAF7AC5};
        const int c = colours[i - 1];
        add(flat("success_" + std::to_string(i), 10, 18, [c = c, i](Canvas& cv, double w, double h) {
            cairo_t* cr = cv.context();
            cairo_save(cr);
            cairo_translate(cr, w / 2, h / 2);
            cairo_rotate(cr, (i - 3) * 0.25);
            cv.fillRect(Rect(-3, -7, 6, 14), hex(c), 1, 1.5);
            cairo_restore(cr);
        }));
    }
    add(flat("skipbg", 56, 26, [](Canvas& cv, double w, double h) { box(cv, 0, 0, w, h, kBlack, h / 2, 0.45); }));
    // The ad badge of the home band and the ad rows, 50 x 20 where they show it.
    add(flat("ad_icon", 50, 20, [](Canvas& cv, double w, double h) {
        box(cv, 0, 0, w, h, kBlack, 3, 0.35);
        text(cv, Rect(0, 0, w, h), "广告", 12, kWhite, false);
    }));
    // The boot ad's backgrounds, named by the screen's width in pixels: 320
    // points at 480 and at 568 high, 375 and 414 points.
    for (auto [n, w, h] : {std::tuple{"640", 320.0, 480.0}, std::tuple{"640_r", 320.0, 568.0},
                           std::tuple{"750", 375.0, 667.0}, std::tuple{"1242", 414.0, 736.0}})
        add(flat(n, w, h, launchPicture));
    // The home band's card while its picture loads, at the band's 750 x 272 shape.
    add(flat("header_scroll_placeholder", 375, 136, [](Canvas& cv, double w, double h) {
        picture(cv, w, h, 0xEEF0F3, kPlaceholderGrey);
    }));

    // The lesson-unlocked popover's buttons, and the prompts' answers
    // (download a mission, leave or restart a drill): faces stretched by
    // their centres, to go on in blue and to confirm in green or orange.
    add(buttonFace("btn_orange_unlock", kUnlockOrange));
    add(buttonFace("btn_orange_unlock_h", kOrangeDown));
    for (const char* n : {"btn_blue_unlock", "pass-cancel", "btn_noquit_default", "btn_restar_default"})
        add(buttonFace(n, kPopoverBlue));
    for (const char* n : {"btn_blue_unlock_h", "pass-cancel-pressed", "btn_noquit_pressed", "btn_restar_pressed"})
        add(buttonFace(n, kBlueDown));
    add(buttonFace("pass-ok", kBrandGreen));
    add(buttonFace("pass-ok-pressed", kGreenDown));

    // The practice screens: the close cross on the page's grey, the page
    // dots, the review button (enabled and not), the speaker button and the
    // voice options' waves, still and in their two playing frames.
    add(flat("card_close", 24, 24, [](Canvas& cv, double w, double) { cross(cv, -w / 4, -w / 4, w * 1.5, 2.2, kCardIconGrey); }));
    for (auto [n, c] : {std::pair{"page_gray", 0xCCCCCC}, std::pair{"page_blue", kActionBlue}})
        add(flat(n, 8, 8, [c = c](Canvas& cv, double w, double) { circle(cv, w / 2, w / 2, w / 2, c); }));
    for (auto [n, c] : {std::pair{"explain_activated", kBrandGreen}, std::pair{"explain", 0xCCCCCC}})
        add(flat(n, 25, 25, [c = c](Canvas& cv, double w, double h) {
            circle(cv, w / 2, h / 2, w / 2, c);
            circle(cv, w / 2, h * 0.29, 1.7, kWhite);
            line(cv, {{w / 2, h * 0.46}, {w / 2, h * 0.74}}, 3, kWhite);
        }));
    add(flat("voice_pic", 48, 48, [](Canvas& cv, double w, double) {
        circle(cv, w / 2, w / 2, w / 2, kActionBlue);
        speaker(cv, w * 0.22, w * 0.2, w * 0.6, kWhite, 2);
    }));
    add(flat("wave_gray", 40, 24, [](Canvas& cv, double w, double h) { waveBars(cv, w, h, {0.35, 0.7, 1, 0.6, 0.3}, kHintText); }));
    add(flat("wave_green_1", 40, 24, [](Canvas& cv, double w, double h) { waveBars(cv, w, h, {0.2, 0.45, 0.6, 0.4, 0.2}, kBrandGreen); }));
    add(flat("wave_green_0", 40, 24, [](Canvas& cv, double w, double h) { waveBars(cv, w, h, {0.35, 0.7, 1, 0.6, 0.3}, kBrandGreen); }));

    // The drill: its header's pause and start-again signs, the strip's wide
    // buttons (continue and finish in green, start again in blue), and the
    // transcript's play and pause on its green panel.
    for (auto [n, c] : {std::pair{"stop", kCardIconGrey}, std::pair{"stop_press", kPressedIconGrey}})
        add(flat(n, 24, 24, [c = c](Canvas& cv, double w, double h) {
            box(cv, w * 0.24, h * 0.18, w * 0.16, h * 0.64, c, 1.5);
            box(cv, w * 0.6, h * 0.18, w * 0.16, h * 0.64, c, 1.5);
        }));
    for (auto [n, c] : {std::pair{"pron_refresh", kCardIconGrey}, std::pair{"pron_refresh_pressed", kPressedIconGrey}})
        add(flat(n, 24, 24, [c = c](Canvas& cv, double w, double) { refresh(cv, w / 2, w / 2, w * 1.2, c); }));
    add(stripButton("btn_continue", 184, kBrandGreen));
    add(stripButton("btn_continue_pressed", 184, kGreenDown));
    add(stripButton("btn_retry", 184, kPopoverBlue));
    add(stripButton("btn_retry_pressed", 184, kBlueDown));
    add(stripButton("btn_finish", 88, kBrandGreen));
    add(stripButton("btn_finish_press", 88, kGreenDown));
    add(flat("audio_pause", 36, 36, [](Canvas& cv, double w, double h) {
        box(cv, w * 0.26, h * 0.2, w * 0.16, h * 0.6, kWhite, 2);
        box(cv, w * 0.58, h * 0.2, w * 0.16, h * 0.6, kWhite, 2);
    }));
    add(flat("audio_play", 36, 36, [](Canvas& cv, double w, double h) {
        polygon(cv, {{w * 0.3, h * 0.2}, {w * 0.3, h * 0.8}, {w * 0.8, h * 0.5}}, kWhite);
    }));

    // The help guide's three pages: a picture of what the step is about over
    // its tip, on a white card.
    struct GuidePage {
        const char* first;
        const char* second;
        void (*scene)(Canvas&, double cx, double cy);
    };
    static const GuidePage kGuide[] = {
        {"选好关卡，", "跟着老师开口说英语",
         [](Canvas& cv, double cx, double cy) {
             mascotHead(cv, cx - 34, cy + 14, 96, 0);
             box(cv, cx + 6, cy - 52, 72, 40, kBrandGreen, 12);
             polygon(cv, {{cx + 14, cy - 16}, {cx + 6, cy - 2}, {cx + 30, cy - 14}}, kBrandGreen);
             text(cv, Rect(cx + 6, cy - 52, 72, 40), "Hello!", 18, kWhite);
         }},
        {"说完马上打分，", "看看哪些词还要多练",
         [](Canvas& cv, double cx, double cy) {
             circle(cv, cx, cy - 6, 44, kBrandGreen);
             text(cv, Rect(cx - 44, cy - 50, 88, 88), "A", 48, kWhite);
             // The sentence's words: one not graded, one said well, one said wrong.
             for (auto [x, w, c] : {std::tuple{-96.0, 52.0, kLineGrey}, std::tuple{-36.0, 72.0, kBrandGreen},
                                    std::tuple{44.0, 52.0, kRed}})
                 box(cv, cx + x, cy + 50, w, 12, c, 6);
         }},
        {"过关赢星星，", "解锁更多课程",
         [](Canvas& cv, double cx, double cy) {
             for (int i = -1; i <= 1; ++i) star(cv, cx + i * 52, cy - 24 + std::abs(i) * 10, i == 0 ? 30 : 24, kYellow, kStarGold);
             circle(cv, cx, cy + 44, 24, kPale);
             lock(cv, cx, cy + 44, 26, kBrandGreen);
         }},
    };
    for (int i = 0; i < 3; ++i)
        add(flat("guide_" + std::to_string(i + 1), 272, 288, [page = kGuide[i]](Canvas& cv, double w, double h) {
            box(cv, 0, 0, w, h, kWhite, 12);
            page.scene(cv, w / 2, 96);
            text(cv, Rect(0, h - 96, w, 28), page.first, 18, kTitleText, false);
            text(cv, Rect(0, h - 66, w, 28), page.second, 18, kTitleText, false);
        }));

    // The community's pictures, in its own resource bundle: the strip's
    // picture and voice buttons with the green badge that ticks them, the
    // attachment's close button, the voice panel's record button (the
    // microphone's body is open, so the level drawn under it shows), and the
    // page bar's reply count and "more" buttons.
    const std::string community = "SocialContactUIResource.bundle/";
    for (auto [n, c] : {std::pair{"icon_down_normal", kCommunityGreen}, std::pair{"icon_down_pressed", kCommunityGreenPressed}})
        add(flat(community + n, 18, 18, [c = c](Canvas& cv, double w, double) {
            circle(cv, w / 2, w / 2, w / 2, c);
            tick(cv, 0, 0, w, 1.8, kWhite);
        }));
    for (auto [n, c] : {std::pair{"bar_img_normal", kCommunityIconGrey}, std::pair{"bar_img_pressed", kCommunityGreen}})
        add(flat(community + n, 24, 24, [c = c](Canvas& cv, double w, double h) {
            cairo_t* cr = cv.context();
            cairo_new_path(cr);
            cairo_rectangle(cr, 2.5, 4.5, w - 5, h - 9);
            cairo_set_line_width(cr, 1.8);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            source(cv, c);
            cairo_stroke(cr);
            polygon(cv, {{5, h - 7}, {10, 11}, {14, h - 7}}, c);
            polygon(cv, {{11, h - 7}, {15, 13}, {19, h - 7}}, c, 0.7);
            circle(cv, 16.5, 9.5, 1.8, c);
        }));
    for (auto [n, c] : {std::pair{"bar_recording_normal", kCommunityIconGrey}, std::pair{"bar_recording_pressed", kCommunityGreen}})
        add(flat(community + n, 24, 24, [c = c](Canvas& cv, double w, double) { microphone(cv, w / 2, w / 2, w, c); }));
    add(closeImage(community + "icon_close_normal", 22, 0x9A9A9A, kWhite));
    add(closeImage(community + "icon_close_pressed", 22, kCloseIconGrey, kWhite));
    for (auto [n, c] : {std::pair{"icon_recording_normal", kCommunityGreen}, std::pair{"icon_recording_pressed", kCommunityGreenPressed}})
        add(flat(community + n, 100, 100, [c = c](Canvas& cv, double w, double) {
            circle(cv, w / 2, w / 2, w / 2, c);
            // The body, where the button draws its level: cleared, then ringed.
            const Rect body(40, 25, 20, 35);
            cairo_t* cr = cv.context();
            cairo_save(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            box(cv, body.minX(), body.minY(), body.width(), body.height(), kBlack, 10);
            cairo_restore(cr);
            cairo_new_path(cr);
            cairo_new_sub_path(cr);
            cairo_arc(cr, 50, 35, 11.5, M_PI, 2 * M_PI);
            cairo_arc(cr, 50, 50, 11.5, 0, M_PI);
            cairo_close_path(cr);
            cairo_set_line_width(cr, 3);
            source(cv, kWhite);
            cairo_stroke(cr);
            arc(cv, 50, 48, 18, 0, M_PI, 3, kWhite);
            line(cv, {{50, 66}, {50, 75}}, 3, kWhite);
            line(cv, {{41, 76}, {59, 76}}, 3, kWhite);
        }));
    for (auto [n, c] : {std::pair{"sc_icon_comment", kCommunityGreen}, std::pair{"sc_icon_comment_h", kCommunityGreenPressed}})
        add(flat(community + n, 40, 24, [c = c](Canvas& cv, double w, double) {
            box(cv, 0, 0, w, 20, c, 6);
            polygon(cv, {{8, 19}, {9, 24}, {15, 19}}, c);
        }));
    for (auto [n, c] : {std::pair{"sc_icon_more", kCloseIconGrey}, std::pair{"sc_icon_more_h", kCommunityGreen}})
        add(flat(community + n, 28, 24, [c = c](Canvas& cv, double, double h) {
            for (double x : {5.5, 14.0, 22.5}) circle(cv, x, h / 2, 2.5, c);
        }));

    std::sort(all.begin(), all.end(), [](const ImageSpec& a, const ImageSpec& b) { return a.name < b.name; });
    return all;
}

std::string baseName(std::string name) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) name.resize(name.size() - 4);
    return name;
}

}  // namespace

const std::vector<ImageSpec>& catalog() {
    static const std::vector<ImageSpec> all = buildCatalog();
    return all;
}

const ImageSpec* findImage(const std::string& name) {
    const std::string base = baseName(name);
    const auto& all = catalog();
    auto it = std::lower_bound(all.begin(), all.end(), base, [](const ImageSpec& s, const std::string& n) { return s.name < n; });
    return it != all.end() && it->name == base ? &*it : nullptr;
}

std::shared_ptr<ui::Image> renderImage(const ImageSpec& spec, double scale) {
    auto image = std::make_shared<ui::Image>(int(std::lround(spec.width * scale)), int(std::lround(spec.height * scale)), scale);
    {
        Canvas canvas(*image, true);
        spec.draw(canvas, spec.width, spec.height);
    }
    return image;
}

std::string bundleFileName(const ImageSpec& spec) { return spec.name + "@2x.png"; }

const std::vector<AnimationSpec>& animations() {
    static const std::vector<AnimationSpec> all = buildAnimations();
    return all;
}

const AnimationSpec* findAnimation(const std::string& name) {
    const auto& all = animations();
    auto it = std::lower_bound(all.begin(), all.end(), name, [](const AnimationSpec& s, const std::string& n) { return s.name < n; });
    return it != all.end() && it->name == name ? &*it : nullptr;
}

std::vector<std::shared_ptr<ui::Image>> renderFrames(const AnimationSpec& spec, double scale) {
    std::vector<std::shared_ptr<ui::Image>> frames;
    for (std::size_t f = 0; f < spec.delays.size(); ++f) {
        auto image = std::make_shared<ui::Image>(int(std::lround(spec.width * scale)), int(std::lround(spec.height * scale)), scale);
        {
            Canvas canvas(*image, true);
            spec.draw(canvas, spec.width, spec.height, f);
        }
        frames.push_back(std::move(image));
    }
    return frames;
}

std::vector<uint8_t> animationGif(const AnimationSpec& spec) { return gifOfPictures(renderFrames(spec, 2), spec.delays, spec.matte); }

std::string bundleFileName(const AnimationSpec& spec) {
    const std::size_t dot = spec.name.rfind('.');
    return spec.name.substr(0, dot) + "@2x" + spec.name.substr(dot);
}

bool writeCatalog(const std::string& folder, std::string& error) {
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = sys::joinPath(folder, name);
        const auto slash = path.rfind('/');
        if (slash != std::string::npos) sys::createDirectory(path.substr(0, slash));
        if (bytes.empty() || !sys::writeFile(path, std::string(bytes.begin(), bytes.end()))) {
            error = "cannot write " + path;
            return false;
        }
        return true;
    };
    for (const auto& spec : catalog())
        if (!write(bundleFileName(spec), renderImage(spec, 2)->pngData())) return false;
    for (const auto& spec : animations())
        if (!write(bundleFileName(spec), animationGif(spec))) return false;
    return true;
}

}  // namespace imagegen
