#include "platform/ui/FontRendering.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/sys/Log.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/TextUnits.h"

namespace ui {

namespace {

constexpr const char* kFontFileVariable = "SUNFALL_FONT_FILE";
constexpr const char* kFontPackage = "fonts-wqy-microhei";
// Latin text has a proportional face of its own, the same on every machine:
// the setup script installs its package.
constexpr const char* kLatinFamily = "Liberation Sans";
constexpr const char* kLatinPackage = "fonts-liberation2";
// Where Debian's packages put fonts with Chinese coverage, for machines
// whose fontconfig does not list them.
const char* const kKnownFontFiles[] = {
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
};
constexpr char32_t kLatinProbe = U'A';
constexpr char32_t kChineseProbes[] = {U'\u65E9', U'\u4E0A', U'\u597D'};  // 早上好
constexpr char32_t kObjectReplacement = 0xFFFC;

struct Candidate {
    FontFile file;
    bool latin = false;
    bool mono = false;
    int score() const { return (latin ? 4 : 0) + (file.coversChinese ? 2 : 0) + (mono ? 1 : 0); }
};

// Every face of the file that FreeType opens, judged by its coverage.
std::vector<Candidate> facesOf(FT_Library lib, const std::string& path, std::optional<int> onlyIndex = {}) {
    std::vector<Candidate> out;
    for (int i = onlyIndex.value_or(0), n = i + 1; i < n; ++i) {
        FT_Face face = nullptr;
        if (FT_New_Face(lib, path.c_str(), i, &face) != 0) break;
        if (!onlyIndex) n = int(face->num_faces);
        Candidate c;
        c.file.path = path;
        c.file.index = i;
        c.file.family = face->family_name ? face->family_name : "";
        c.latin = FT_Get_Char_Index(face, kLatinProbe) != 0;
        c.file.coversChinese =
            std::all_of(std::begin(kChineseProbes), std::end(kChineseProbes),
                        [&](char32_t ch) { return FT_Get_Char_Index(face, ch) != 0; });
        c.mono = FT_IS_FIXED_WIDTH(face) || c.file.family.find("Mono") != std::string::npos;
        FT_Done_Face(face);
        out.push_back(std::move(c));
    }
    return out;
}

// The fonts fontconfig lists that have Latin capitals (and Chinese, when
// asked), in a stable order.
std::vector<std::pair<std::string, int>> fontconfigFiles(bool chinese) {
    std::vector<std::pair<std::string, int>> out;
    // A configuration of our own, gone once the list is made.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return out;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* need = FcCharSetCreate();
    FcCharSetAddChar(need, kLatinProbe);
    if (chinese)
        for (char32_t ch : kChineseProbes) FcCharSetAddChar(need, ch);
    FcPatternAddCharSet(pattern, FC_CHARSET, need);
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    if (FcFontSet* set = FcFontList(config, pattern, objects)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
            FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
            out.emplace_back(reinterpret_cast<const char*>(file), index);
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcCharSetDestroy(need);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    std::sort(out.begin(), out.end());
    return out;
}

// The regular and bold upright faces of one family as fontconfig lists them.
struct FamilyFiles {
    std::optional<FontFile> regular, bold;
};
FamilyFiles fontconfigFamily(const char* family) {
    FamilyFiles out;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return out;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, nullptr);
    if (FcFontSet* set = FcFontList(config, pattern, objects)) {
        std::vector<std::tuple<std::string, int, int>> found;  // file, index, weight
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            int index = 0, weight = FC_WEIGHT_REGULAR;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
            FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
            FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight);
            found.emplace_back(reinterpret_cast<const char*>(file), index, weight);
        }
        FcFontSetDestroy(set);
        std::sort(found.begin(), found.end());
        for (const auto& [file, index, weight] : found) {
            if (weight == FC_WEIGHT_REGULAR && !out.regular) out.regular = FontFile{file, index, family, false};
            if (weight == FC_WEIGHT_BOLD && !out.bold) out.bold = FontFile{file, index, family, false};
        }
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return out;
}

// The best face among the candidates: Latin first, then Chinese, then
// monospaced; the first listed among equals.
std::optional<FontFile> best(const std::vector<Candidate>& all) {
    const Candidate* pick = nullptr;
    for (const auto& c : all)
        if (c.latin && (!pick || c.score() > pick->score())) pick = &c;
    if (!pick) return std::nullopt;
    return pick->file;
}

std::optional<FontFile> findFontFile(FT_Library lib) {
    if (const char* env = std::getenv(kFontFileVariable); env && *env) {
        if (auto f = best(facesOf(lib, env))) return f;
        sys::logError("font: %s=%s is not a font with Latin letters; looking elsewhere", kFontFileVariable, env);
    }
    std::vector<Candidate> all;
    for (const auto& [path, index] : fontconfigFiles(true)) {
        auto faces = facesOf(lib, path, index);
        all.insert(all.end(), faces.begin(), faces.end());
    }
    if (auto f = best(all); f && f->coversChinese) return f;
    for (const char* path : kKnownFontFiles) {
        auto faces = facesOf(lib, path);
        all.insert(all.end(), faces.begin(), faces.end());
    }
    if (auto f = best(all); f && f->coversChinese) return f;
    for (const auto& [path, index] : fontconfigFiles(false)) {
        auto faces = facesOf(lib, path, index);
        all.insert(all.end(), faces.begin(), faces.end());
    }
    return best(all);
}

// Advance and ink extent of a glyph, in ems.
struct GlyphMetrics {
    unsigned long glyph = 0;
    double advance = 0, inkLeft = 0, inkWidth = 0;
};

// One face of a font file opened for drawing: one FreeType face for the
// metrics (under our lock) and one the drawing library holds (under its own).
class OpenFace {
public:
    bool open(FT_Library lib, const FontFile& file) {
        if (FT_New_Face(lib, file.path.c_str(), file.index, &metrics_) != 0) return false;
        if (FT_New_Face(lib, file.path.c_str(), file.index, &drawn_) != 0) return false;
        cairo_ = cairo_ft_font_face_create_for_ft_face(drawn_, 0);
        return true;
    }
    // A bold made from the regular outline.
    void synthesizeBold() { cairo_ft_font_face_set_synthesize(cairo_, CAIRO_FT_SYNTHESIZE_BOLD); }
    bool isOpen() const { return cairo_ != nullptr; }
    cairo_font_face_t* cairoFace() const { return cairo_; }

    GlyphMetrics metrics(char32_t code) {
        std::lock_guard lk(mutex_);
        auto it = cache_.find(code);
        if (it != cache_.end()) return it->second;
        GlyphMetrics m;
        m.glyph = FT_Get_Char_Index(metrics_, code);
        if (m.glyph != 0 && FT_Load_Glyph(metrics_, FT_UInt(m.glyph), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0) {
            const double em = metrics_->units_per_EM;
            m.advance = double(metrics_->glyph->metrics.horiAdvance) / em;
            m.inkLeft = double(metrics_->glyph->metrics.horiBearingX) / em;
            m.inkWidth = double(metrics_->glyph->metrics.width) / em;
        }
        cache_.emplace(code, m);
        return m;
    }

private:
    FT_Face metrics_ = nullptr, drawn_ = nullptr;
    cairo_font_face_t* cairo_ = nullptr;
    std::mutex mutex_;
    std::unordered_map<char32_t, GlyphMetrics> cache_;
};

class DrawingFace {
public:
    DrawingFace() {
        if (FT_Init_FreeType(&lib_) != 0) {
            sys::logError("font: FreeType did not start; text is drawn as boxes");
            return;
        }
        options_ = cairo_font_options_create();
        cairo_font_options_set_antialias(options_, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_SLIGHT);
        cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);
        openLatin();
        file_ = findFontFile(lib_);
        if (!file_) {
            sys::logError("font: no font file found (install %s, as scripts/setup does, or set %s); "
                          "text is drawn as boxes",
                          kFontPackage, kFontFileVariable);
            return;
        }
        if (!file_->coversChinese)
            sys::logError("font: no font with Chinese characters found (install %s, as scripts/setup does); "
                          "drawing with %s, Chinese shows as boxes",
                          kFontPackage, file_->path.c_str());
        if (!regular_.open(lib_, *file_) || !bold_.open(lib_, *file_)) {
            sys::logError("font: cannot open %s; text is drawn as boxes", file_->path.c_str());
            file_.reset();
            return;
        }
        // The file has one weight: bold is made from it.
        bold_.synthesizeBold();
    }
    // Lives as long as the process: the drawing library may hold the faces
    // in its caches until exit.

    const std::optional<FontFile>& file() const { return file_; }
    const std::optional<FontFile>& latinFile(FontWeight weight) const {
        return weight == FontWeight::Bold && latinHasBold_ ? latinBoldFile_ : latinFile_;
    }
    const cairo_font_options_t* options() const { return options_; }

    // The one choice of face for a character: the Latin face for what the
    // metrics model measures by that face's advances, else the main face.
    bool inLatinFace(char32_t code, FontWeight weight) {
        if (!latinFile_ || !latinAdvance(code, weight)) return false;
        return latinRegular_.metrics(code).glyph != 0;
    }
    OpenFace& face(bool latin, bool bold) {
        if (latin) return bold ? latinBold_ : latinRegular_;
        return bold ? bold_ : regular_;
    }
    // Whether the face's bold is made from the regular outline.
    bool synthesizedBold(bool latin) const { return !latin || !latinHasBold_; }

private:
    void openLatin() {
        const FamilyFiles files = fontconfigFamily(kLatinFamily);
        if (!files.regular || !latinRegular_.open(lib_, *files.regular)) {
            sys::logError("font: %s not found (install %s, as scripts/setup does); Latin text is drawn in the "
                          "main font",
                          kLatinFamily, kLatinPackage);
            return;
        }
        latinFile_ = files.regular;
        latinBoldFile_ = files.bold;
        latinHasBold_ = files.bold && latinBold_.open(lib_, *files.bold);
        if (!latinHasBold_) {
            latinBold_.open(lib_, *files.regular);
            latinBold_.synthesizeBold();
        }
    }

    FT_Library lib_ = nullptr;
    std::optional<FontFile> file_, latinFile_, latinBoldFile_;
    OpenFace regular_, bold_, latinRegular_, latinBold_;
    bool latinHasBold_ = false;
    cairo_font_options_t* options_ = nullptr;
};

DrawingFace& drawingFace() {
    static DrawingFace* face = new DrawingFace();  // never destroyed, see above
    return *face;
}

bool drawsNothing(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code < 0xA0) || isWhitespaceOrNewline(code) || code == kObjectReplacement;
}

// What a glyph's advance may pass its box by and still fit: rounding of the
// sums that made the box.
constexpr double kFit = 1e-6;

// Synthetic bold widens the outline by about a 24th of an em.
constexpr double kBoldWidening = 1.0 / 24;

}  // namespace

const FontFile* drawingFontFile() {
    const auto& f = drawingFace().file();
    return f ? &*f : nullptr;
}

const FontFile* latinFontFile(FontWeight weight) {
    const auto& f = drawingFace().latinFile(weight);
    return f ? &*f : nullptr;
}

GlyphPlacement placeGlyph(char32_t code, const Rect& box, const Font& font, CGFloat scale) {
    GlyphPlacement p;
    if (drawsNothing(code) || box.width() <= 0) return p;
    if (scale <= 0) scale = 1;
    // Glyphs are drawn at whole pixels: the baseline moves up to one, as
    // descenders have the least room in the line.
    p.origin = {box.minX(), std::floor((box.minY() + font.ascender()) * scale + 1e-6) / scale};
    DrawingFace& face = drawingFace();
    const bool bold = font.weight() == FontWeight::Bold;
    p.latin = face.inLatinFace(code, font.weight());
    const GlyphMetrics m = p.latin || face.file() ? face.face(p.latin, bold && p.latin).metrics(code) : GlyphMetrics{};
    if (m.glyph == 0) {
        p.kind = GlyphPlacement::MissingBox;
        return p;
    }
    p.kind = GlyphPlacement::Glyph;
    p.glyph = m.glyph;
    // In pixels from here on.
    const double em = font.pointSize() * scale;
    if (p.latin) {
        // The model gave the box this glyph's own advance: it starts at the
        // box's left edge, not moved to a whole pixel, so that letters keep
        // the face's spacing. Only a box of other width (a run box) moves it to
        // the middle, condensed where narrower.
        const double natural = m.advance * em, room = box.width() * scale;
        if (natural > room + kFit)
            p.scaleX = std::max(1.0 / 64, std::floor(room / natural * 64) / 64);
        p.origin.x = box.minX() + std::max(0.0, room - natural * p.scaleX) / 2 / scale;
        return p;
    }
    const double widening = bold && face.synthesizedBold(p.latin) ? kBoldWidening : 0;
    const double inkLeft = (m.inkLeft - widening / 2) * em;
    const double inkWidth = (m.inkWidth + widening) * em;
    const long boxLeft = std::lround(box.minX() * scale), boxRight = std::lround(box.maxX() * scale);
    long x = std::lround(box.minX() * scale + (box.width() * scale - m.advance * em) / 2);
    if (inkWidth > 0) {
        // The origins at which the ink's pixels stay within the box's.
        auto room = [&](double sx) {
            const double a = inkLeft * sx;
            return std::pair<long, long>{boxLeft - long(std::floor(a)), boxRight - long(std::ceil(a + inkWidth * sx))};
        };
        auto [lo, hi] = room(1);
        if (lo > hi) {
            // Condensed in steps of a 64th, so that few sizes of the font are made.
            double sx = std::floor(std::min(1.0, double(boxRight - boxLeft - 1) / inkWidth) * 64) / 64;
            while (sx > 1.0 / 64 && (std::tie(lo, hi) = room(sx), lo > hi)) sx -= 1.0 / 64;
            p.scaleX = std::max(sx, 1.0 / 64);
            x = std::lround((box.midX() * scale) - (inkLeft + inkWidth / 2) * p.scaleX);
        }
        if (lo <= hi) x = std::clamp(x, lo, hi);
    }
    p.origin.x = double(x) / scale;
    return p;
}

struct GlyphPainter::Run {
    bool latin = false, bold = false;
    CGFloat size = 0, scaleX = 1;
    Color color;
    std::vector<cairo_glyph_t> glyphs;
};

GlyphPainter::GlyphPainter(Canvas& canvas) : canvas_(canvas), run_(std::make_unique<Run>()) {}

GlyphPainter::~GlyphPainter() { flush(); }

void GlyphPainter::add(bool latin, const Font& font, CGFloat scaleX, const Color& color, unsigned long glyph,
                       Point origin) {
    const bool bold = font.weight() == FontWeight::Bold;
    Run& r = *run_;
    if (!r.glyphs.empty() && (r.latin != latin || r.bold != bold || r.size != font.pointSize() || r.scaleX != scaleX ||
                              r.color != color))
        paint();
    r.latin = latin;
    r.bold = bold;
    r.size = font.pointSize();
    r.scaleX = scaleX;
    r.color = color;
    r.glyphs.push_back(cairo_glyph_t{glyph, origin.x, origin.y});
}

void GlyphPainter::draw(char32_t code, const Rect& box, const Font& font, const Color& color, CGFloat alpha) {
    const GlyphPlacement p = placeGlyph(code, box, font, canvas_.image().scale());
    const Color c = color.withAlpha(color.alpha * alpha);
    if (p.kind == GlyphPlacement::Nothing || c.alpha <= 0) return;
    if (p.kind == GlyphPlacement::MissingBox) {
        // An empty box from the baseline up to about the height of capitals.
        paint();
        const CGFloat em = font.pointSize();
        const Rect r(box.minX() + box.width() * 0.15, p.origin.y - 0.7 * em, box.width() * 0.7, 0.7 * em);
        canvas_.strokeInside(r, std::max<CGFloat>(em / 14, 1 / canvas_.image().scale()), color, alpha);
        return;
    }
    add(p.latin, font, p.scaleX, c, p.glyph, p.origin);
}

void GlyphPainter::flush() { paint(); }

void GlyphPainter::paint() {
    Run& r = *run_;
    if (r.glyphs.empty()) return;
    DrawingFace& face = drawingFace();
    cairo_t* cr = canvas_.context();
    cairo_save(cr);
    cairo_set_font_face(cr, face.face(r.latin, r.bold).cairoFace());
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, r.size * r.scaleX, r.size);
    cairo_set_font_matrix(cr, &m);
    cairo_set_font_options(cr, face.options());
    cairo_set_source_rgba(cr, r.color.red, r.color.green, r.color.blue, std::clamp(r.color.alpha, 0.0, 1.0));
    cairo_show_glyphs(cr, r.glyphs.data(), int(r.glyphs.size()));
    cairo_restore(cr);
    r.glyphs.clear();
}

}  // namespace ui
