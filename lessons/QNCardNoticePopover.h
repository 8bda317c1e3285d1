#pragma once
// A mission popover with a title, a line of text and one button: what the
// mission screens show for an earned level badge when no badge popover is
// installed (the badge's texts, without the badge), and at the end of a
// mission whose stars could not be stored.
#include <memory>
#include <string>

#include "lessons/QNMissonPopoverBase.h"

class QNCardNoticePopover : public QNMissonPopoverBase {
public:
    static std::shared_ptr<QNCardNoticePopover> create(const std::string& title, const std::string& text,
                                                       const std::string& buttonTitle);
    std::shared_ptr<ui::View> view() override;
    std::string buttonTitle() const override { return buttonTitle_; }
    const std::string& text() const { return text_; }

    std::shared_ptr<ui::Label> textLabel;

private:
    std::string text_, buttonTitle_;
};
