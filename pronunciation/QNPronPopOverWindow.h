#pragma once
// The drill's confirmation box, in its quit form (the back button) or its
// restart form (restart on the pause overlay or on the list). The left
// button goes on with the drill, the right one confirms; each runs its block
// first and then hides the box, which can be shown again in either form.
#include <functional>
#include <memory>

#include "kit/XPopoverView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

class QNPronPopOverWindow : public XPopoverView {
public:
    static constexpr double kWidth = 272, kHeight = 217;

    static std::shared_ptr<QNPronPopOverWindow> create() { return XPopoverView::create<QNPronPopOverWindow>(); }
    std::shared_ptr<ui::View> view() override;

    void setQuiteWindow();
    void setRestartWindow();
    void setResume(std::function<void()> block) { resume = std::move(block); }
    void setComplete(std::function<void()> block) { complete = std::move(block); }
    void cancelButtonClicked();
    void okButtonClicked();

    std::function<void()> resume;
    std::function<void()> complete;
    std::shared_ptr<ui::Label> title, content;
    std::shared_ptr<ui::Button> cancelButton, okButton;

private:
    void setForm(const char* titleText, const char* contentText, const char* leftImage, const char* leftPressed,
                 const char* leftTitle, const char* rightTitle);
};
