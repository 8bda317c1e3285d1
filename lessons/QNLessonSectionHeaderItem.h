#pragma once
// The section header row of the home page and the second level page: a
// title, a subtitle that may start with the red new-content dot, and a
// disclosure arrow while the row reacts to taps. Also the 8-point spacer row.
#include <memory>
#include <string>

#include "kit/XTableViewCell.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class QNLessonSectionHeaderItem : public XTableViewCellItem {
public:
    std::string title;
    std::string subTitle;
    bool handleSelectAction = true;
    bool tipFlag = false;

    static std::shared_ptr<QNLessonSectionHeaderItem> create() { return std::make_shared<QNLessonSectionHeaderItem>(); }

    // Chainable setters: each answers the item.
    std::shared_ptr<QNLessonSectionHeaderItem> applyTitle(const std::string& t);
    std::shared_ptr<QNLessonSectionHeaderItem> applySubTitle(const std::string& t);
    std::shared_ptr<QNLessonSectionHeaderItem> applyHandleSelectionAction(bool handle);
    std::shared_ptr<QNLessonSectionHeaderItem> applyTipFLag(bool flag);

    const XTableCellClass& cellClass() const override;
    double heightForTableView(const std::shared_ptr<ui::TableView>&) override { return 34; }

private:
    std::shared_ptr<QNLessonSectionHeaderItem> self();
};

class QNLessonSectionHeaderView : public XTableViewCell {
public:
    explicit QNLessonSectionHeaderView(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                                       std::string reuseIdentifier = {});
    void setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) override;
    void layoutSubviews() override;

    std::shared_ptr<ui::Label> titleLabel, subTitleLabel;
    // The red dot before the subtitle, shown while the item's tip flag is set.
    std::shared_ptr<ui::ImageView> tipView;
    std::shared_ptr<ui::ImageView> indicatorView;
    std::shared_ptr<ui::View> lineView;
};

// The 8-point spacer row.
class QNLessonPlaceHolderItem : public XTableViewCellItem {
public:
    double heightForTableView(const std::shared_ptr<ui::TableView>&) override { return 8; }
};
