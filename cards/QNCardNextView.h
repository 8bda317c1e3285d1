#pragma once
// The bar shown once a card is answered: the next-question button and the
// share button. The card screen attaches their actions.
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

class QNCardNextView : public ui::View {
public:
    static constexpr const char* kNextTitle = "下一题";
    QNCardNextView();
    explicit QNCardNextView(const ui::Rect& frame);

    const std::shared_ptr<ui::Button>& nextButton() const { return nextButton_; }
    const std::shared_ptr<ui::Button>& shareButton() const { return shareButton_; }

    // Always 273 x 56.
    ui::Size sizeThatFits(const ui::Size&) const override { return {273, 56}; }
    void layoutSubviews() override;

private:
    void build();
    std::shared_ptr<ui::Button> nextButton_;
    std::shared_ptr<ui::Button> shareButton_;
};
