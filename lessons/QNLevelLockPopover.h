#pragma once
// Asks whether to look into a locked course anyway. Its enter button hides the
// popover and then runs okEvent; the other one only hides it.
#include <functional>
#include <memory>

#include "kit/XPopoverView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

class QNLevelLockPopover : public XPopoverView {
public:
    static std::shared_ptr<QNLevelLockPopover> create() { return XPopoverView::create<QNLevelLockPopover>(); }

    // Logs the popup event each time the content is asked for (at creation
    // and at every show); builds the content once.
    std::shared_ptr<ui::View> view() override;
    void triggerOk();
    void hide();

    std::function<void()> okEvent;
    std::shared_ptr<ui::Label> label;
    std::shared_ptr<ui::View> btnCon;
    std::shared_ptr<ui::Button> buttonLeft, buttonRight;

private:
    static std::shared_ptr<ui::Button> createCommonButton();
};
