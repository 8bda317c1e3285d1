#pragma once
// The reply bar's text box: a one-line field while idle (text mode 1) and a
// multi-line text view while the learner types (text mode 2). The text view
// holds the text; the field mirrors it.
#include <memory>

#include "SocialContact/SCTextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/View.h"

class SCTextWrapperView : public ui::View {
public:
    explicit SCTextWrapperView(const ui::Rect& frame = ui::Rect());

    std::shared_ptr<SCTextField> textField;
    std::shared_ptr<ui::TextView> textView;

    unsigned long long textMode() const { return textMode_; }
    // 1: only the field, with the text view's text; 2: only the text view.
    void setTextMode(unsigned long long mode);
    // No border while editing, grey otherwise.
    void setupForEditing(bool editing);
    // The text view takes the keyboard (what tapping the field does).
    void beginEditing();
    // The text view gives the keyboard up: back to the field, text copied.
    void endEditing();
    bool isEditing() const { return editing_; }

    void layoutSubviews() override;

private:
    unsigned long long textMode_ = 0;
    bool editing_ = false;
};

// Every text box and field under root gives up the keyboard; answers
// whether one had it.
bool SCEndEditing(ui::View& root);
