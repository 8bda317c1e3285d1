#pragma once
// A label that styles its own text: one colour and font for the text, a
// keyword with its own font and underline (and a tap report to a delegate),
// and error and confusion words in their own colours. The first keyword
// occurrence gets a background highlight.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextFrame.h"

class CHLabel;

class CHLabelDelegate {
public:
    virtual ~CHLabelDelegate() = default;
    // value: the tapped keyword, or "tips" for showTips.
    virtual void tapOnKeyWord(CHLabel& /*label*/, const std::string& /*value*/, ui::Point /*point*/) {}
};

class CHLabel : public ui::Label {
public:
    // Attribute carrying a keyword occurrence's own text.
    static constexpr const char* kOptionAttributeName = "option";
    static constexpr const char* kTipsValue = "tips";

    CHLabel() { initializtion(); }
    explicit CHLabel(const ui::Rect& frame) : ui::Label(frame) { initializtion(); }

    std::string textCH;
    std::optional<ui::Color> textColorCH;
    std::optional<ui::Font> textFontCH;
    std::optional<ui::Color> textKeyWordColorCH;
    std::optional<ui::Font> keyWordFontCH;
    std::string textKeyWordCH;
    std::vector<ui::TextRange> keyWordsCH;
    std::vector<ui::TextRange> errorWordsCH;
    std::vector<ui::TextRange> confusionWordsCH;
    ui::Color errorColor;
    ui::Color confusionColor;
    std::optional<ui::Color> textBackGroundColor;
    ui::AttributedString attributedString;  // the styled text of the last drawing or measuring
    std::weak_ptr<CHLabelDelegate> delegate;

    // Underline codes: 0 none, 1 single, 2 thick, 3 double; others none.
    static ui::UnderlineStyle underlineStyleForCode(int code);

    void setTextAndKeyWord(const std::string& text, const std::string& keyword);
    void setTextColorAndKeyWordColor(const ui::Color& text, const ui::Color& keyword);
    void setTextFontAndKeyWordFont(const ui::Font& text, const ui::Font& keyword);
    void setTextUnderlineStyleAndKeyWordUnderlineStyle(int text, int keyword);
    // Appends every case-sensitive occurrence of keyword (the list is not emptied).
    void fetchKeywordRange(const std::string& keyword);
    // Replaces the error (error true) or confusion list by the ranges of the
    // numbered words of the text split at single spaces.
    void fetchWordRangeForType(const std::vector<int>& words, bool error);
    void updateLabel() { ++displayCount_; }
    int displayCount() const { return displayCount_; }

    ui::AttributedString richString(const std::string& text);
    // Drawing in rect: lays out the styled text and answers the highlight
    // rectangles filled behind the first keyword (upward coordinates).
    std::vector<ui::Rect> drawRect(const ui::Rect& rect);
    ui::Color highlightColor() const;
    ui::Size sizeThatFits(const ui::Size& size) const override;
    // The styled text laid out from rect's top, over the first keyword's
    // highlight rectangles.
    void drawTextInRect(ui::Image& bitmap, const ui::Rect& rect, const ui::TextDrawOptions& options) const override;
    void touchesBegan(ui::Point location);
    void showTips();
    ui::Point getKeyPoint();
    static int getAttributedStringHeightWithStringWidthValue(const ui::AttributedString& text, int width);

private:
    void initializtion();
    // richString of the label's text, from drawing and measuring.
    ui::AttributedString restyled() const;
    ui::AttributedString styled(const std::string& text, const ui::Font& textFont, const ui::Font& keyFont) const;
    int textUnderline_ = 0;
    int keyWordUnderline_ = 0;
    int displayCount_ = 0;
};
