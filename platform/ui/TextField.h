#pragma once
// A one-line editable text. Typing (a test calls typeText) changes the text
// and sends EditingChanged to the targets.
#include <functional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/TextContent.h"

namespace ui {

class TextField : public Control, public TextContent {
public:
    TextField() : TextContent(Font::systemFont(17)) {}
    explicit TextField(const Rect& frame) : Control(frame), TextContent(Font::systemFont(17)) {}

    std::string placeholder;
    bool secureTextEntry = false;
    int clearButtonMode = 0;
    int borderStyle = 0;
    std::function<void(TextField&)> onBeginEditing, onEndEditing;
    std::function<bool(TextField&)> shouldReturn;

    bool isFirstResponder() const { return firstResponder_; }
    bool becomeFirstResponder();
    bool resignFirstResponder();
    // Replaces the text as typing would, telling the targets.
    void typeText(const std::string& text);
    std::string displayedText() const override { return text().empty() ? placeholder : text(); }

private:
    bool firstResponder_ = false;
};

}  // namespace ui
