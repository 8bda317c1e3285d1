#pragma once
// A view of wrapping text (editable by the user unless turned off).
#include <functional>
#include <string>

#include "platform/ui/AttributedString.h"
#include "platform/ui/TextContent.h"
#include "platform/ui/View.h"

namespace ui {

// Defaults: the 12-point system font, black, editable and selectable.
class TextView : public View, public TextContent {
public:
    TextView() : TextContent(Font::systemFont(12)) {}
    explicit TextView(const Rect& frame) : View(frame), TextContent(Font::systemFont(12)) {}
    bool editable() const { return editable_; }
    void setEditable(bool e) { editable_ = e; }
    bool selectable() const { return selectable_; }
    void setSelectable(bool s) { selectable_ = s; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }

    // Text wrapped to the given width (inside 8-point top and bottom and
    // 5-point side insets).
    Size sizeThatFits(const Size& size) const override;
    std::string displayedText() const override { return text(); }

    // Editing, as a text field's: beginning and ending tell the handlers,
    // typing replaces the text and tells onTextChange.
    std::function<void(TextView&)> onBeginEditing, onEndEditing, onTextChange;
    bool isFirstResponder() const { return firstResponder_; }
    bool becomeFirstResponder();
    bool resignFirstResponder();
    void typeText(const std::string& text);

    static constexpr EdgeInsets kTextInsets{8, 5, 8, 5};

private:
    bool editable_ = true;
    bool selectable_ = true;
    bool firstResponder_ = false;
    TextAlignment alignment_ = TextAlignment::Left;
};

}  // namespace ui
