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

// Page dots whose indicator image is "refresh". No screen creates one today.
class QNCardProgressView : public ui::View {
public:
    int numberOfPages = 0;
    int currentPage = 0;
    std::shared_ptr<ui::Image> pageImage() const;
};
