#include "kit/CHLabel.h"

#include <cmath>

#include "kit/QNFrameRectsForRange.h"
#include "kit/XAppearance.h"
#include "platform/sys/Log.h"
#include "platform/ui/Raster.h"
#include "platform/ui/TextDrawing.h"
#include "platform/ui/TextUnits.h"

namespace {
constexpr std::size_t kMaxHighlightRects = 10;
constexpr double kMeasureHeight = 1000;
constexpr int kBackgroundGray = 221;

// Splits at single spaces, keeping empty words between double spaces.
std::vector<std::string> splitAtSpaces(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (;;) {
        std::size_t sp = text.find(' ', start);
        words.push_back(text.substr(start, sp == std::string::npos ? std::string::npos : sp - start));
        if (sp == std::string::npos) break;
        start = sp + 1;
    }
    return words;
}
// Writes to the console where each singly underlined run of the lines starts.
void logUnderlinedRuns(const ui::TextFrame& box, const ui::AttributedString& text) {
    const auto runKey = [&](std::size_t i) {
        const auto* style = text.attribute<ui::UnderlineStyle>(ui::kUnderlineStyleAttributeName, i);
        const auto* option = text.attribute<std::string>(CHLabel::kOptionAttributeName, i);
        return std::make_pair(style ? *style : ui::UnderlineStyle::None, option ? *option : std::string());
    };
    for (const auto& line : box.lines()) {
        for (std::size_t i = line.range.location, j = i; i < line.range.end(); i = j) {
            const auto key = runKey(i);
            for (j = i + 1; j < line.range.end() && runKey(j) == key;) ++j;
            if (key.first == ui::UnderlineStyle::Single) sys::log("runPosition===%f,%f", line.offsetForIndex(i), 0.0);
        }
    }
}
}  // namespace

void CHLabel::initializtion() {
    textColorCH.reset();
    textFontCH.reset();
    textKeyWordColorCH.reset();
    keyWordFontCH.reset();
    textKeyWordCH.clear();
    textUnderline_ = keyWordUnderline_ = 0;
    keyWordsCH.clear();
    errorWordsCH.clear();
    confusionWordsCH.clear();
    errorColor = ui::Color::rgba(1, 0, 0);
    confusionColor = ui::Color::rgba(1, 0.5, 0);
    textBackGroundColor.reset();
}

ui::UnderlineStyle CHLabel::underlineStyleForCode(int code) {
    static const ui::UnderlineStyle table[4] = {ui::UnderlineStyle::None, ui::UnderlineStyle::Single,
                                                ui::UnderlineStyle::Thick, ui::UnderlineStyle::Double};
    return (code >= 0 && code < 4) ? table[code] : ui::UnderlineStyle::None;
}

void CHLabel::setTextAndKeyWord(const std::string& text, const std::string& keyword) {
    if (text != this->text()) {
        setText(text);
        textCH = text;
    }
    fetchKeywordRange(keyword);
}

void CHLabel::setTextColorAndKeyWordColor(const ui::Color& text, const ui::Color& keyword) {
    textColorCH = text;
    textKeyWordColorCH = keyword;
}

void CHLabel::setTextFontAndKeyWordFont(const ui::Font& text, const ui::Font& keyword) {
    textFontCH = text;
    keyWordFontCH = keyword;
}

void CHLabel::setTextUnderlineStyleAndKeyWordUnderlineStyle(int text, int keyword) {
    textUnderline_ = text;
    keyWordUnderline_ = keyword;
}

void CHLabel::fetchKeywordRange(const std::string& keyword) {
    if (keyword.empty()) return;
    const std::string& t = text();
    for (std::size_t pos = t.find(keyword); pos != std::string::npos; pos = t.find(keyword, pos + keyword.size()))
        keyWordsCH.push_back({ui::textLength(std::string_view(t).substr(0, pos)), ui::textLength(keyword)});
}

void CHLabel::fetchWordRangeForType(const std::vector<int>& words, bool error) {
    auto& list = error ? errorWordsCH : confusionWordsCH;
    list.clear();
    if (words.empty()) return;
    auto split = splitAtSpaces(text());
    std::size_t start = 0;
    for (std::size_t i = 0; i < split.size(); ++i) {
        std::size_t len = ui::textLength(split[i]);
        for (int w : words)
            if (w >= 0 && std::size_t(w) == i) {
                list.push_back({start, len});
                break;
            }
        start += len + 1;
    }
}

ui::AttributedString CHLabel::styled(const std::string& text, const ui::Font& textFont,
                                     const ui::Font& keyFont) const {
    ui::AttributedString s(text);
    ui::TextRange all{0, s.length()};
    // The text colour must be set before drawing; the label's own colour
    // stands in rather than drawing nothing.
    s.addAttribute(ui::kForegroundColorAttributeName, textColorCH.value_or(textColor()), all);
    s.addAttribute(ui::kLigatureAttributeName, 0, all);
    s.addAttribute(ui::kFontAttributeName, textFont, all);
    s.addAttribute(ui::kUnderlineStyleAttributeName, underlineStyleForCode(textUnderline_), all);
    if (textKeyWordColorCH) {
        for (const auto& r : keyWordsCH) {
            s.addAttribute(ui::kUnderlineColorAttributeName, *textKeyWordColorCH, r);
            s.addAttribute(ui::kFontAttributeName, keyFont, r);
            s.addAttribute(ui::kUnderlineStyleAttributeName, underlineStyleForCode(keyWordUnderline_), r);
            s.addAttribute(kOptionAttributeName, ui::textSubstring(text, r.location, r.length), r);
        }
    }
    for (const auto& r : errorWordsCH) s.addAttribute(ui::kForegroundColorAttributeName, errorColor, r);
    for (const auto& r : confusionWordsCH) s.addAttribute(ui::kForegroundColorAttributeName, confusionColor, r);
    return s;
}

ui::AttributedString CHLabel::richString(const std::string& text) {
    if (!textFontCH) textFontCH = font();
    if (!keyWordFontCH) keyWordFontCH = font();
    attributedString = styled(text, *textFontCH, *keyWordFontCH);
    return attributedString;
}

ui::AttributedString CHLabel::restyled() const {
    // Drawing and measuring keep the styled text (and the fonts they took
    // from the label) for the touches that follow.
    return const_cast<CHLabel*>(this)->richString(text());
}

ui::Color CHLabel::highlightColor() const { return textBackGroundColor.value_or(XColorWithGray(kBackgroundGray)); }

std::vector<ui::Rect> CHLabel::drawRect(const ui::Rect& rect) {
    ui::TextFrame frame(richString(text()), rect);
    if (keyWordsCH.empty()) return {};
    const auto& first = keyWordsCH.front();
    return QNFrameRectsForRange(frame, first.location, first.length, kMaxHighlightRects);
}

void CHLabel::drawTextInRect(ui::Image& bitmap, const ui::Rect& rect, const ui::TextDrawOptions& options) const {
    const auto s = restyled();
    const ui::TextFrame frame(s, ui::Rect(0, 0, rect.width(), rect.height()));
    const ui::Rect clip = options.clip ? *options.clip : rect;
    if (!keyWordsCH.empty()) {
        const auto& first = keyWordsCH.front();
        // The rectangles grow upward from the frame's bottom.
        for (const auto& r : QNFrameRectsForRange(frame, first.location, first.length, kMaxHighlightRects))
            ui::fillRect(bitmap, ui::Rect(rect.minX() + r.minX(), rect.maxY() - r.maxY(), r.width(), r.height()), clip,
                         highlightColor(), options.alpha);
    }
    ui::drawText(bitmap, s, frame, rect, options);
}

ui::Size CHLabel::sizeThatFits(const ui::Size& size) const {
    const auto s = restyled();
    return ui::Size{size.width, ui::TextFrame::suggestedSize(s, {0, s.length()}, size).height};
}

int CHLabel::getAttributedStringHeightWithStringWidthValue(const ui::AttributedString& text, int width) {
    ui::TextFrame frame(text, ui::Rect(0, 0, width, kMeasureHeight));
    if (frame.lines().empty()) return 0;
    const auto& last = frame.lines().back();
    return int(kMeasureHeight + 1 - last.origin.y) + int(last.descent);
}

void CHLabel::touchesBegan(ui::Point location) {
    if (text().empty() || attributedString.length() == 0) return;
    const double width = frame().size.width;
    if (location.y >= getAttributedStringHeightWithStringWidthValue(attributedString, int(width))) return;
    ui::TextFrame box(attributedString, ui::Rect(0, 0, width, kMeasureHeight));
    if (box.lines().empty()) return;
    const auto& firstLine = box.lines().front();
    const double g = int(kMeasureHeight + 1 - firstLine.origin.y) + int(firstLine.descent);
    std::size_t n = std::min<std::size_t>(std::size_t(location.y / g), box.lines().size() - 1);
    const auto& line = box.lines()[n];
    std::size_t k = line.indexForPosition(location.x - line.origin.x);
    if (k > attributedString.length()) return;
    const std::string* option = attributedString.attribute<std::string>(kOptionAttributeName, k > 0 ? k - 1 : 0);
    logUnderlinedRuns(box, attributedString);
    if (!option) return;
    if (auto d = delegate.lock()) d->tapOnKeyWord(*this, *option, location);
}

ui::Point CHLabel::getKeyPoint() {
    ui::Rect r;
    if (!keyWordsCH.empty()) {
        ui::TextFrame frame(attributedString, bounds());
        auto rects = QNFrameRectsForRange(frame, keyWordsCH.front().location, keyWordsCH.front().length, 1);
        if (!rects.empty()) r = rects.front();
    }
    return ui::Point{r.minX(), r.height() + frame().size.height - frame().origin.y};
}

void CHLabel::showTips() {
    if (auto d = delegate.lock()) d->tapOnKeyWord(*this, kTipsValue, getKeyPoint());
}
