#pragma once
// The bar over the keyboard of a form's inputs: black, 320 x 30 points, with
// "完成" at its right end that puts the keyboard away.
#include <functional>
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

class QNKeyboardDoneBar : public ui::View {
public:
    static constexpr const char* kDoneTitle = "完成";

    // onDone runs when "完成" is tapped.
    static std::shared_ptr<QNKeyboardDoneBar> create(std::function<void()> onDone);

    std::shared_ptr<ui::Button> doneButton;

    explicit QNKeyboardDoneBar(const ui::Rect& frame) : ui::View(frame) {}
};
