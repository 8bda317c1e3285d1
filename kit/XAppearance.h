#pragma once
// The app's colour, font and attributed-text functions, callable from any
// screen. Colour components are integers meant to lie in 0..255; each is
// divided by 255 in single precision and nothing is clamped.
#include <optional>
#include <string>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

ui::Color XColorWithRGB(int red, int green, int blue);
ui::Color XColorWithRGBA(int red, int green, int blue, ui::CGFloat alpha);
// 0xRRGGBB; bits above the low 24 are ignored.
ui::Color XColorWithHex(int hex);
ui::Color XColorWithHexAlpha(int hex, ui::CGFloat alpha);
ui::Color XColorWithGray(int level);
ui::Font XSystemFont(ui::CGFloat size);

// The text with font, foreground colour and paragraph style over its whole
// length: an absent font is XSystemFont(14), an absent colour black, an absent
// style the default paragraph style.
ui::AttributedString XAttributedString(const std::string& text, const std::optional<ui::Font>& font,
                                       const std::optional<ui::Color>& color,
                                       const std::optional<ui::ParagraphStyle>& paragraphStyle);
// The default paragraph style with word wrapping and the given line spacing.
ui::ParagraphStyle XParagraphStyleWithLineSpacing(ui::CGFloat spacing);
