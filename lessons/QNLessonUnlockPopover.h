#pragma once
// Shown when a mission unlocks the next lesson: the mascot over a white card,
// "恭喜你,\n成功解锁<next>!" on a title band, and two buttons: on to the next
// lesson (complete gets true) or stay in the current one (false). The block
// stays set, so a popover shown again reports again.
#include <functional>
#include <memory>
#include <string>

#include "kit/XPopoverView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class QNLessonUnlockPopover : public XPopoverView {
public:
    static std::shared_ptr<QNLessonUnlockPopover> create() { return XPopoverView::create<QNLessonUnlockPopover>(); }

    std::shared_ptr<ui::View> view() override;
    void setNextLessonName(const std::string& name);
    void setCurrentLessonName(const std::string& name);
    const std::string& nextLessonName() const { return nextLessonName_; }
    const std::string& currentLessonName() const { return currentLessonName_; }
    void enterAction();
    void learnMoreAction();

    std::function<void(bool enter)> complete;
    std::shared_ptr<ui::View> bgView;
    std::shared_ptr<ui::ImageView> mascotView, titleBgView;
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::Button> enterButton, learnMoreButton;

private:
    void answer(bool enter);
    std::string nextLessonName_, currentLessonName_;
};
