#pragma once
// A one-line editable text. Typing (a test calls typeText) changes the text
// and sends EditingChanged to the targets. The text is drawn in the text
// rectangle of the bounds (the editing one while the field has the
// keyboard, the placeholder one for the placeholder), which subclasses move
// to give the text an inner margin; while the field has the keyboard a
// caret stands after the text. A clear button at the right end, when the
// field shows one, empties it.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/TextContent.h"

namespace ui {

// When a field shows its clear button; in every mode only while it holds text.
enum class TextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };

class TextField : public Control, public TextContent {
public:
    TextField() : TextContent(Font::systemFont(17)) {}
    explicit TextField(const Rect& frame) : Control(frame), TextContent(Font::systemFont(17)) {}

    std::string placeholder;
    bool secureTextEntry = false;
    TextFieldViewMode clearButtonMode = TextFieldViewMode::Never;
    int borderStyle = 0;
    // The caret's colour (the platform's tint when unset).
    std::optional<Color> tintColor;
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
    // The rectangle the field draws in now, short of the clear button.
    Rect drawnTextRect(const Rect& bounds) const;

    // The clear button: a disc of this size, this far in from the right
    // end and centred in height.
    static constexpr CGFloat kClearButtonSize = 19;
    static constexpr CGFloat kClearButtonMargin = 6;
    bool showsClearButton() const;
    Rect clearButtonRectForBounds(const Rect& bounds) const;
    // A tap on the clear button empties the field as typing would; false,
    // and nothing done, when the field shows none.
    bool tapClearButton();

private:
    bool firstResponder_ = false;
};

}  // namespace ui
