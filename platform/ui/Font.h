#pragma once
// A font value: name, point size and weight, with the text metrics the whole
// app measures with. There are no glyph outlines here; the metrics are a fixed,
// deterministic model so that layout is the same on every machine:
//
//   advance of a character, in ems (1 em = the point size):
//     ASCII letter or digit ............ 0.5
//     ASCII space or punctuation ....... 0.25
//     wide / full-width (CJK, kana,
//       Hangul, full-width forms) ...... 1.0
//     control characters, newlines ..... 0
//     anything else .................... 0.5
//   ascender  = 0.95 em, descender = -0.25 em, leading = 0,
//   line height = ascender - descender = 1.2 em.
//
// Weight does not change advances. So "abc" in a 14-point font is 21 points
// wide and 16.8 points high.
#include <string>
#include <string_view>

#include "platform/ui/Geometry.h"

namespace ui {

enum class FontWeight { Regular, Bold };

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
