#pragma once
// Text with attributes over ranges. Ranges count UTF-16 units
// (platform/ui/TextUnits.h). Attribute values are of any type; the ones the
// text layout reads are named below.
#include <any>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

namespace ui {

enum class LineBreakMode { WordWrapping = 0, CharWrapping, Clipping, TruncatingHead, TruncatingTail, TruncatingMiddle };
enum class TextAlignment { Left = 0, Center, Right, Justified, Natural };

struct ParagraphStyle {
    CGFloat lineSpacing = 0;
    LineBreakMode lineBreakMode = LineBreakMode::WordWrapping;
    TextAlignment alignment = TextAlignment::Natural;

    static ParagraphStyle defaultStyle() { return ParagraphStyle{}; }
    bool operator==(const ParagraphStyle&) const = default;
};

// Attribute names read by the text layout.
inline constexpr const char* kFontAttributeName = "font";                        // ui::Font
inline constexpr const char* kForegroundColorAttributeName = "foregroundColor";  // ui::Color
inline constexpr const char* kParagraphStyleAttributeName = "paragraphStyle";    // ui::ParagraphStyle
inline constexpr const char* kRunBoxAttributeName = "runBox";                    // ui::RunBox

// The box a character takes in its line in place of its glyph's: an inline
// picture's placeholder is as wide and as high as the picture.
struct RunBox {
    CGFloat width = 0, ascent = 0, descent = 0;  // ascent above the baseline, descent below
};

using Attributes = std::map<std::string, std::any>;

struct TextRange {
    std::size_t location = 0, length = 0;
    std::size_t end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

class AttributedString {
public:
    AttributedString() = default;
    explicit AttributedString(std::string text, Attributes attributes = {});

    const std::string& string() const { return text_; }
    std::size_t length() const { return length_; }

    // Sets one attribute over a range (clipped to the text).
    void addAttribute(const std::string& name, std::any value, TextRange range);
    void addAttributes(const Attributes& attributes, TextRange range);
    // Every attribute at the unit index (none past the end).
    Attributes attributesAt(std::size_t index) const;
    // The value of one attribute at the index, when it is there with type T.
    template <class T>
    const T* attribute(const std::string& name, std::size_t index) const {
        for (auto it = runs_.rbegin(); it != runs_.rend(); ++it)
            if (index >= it->range.location && index < it->range.end() && it->name == name)
                return std::any_cast<T>(&it->value);
        return nullptr;
    }

    // Size of the text on one line, each character measured in the font
    // attribute at it (the 12-point system font where there is none); height
    // is the largest line height used.
    Size size() const;

private:
    struct Run {
        TextRange range;
        std::string name;
        std::any value;
    };
    std::string text_;
    std::size_t length_ = 0;
    std::vector<Run> runs_;  // later runs override earlier ones where they overlap
};

}  // namespace ui
