/*
 * Renders one dictionary entry as white rich text and builds the query string for its audio. Three
 * small renderers each give nothing when their source field is empty, and attributedString() joins
 * the results that exist. The methods are const and read the entry's public fields afresh on each
 * call, so a field changed after a rendering shows up in the next one.
 */
#include "pronunciation/QNDictWord.h"

#include "platform/sys/Url.h"
#include "platform/ui/TextUnits.h"

namespace {

constexpr const char* kSingleWordSuffix = "&type=2";

ui::AttributedString whiteText(std::string text, double size) {
    return ui::AttributedString(std::move(text), {{ui::kFontAttributeName, ui::Font::systemFont(size)},
                                                  {ui::kForegroundColorAttributeName, ui::Color::white()}});
}

}  // namespace

std::string QNDictWord::realPhone() const {
    const std::string w = word.value_or("");
    // Strict encoding: the word is one query value, and becomes part of a
    // cache file name, so nothing of it may act as "&", "=" or "/".
    std::string escaped = sys::percentEncode(w);
    // The space is looked for in the raw word, not the escaped one: "cat" gets the suffix, while
    // "look up" counts as a phrase and does not.
    if (w.find(' ') == std::string::npos) escaped += kSingleWordSuffix;
    return escaped;
}

std::optional<ui::AttributedString> QNDictWord::attributedStringForWord() const {
    if (!word || word->empty()) return std::nullopt;
    return whiteText(*word, 16);
}

std::optional<ui::AttributedString> QNDictWord::attributedStringForUSPhone() const {
    if (usphone.empty()) return std::nullopt;
    return whiteText("[" + usphone + "]", 11);
}

std::optional<ui::AttributedString> QNDictWord::attributedStringForUSTrs() const {
    if (trs.empty()) return std::nullopt;
    std::string lines;
    const std::string sep = kLineSeparator;
    for (std::size_t pos = 0;;) {
        // The separator is two characters, so the search resumes two past a hit. In a\nb it is
        // found at 1, giving "a" and a real line break, and the rest starts at 3. A trailing
        // separator leaves an empty last line.
        std::size_t at = trs.find(sep, pos);
        if (at == std::string::npos) {
            lines += trs.substr(pos);
            break;
        }
        lines += trs.substr(pos, at - pos) + "\n";
        pos = at + sep.size();
    }
    return whiteText(std::move(lines), 11);
}

ui::AttributedString QNDictWord::attributedString() const {
    std::vector<ui::AttributedString> parts;
    for (auto part : {attributedStringForWord(), attributedStringForUSPhone(), attributedStringForUSTrs()})
        if (part) parts.push_back(std::move(*part));
    std::string text;
    for (const auto& p : parts) text += p.string();
    ui::AttributedString out(text);
    std::size_t at = 0;
    for (const auto& p : parts) {
        // Attributes go on in a second pass, once the joined text exists. Each part is non-empty,
        // so reading its attributes at 0 is valid. Offsets add up length(), not the bytes of the
        // string: "cat" covers 0 to 3, and "[kæt]" the 5 after it.
        out.addAttributes(p.attributesAt(0), ui::TextRange{at, p.length()});
        at += p.length();
    }
    return out;
}

std::string QNDictWord::description() const {
    return "word=" + word.value_or("(null)") + "\ntrs=" + trs + "\nukspeech=" + ukspeech + "\nusspeech=" + usspeech +
           "\nspeech=" + speech + "\nukphone=" + ukphone + "\nusphone=" + usphone + "\nphone=" + phone +
           "\n\njson=" + jsonTrs;
}
