#pragma once
// A row of page dots centred in the view: the current page's dot in one
// colour, the others in another.
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

class PageControl : public View {
public:
    static constexpr CGFloat kDot = 7, kSpacing = 9;

    using View::View;

    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int n);
    int currentPage() const { return current_; }
    // Clamped to the pages.
    void setCurrentPage(int page);

    Color pageIndicatorTintColor = Color::white().withAlpha(0.2);
    Color currentPageIndicatorTintColor = Color::white();
    // Applies changed tint colours.
    void refresh();

    const std::vector<std::shared_ptr<View>>& dots() const { return dots_; }
    void layoutSubviews() override;

private:
    int pages_ = 0, current_ = 0;
    std::vector<std::shared_ptr<View>> dots_;
};

}  // namespace ui
