#pragma once
// The community's text fields: the reply bar's one-line field
// (SCTextField) and the composer's title (SCTitleTextField). Their text,
// editing text and placeholder sit 10 points in from either side of what a
// plain field would use.
#include "platform/ui/TextField.h"

class SCTextField : public ui::TextField {
public:
    static constexpr double kInnerMargin = 10;
    using ui::TextField::TextField;
    ui::Rect textRectForBounds(const ui::Rect& bounds) const override;
};

class SCTitleTextField : public SCTextField {
public:
    using SCTextField::SCTextField;
};
