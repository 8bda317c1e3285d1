#pragma once
// A font value: name, point size and weight, with the text metrics the whole
// app measures with. There are no glyph outlines here; the metrics are a fixed,
// deterministic model so that layout is the same on every machine:
//
//   advance of a character, in ems (1 em = the point size):
//     Latin text (ASCII, Latin-1, Latin
//       Extended-A, dashes, quotes,
//       bullet, ellipsis, euro sign) ... the Latin face's own advance, of
//                                          its bold file for a bold font
//     wide / full-width (CJK, kana,
//       Hangul, full-width forms) ...... 1.0
//     control characters, newlines ..... 0
//     anything else .................... 0.5
//   ascender  = 0.95 em, descender = -0.25 em, leading = 0,
//   line height = ascender - descender = 1.2 em.
//
// The Latin advances are those of the face Latin text is drawn in
// (platform/ui/FontRendering.h), written down here rather than read from the
// font, so its letters sit at their own spacing in the boxes layout gives
// them. So "abc" in a 14-point font is 14 * (1139 + 1139 + 1024) / 2048
// points wide and 16.8 points high.
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/Geometry.h"

namespace ui {

enum class FontWeight { Regular, Bold };

// The Latin face's advance of the character in ems, at the weight; none for
// a character the model does not measure as Latin text.
std::optional<CGFloat> latinAdvance(char32_t c, FontWeight weight);

class Font {
public:
    Font() = default;
    Font(std::string name, CGFloat pointSize, FontWeight weight = FontWeight::Regular)
        : name_(std::move(name)), pointSize_(pointSize), weight_(weight) {}

    static constexpr const char* kSystemFontName = "System";
    static constexpr const char* kBoldSystemFontName = "System-Bold";

    static Font systemFont(CGFloat size) { return Font(kSystemFontName, size); }
    static Font boldSystemFont(CGFloat size) { return Font(kBoldSystemFontName, size, FontWeight::Bold); }
    static Font fontWithName(std::string name, CGFloat size) { return Font(std::move(name), size); }

    const std::string& name() const { return name_; }
    CGFloat pointSize() const { return pointSize_; }
    FontWeight weight() const { return weight_; }

    CGFloat ascender() const { return 0.95 * pointSize_; }
    CGFloat descender() const { return -0.25 * pointSize_; }
    CGFloat leading() const { return 0; }
    CGFloat lineHeight() const { return 1.2 * pointSize_; }

    // Advance width of one character (a code point).
    CGFloat advance(char32_t c) const;
    // Width of the text on one line (newlines add nothing).
    CGFloat widthOfText(std::string_view text) const;
    // Size of the text laid out without wrapping: the widest line by the
    // number of lines ("\n" separates lines; the empty text is one empty line
    // of height 0).
    Size sizeOfText(std::string_view text) const;

    bool operator==(const Font&) const = default;

private:
    std::string name_ = kSystemFontName;
    CGFloat pointSize_ = 12;
    FontWeight weight_ = FontWeight::Regular;
};

}  // namespace ui
