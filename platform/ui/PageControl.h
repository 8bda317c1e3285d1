#pragma once
// A row of page dots centred in the view: the current page's dot in one
// colour, the others in another; or, with the two pictures set, the current
// page's dot in one picture and the others in the other.
#include <memory>
#include <vector>

#include "platform/ui/ImageView.h"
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
    std::shared_ptr<Image> pageIndicatorImage, currentPageIndicatorImage;
    // The space between two dots.
    CGFloat spacing = kSpacing;
    // Applies changed tint colours or pictures.
    void refresh();

    const std::vector<std::shared_ptr<ImageView>>& dots() const { return dots_; }
    // The dots' row: as wide as the dots and the spaces between them.
    Size sizeThatFits(const Size&) const override;
    void layoutSubviews() override;

private:
    Size dotSize() const;

    int pages_ = 0, current_ = 0;
    std::vector<std::shared_ptr<ImageView>> dots_;
};

}  // namespace ui
