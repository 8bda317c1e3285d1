/*
 * Measures text from fixed tables of advance widths, without opening a font. A character is looked
 * up by block and weight, turned into ems by latinAdvance, given a fallback width in Font::advance
 * if the tables lack it, and scaled by the point size. Line widths are plain sums of these
 * advances, and text sizes are built from line widths. Nothing here is cached or changed, so equal
 * input gives equal sizes.
 */
#include "platform/ui/Font.h"

#include <algorithm>
#include <cstdint>

#include "platform/ui/TextUnits.h"

namespace ui {

namespace {

// The Latin face's advance widths in 2048ths of an em (its units), from its
// regular and bold files, for one block of characters each; kNone where the
// face has no glyph (a format control such as U+202A has one, advancing 0).
constexpr std::uint16_t kNone = 0xFFFF;
// The index is the code less the block's first code, so a missing or extra entry shifts the width
// of every character after it. 'A' is 0x41 - 0x20 = 33, which holds 1366.
constexpr std::uint16_t kRegular0020[] = {
    569, 569, 727, 1139, 1139, 1821, 1366, 391, 682, 682, 797, 1196, 569, 682, 569, 569, 1139, 1139, 1139, 1139,
    1139, 1139, 1139, 1139, 1139, 1139, 569, 569, 1196, 1196, 1196, 1139, 2079, 1366, 1366, 1479, 1479, 1366,
    1251, 1593, 1479, 569, 1024, 1366, 1139, 1706, 1479, 1593, 1366, 1593, 1479, 1366, 1251, 1479, 1366, 1933,
    1366, 1366, 1251, 569, 569, 569, 961, 1139, 682, 1139, 1139, 1024, 1139, 1139, 569, 1139, 1139, 455, 455,
    1024, 455, 1706, 1139, 1139, 1139, 1139, 682, 1024, 569, 1139, 1024, 1479, 1024, 1024, 1024, 684, 532, 684,
    1196
};
// Indexed exactly as the regular table: 'A' is again entry 33, here 1479.
constexpr std::uint16_t kBold0020[] = {
    569, 682, 971, 1139, 1139, 1821, 1479, 487, 682, 682, 797, 1196, 569, 682, 569, 569, 1139, 1139, 1139, 1139,
    1139, 1139, 1139, 1139, 1139, 1139, 682, 682, 1196, 1196, 1196, 1251, 1997, 1479, 1479, 1479, 1479, 1366,
    1251, 1593, 1479, 569, 1139, 1479, 1251, 1706, 1479, 1593, 1366, 1593, 1479, 1366, 1251, 1479, 1366, 1933,
    1366, 1366, 1251, 682, 569, 682, 1196, 1139, 682, 1139, 1251, 1139, 1251, 1139, 682, 1251, 1251, 569, 569,
    1139, 569, 1821, 1251, 1251, 1251, 1251, 797, 1139, 682, 1251, 1139, 1593, 1139, 1139, 1024, 797, 573, 797,
    1196
};
constexpr std::uint16_t kRegular00A0[] = {
    569, 682, 1139, 1139, 1139, 1139, 532, 1139, 682, 1509, 758, 1139, 1196, 682, 1509, 1131, 819, 1124, 682,
    682, 682, 1180, 1100, 682, 682, 682, 748, 1139, 1708, 1708, 1708, 1251, 1366, 1366, 1366, 1366, 1366, 1366,
    2048, 1479, 1366, 1366, 1366, 1366, 569, 569, 569, 569, 1479, 1479, 1593, 1593, 1593, 1593, 1593, 1196,
    1593, 1479, 1479, 1479, 1479, 1366, 1366, 1251, 1139, 1139, 1139, 1139, 1139, 1139, 1821, 1024, 1139, 1139,
    1139, 1139, 569, 569, 569, 569, 1139, 1139, 1139, 1139, 1139, 1139, 1139, 1124, 1251, 1139, 1139, 1139,
    1139, 1024, 1139, 1024, 1366, 1139, 1366, 1139, 1366, 1139, 1479, 1024, 1479, 1024, 1479, 1024, 1479, 1024,
    1479, 1259, 1479, 1139, 1366, 1139, 1366, 1139, 1366, 1139, 1366, 1139, 1366, 1139, 1593, 1139, 1593, 1139,
    1593, 1139, 1593, 1139, 1479, 1139, 1479, 1139, 569, 569, 569, 569, 569, 569, 569, 455, 569, 569, 1505, 909,
    1024, 455, 1366, 1024, 1024, 1139, 455, 1139, 455, 1139, 597, 1139, 684, 1139, 455, 1479, 1139, 1479, 1139,
    1479, 1139, 1237, 1481, 1139, 1593, 1139, 1593, 1139, 1593, 1139, 2048, 1933, 1479, 682, 1479, 682, 1479,
    682, 1366, 1024, 1366, 1024, 1366, 1024, 1366, 1024, 1251, 569, 1251, 768, 1251, 569, 1479, 1139, 1479,
    1139, 1479, 1139, 1479, 1139, 1479, 1139, 1479, 1139, 1933, 1479, 1366, 1024, 1366, 1251, 1024, 1251, 1024,
    1251, 1024, 455
};
constexpr std::uint16_t kBold00A0[] = {
    569, 682, 1139, 1139, 1139, 1139, 573, 1139, 682, 1509, 758, 1139, 1196, 682, 1509, 1131, 819, 1124, 682,
    682, 682, 1180, 1139, 682, 682, 682, 748, 1139, 1708, 1708, 1708, 1251, 1479, 1479, 1479, 1479, 1479, 1479,
    2048, 1479, 1366, 1366, 1366, 1366, 569, 569, 569, 569, 1479, 1479, 1593, 1593, 1593, 1593, 1593, 1196,
    1593, 1479, 1479, 1479, 1479, 1366, 1366, 1251, 1139, 1139, 1139, 1139, 1139, 1139, 1821, 1139, 1139, 1139,
    1139, 1139, 569, 569, 569, 569, 1251, 1251, 1251, 1251, 1251, 1251, 1251, 1124, 1251, 1251, 1251, 1251,
    1251, 1139, 1251, 1139, 1479, 1139, 1479, 1139, 1479, 1139, 1479, 1139, 1479, 1139, 1479, 1139, 1479, 1139,
    1479, 1472, 1479, 1251, 1366, 1139, 1366, 1139, 1366, 1139, 1366, 1139, 1366, 1139, 1593, 1251, 1593, 1251,
    1593, 1251, 1593, 1251, 1479, 1251, 1479, 1251, 569, 569, 569, 569, 569, 569, 569, 569, 569, 569, 1607,
    1139, 1139, 569, 1479, 1139, 1139, 1251, 569, 1251, 569, 1251, 789, 1251, 981, 1251, 569, 1479, 1251, 1479,
    1251, 1479, 1251, 1451, 1481, 1251, 1593, 1251, 1593, 1251, 1593, 1251, 2048, 1933, 1479, 797, 1479, 797,
    1479, 797, 1366, 1139, 1366, 1139, 1366, 1139, 1366, 1139, 1251, 682, 1251, 981, 1251, 682, 1479, 1251,
    1479, 1251, 1479, 1251, 1479, 1251, 1479, 1251, 1479, 1251, 1933, 1593, 1366, 1139, 1366, 1251, 1024, 1251,
    1024, 1251, 1024, 569
};
// Here 0 and kNone differ: 0 is a real width and is used as it is, while kNone sends the character
// on to the fallback widths. U+2011, entry 1, is such a gap.
constexpr std::uint16_t kRegular2010[] = {
    682, kNone, 1139, 1139, 2048, 2048, 846, 1131, 455, 455, 455, 455, 682, 682, 682, 682, 1139, 1139, 717,
    kNone, kNone, kNone, 2048, kNone, kNone, kNone, 0, 0, 0, 0, 0, 410, 2048, kNone, 384, 725, 725, kNone,
    kNone, kNone, kNone, 682, 682
};
constexpr std::uint16_t kBold2010[] = {
    682, kNone, 1139, 1139, 2048, 2048, 1019, 1131, 569, 569, 569, 569, 1024, 1024, 1024, 1024, 1139, 1139, 717,
    kNone, kNone, kNone, 2048, kNone, kNone, kNone, 0, 0, 0, 0, 0, 410, 2048, kNone, 491, 981, 981, kNone,
    kNone, kNone, kNone, 682, 682
};
// Single characters are arrays of one entry too, so that block() takes them like the longer
// tables.
constexpr std::uint16_t kRegular20AC[] = {1139};
constexpr std::uint16_t kBold20AC[] = {1139};
constexpr std::uint16_t kRegular2122[] = {2048};
constexpr std::uint16_t kBold2122[] = {2048};

// Points at the tables without copying them; the one size bounds both weights.
struct LatinBlock {
    char32_t first;
    const std::uint16_t* regular;
    const std::uint16_t* bold;
    std::size_t size;
};
// N is deduced from both arrays, so regular and bold tables of different lengths do not compile.
template <std::size_t N>
constexpr LatinBlock block(char32_t first, const std::uint16_t (&regular)[N], const std::uint16_t (&bold)[N]) {
    return {first, regular, bold, N};
}
// The ranges do not overlap, so their order affects only how soon a character is found.
constexpr LatinBlock kLatinBlocks[] = {
    block(0x0020, kRegular0020, kBold0020),  // ASCII
    block(0x00A0, kRegular00A0, kBold00A0),  // Latin-1 and Latin Extended-A
    block(0x2010, kRegular2010, kBold2010),  // dashes, quotes, bullet, ellipsis
    block(0x20AC, kRegular20AC, kBold20AC),  // euro sign
    block(0x2122, kRegular2122, kBold2122),  // trade mark sign
};
// A double, so that dividing the integer table entries by it keeps the fraction.
constexpr double kLatinUnitsPerEm = 2048;

std::uint16_t latinUnits(char32_t c, FontWeight weight) {
    // The offset from the block's first code is both the range test and the index; a code in no
    // block ends up as kNone, like a gap inside one.
    for (const LatinBlock& b : kLatinBlocks)
        if (c >= b.first && c - b.first < b.size)
            return (weight == FontWeight::Bold ? b.bold : b.regular)[c - b.first];
    return kNone;
}

}  // namespace

// placeGlyph also relies on this, through inLatinFace, to choose the face a character is drawn in,
// so adding or removing a table entry can change the drawing as well as the layout.
std::optional<CGFloat> latinAdvance(char32_t c, FontWeight weight) {
    const std::uint16_t units = latinUnits(c, weight);
    // Tested before the division, which would turn the marker 0xFFFF into a width of nearly 32
    // ems.
    if (units == kNone) return std::nullopt;
    return units / kLatinUnitsPerEm;
}

CGFloat Font::advance(char32_t c) const {
    CGFloat em;
    // The order matters: 0x7F is in no table and would otherwise get a fallback width. The Latin
    // test asks whether a width exists, not whether it is above 0, so a zero-width format control
    // stays at 0.
    if (c < 0x20 || c == 0x7F || isNewline(c)) em = 0;
    else if (auto latin = latinAdvance(c, weight_)) em = *latin;
    else if (isFullWidth(c)) em = 1.0;
    else em = 0.5;
    // Not rounded: a regular 'A' at 14 points is 1366 / 2048 * 14, about 9.34 points.
    return em * pointSize_;
}

CGFloat Font::widthOfText(std::string_view text) const {
    CGFloat w = 0;
    // Goes by decoded characters, not bytes, and adds no kerning, so the width of a text is the
    // sum of the widths of its parts, up to rounding.
    for (const TextChar& c : textChars(text)) w += advance(c.code);
    return w;
}

Size Font::sizeOfText(std::string_view text) const {
    // Without this the loop would count one empty line and answer a full line height.
    if (text.empty()) return {0, 0};
    CGFloat widest = 0;
    int lines = 0;
    std::size_t start = 0;
    // Runs once more after the last newline, so a trailing one adds an empty line: "ab\n" at 12
    // points is 2 lines, 28.8 points high and as wide as "ab".
    while (true) {
        const std::size_t nl = text.find('\n', start);
        // After a trailing newline start equals the text's length, which substr accepts and
        // answers with an empty view.
        const std::string_view line = text.substr(start, nl == std::string_view::npos ? text.npos : nl - start);
        widest = std::max(widest, widthOfText(line));
        ++lines;
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return {widest, lines * lineHeight()};
}

}  // namespace ui
