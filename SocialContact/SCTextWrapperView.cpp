/*
 * Switches a one-line field and a text view that lie over the same bounds, so the box reads as a
 * field until it is tapped. A tap leads to beginEditing, which brings up the text view and the
 * keyboard; endEditing copies the text back to the field and hides both. SCEndEditing does the
 * same for a whole view tree.
 */
#include "SocialContact/SCTextWrapperView.h"

#include "SocialContact/SCTheme.h"
#include "platform/ui/Keyboard.h"

SCTextWrapperView::SCTextWrapperView(const ui::Rect& frame) : ui::View(frame) {
    layer().borderColor = SCGray(182);
    layer().borderWidth = 1;
    layer().cornerRadius = 4;
    setClipsToBounds(true);
    setBackgroundColor(ui::Color::white());
    textField = std::make_shared<SCTextField>(bounds());
    textField->setFont(ui::Font::systemFont(14));
    textField->setTextColor(ui::Color::black());
    textField->setBackgroundColor(ui::Color::white());
    textView = std::make_shared<ui::TextView>(bounds());
    textView->setFont(ui::Font::systemFont(14));
    textView->setTextColor(ui::Color::black());
    textView->setBackgroundColor(ui::Color::white());
    textView->setTextContainerInset({10, 5, 10, 5});
    addSubview(textField);
    addSubview(textView);
    textField->addTarget(ui::TouchUpInside, [this](ui::Control&) { beginEditing(); });
    // Goes through the setter because textMode_ starts at 0, with neither view hidden yet.
    setTextMode(1);
}

void SCTextWrapperView::setTextMode(unsigned long long mode) {
    textMode_ = mode;
    // Copied on the way to mode 1 only, so the field is out of date while the text view shows.
    if (mode == 1) textField->setText(textView->text());
    textField->setHidden(mode != 1);
    textView->setHidden(mode != 2);
}

void SCTextWrapperView::setupForEditing(bool editing) {
    layer().borderColor = editing ? ui::Color::clear() : SCGray(182);
}

void SCTextWrapperView::beginEditing() {
    setTextMode(2);
    editing_ = true;
    ui::Keyboard::show();
}

void SCTextWrapperView::endEditing() {
    // Without this check a call on an idle box would hide a keyboard that another field had
    // raised.
    if (!editing_) return;
    editing_ = false;
    setTextMode(1);
    ui::Keyboard::hide();
}

void SCTextWrapperView::layoutSubviews() {
    // The field's own text area keeps its 10 points from either side.
    textField->setFrame(bounds());
    textView->setFrame(bounds());
}

bool SCEndEditing(ui::View& root) {
    bool ended = false;
    // Needs root to be owned by a shared_ptr already.
    auto self = root.shared_from_this();
    for (auto& box : ui::findViewsOfType<SCTextWrapperView>(self)) {
        if (!box->isEditing()) continue;
        box->endEditing();
        ended = true;
    }
    for (auto& field : ui::findViewsOfType<ui::TextField>(self)) {
        if (!field->isFirstResponder()) continue;
        field->resignFirstResponder();
        ended = true;
    }
    if (ended) ui::Keyboard::hide();
    return ended;
}
