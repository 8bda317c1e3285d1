// Snapshots as a person sees them: glyphs of the real font in the boxes the
// text model lays out, and the shapes views ask for (rounded corners,
// borders, transforms, content modes, gradients, group alpha, shadows).
#include <gtest/gtest.h>

#include "tests/support/Pixels.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Canvas.h"
#include "platform/ui/FontRendering.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/TextUnits.h"

using namespace ui;

namespace {

// A glyph drawn straight by FreeType, as alpha at whole pixels of a bitmap.
struct FreeTypeGlyph {
    // `left` and `top` are where the ink's box starts in the whole bitmap, so at() can be asked
    // with the bitmap's own coordinates.
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> alpha;
    // Pixels outside the glyph's box count as empty, which lets difference() walk a character box
    // larger than the ink.
    int at(int x, int y) const {
        x -= left, y -= top;
        return x < 0 || y < 0 || x >= width || y >= height ? 0 : alpha[std::size_t(y * width + x)];
    }
};

// Owns one FreeType library and one face opened from it. Check ok() before calling metrics() or
// render(), since both use the face without testing it.
class FreeType {
public:
    explicit FreeType(const FontFile& file) {
        // The face is opened only if the library started; if either step fails, ok() stays false.
        ok_ = FT_Init_FreeType(&lib_) == 0 && FT_New_Face(lib_, file.path.c_str(), file.index, &face_) == 0;
    }
    ~FreeType() {
        // The face belongs to the library, so it is released first.
        if (face_) FT_Done_Face(face_);
        if (lib_) FT_Done_FreeType(lib_);
    }
    bool ok() const { return ok_; }

    // The character's advance and ink, unhinted, in ems; none when the face
    // lacks it.
    struct Metrics {
        double advance = 0, inkLeft = 0, inkWidth = 0;
    };
    std::optional<Metrics> metrics(char32_t code) {
        const FT_UInt glyph = FT_Get_Char_Index(face_, code);
        // Index 0 means the face has no glyph for the character. With FT_LOAD_NO_SCALE the
        // measurements come in font units, so they do not depend on any size set on the face.
        if (glyph == 0 || FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return std::nullopt;
        const double em = face_->units_per_EM;
        const FT_Glyph_Metrics& m = face_->glyph->metrics;
        // Dividing by the units per em makes the values scale with the font: an advance of 1024 in
        // an em of 2048 is 0.5, or 10 points at size 20.
        return Metrics{double(m.horiAdvance) / em, double(m.horiBearingX) / em, double(m.width) / em};
    }

    // The glyph at the placement, at the pixel scale, rendered the way the
    // drawing library does (light hinting, grey levels, whole-pixel origin).
    FreeTypeGlyph render(const GlyphPlacement& p, const Font& font, double scale) {
        FreeTypeGlyph g;
        // FreeType takes the size in 64ths of a point, and at 72 dpi a point is one pixel. A 20
        // point font at scale 2 gives 40 * 64 = 2560.
        FT_Set_Char_Size(face_, 0, FT_F26Dot6(std::lround(font.pointSize() * scale * 64)), 72, 72);
        // The matrix is in 16.16 fixed point, where 0x10000 is 1: the width follows the
        // placement's scaleX and the height is unchanged. It stays set on the face, so each call
        // sets it again.
        FT_Matrix m{FT_Fixed(std::lround(p.scaleX * 65536)), 0, 0, 0x10000};
        FT_Set_Transform(face_, &m, nullptr);
        // On failure the glyph comes back empty. Against a picture with ink difference() then
        // gives 1, so a glyph that could not be drawn does not pass for a match.
        if (FT_Load_Glyph(face_, FT_UInt(p.glyph), FT_LOAD_TARGET_LIGHT) != 0 ||
            FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0)
            return g;
        const FT_Bitmap& b = face_->glyph->bitmap;
        // The placement's origin is the pen position on the baseline, rounded to a whole pixel.
        // FreeType counts bitmap_top upwards from the baseline while pixel rows run downwards,
        // hence the subtraction in the next line.
        g.left = int(std::lround(p.origin.x * scale)) + face_->glyph->bitmap_left;
        g.top = int(std::lround(p.origin.y * scale)) - face_->glyph->bitmap_top;
        g.width = int(b.width), g.height = int(b.rows);
        // Rows in FreeType's buffer are `pitch` bytes apart, which may be more than the width.
        // They are copied tightly packed, as at() expects, and the copy outlives the next glyph
        // loaded into the same slot.
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) g.alpha.push_back(b.buffer[y * b.pitch + x]);
        return g;
    }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
    bool ok_ = false;
};

// How far the picture's alpha in the pixel box is from the glyph's: the
// summed difference over the summed ink of both (0 the same, 1 disjoint).
double difference(const Image& image, int x0, int y0, int x1, int y1, const FreeTypeGlyph& g) {
    // The larger alpha of each pixel counts as its ink: 200 against 100 gives 100 / 200 = 0.5. The
    // far edges x1 and y1 are not included.
    double diff = 0, ink = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const int a = image.pixelAt(x, y).alphaByte(), b = g.at(x, y);
            diff += std::abs(a - b);
            ink += std::max(a, b);
        }
    // With no ink on either side the result is 1, so two blanks are not taken for a match.
    return ink > 0 ? diff / ink : 1;
}

}  // namespace

TEST(UiDrawing, LabelGlyphsAreTheFontsOwnInTheirBoxes) {
    const FontFile* file = drawingFontFile();
    ASSERT_NE(file, nullptr) << "no font found: run scripts/setup";
    EXPECT_TRUE(file->coversChinese) << file->path;
    FreeType ft(*file);
    ASSERT_TRUE(ft.ok()) << file->path;

    const std::string text = "Good morning \u65e9\u4e0a\u597d";
    const double scale = 2;
    auto label = std::make_shared<Label>(Rect(0, 0, 200, 30));
    label->setFont(Font::systemFont(20));
    label->setText(text);
    const auto image = renderView(*label, scale);

    // The model's boxes: one line, left-aligned, centred vertically.
    const Font& font = label->font();
    // Works out independently of the label where its single line should stand: in a 30 point high
    // label half of the spare height lies above it.
    const double top = (30 - font.lineHeight()) / 2;
    std::vector<Rect> boxes;
    std::vector<FreeTypeGlyph> glyphs;
    // Runs along the line as the left edge of the next box and ends as the width of the whole
    // text, which the check for stray ink uses.
    double x = 0;
    for (const TextChar& c : textChars(text)) {
        const Rect box(x, top, font.advance(c.code), font.lineHeight());
        x += box.width();
        const GlyphPlacement p = placeGlyph(c.code, box, font, scale);
        if (c.code == ' ') {
            EXPECT_EQ(p.kind, GlyphPlacement::Nothing);
            continue;
        }
        ASSERT_EQ(p.kind, GlyphPlacement::Glyph) << std::hex << unsigned(c.code);
        // Latin words are set in their own face (below).
        EXPECT_EQ(p.latin, c.code < 0x80) << std::hex << unsigned(c.code);
        // `ft` has the drawing font open, and a Latin placement's glyph number belongs to another
        // face, so it would pick an unrelated glyph here.
        if (p.latin) continue;
        boxes.push_back(box);
        glyphs.push_back(ft.render(p, font, scale));
    }
    ASSERT_EQ(boxes.size(), 3u);
    // Each box shows its own glyph, and plainly not the glyph of another
    // character moved into the same place.
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // The box is widened to whole pixels, down at the near edges and up at the far ones, so
        // that ink on a partly covered pixel is counted.
        const int x0 = int(boxes[i].minX() * scale), y0 = int(boxes[i].minY() * scale);
        const int x1 = int(std::ceil(boxes[i].maxX() * scale)), y1 = int(std::ceil(boxes[i].maxY() * scale));
        const double own = difference(*image, x0, y0, x1, y1, glyphs[i]);
        EXPECT_LT(own, 0.15) << "glyph " << i;
        for (std::size_t j = 0; j < boxes.size(); ++j) {
            if (j == i) continue;
            FreeTypeGlyph other = glyphs[j];
            // All boxes share the same top, so moving the other glyph sideways by the distance
            // between the two left edges is enough to lay it over this one.
            other.left += x0 - int(boxes[j].minX() * scale);
            // Comparing with `own` plus a margin shows that the measure can tell the characters
            // apart, and that the limit of 0.15 is not met by just any glyph.
            EXPECT_GT(difference(*image, x0, y0, x1, y1, other), own + 0.2) << "glyph " << i << " vs " << j;
        }
    }
    // No ink outside the boxes.
    int stray = 0;
    for (int py = 0; py < image->pixelHeight(); ++py)
        for (int px = 0; px < image->pixelWidth(); ++px) {
            // Each pixel is judged by its centre, turned back into points: pixel 0 at scale 2 lies
            // at 0.25.
            const Point pt{(px + 0.5) / scale, (py + 0.5) / scale};
            const bool inBox = pt.x < x && pt.y >= top && pt.y < top + font.lineHeight();
            if (!inBox && image->pixelAt(px, py).alphaByte() > 0) ++stray;
        }
    EXPECT_EQ(stray, 0);
}

// The first and last columns with ink, in pixels.
std::pair<int, int> inkColumns(const Image& image) {
    // Both columns are inclusive. A picture without ink gives its width and -1, a pair in the
    // wrong order that cannot pass for a real extent.
    int lo = image.pixelWidth(), hi = -1;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x)
            if (image.pixelAt(x, y).alphaByte() > 0) lo = std::min(lo, x), hi = std::max(hi, x);
    return {lo, hi};
}

TEST(UiDrawing, TheModelMeasuresLatinTextByTheLatinFacesOwnAdvances) {
    // First and last character of each range, both included; the last two ranges hold a single
    // character.
    const char32_t blocks[][2] = {{0x20, 0x7E}, {0xA0, 0x17F}, {0x2010, 0x203A}, {0x20AC, 0x20AC}, {0x2122, 0x2122}};
    for (FontWeight weight : {FontWeight::Regular, FontWeight::Bold}) {
        const FontFile* file = latinFontFile(weight);
        ASSERT_NE(file, nullptr) << "no Latin font: run scripts/setup";
        EXPECT_EQ(file->family, "Liberation Sans");
        SCOPED_TRACE(file->path);
        FreeType ft(*file);
        ASSERT_TRUE(ft.ok());
        for (const auto& [first, last] : blocks) {
            for (char32_t c = first; c <= last; ++c) {
                const auto own = ft.metrics(c);
                const auto model = latinAdvance(c, weight);
                // The model and the face must also agree on which characters are lacking, so a
                // missing entry is as much a failure as a wrong number. The values compared after
                // this are in ems and hold for every size.
                ASSERT_EQ(own.has_value(), model.has_value()) << std::hex << unsigned(c);
                if (own) {
                    EXPECT_DOUBLE_EQ(*model, own->advance) << std::hex << unsigned(c);
                }
            }
        }
    }
}

TEST(UiDrawing, AnEnglishSentenceIsSetInOneFaceAtItsOwnSpacing) {
    // Every word as wide as the Latin face sets it: none condensed, none
    // spread out, short words ("I", "am", "do?") and long ones alike.
    const std::string sentence = "Good morning, Tom! How do you do? I am fine, thank you. \u201cWell-known\u201d";
    const double scale = 2;
    for (const Font& font : {Font::systemFont(17), Font::boldSystemFont(17)}) {
        SCOPED_TRACE(font.name());
        FreeType ft(*latinFontFile(font.weight()));
        ASSERT_TRUE(ft.ok());
        // At 17 points and scale 2 this is 34, the factor that turns the ems added up below into
        // pixels of the picture.
        const double px = font.pointSize() * scale;  // pixels per em
        std::size_t start = 0;
        while (start < sentence.size()) {
            // After the last word find() returns npos, which the minimum turns into the length of
            // the sentence. `start` then goes one past the end and the loop stops.
            const std::size_t space = std::min(sentence.find(' ', start), sentence.size());
            const std::string word = sentence.substr(start, space - start);
            start = space + 1;
            // Where the face puts the word's ink, in ems from its start.
            double x = 0, left = 1e9, right = -1e9;
            for (const TextChar& c : textChars(word)) {
                const auto m = ft.metrics(c.code);
                ASSERT_TRUE(m) << word;
                // The ink need not start at the pen position or end at the advance, so the extent
                // is gathered from every character of the word and not taken from the first and
                // last.
                left = std::min(left, x + m->inkLeft);
                right = std::max(right, x + m->inkLeft + m->inkWidth);
                // The glyph is the Latin face's, at its box's left, as wide as it is.
                const GlyphPlacement p = placeGlyph(c.code, Rect(4 + x * font.pointSize(), 0, font.advance(c.code), 30), font, scale);
                EXPECT_TRUE(p.latin) << word;
                EXPECT_EQ(p.scaleX, 1) << word;
                // The box starts at 4 points plus the advances so far. An exact match means that
                // the glyph is neither centred nor shifted in its box.
                EXPECT_DOUBLE_EQ(p.origin.x, 4 + x * font.pointSize()) << word;
                x += m->advance;
            }
            // The word's width is the plain sum of its advances, so any extra spacing in the model
            // would show here.
            EXPECT_DOUBLE_EQ(font.widthOfText(word), x * font.pointSize()) << word;
            auto label = std::make_shared<Label>(Rect(0, 0, 200, 30));
            label->setFont(font);
            label->setText(word);
            const auto image = renderView(*label, scale);
            const auto [lo, hi] = inkColumns(*image);
            // The tolerance of 1.5 pixels leaves room for glyphs set at whole pixels and for soft
            // edges. `hi` is the last inked column, so one is added to compare it with the right
            // edge of the ink.
            EXPECT_NEAR(lo, left * px, 1.5) << word;
            EXPECT_NEAR(hi + 1, right * px, 1.5) << word;
        }
        auto label = std::make_shared<Label>(Rect(0, 0, 375, 60));
        label->setFont(font);
        label->setNumberOfLines(0);
        label->setText(sentence);
        // The wrapped sentence is kept as a picture and nothing is asserted about it; the suffix
        // gives the two weights separate names.
        testsupport::keepPicture(*renderView(*label, scale),
                                 std::string("english_sentence") + (font.weight() == FontWeight::Bold ? "_bold" : ""));
    }
}

TEST(UiDrawing, CharactersTheFontLacksAreEmptyBoxes) {
    // A private-use character: no font has it.
    const Font font = Font::systemFont(20);
    // The placement reports the lack itself, so a caller can draw a box without asking the font
    // again.
    const GlyphPlacement p = placeGlyph(0xE000, Rect(0, 0, 10, 24), font);
    EXPECT_EQ(p.kind, GlyphPlacement::MissingBox);
    auto label = std::make_shared<Label>(Rect(0, 0, 10, 24));
    label->setFont(font);
    label->setText("\ue000");
    const auto image = renderView(*label, 2);
    // Ink on the box's outline, none inside it.
    int ink = 0;
    // Looks along one row, 2 * 19 - 1 = 37, the last pixel row above y 19. Two upright sides alone
    // would leave few inked pixels there, so more than 6 of the 20 points to a horizontal edge.
    for (int x = 0; x < image->pixelWidth(); ++x) ink += image->pixelAt(x, 2 * 19 - 1).alphaByte() > 0;
    EXPECT_GT(ink, 6);
    // Pixel (10, 24) is the middle of the 20 x 48 picture and has to stay empty.
    EXPECT_EQ(image->pixelAt(10, 2 * 12).alphaByte(), 0);
}

namespace {

using Check = std::function<bool(const Color&)>;
bool clear(const Color& c) { return c.alphaByte() == 0; }
bool inked(const Color& c) { return c.alphaByte() > 0; }
// The wanted colour is copied into the check, so a temporary may be passed. The comparison is
// exact, so a blended edge pixel does not pass.
Check is(const Color& want) { return [want](const Color& c) { return c == want; }; }

// An image of two halves, red on the left and blue on the right.
std::shared_ptr<Image> halves(int w, int h) {
    auto image = std::make_shared<Image>(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A pixel takes four bytes in the order red, green, blue, alpha, in rows without
            // padding.
            uint8_t* p = &image->mutablePixels()[std::size_t(y * w + x) * 4];
            p[0] = x < w / 2 ? 255 : 0, p[2] = x < w / 2 ? 0 : 255, p[3] = 255;
        }
    return image;
}

std::shared_ptr<View> box(const Rect& frame, const Color& c) {
    auto v = std::make_shared<View>(frame);
    v->setBackgroundColor(c);
    return v;
}

// The view is square and most pictures given to it are 20 x 10, so the modes differ visibly.
// Fitting scales by 2, to 40 x 20 in rows 10 to 29, and filling scales by 4, to 80 x 40.
std::shared_ptr<ImageView> imageView(ContentMode mode, std::shared_ptr<Image> image) {
    auto v = std::make_shared<ImageView>(Rect(0, 0, 40, 40));
    v->setImage(std::move(image));
    v->setContentMode(mode);
    return v;
}

}  // namespace

TEST(UiDrawing, ShapesTransformsAndContentModes) {
    const Color red = Color::rgba(1, 0, 0), blue = Color::rgba(0, 0, 1), white = Color::white();
    struct Probe {
        Point at;  // pixel, at scale 1
        Check check;
        const char* what;
    };
    struct Case {
        const char* name;
        // Views are built when the case runs. The builders refer to the colours above, which live
        // as long as the table does.
        std::function<std::shared_ptr<View>()> build;  // a 40 x 40 view
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        {"rounded corners",
         [&] {
             auto v = box(Rect(0, 0, 40, 40), red);
             // The arc's centre is (10, 10). The middle of pixel (1, 1) is 8.5 * 1.41 = 12 away
             // and outside, while the far corner of pixel (3, 3) is 7 * 1.41 = 9.9 away, so that
             // pixel is fully red.
             v->layer().cornerRadius = 10;
             return v;
         },
         {{{0, 0}, clear, "corner"}, {{39, 39}, clear, "corner"}, {{20, 0}, is(red), "edge"}, {{1, 1}, clear, "outside the arc"}, {{3, 3}, is(red), "inside the arc"}}},
        {"border over the subviews, rounded",
         [&] {
             auto v = box(Rect(0, 0, 40, 40), white);
             v->addSubview(box(Rect(0, 0, 40, 40), red));
             // The border lies inside the bounds and covers pixels 0 to 2, over the subview that
             // fills the view; pixel 3 is the first to show red.
             v->layer().borderWidth = 3;
             v->layer().borderColor = blue;
             // A corner radius alone does not clip subviews, so the red child still shows at (0,
             // 0), outside the border's arc.
             v->layer().cornerRadius = 8;
             return v;
         },
         {{{0, 20}, is(blue), "border"}, {{2, 20}, is(blue), "border"}, {{3, 20}, is(red), "inside"},
          {{0, 0}, is(red), "corner of the unclipped subview"}}},
        {"clipping to rounded bounds",
         [&] {
             auto v = std::make_shared<View>(Rect(0, 0, 40, 40));
             v->addSubview(box(Rect(-10, -10, 60, 60), red));
             v->layer().cornerRadius = 12;
             // This is what cuts the subview, which reaches 10 points past every side, down to the
             // rounded bounds.
             v->layer().masksToBounds = true;
             return v;
         },
         {{{0, 0}, clear, "corner"}, {{20, 20}, is(red), "middle"}, {{20, 0}, is(red), "edge"}}},
        {"rotated view's bounding box",
         [&] {
             auto v = std::make_shared<View>(Rect(0, 0, 40, 40));
             auto bar = box(Rect(5, 15, 30, 10), red);  // 30 wide, 10 high
             // The bar turns about its centre (20, 20), so it then covers x 15 to 25 and y 5 to
             // 35. The probes at x 8 and 31 lie where its ends were before.
             bar->setTransform(Transform::rotation(M_PI / 2));
             v->addSubview(bar);
             return v;
         },
         {{{20, 6}, is(red), "turned up"}, {{20, 33}, is(red), "turned down"}, {{8, 20}, clear, "left end gone"},
          {{31, 20}, clear, "right end gone"}}},
        {"rotated label's text",
         [&] {
             auto v = std::make_shared<View>(Rect(0, 0, 40, 40));
             auto label = std::make_shared<Label>(Rect(0, 14, 40, 12));
             label->setFont(Font::systemFont(12));
             label->setText("MMMM");  // 40 wide, the stems at both ends
             // The label's centre is also (20, 20), so its 40 x 12 frame comes to stand at x 14 to
             // 26 over the full height. The glyphs have to turn with the frame to leave ink at
             // both ends.
             label->setTransform(Transform::rotation(M_PI / 2));
             v->addSubview(label);
             return v;
         },
         {{{20, 1}, inked, "text turned upright"}, {{20, 38}, inked, "text turned upright"},
          {{2, 20}, clear, "nothing where it stood"}, {{37, 20}, clear, "nothing where it stood"}}},
        {"scale to fill",
         [&] { return imageView(ContentMode::ScaleToFill, halves(20, 10)); },
         {{{0, 0}, is(red), "stretched"}, {{39, 39}, is(blue), "stretched"}}},
        {"aspect fit letterboxes",
         [&] { return imageView(ContentMode::ScaleAspectFit, halves(20, 10)); },
         {{{20, 5}, clear, "bar above"}, {{20, 34}, clear, "bar below"}, {{5, 15}, is(red), "image"},
          {{35, 25}, is(blue), "image"}}},
        {"aspect fill crops when clipping",
         [&] {
             auto v = imageView(ContentMode::ScaleAspectFill, halves(20, 10));
             // The picture covers 80 x 40, so 20 points are cut off on either side. The change of
             // colour stays in the middle at x 20, between the probes at 15 and 24.
             v->setClipsToBounds(true);
             return v;
         },
         {{{0, 0}, is(red), "covered"}, {{39, 39}, is(blue), "covered"}, {{15, 20}, is(red), "left of the middle"}, {{24, 20}, is(blue), "right of the middle"}}},
        {"centre keeps the size",
         [&] { return imageView(ContentMode::Center, halves(10, 10)); },
         {{{16, 20}, is(red), "image"}, {{23, 20}, is(blue), "image"}, {{14, 20}, clear, "around"},
          {{20, 14}, clear, "around"}}},
        {"alpha applies to the view and its subviews as one",
         [&] {
             auto v = box(Rect(0, 0, 40, 40), red);
             v->addSubview(box(Rect(0, 0, 20, 40), red));
             // Blending each view by itself would give 1 - 0.5 * 0.5 = 0.75 where the child
             // overlaps, an alpha of about 191. Drawn as one group, both halves come to 128.
             v->setAlpha(0.5);
             return v;
         },
         {{{5, 20}, [](const Color& c) { return c.alphaByte() == 128; }, "half"},
          {{35, 20}, [](const Color& c) { return c.alphaByte() == 128; }, "half"}}},
        {"gradient sublayer over the background, under the subviews",
         [&] {
             auto v = box(Rect(0, 0, 40, 40), white);
             v->addSubview(box(Rect(0, 36, 40, 4), white));
             auto gradient = std::make_shared<GradientLayer>();
             gradient->frame = Rect(0, 5, 40, 30);
             gradient->colors = {red, blue};
             gradient->locations = {0.2, 0.8};  // pure red to y 11, pure blue from y 29
             v->layer().addSublayer(std::make_shared<Layer>());
             // Index 0 puts the gradient before the plain layer added just above it, so both ways
             // of adding a sublayer are used.
             v->layer().insertSublayer(gradient, 0);
             return v;
         },
         {{{20, 2}, is(white), "background above"}, {{20, 7}, is(red), "start colour carried on"},
          {{20, 20}, [](const Color& c) { return c.redByte() > 80 && c.blueByte() > 80 && c.alphaByte() == 255; },
           "between"},
          {{20, 33}, is(blue), "end colour carried on"}, {{20, 37}, is(white), "subview over it"}}},
        {"shadow below",
         [&] {
             auto v = std::make_shared<View>(Rect(0, 0, 40, 40));
             auto card = box(Rect(10, 10, 20, 20), white);
             card->layer().shadowOpacity = 1;
             // The card covers y 10 to 30 and its shadow y 14 to 34, so 4 points show below it.
             // With radius 0 the edge is sharp, and the probe at y 32 reads full black.
             card->layer().shadowOffset = Size{0, 4};
             card->layer().shadowRadius = 0;
             v->addSubview(card);
             return v;
         },
         {{{20, 32}, is(Color::black()), "shadow"}, {{20, 8}, clear, "none above"}, {{20, 20}, is(white), "card"}}},
    };
    for (const Case& c : cases) {
        const auto view = c.build();
        const auto image = renderView(*view, 1);
        // At scale 1 and this width a pixel and a point of the view are the same, which the probes
        // rely on. A wrong size ends the test before any pixel is read.
        ASSERT_EQ(image->pixelWidth(), 40) << c.name;
        for (const Probe& p : c.probes)
            EXPECT_TRUE(p.check(image->pixelAt(int(p.at.x), int(p.at.y))))
                << c.name << ": " << p.what << " at " << p.at.x << "," << p.at.y << " is "
                << image->pixelAt(int(p.at.x), int(p.at.y)).description();
    }
}

TEST(UiDrawing, StretchableImagesKeepTheirCaps) {
    // 5 x 3: a red left column, a blue right column and white between.
    auto src = std::make_shared<Image>(5, 3, 1);
    src->fill(Color::white());
    for (int y = 0; y < 3; ++y) {
        auto* p = &src->mutablePixels()[std::size_t(y * 5) * 4];
        // The pixels start out white, so clearing green and blue leaves red; in the last column
        // clearing red and green leaves blue.
        p[1] = p[2] = 0;
        p = &src->mutablePixels()[std::size_t(y * 5 + 4) * 4];
        p[0] = p[1] = 0;
    }
    auto view = std::make_shared<ImageView>(Rect(0, 0, 40, 3));
    // Stretched evenly from 5 to 40, each column would become 8 wide, red to pixel 7 and blue from
    // 32. White at pixels 1 and 37 shows that the ends keep their width and the middle takes up
    // the rest.
    view->setImage(src->stretchableImageWithLeftCapWidth(2, 0));
    const auto image = renderView(*view, 1);
    EXPECT_EQ(image->pixelAt(0, 1), Color::rgba(1, 0, 0));
    EXPECT_EQ(image->pixelAt(1, 1), Color::white());  // the cap is not stretched
    EXPECT_EQ(image->pixelAt(20, 1), Color::white());
    EXPECT_EQ(image->pixelAt(39, 1), Color::rgba(0, 0, 1));
    EXPECT_EQ(image->pixelAt(37, 1), Color::white());
}

TEST(UiDrawing, ArcBandsFillTheirAnglesBetweenTheirRadii) {
    ui::Image image(40, 40);
    {
        // The canvas ends with this block, before the pixels are read.
        ui::Canvas canvas(image, true);
        // The quarter from twelve to three o'clock of a band 10 wide.
        canvas.fillArcBand(ui::Point{20, 20}, 20, 10, -M_PI / 2, 0, ui::Color::white());
    }
    // The middle of this pixel is 12.5 right of the centre and 9.5 above it, about 15.7 away and
    // so between the radii 10 and 20. Pixel (23, 17) is about 4.3 away and (39, 1) about 26.9.
    EXPECT_EQ(image.pixelAt(32, 10), ui::Color::white());   // in the band, in the quarter
    EXPECT_EQ(image.pixelAt(8, 10).alphaByte(), 0);         // in the band, outside the quarter
    EXPECT_EQ(image.pixelAt(23, 17).alphaByte(), 0);        // inside the inner radius
    EXPECT_EQ(image.pixelAt(39, 1).alphaByte(), 0);         // beyond the outer radius
    ui::Image empty(4, 4);
    {
        ui::Canvas canvas(empty, true);
        // Equal angles are an empty sweep and not a full circle. A zero outer radius draws nothing
        // either, although the band's width is then larger than the radius.
        canvas.fillArcBand(ui::Point{2, 2}, 2, 1, 1, 1, ui::Color::white());  // no angle
        canvas.fillArcBand(ui::Point{2, 2}, 0, 1, 0, 3, ui::Color::white());  // no radius
    }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(empty.pixelAt(x, y).alphaByte(), 0);
}
