/*
 * Lays out plain text in a single font as a list of strings, one per line shown. layoutLines
 * splits the text at newlines, has breakParagraph wrap each piece, and then cuts the result to the
 * line limit, with truncateTail or truncateHead adding the ellipsis. The strings have lost their
 * newlines and the spaces around wrapped breaks, so they can't be mapped back to positions in the
 * source text. sizeOfLines measures such a list afterwards.
 */
#include "platform/ui/TextLayout.h"

#include <algorithm>

#include "platform/ui/TextUnits.h"

namespace ui {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

// Trailing spaces do not count towards a line's width.
std::string trimTrailingSpaces(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Greedy line breaking of one paragraph (no newlines in it).
void breakParagraph(std::string_view para, const Font& font, CGFloat width, std::vector<std::string>& out) {
    // An empty paragraph also leaves here, as one empty string, which is what keeps blank lines in
    // the result.
    if (width <= 0 || font.widthOfText(para) <= width) {
        out.emplace_back(para);
        return;
    }
    const auto chars = textChars(para);
    const auto breaks = lineBreaksAfter(chars);
    std::size_t lineStart = 0;  // index into chars
    while (lineStart < chars.size()) {
        CGFloat w = 0;
        std::size_t i = lineStart;
        std::size_t lastBreak = lineStart;  // a line may end before chars[lastBreak]
        while (i < chars.size()) {
            const char32_t c = chars[i].code;
            // A space never ends a line, since it may hang past the width and is trimmed later.
            if (c != ' ' && w + font.advance(c) > width) break;
            w += font.advance(c);
            if (breaks[i]) lastBreak = i + 1;
            ++i;
        }
        std::size_t end = i;
        // Goes back to the last allowed break if there is one, otherwise cuts inside the word:
        // "abcd" with 10-point characters and a width of 30 becomes "abc" and "d".
        if (i < chars.size() && lastBreak > lineStart) end = lastBreak;
        // Takes one character regardless, so that the loop always moves on.
        if (end == lineStart) end = lineStart + 1;  // not even one character fits
        const std::size_t b = chars[lineStart].offset;
        const std::size_t e = end < chars.size() ? chars[end].offset : para.size();
        out.push_back(trimTrailingSpaces(std::string(para.substr(b, e - b))));
        lineStart = end;
        while (lineStart < chars.size() && chars[lineStart].code == ' ') ++lineStart;
    }
}

// The longest start of text that, followed by the ellipsis, fits the width.
std::string truncateTail(std::string_view text, const Font& font, CGFloat width) {
    // Room is negative when the ellipsis alone is too wide; nothing is kept then and the ellipsis
    // is returned by itself. With 10-point characters and a width of 50, "abc defg" has room for
    // "abc ", which is trimmed to give "abc…".
    const CGFloat room = width - font.widthOfText(kEllipsis);
    std::string kept;
    CGFloat w = 0;
    for (const TextChar& c : textChars(text)) {
        if (w + font.advance(c.code) > room) break;
        w += font.advance(c.code);
        kept.append(text.substr(c.offset, c.bytes));
    }
    return trimTrailingSpaces(kept) + std::string(kEllipsis);
}

std::string truncateHead(std::string_view text, const Font& font, CGFloat width) {
    const CGFloat room = width - font.widthOfText(kEllipsis);
    const auto chars = textChars(text);
    std::size_t start = chars.size();
    CGFloat w = 0;
    while (start > 0 && w + font.advance(chars[start - 1].code) <= room) w += font.advance(chars[--start].code);
    // When no character fits, start is still the character count, and the text's size is used as
    // offset to give an empty rest.
    return std::string(kEllipsis) + std::string(text.substr(start < chars.size() ? chars[start].offset : text.size()));
}

}  // namespace

std::vector<std::string> layoutLines(std::string_view text, const Font& font, CGFloat width, int maxLines,
                                     LineBreakMode mode) {
    std::vector<std::string> lines;
    // A single line that will be truncated is left unwrapped, so the ellipsis can cut it at the
    // full width instead of at a word break.
    const CGFloat wrapWidth = (maxLines == 1 && mode != LineBreakMode::WordWrapping &&
                               mode != LineBreakMode::CharWrapping)
                                  ? 0
                                  : width;
    std::size_t start = 0;
    // Runs at least once, so empty text gives one empty line, and a final newline adds an empty
    // line after it.
    while (true) {
        const std::size_t nl = text.find('\n', start);
        breakParagraph(text.substr(start, nl == std::string_view::npos ? text.npos : nl - start), font, wrapWidth,
                       lines);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    if (maxLines <= 0 || static_cast<int>(lines.size()) <= maxLines) {
        // A single unwrapped line that is too wide still needs its ellipsis.
        if (lines.size() == 1 && width > 0 && font.widthOfText(lines[0]) > width) {
            if (mode == LineBreakMode::TruncatingTail) lines[0] = truncateTail(lines[0], font, width);
            else if (mode == LineBreakMode::TruncatingHead) lines[0] = truncateHead(lines[0], font, width);
            else if (mode == LineBreakMode::TruncatingMiddle) lines[0] = truncateTail(lines[0], font, width);
        }
        return lines;
    }
    // Text is left over: keep maxLines lines, the last one carrying the rest.
    std::string last = lines[static_cast<std::size_t>(maxLines) - 1];
    // Wrapping removed the spaces and newlines between lines, so a space is put back at each join:
    // with a limit of 2, the lines a, b, c, d leave "b c d" to be truncated.
    for (std::size_t i = static_cast<std::size_t>(maxLines); i < lines.size(); ++i) last += " " + lines[i];
    lines.resize(static_cast<std::size_t>(maxLines));
    switch (mode) {
        case LineBreakMode::TruncatingTail:
        case LineBreakMode::TruncatingMiddle:
            lines.back() = truncateTail(last, font, width);
            break;
        case LineBreakMode::TruncatingHead:
            lines.back() = truncateHead(last, font, width);
            break;
        default:
            break;  // the wrapped line as it is: the rest is not shown
    }
    return lines;
}

Size sizeOfLines(const std::vector<std::string>& lines, const Font& font, CGFloat lineSpacing) {
    Size s;
    for (const auto& line : lines) s.width = std::max(s.width, font.widthOfText(line));
    // The guard matters because size() - 1 is unsigned and would wrap round for an empty list.
    // Three 20-point lines with a spacing of 4 are 68 high.
    if (!lines.empty())
        s.height = static_cast<CGFloat>(lines.size()) * font.lineHeight() +
                   static_cast<CGFloat>(lines.size() - 1) * lineSpacing;
    return s;
}

}  // namespace ui
