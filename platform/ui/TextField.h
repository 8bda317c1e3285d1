#pragma once
// A one-line editable text. Typing (a test calls typeText) changes the text
// and sends EditingChanged to the targets. The text is drawn in the text
// rectangle of the bounds (the editing one while the field has the
// keyboard, the placeholder one for the placeholder), which subclasses move
// to give the text an inner margin.
#include <functional>
#include <memory>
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
    // The bar shown over the keyboard while the field has it.
    std::shared_ptr<View> inputAccessoryView;
    std::function<void(TextField&)> onBeginEditing, onEndEditing;
    std::function<bool(TextField&)> shouldReturn;

    // Taking the keyboard takes it from the field that had it.
    bool isFirstResponder() const { return firstResponder_; }
    bool becomeFirstResponder();
    bool resignFirstResponder();
    // Replaces the text as typing would, telling the targets.
    void typeText(const std::string& text);
    std::string displayedText() const override { return text().empty() ? placeholder : text(); }

    // The whole bounds unless a subclass says otherwise; the editing and
    // placeholder rectangles follow the text rectangle by default.
    virtual Rect textRectForBounds(const Rect& bounds) const { return bounds; }
    virtual Rect editingRectForBounds(const Rect& bounds) const { return textRectForBounds(bounds); }
    virtual Rect placeholderRectForBounds(const Rect& bounds) const { return textRectForBounds(bounds); }
    // The rectangle the field draws in now.
    Rect drawnTextRect(const Rect& bounds) const {
        if (text().empty()) return placeholderRectForBounds(bounds);
        return firstResponder_ ? editingRectForBounds(bounds) : textRectForBounds(bounds);
    }

private:
    bool firstResponder_ = false;
};

}  // namespace ui
