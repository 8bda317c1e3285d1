// Colours, fonts, label and text-view factories, image helpers and the card
// palette.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kit/ColorHelper.h"
#include "kit/ImageHelper.h"
#include "kit/LabelHelper.h"
#include "kit/QNColorRender.h"
#include "kit/TextViewHelper.h"
#include "kit/XAppearance.h"
#include "platform/sys/Device.h"

using ui::Color;
using ui::Font;

namespace {
// The division happens in single precision and is widened afterwards, because the tests compare
// colours exactly. 128 / 255.0 worked out in double would differ in the low bits from the widened
// float and fail. Alpha is passed through as a double, undivided.
Color rgb(float r, float g, float b, double a = 1) {
    return Color{static_cast<double>(r / 255.0f), static_cast<double>(g / 255.0f), static_cast<double>(b / 255.0f),
                 a};
}
}  // namespace

TEST(Colors, Functions) {
    EXPECT_EQ(XColorWithRGB(255, 128, 0), rgb(255, 128, 0));
    EXPECT_EQ(XColorWithRGB(255, 128, 0).green, static_cast<double>(128 / 255.0f));  // single precision, widened
    EXPECT_EQ(XColorWithRGBA(1, 2, 3, 0.25), rgb(1, 2, 3, 0.25));
    EXPECT_EQ(XColorWithRGB(510, -255, 0), rgb(510, -255, 0));  // nothing clamped
    // 510 / 255 is exactly 2 in floating point, so a plain literal can be compared here without
    // rounding.
    EXPECT_EQ(XColorWithRGB(510, 0, 0).red, 2.0);
    EXPECT_EQ(XColorWithHex(0x66CD0E), rgb(0x66, 0xCD, 0x0E));
    // The 0x7F is not read as alpha either: both colours must match in all four components, so
    // alpha stays at 1.
    EXPECT_EQ(XColorWithHex(0x7F66CD0E), XColorWithHex(0x66CD0E));  // high byte ignored
    EXPECT_EQ(XColorWithHexAlpha(0, 0.3), rgb(0, 0, 0, 0.3));
    EXPECT_EQ(XColorWithGray(239), rgb(239, 239, 239));
    EXPECT_EQ(colorWithHex(0x123456), XColorWithHex(0x123456));
    EXPECT_EQ(XSystemFont(14), Font::systemFont(14));
}

TEST(Colors, HexStrings) {
    const Color want = XColorWithHex(0x66CD0E);
    // Leading white space and one 0x or 0X prefix are skipped, then hex digits of either case are
    // read up to the first other character. "66CD0Ezz" therefore stops before the z and still
    // gives 0x66CD0E.
    const char* same[] = {"66CD0E", "66cd0e", "0x66CD0E", "0X66cd0e", "  \n0x66CD0E", "66CD0Ezz"};
    for (const char* text : same) EXPECT_EQ(colorWithHexString(std::string(text)), want) << text;
    const Color black = XColorWithHex(0);
    // Input without a usable number gives black, not an error. A '#' is no prefix here, so
    // "#66CD0E" reads no digits and ends as 0; a caller holding such strings has to strip the '#'
    // first.
    const std::optional<std::string> blacks[] = {std::nullopt, "", "zz", "-12", "0x", "#66CD0E", " #66cd0e",
                                                 "##66CD0E"};
    for (const auto& text : blacks) EXPECT_EQ(colorWithHexString(text), black) << text.value_or("(absent)");
    EXPECT_EQ(colorWithHexString("FF66CD0E"), want);             // bits above 24 ignored
    // Nine digits do not fit in 32 bits. The value sticks at 0xFFFFFFFF, whose low 24 bits are
    // white; simply dropping the high bits would leave 0x456789.
    EXPECT_EQ(colorWithHexString("123456789"), XColorWithHex(0xFFFFFF));  // saturates
}

TEST(Colors, AttributedTextHelpers) {
    // The three absent arguments ask for the defaults: the 14-point system font, black and the
    // default paragraph style. Index 2 lies in the non-ASCII character, which shows that the
    // attributes cover the text beyond its ASCII part.
    const auto s = XAttributedString("ab你", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_NE(s.attribute<Font>(ui::kFontAttributeName, 2), nullptr);
    EXPECT_EQ(*s.attribute<Font>(ui::kFontAttributeName, 2), XSystemFont(14));
    EXPECT_EQ(*s.attribute<Color>(ui::kForegroundColorAttributeName, 0), Color::black());
    EXPECT_EQ(*s.attribute<ui::ParagraphStyle>(ui::kParagraphStyleAttributeName, 1), ui::ParagraphStyle::defaultStyle());
    EXPECT_EQ(s.attributesAt(0).size(), 3u);
    EXPECT_EQ(s.size(), XSystemFont(14).sizeOfText("ab你"));  // measured in the 14-point system font

    const auto styled = XAttributedString("x", XSystemFont(20), XColorWithGray(9), XParagraphStyleWithLineSpacing(4));
    EXPECT_EQ(*styled.attribute<Font>(ui::kFontAttributeName, 0), XSystemFont(20));
    EXPECT_EQ(styled.attribute<ui::ParagraphStyle>(ui::kParagraphStyleAttributeName, 0)->lineSpacing, 4);
    EXPECT_EQ(XParagraphStyleWithLineSpacing(3).lineBreakMode, ui::LineBreakMode::WordWrapping);
}

namespace {
// Adds nothing of its own; it exists to show that the label factories can build a subclass and
// return it with that type.
class TitleLabel : public ui::Label {};
}  // namespace

TEST(LabelFactories, DefaultsAndLineBreaking) {
    const Color grey = XColorWithGray(153), red = XColorWithRGB(255, 0, 0);
    // A label made from a size truncates its tail, while one made from a font wraps by words. That
    // is the one default in which the two families differ here; colours default alike.
    auto bySize = labelWithFontSizeColor(16, grey);
    EXPECT_EQ(bySize->font(), XSystemFont(16));
    EXPECT_EQ(bySize->textColor(), grey);
    EXPECT_EQ(bySize->backgroundColor(), Color::clear());
    EXPECT_EQ(bySize->lineBreakMode(), ui::LineBreakMode::TruncatingTail);
    EXPECT_EQ(bySize->frame(), ui::Rect());
    EXPECT_EQ(labelWithFontSize(12)->textColor(), Color::black());
    EXPECT_EQ(labelWithFontSizeColorBackgroundColor(12, grey, red)->backgroundColor(), red);

    auto byFont = labelWithFontColor(XSystemFont(10), grey);
    EXPECT_EQ(byFont->lineBreakMode(), ui::LineBreakMode::WordWrapping);
    EXPECT_EQ(byFont->backgroundColor(), Color::clear());
    EXPECT_EQ(labelWithFont(XSystemFont(10))->textColor(), Color::black());
    EXPECT_EQ(labelWithFontColorBackgroundColor(XSystemFont(10), grey, red)->backgroundColor(), red);

    // A single line that does not fit: word wrapping shows no ellipsis, the
    // size-made label keeps tail truncation.
    bySize = labelWithFontSizeColor(10, grey);
    // Both labels now have the same font size, text and frame, so what they display can differ
    // only through the line break mode. Wrapping drops "cccc" without a sign, and tail truncation
    // gives up characters to make room for the ellipsis.
    for (const auto& label : {byFont, bySize}) {
        label->setText("aaaa bbbb cccc");
        label->setFrame(ui::Rect(0, 0, 48, 12));
    }
    EXPECT_EQ(byFont->displayedLines(), std::vector<std::string>{"aaaa bbbb"});
    EXPECT_EQ(bySize->displayedLines(), std::vector<std::string>{"aaaa bb\u2026"});

    // The variable's type is the check: this compiles only if the factory returns a pointer to the
    // requested class and not to ui::Label.
    std::shared_ptr<TitleLabel> title = labelWithFontColor<TitleLabel>(XSystemFont(18), grey);
    EXPECT_EQ(title->font(), XSystemFont(18));
}

TEST(TextViewFactories, Defaults) {
    // The text view falls back to 12 points, unlike the attributed string, which falls back to 14.
    auto v = initWithFrameFontColor(ui::Rect(1, 2, 3, 4), std::nullopt, std::nullopt);
    EXPECT_EQ(v->frame(), ui::Rect(1, 2, 3, 4));
    EXPECT_EQ(v->font(), Font::systemFont(12));
    EXPECT_EQ(v->textColor(), Color::black());
    EXPECT_EQ(v->backgroundColor(), Color::clear());
    EXPECT_EQ(initWithFrameSize(ui::Rect(), 15)->font(), Font::systemFont(15));
    EXPECT_EQ(initWithFrameSizeColor(ui::Rect(), 15, XColorWithGray(1))->textColor(), XColorWithGray(1));
}

// Levels above 0.1 and up to 2.0 are used, and others count as 0.5. So 0.1, 0.0 and 2.01 give 49,
// while 0.105 gives 9 and 2.0 gives 199. The sizes are odd, which gives the window a centre pixel.
TEST(ImageHelpers, BlurKernelSizes) {
    const std::pair<double, int> cases[] = {{0.1, 49}, {0.11, 9}, {0.5, 49}, {1.0, 99}, {2.0, 199}, {2.01, 49},
                                            {0.0, 49}, {0.105, 9}};
    for (const auto& [level, k] : cases) EXPECT_EQ(blurKernelSize(level), k) << level;
}

TEST(ImageHelpers, BoxBlurAveragesWithEdgeExtension) {
    // An opaque 5 x 1 row whose red channel is 0, 0, 255, 0, 0.
    ui::Image row(5, 1, 2);
    // Pixels take four bytes, red first and alpha last: x * 4 + 3 is the alpha of pixel x, and 2 *
    // 4 is the red of the middle pixel.
    auto& px = row.mutablePixels();
    for (int x = 0; x < 5; ++x) px[static_cast<std::size_t>(x) * 4 + 3] = 255;
    px[2 * 4] = 255;
    // Level 0.11 gives k = 9: every output is the mean over 9 x 9 with
    // clamped edges; in one row that is 9 samples along x.
    const auto blurred = blurryImageWithBlurLevel(row, 0.11);
    // The blur keeps the pixel count but not the scale: the row went in at 2 and comes back at 1.
    // In the red channel at x = 0 one sample in nine is 255, and 255 / 9 = 28.3 is expected as 28.
    ASSERT_EQ(blurred->pixelWidth(), 5);
    EXPECT_EQ(blurred->scale(), 1);
    // At x = 0 the window covers x = -4..4 -> clamped: 0 x5, then 0, 255, 0, 0.
    EXPECT_EQ(blurred->pixels()[0], (255 + 4) / 9);
    EXPECT_EQ(blurred->pixels()[3], 255);  // alpha stays opaque
    // Uniform images stay uniform.
    ui::Image flat(7, 6);
    // Level 1.0 means k = 99, far wider than this 7 x 6 image, so most samples are repeated edge
    // pixels. Exact equality shows that summing and dividing them adds no rounding drift.
    flat.fill(XColorWithRGB(10, 20, 30));
    const auto same = blurryImageWithBlurLevel(flat, 1.0);
    EXPECT_EQ(same->pixels(), flat.pixels());
}

TEST(ImageHelpers, FileFallBackToDoubleScale) {
    // The process id in the name keeps test runs that go on at the same time out of each other's
    // files.
    const auto dir = std::filesystem::temp_directory_path() / ("kit_img_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // file is complete before a test line loads it.
    const auto write = [&](const std::string& name) {
        const auto png = ui::Image(4, 4).pngData();
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    };
    // Only the @2x names are written. Loading "a.png" or "plain" can therefore succeed only
    // through the fallback, and the scale of 2 comes with it.
    write("a@2x.png");
    write("plain@2x.");
    auto a = qn_ImageWithContentsOfFile((dir / "a.png").string());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->scale(), 2);
    EXPECT_TRUE(qn_ImageWithContentsOfFile((dir / "plain").string()));  // no extension: "plain@2x."
    EXPECT_FALSE(qn_ImageWithContentsOfFile((dir / "none.png").string()));
    std::filesystem::remove_all(dir);
}

TEST(ImageHelpers, StretchCaps) {
    const auto oneByOne = stretchableImageByCenter(ui::Image(1, 1));
    EXPECT_EQ(oneByOne->leftCapWidth(), 0);
    EXPECT_EQ(oneByOne->topCapHeight(), 0);
    // A cap is (n - 1) / 2 in whole points, leaving one point in the middle to stretch. Width 30
    // gives 14 on the left and 30 - 14 - 1 = 15 on the right; height 41 gives 20 and 20.
    const auto big = stretchableImageByCenter(ui::Image(30, 41));
    EXPECT_EQ(big->leftCapWidth(), 14);
    EXPECT_EQ(big->topCapHeight(), 20);
    EXPECT_EQ(rightCapWidth(*big), 15);
    EXPECT_EQ(bottomCapHeight(*big), 20);
    EXPECT_EQ(stretchableImageByHeightCenter(ui::Image(20, 21))->leftCapWidth(), 0);
    EXPECT_EQ(stretchableImageByHeightCenter(ui::Image(20, 21))->topCapHeight(), 10);
    EXPECT_EQ(stretchableImageByWidthCenter(ui::Image(20, 21))->leftCapWidth(), 9);
    EXPECT_EQ(stretchableImageByWidthCenter(ui::Image(20, 21))->topCapHeight(), 0);
    // Caps are in points: a 2x image of 40 pixels is 20 points wide.
    EXPECT_EQ(stretchableImageByCenter(ui::Image(40, 40, 2))->leftCapWidth(), 9);
}

TEST(ImageHelpers, SolidColourImage) {
    // The image is 2 x 2 points at the screen's scale, so scale 3 makes it 6 x 6 pixels and (5, 5)
    // its last corner. The device is shared state and is reset before the checks, so a failing one
    // cannot leave the scale behind.
    sys::Device::current().screenScale = 3;
    const auto image = imageWithColor(XColorWithRGB(255, 0, 0));
    sys::Device::current().resetForTesting();
    EXPECT_EQ(image->size(), (ui::Size{2, 2}));
    EXPECT_EQ(image->pixelWidth(), 6);
    EXPECT_EQ(image->leftCapWidth(), 0);
    EXPECT_EQ(image->topCapHeight(), 0);
    EXPECT_EQ(image->pixelAt(5, 5), XColorWithRGB(255, 0, 0));
}

TEST(CardPalette, TurnsAndNumbers) {
    // The palette is one shared object whose index moves with use, so the test resets it before
    // and after.
    QNColorRender::resetForTesting();
    QNColorRender& palette = QNColorRender::sharedInstance();
    EXPECT_EQ(&palette, &QNColorRender::sharedInstance());
    ASSERT_EQ(palette.colorArray.size(), 4u);
    EXPECT_EQ(palette.index, -1);
    // Each call first advances the index and then reads that group: from -1 to 0 for the greens,
    // then to 1 for the blues.
    EXPECT_EQ(palette.getCardColors()[0], XColorWithHex(0x66CD0E));  // greens first
    EXPECT_EQ(palette.getCardColors()[1], XColorWithHex(0x86AAFF));
    // Asking by number wraps around the four groups, 5 mod 4 = 1, and leaves the turn where it
    // was.
    EXPECT_EQ(palette.getCardColorsByNum(5)[2], XColorWithHex(0x95B7FF));  // blues
    EXPECT_EQ(palette.index, 1);                                           // untouched
    // setIndex names the group that the next turn will show, so the index held is one lower: 0 is
    // kept as -1.
    palette.setIndex(0);
    EXPECT_EQ(palette.index, -1);
    palette.setIndex(6);
    EXPECT_EQ(palette.getCardColors()[0], XColorWithHex(0x02CE99));  // teals
    EXPECT_EQ(palette.getCardColorsByNum(-1)[0], XColorWithHex(0xF8725E));
    QNColorRender::resetForTesting();
}
