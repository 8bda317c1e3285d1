#pragma once
// Breaking text into lines for labels and text views, with the font metrics
// of platform/ui/Font.h. Lines end at newlines and where the Unicode
// line-breaking rules allow (platform/ui/TextUnits.h: after spaces, between
// Chinese characters, never before closing punctuation); a word longer than
// the line is cut between characters.
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Font.h"

namespace ui {

// The lines of the text in the given width (0 or less: no limit), at most
// maxLines of them (0: any number). When text is left over, the last line is
// ended according to mode: tail (and, in this model, middle) truncation puts
// "…" at its end, head truncation at its start, fitting the width; the
// wrapping and clipping modes just stop.
std::vector<std::string> layoutLines(std::string_view text, const Font& font, CGFloat width, int maxLines,
                                     LineBreakMode mode);

// Width of the widest line by the height of the lines.
Size sizeOfLines(const std::vector<std::string>& lines, const Font& font, CGFloat lineSpacing = 0);

}  // namespace ui
