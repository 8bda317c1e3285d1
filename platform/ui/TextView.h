#pragma once
// A view of wrapping text (editable by the user unless turned off).
#include <functional>
#include <memory>
#include <optional>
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

    // The text sits inside the container's inset and a further fixed
    // padding on either side of each line: by default 8 points above and
    // below and 5 at the sides.
    EdgeInsets textContainerInset() const { return containerInset_; }
    void setTextContainerInset(const EdgeInsets& inset);
    static constexpr CGFloat kLineFragmentPadding = 5;
    // Where the text stands from the bounds: the container's inset and the padding.
    EdgeInsets textInsets() const;

    // Text wrapped to the given width (inside textInsets()).
    Size sizeThatFits(const Size& size) const override;
    std::string displayedText() const override { return text(); }

    // The caret's and selection's colour (the platform's tint when unset).
    std::optional<Color> tintColor;
    // The bar shown over the keyboard while the view has it.
    std::shared_ptr<View> inputAccessoryView;

    // Editing, as a text field's: beginning and ending tell the handlers,
    // typing replaces the text and tells onTextChange.
    std::function<void(TextView&)> onBeginEditing, onEndEditing, onTextChange;
    bool isFirstResponder() const { return firstResponder_; }
    bool becomeFirstResponder();
    bool resignFirstResponder();
    void typeText(const std::string& text);

private:
    EdgeInsets containerInset_{8, 0, 8, 0};
    bool editable_ = true;
    bool selectable_ = true;
    bool firstResponder_ = false;
    TextAlignment alignment_ = TextAlignment::Left;
};

}  // namespace ui
