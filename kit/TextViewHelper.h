#pragma once
// Text views with a clear background and the given font and colour.
#include <memory>
#include <optional>

#include "platform/ui/TextView.h"

// Absent font: the 12-point system font; absent colour: black.
template <class T = ui::TextView>
std::shared_ptr<T> initWithFrameFontColor(const ui::Rect& frame, const std::optional<ui::Font>& font,
                                          const std::optional<ui::Color>& color) {
    auto view = std::make_shared<T>(frame);
    view->setBackgroundColor(ui::Color::clear());
    view->setFont(font.value_or(ui::Font::systemFont(12)));
    view->setTextColor(color.value_or(ui::Color::black()));
    return view;
}

template <class T = ui::TextView>
std::shared_ptr<T> initWithFrameSizeColor(const ui::Rect& frame, ui::CGFloat size, const std::optional<ui::Color>& color) {
    return initWithFrameFontColor<T>(frame, ui::Font::systemFont(size), color);
}

template <class T = ui::TextView>
std::shared_ptr<T> initWithFrameSize(const ui::Rect& frame, ui::CGFloat size) {
    return initWithFrameSizeColor<T>(frame, size, std::nullopt);
}
