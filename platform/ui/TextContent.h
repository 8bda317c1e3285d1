#pragma once
// The text, font and colour that text-showing views (labels, text views)
// share.
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

namespace ui {

class TextContent {
public:
    explicit TextContent(Font font) : font_(std::move(font)) {}

    const std::string& text() const { return text_; }
    void setText(std::string t) { text_ = std::move(t); }
    const Font& font() const { return font_; }
    void setFont(const Font& f) { font_ = f; }
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c) { textColor_ = c; }

private:
    std::string text_;
    Font font_;
    Color textColor_ = Color::black();
};

}  // namespace ui
