#pragma once
// A three-step joking dialogue that tells the learner a course is not open
// yet. The caller sets dateText, then status 1, then shows it; steps only go
// forward.
#include <cstdint>
#include <memory>
#include <string>

#include "kit/XPopoverView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class QNNoClassPopover : public XPopoverView {
public:
    static std::shared_ptr<QNNoClassPopover> create() { return XPopoverView::create<QNNoClassPopover>(); }

    std::shared_ptr<ui::View> view() override;
    // Read when step 1 is shown: set it before setStatus(1).
    void setDateText(const std::string& text) { dateText_ = text; }
    const std::string& dateText() const { return dateText_; }
    uint64_t status() const { return status_; }
    void setStatus(uint64_t status);
    void nextStatus() { setStatus(status_ + 1); }
    void hide() { setHidden(true); }
    static std::shared_ptr<ui::Image> imageForStatus(uint64_t status);
    std::string textForStatus(uint64_t status) const;

    std::shared_ptr<ui::ImageView> imageView;
    std::shared_ptr<ui::Label> label;
    std::shared_ptr<ui::Button> buttonLeft, buttonRight, buttonCenter;

private:
    static std::shared_ptr<ui::Button> createCommonButton(const ui::Rect& frame, const std::string& title,
                                                          const std::string& background,
                                                          const std::string& highlighted);
    uint64_t status_ = 0;
    std::string dateText_;
};
