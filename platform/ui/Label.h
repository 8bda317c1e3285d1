#pragma once
// A view showing text in one font and colour, on a set number of lines.
#include <string>
#include <vector>

#include "platform/ui/AttributedString.h"
#include "platform/ui/TextContent.h"
#include "platform/ui/View.h"

namespace ui {

class Image;
struct TextDrawOptions;

// Defaults: the 17-point system font, black, one line, tail truncation.
class Label : public View, public TextContent {
public:
    Label() : TextContent(Font::systemFont(17)) {}
    explicit Label(const Rect& frame) : View(frame), TextContent(Font::systemFont(17)) {}
    TextAlignment textAlignment() const { return textAlignment_; }
    void setTextAlignment(TextAlignment a) { textAlignment_ = a; }
    // 0 means as many lines as the text needs.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int n) { numberOfLines_ = n; }
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode m) { lineBreakMode_ = m; }

    // The lines as shown in the current frame's width.
    std::vector<std::string> displayedLines() const;
    Size sizeThatFits(const Size& size) const override;
    std::string displayedText() const override { return text(); }
    // Draws the text into rect (bitmap points) as the label shows it
    // (drawLabelText, platform/ui/TextDrawing.h); labels that style their
    // own text draw that instead.
    virtual void drawTextInRect(Image& bitmap, const Rect& rect, const TextDrawOptions& options) const;

private:
    TextAlignment textAlignment_ = TextAlignment::Natural;
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::TruncatingTail;
};

}  // namespace ui
