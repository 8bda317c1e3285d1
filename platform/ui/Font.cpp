#include "platform/ui/Font.h"

#include <algorithm>

#include "platform/ui/TextUnits.h"

namespace ui {

CGFloat Font::advance(char32_t c) const {
    CGFloat em;
    if (c < 0x20 || c == 0x7F || isNewline(c)) em = 0;
    else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) em = 0.5;
    else if (c < 0x80) em = 0.25;  // space and punctuation
    else if (isFullWidth(c)) em = 1.0;
    else em = 0.5;
    return em * pointSize_;
}

CGFloat Font::widthOfText(std::string_view text) const {
    CGFloat w = 0;
    for (const TextChar& c : textChars(text)) w += advance(c.code);
    return w;
}

Size Font::sizeOfText(std::string_view text) const {
    if (text.empty()) return {0, 0};
    CGFloat widest = 0;
    int lines = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = text.find('\n', start);
        const std::string_view line = text.substr(start, nl == std::string_view::npos ? text.npos : nl - start);
        widest = std::max(widest, widthOfText(line));
        ++lines;
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return {widest, lines * lineHeight()};
}

}  // namespace ui
