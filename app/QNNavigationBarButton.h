#pragma once
// Navigation bar buttons. QNNavigationBarButton has no behaviour of its own;
// the tab-bar style puts the image at the top and the title at the bottom,
// both centred.
#include "platform/ui/Button.h"

class QNNavigationBarButton : public ui::Button {
public:
    using ui::Button::Button;
};

class QNNavigationBarButtonTabBarStyle : public QNNavigationBarButton {
public:
    using QNNavigationBarButton::QNNavigationBarButton;
    void layoutSubviews() override;
};
