#pragma once
// Label factories with the app's default look. Each makes a label of the
// class asked for (ui::Label or a subclass) with a zero frame. The ones
// taking a font size keep the platform's tail truncation; the ones taking a
// font switch to word wrapping.
#include <memory>

#include "kit/XAppearance.h"
#include "platform/ui/Label.h"

template <class L = ui::Label>
std::shared_ptr<L> labelWithFontSizeColorBackgroundColor(ui::CGFloat size, const ui::Color& color,
                                                         const ui::Color& backgroundColor) {
    auto label = std::make_shared<L>();
    label->setFont(XSystemFont(size));
    label->setTextColor(color);
    label->setBackgroundColor(backgroundColor);
    return label;
}

template <class L = ui::Label>
std::shared_ptr<L> labelWithFontSizeColor(ui::CGFloat size, const ui::Color& color) {
    return labelWithFontSizeColorBackgroundColor<L>(size, color, ui::Color::clear());
}

template <class L = ui::Label>
std::shared_ptr<L> labelWithFontSize(ui::CGFloat size) {
    return labelWithFontSizeColor<L>(size, ui::Color::black());
}

template <class L = ui::Label>
std::shared_ptr<L> labelWithFontColorBackgroundColor(const ui::Font& font, const ui::Color& color,
                                                     const ui::Color& backgroundColor) {
    auto label = std::make_shared<L>();
    label->setFont(font);
    label->setBackgroundColor(backgroundColor);
    label->setTextColor(color);
    label->setLineBreakMode(ui::LineBreakMode::WordWrapping);
    return label;
}

template <class L = ui::Label>
std::shared_ptr<L> labelWithFontColor(const ui::Font& font, const ui::Color& color) {
    return labelWithFontColorBackgroundColor<L>(font, color, ui::Color::clear());
}

template <class L = ui::Label>
std::shared_ptr<L> labelWithFont(const ui::Font& font) {
    return labelWithFontColor<L>(font, ui::Color::black());
}
