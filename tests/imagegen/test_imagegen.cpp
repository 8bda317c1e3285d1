// The bundle's pictures: every name a screen asks for is drawn, committed
// and found by the bundle; the committed files match what the generator
// draws now; and they keep the bundle small.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <set>

#include "kit/Palette.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Files.h"
#include "platform/ui/Image.h"
#include "tools/imagegen/CoursePictures.h"
#include "tools/imagegen/Drawing.h"
#include "tools/imagegen/GifWriter.h"
#include "tools/imagegen/ImageCatalog.h"
#include "tests/imagegen/AskedPictures.h"

namespace {

namespace fs = std::filesystem;

TEST(BundleImages, EveryNameTheScreensAskForIsDrawnAndFound) {
    sys::Bundle::main().resetForTesting();
    for (const auto& spec : imagegen::catalog()) {
        for (const std::string& asked : {spec.name, spec.name + ".png"}) {
            auto image = ui::Image::imageNamed(asked);
            ASSERT_TRUE(image) << asked;
            EXPECT_FALSE(image->isPlaceholder()) << asked << ": run the images target and commit resources/images";
            EXPECT_EQ(image->scale(), 2) << asked;
            EXPECT_DOUBLE_EQ(image->size().width, spec.width) << asked;
            EXPECT_DOUBLE_EQ(image->size().height, spec.height) << asked;
        }
    }
    for (const auto& spec : imagegen::animations()) {
        auto image = ui::Image::imageNamed(spec.name);
        ASSERT_TRUE(image) << spec.name;
        EXPECT_FALSE(image->isPlaceholder()) << spec.name << ": run the images target and commit resources/images";
        EXPECT_EQ(image->scale(), 2) << spec.name;
        EXPECT_EQ(image->size(), (ui::Size{spec.width, spec.height})) << spec.name;
        EXPECT_EQ(image->images().size(), spec.delays.size()) << spec.name;
        for (std::size_t f = 0; f < image->frameDurations().size(); ++f)
            EXPECT_DOUBLE_EQ(image->frameDurations()[f], spec.delays[f] / 100.0) << spec.name << " frame " << f;
    }
}

// Every picture the screens ask for, by whatever way their sources name it,
// is in the catalogue (and so, by the test above, in the bundle).
TEST(BundleImages, EveryPictureTheSourcesAskForIsInTheCatalogue) {
    const auto asked = askedpictures::askedFor(askedpictures::readSources(
        SUNFALL_SOURCE_DIR,
        {"app", "kit", "lessons", "cards", "profile", "pronunciation", "speech", "SocialContact", "ads", "widget", "shell"}));
    // The reading finds names however they are handed on: as they stand, by
    // a constant, through one wrapper or two, into a resource bundle's
    // folder, returned by a function (an override too), held by a local,
    // built at run time or printed.
    EXPECT_GT(asked.names.size(), 150u);
    for (const char* name : {"loadingGif.gif", "card_close", "voice_pic", "btn_orange_unlock", "btn_noquit_default",
                             "stop", "wave_green_0", "SocialContactUIResource.bundle/icon_down_normal",
                             "ribbon_misson_blue", "ribbon_misson_gray", "640_r", "750"})
        EXPECT_TRUE(asked.names.count(name)) << name << " is not found in the sources";
    for (const char* wrapper : {"lessonImageButton", "unlockButton", "SCResourceImage", "setForm"})
        EXPECT_TRUE(asked.wrappers.count(wrapper)) << wrapper;
    EXPECT_TRUE(asked.prefixes.count("FakePortait/portait"));
    EXPECT_TRUE(asked.formats.count("guide_%d.png"));

    std::vector<std::string> drawn;
    for (const auto& spec : imagegen::catalog()) drawn.push_back(spec.name);
    for (const auto& spec : imagegen::animations()) drawn.push_back(spec.name);
    for (const auto& name : asked.names)
        EXPECT_TRUE(imagegen::findImage(name) || imagegen::findAnimation(name)) << name << " is asked for but not drawn";
    for (const auto& start : asked.prefixes)
        EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [&](const std::string& n) { return n.rfind(start, 0) == 0; }))
            << start << "… is asked for but nothing of that name is drawn";
    for (const auto& format : asked.formats) {
        // The format as a pattern: "%d" a number, ".png" left off as the catalogue does.
        std::string pattern;
        for (std::size_t i = 0; i < format.size(); ++i) {
            if (format.compare(i, 2, "%d") == 0) {
                pattern += "[0-9]+";
                ++i;
            } else {
                if (std::string("\\^$.|?*+()[]{}").find(format[i]) != std::string::npos) pattern += '\\';
                pattern += format[i];
            }
        }
        const std::regex printed("^" + pattern + "$");
        EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [&](const std::string& n) {
            return std::regex_match(n, printed) || std::regex_match(n + ".png", printed);
        })) << format << " is asked for but nothing it prints is drawn";
    }
}

TEST(BundleImages, CommittedPicturesMatchTheGeneratorAndStaySmall) {
    const fs::path folder = fs::path(SUNFALL_SOURCE_DIR) / "resources" / "images";
    std::uintmax_t total = 0;
    std::set<std::string> expected;
    for (const auto& spec : imagegen::catalog()) {
        const fs::path file = folder / imagegen::bundleFileName(spec);
        expected.insert(file.lexically_normal().string());
        auto committed = ui::Image::imageWithContentsOfFile(file.string());
        ASSERT_TRUE(committed) << file;
        auto drawn = imagegen::renderImage(spec, 2);
        EXPECT_EQ(committed->pixels(), drawn->pixels()) << spec.name << ": run the images target and commit resources/images";
    }
    for (const auto& spec : imagegen::animations()) {
        const fs::path file = folder / imagegen::bundleFileName(spec);
        expected.insert(file.lexically_normal().string());
        const auto committed = sys::readFile(file.string());
        ASSERT_TRUE(committed) << file;
        const auto drawn = imagegen::animationGif(spec);
        EXPECT_EQ(*committed, std::string(drawn.begin(), drawn.end())) << spec.name << ": run the images target and commit resources/images";
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        total += entry.file_size();
        EXPECT_TRUE(expected.count(entry.path().lexically_normal().string())) << entry.path() << " is no longer drawn";
    }
    // Some 250 flat pictures: a megabyte leaves room for the screens to come.
    EXPECT_LT(total, 1024u * 1024u);
}

// A GIF pixel is opaque or transparent, with one palette of 256 colours.
TEST(BundleImages, GifFramesKeepTheColoursThePaletteHoldsAndRoundTheRest) {
    auto picture = [](bool gradient) {
        auto image = std::make_shared<ui::Image>(32, 16, 1);
        auto& px = image->mutablePixels();
        for (int i = 0; i < 32 * 16; ++i) {
            px[size_t(i) * 4] = uint8_t(gradient ? i / 2 : 200);
            px[size_t(i) * 4 + 1] = uint8_t(gradient ? i % 2 * 100 : 10);
            px[size_t(i) * 4 + 2] = 30;
            px[size_t(i) * 4 + 3] = 255;
        }
        px[3] = 0;                // (0, 0) transparent
        px[4 * 4 + 3] = 128;      // (4, 0) half over the matte
        return image;
    };
    constexpr int kMatte = 0x0000FF;
    for (const bool gradient : {false, true}) {
        SCOPED_TRACE(gradient ? "512 colours" : "one colour");
        const auto drawn = picture(gradient);
        const auto gif = imagegen::gifOfPictures({drawn, picture(gradient)}, {7, 9}, kMatte);
        const auto back = ui::Image::imageWithData(gif);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->images().size(), 2u);
        EXPECT_EQ(back->frameDurations(), (std::vector<double>{0.07, 0.09}));
        const auto& frame = *back->images()[1];
        EXPECT_EQ(frame.pixelAt(0, 0), ui::Color::clear());
        const ui::Color half = frame.pixelAt(4, 0), was = drawn->pixelAt(4, 0);
        EXPECT_EQ(half.alphaByte(), 255);
        EXPECT_NEAR(half.blueByte(), (30 + 255) / 2, 2) << "laid on the matte";
        EXPECT_NEAR(half.redByte(), was.redByte() / 2, 2);
        int furthest = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) {
                if ((x == 0 || x == 4) && y == 0) continue;
                const ui::Color a = frame.pixelAt(x, y), b = drawn->pixelAt(x, y);
                furthest = std::max({furthest, std::abs(a.redByte() - b.redByte()), std::abs(a.greenByte() - b.greenByte()),
                                     std::abs(a.blueByte() - b.blueByte())});
            }
        // 512 colours take steps of 4 (steps of 2 would still leave 256):
        // within 2 of the drawing.
        EXPECT_LE(furthest, gradient ? 2 : 0);
    }
}

TEST(BundleImages, PicturesShowTheirColourAtTheCentre) {
    struct CentreCase {
        const char* name;
        uint32_t rgb;
    };
    const CentreCase cases[] = {
        {"icon_star.png", 0xF5C223},         {"star_mission_gray", 0xF7F8FA},
        {"btn_green", palette::kBrandGreen}, {"btn_gray_56", palette::kMutedText},
        {"icon_dot_number", 0xFF3B30},       {"setting_cell_bg.png", palette::kWhite},
        {"class-1", palette::kPathGreen},    {"class-disable", 0xAEB0BE},
        {"objective", palette::kPathGreen},
    };
    for (const auto& c : cases) {
        auto image = ui::Image::imageNamed(c.name);
        ASSERT_TRUE(image && !image->isPlaceholder()) << c.name;
        const ui::Color px = image->pixelAt(image->pixelWidth() / 2, image->pixelHeight() / 2);
        EXPECT_EQ(int(std::lround(px.alpha * 255)), 255) << c.name;
        EXPECT_EQ(int(std::lround(px.red * 255)), int(c.rgb >> 16 & 0xFF)) << c.name;
        EXPECT_EQ(int(std::lround(px.green * 255)), int(c.rgb >> 8 & 0xFF)) << c.name;
        EXPECT_EQ(int(std::lround(px.blue * 255)), int(c.rgb & 0xFF)) << c.name;
    }
    // A stretchable button keeps its colour when stretched wide.
    auto button = ui::Image::imageNamed("btn_green");
    EXPECT_EQ(button->pixelAt(2, button->pixelHeight() / 2).green, button->pixelAt(button->pixelWidth() / 2, 4).green);
}

TEST(BundleImages, EarnedAndUnearnedStarsAreToldApartOnWhatTheySitOn) {
    auto apart = [](const ui::Color& a, const ui::Color& b) {
        return 255 * std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
    };
    // The colours a star of a picture shows over a background: at its centre,
    // and the one that differs most from the background within its reach
    // (an empty star shows by its edge).
    struct Seen {
        ui::Color centre;
        double strongest = 0;
    };
    auto seen = [&](const std::string& name, double x, double y, double reach, const ui::Color& under) {
        Seen s{under};
        auto image = ui::Image::imageNamed(name);
        EXPECT_TRUE(image && !image->isPlaceholder()) << name;
        if (!image) return s;
        auto at = [&](double px, double py) {
            const ui::Color c = image->pixelAt(int(px * image->scale()), int(py * image->scale()));
            auto mix = [&](double top, double bottom) { return top * c.alpha + bottom * (1 - c.alpha); };
            return ui::Color::rgba(mix(c.red, under.red), mix(c.green, under.green), mix(c.blue, under.blue), 1);
        };
        s.centre = at(x, y);
        const double step = 1 / image->scale();
        for (double px = x - reach; px <= x + reach; px += step)
            for (double py = y - reach; py <= y + reach; py += step) s.strongest = std::max(s.strongest, apart(at(px, py), under));
        return s;
    };
    auto centre = [](const std::string& name) {
        auto image = ui::Image::imageNamed(name);
        return image->pixelAt(image->pixelWidth() / 2, image->pixelHeight() / 2);
    };
    struct Row {
        std::string earned, unearned;
        double earnedX, unearnedX, y, reach;  // the stars' centres and half their size, in points
        ui::Color background;
        const char* where;
    };
    std::vector<Row> rows;
    // A mission badge's row of three, one star earned, on the six badge colours.
    for (int badge : {0x307AAB, 0xFFCC00, 0xF9725E, 0x02CE99, 0x799DFE, 0xC0D401})
        rows.push_back({"pass_star1", "pass_star1", 74.0 / 6, 74.0 / 6 * 5, 10.5, 4, imagegen::draw::hex(badge),
                        "mission badge"});
    // The start popover's stars on its white card; the result popovers' on
    // the blue ribbon and the grey one.
    rows.push_back({"start_begin_yellow", "start_begin_gray", 10, 10, 10.6, 8, ui::Color::white(), "card"});
    for (const auto& [background, where] :
         {std::pair{centre("ribbon_misson_blue"), "blue ribbon"}, std::pair{centre("ribbon_misson_gray"), "grey ribbon"}})
        rows.push_back({"star_mission_yellow", "star_mission_gray", 14, 14, 14.8, 11, background, where});
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.where) + " " + std::to_string(r.background.redByte()) + "," +
                     std::to_string(r.background.greenByte()) + "," + std::to_string(r.background.blueByte()));
        const Seen earned = seen(r.earned, r.earnedX, r.y, r.reach, r.background);
        const Seen unearned = seen(r.unearned, r.unearnedX, r.y, r.reach, r.background);
        EXPECT_GE(apart(earned.centre, r.background), 48) << "an earned star stands out";
        EXPECT_GE(unearned.strongest, 48) << "a star not earned still shows";
        EXPECT_GE(apart(earned.centre, unearned.centre), 100) << "earned and not earned differ";
    }
}

TEST(BundleImages, DialogueBubblesLetTheirWhiteTextRead) {
    // Contrast of white against the bubble's colour, as luminances compare.
    auto luminance = [](const ui::Color& c) {
        auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
    };
    for (const char* colour : {"gray", "green"})
        for (const char* side : {"left", "right"}) {
            const std::string name = std::string("dialogue_bubble_") + colour + "_" + side;
            auto image = ui::Image::imageNamed(name);
            ASSERT_TRUE(image && !image->isPlaceholder()) << name;
            const ui::Color px = image->pixelAt(image->pixelWidth() / 2, image->pixelHeight() / 2);
            EXPECT_GE(1.05 / (luminance(px) + 0.05), 3.0) << name;
        }
}

}  // namespace

TEST(CoursePictures, CardPicturesAreOpaqueScenesAndLevelsHaveTheirEmblems) {
    // Stored as JPEG, which keeps no transparency: every pixel must be
    // opaque, and a picture is more than a plain panel.
    ASSERT_GE(imagegen::cardPictures().size(), 24u);
    for (const auto& spec : imagegen::cardPictures()) {
        EXPECT_EQ(spec.width, imagegen::kCardPictureWidth) << spec.name;
        EXPECT_EQ(spec.height, imagegen::kCardPictureHeight) << spec.name;
        const auto image = imagegen::renderImage(spec, 1);
        std::set<uint32_t> colours;
        bool opaque = true;
        for (size_t i = 0; i < image->pixels().size(); i += 4) {
            opaque = opaque && image->pixels()[i + 3] == 255;
            colours.insert(uint32_t(image->pixels()[i]) << 16 | uint32_t(image->pixels()[i + 1]) << 8 | image->pixels()[i + 2]);
        }
        EXPECT_TRUE(opaque) << spec.name;
        EXPECT_GT(colours.size(), 3u) << spec.name;
        EXPECT_EQ(imagegen::findCardPicture(spec.name), &spec);
    }
    EXPECT_EQ(imagegen::findCardPicture("unicorn"), nullptr);
    // An emblem's icon shows its colour at the rim and white inside.
    for (const auto& emblem : imagegen::emblemNames()) {
        const auto icon = imagegen::renderImage(imagegen::categoryIcon(emblem, 0x307AAB, true), 2);
        EXPECT_EQ(icon->pixelWidth(), 80) << emblem;
        const ui::Color rim = icon->pixelAt(40, 3);
        EXPECT_EQ(rim.blueByte(), 0xAB) << emblem;
        bool white = false;
        for (int x = 20; x < 60 && !white; ++x)
            for (int y = 20; y < 60 && !white; ++y) white = icon->pixelAt(x, y) == ui::Color::white();
        EXPECT_TRUE(white) << emblem;
        // A level's badge is earned by finishing the level, with however
        // many stars: it shows no star of the star colour.
        const auto badge = imagegen::renderImage(imagegen::levelBadge(emblem, 0x66CD0E), 2);
        int gold = 0;
        for (size_t i = 0; i < badge->pixels().size(); i += 4) {
            const auto& p = badge->pixels();
            gold += (uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2]) == uint32_t(imagegen::draw::kYellow);
        }
        EXPECT_EQ(gold, 0) << emblem;
    }
}
