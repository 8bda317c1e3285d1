/*
 * Builds colours, fonts and text attributes. The colour functions all end in XColorWithRGBA, which
 * scales red, green and blue but passes alpha through as given.
 */
#include "kit/XAppearance.h"

namespace {
// Component / 255 computed in single precision, then widened.
ui::CGFloat component(int c) { return static_cast<ui::CGFloat>(static_cast<float>(c) / 255.0f); }
}  // namespace

ui::Color XColorWithRGBA(int red, int green, int blue, ui::CGFloat alpha) {
    return ui::Color{component(red), component(green), component(blue), alpha};
}

ui::Color XColorWithRGB(int red, int green, int blue) { return XColorWithRGBA(red, green, blue, 1); }

ui::Color XColorWithHexAlpha(int hex, ui::CGFloat alpha) {
    // 0xFF5A64 splits into 255, 90 and 100; the masks keep each component in 0..255, even for a
    // negative int.
    return XColorWithRGBA((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF, alpha);
}

ui::Color XColorWithHex(int hex) { return XColorWithHexAlpha(hex, 1); }

ui::Color XColorWithGray(int level) { return XColorWithRGB(level, level, level); }

ui::Font XSystemFont(ui::CGFloat size) { return ui::Font::systemFont(size); }

ui::AttributedString XAttributedString(const std::string& text, const std::optional<ui::Font>& font,
                                       const std::optional<ui::Color>& color,
                                       const std::optional<ui::ParagraphStyle>& paragraphStyle) {
    // Each absent value is replaced on its own, so all three attributes are set whatever the
    // caller leaves out.
    return ui::AttributedString(
        text, {{ui::kFontAttributeName, font.value_or(XSystemFont(14))},
               {ui::kForegroundColorAttributeName, color.value_or(ui::Color::black())},
               {ui::kParagraphStyleAttributeName, paragraphStyle.value_or(ui::ParagraphStyle::defaultStyle())}});
}

ui::ParagraphStyle XParagraphStyleWithLineSpacing(ui::CGFloat spacing) {
    // Only the two settings below are replaced; the rest carry over from the default.
    ui::ParagraphStyle style = ui::ParagraphStyle::defaultStyle();
    style.lineBreakMode = ui::LineBreakMode::WordWrapping;
    style.lineSpacing = spacing;
    return style;
}
