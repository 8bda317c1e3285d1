#pragma once
// The band of operation cards above the home screen's list: full-width
// pictures on an endless carousel that advances by itself at the server's
// interval while the home screen shows, a row of page dots, a badge on the
// ad card, and each card's action on a tap.
#include <memory>
#include <string>
#include <vector>

#include "kit/LoopScrollView.h"
#include "lessons/QNLevelHeaderItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PageControl.h"

class QNLevelHeaderLoopItem : public LoopScrollItem {
public:
    std::shared_ptr<QNLevelHeaderItem> item;
    int index = 0;  // the card's position in the band's list
};

class QNLevelHeaderLoopCell : public LoopScrollCell {
public:
    QNLevelHeaderLoopCell();
    void setCellItem(const std::shared_ptr<LoopScrollItem>& item) override;
    void layoutSubviews() override;
    // A tap: the analytics events, the card's action, then the ad's click.
    void action();

    std::shared_ptr<ui::ImageView> imageView;
    std::shared_ptr<ui::ImageView> adIcon;
};

// The band's page dots: one picture per page, 12 points apart, the current
// page's alone in the selected picture.
class QNLevelHeaderPageControl : public ui::PageControl {
public:
    static constexpr const char* kDotImage = "level_page_control";
    static constexpr const char* kCurrentDotImage = "level_page_control_current";
    QNLevelHeaderPageControl();
};

class QNLevelHeaderScrollView : public ui::View {
public:
    static std::shared_ptr<QNLevelHeaderScrollView> create(const ui::Rect& frame);

    void setItems(std::vector<std::shared_ptr<QNLevelHeaderItem>> items);
    const std::vector<std::shared_ptr<QNLevelHeaderItem>>& items() const { return items_; }
    void setInteval(double seconds) { scrollView->setInteval(seconds); }
    void setShowing(bool showing);
    bool showing() const { return showing_; }
    void layoutSubviews() override;

    // The analytics name of a picture URL: its last path component without
    // the four characters of its extension ("" when shorter).
    static std::string getImgName(const std::string& url);

    std::shared_ptr<LoopScrollView> scrollView;
    std::shared_ptr<QNLevelHeaderPageControl> pageControl;

private:
    explicit QNLevelHeaderScrollView(const ui::Rect& frame) : ui::View(frame) {}
    void build();
    void placePageControl();

    std::vector<std::shared_ptr<QNLevelHeaderItem>> items_;
    bool showing_ = false;
};
