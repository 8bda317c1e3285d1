/*
 * Keeps the attributes as a growing list of clipped runs and settles overlaps only when read,
 * where the later run wins. size() looks up fonts the same way, once per character.
 */
#include "platform/ui/AttributedString.h"

#include <algorithm>

#include "platform/ui/TextUnits.h"

namespace ui {

AttributedString::AttributedString(std::string text, Attributes attributes)
    : text_(std::move(text)), length_(textLength(text_)) {
    addAttributes(attributes, {0, length_});
}

void AttributedString::addAttribute(const std::string& name, std::any value, TextRange range) {
    // Both ends are clipped, so a range wholly past the text becomes an empty run that matches no
    // index. On a text of length 5, {3, 10} is stored as {3, 2}.
    const std::size_t begin = std::min(range.location, length_);
    const std::size_t end = std::min(range.end(), length_);
    runs_.push_back(Run{{begin, end - begin}, name, std::move(value)});
}

void AttributedString::addAttributes(const Attributes& attributes, TextRange range) {
    for (const auto& [name, value] : attributes) addAttribute(name, value, range);
}

Attributes AttributedString::attributesAt(std::size_t index) const {
    Attributes out;
    // Oldest first, so a later run's value replaces an earlier one's.
    for (const Run& run : runs_)
        if (index >= run.range.location && index < run.range.end()) out[run.name] = run.value;
    return out;
}

Size AttributedString::size() const {
    Size s;
    std::size_t unit = 0;
    for (const TextChar& c : textChars(text_)) {
        const Font* font = attribute<Font>(kFontAttributeName, unit);
        const Font f = font ? *font : Font::systemFont(12);
        s.width += f.advance(c.code);
        s.height = std::max(s.height, f.lineHeight());
        // Runs are indexed by unit, not by character, so the position must grow by the character's
        // own unit count.
        unit += c.units();
    }
    return s;
}

}  // namespace ui
