#pragma once
// The cell base of cell-item lists, the group-style cell, the section view,
// and the cell helpers every table cell has.
#include <any>
#include <memory>

#include "kit/XTableViewCellItem.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"

class XTableViewCell;

// Between cells and their screen.
class QNTableViewDelegate {
public:
    virtual ~QNTableViewDelegate() = default;
    virtual std::shared_ptr<XTableViewCellItem> objectForTableView(const std::shared_ptr<ui::TableView>& table,
                                                                   std::optional<ui::IndexPath> index) = 0;
    virtual void didSelectObject(const std::shared_ptr<XTableViewCellItem>& item,
                                 const std::shared_ptr<ui::TableView>& table, std::optional<ui::IndexPath> index) = 0;
    // A cell reports an action of one of its controls.
    virtual void handleActionForCell(XTableViewCell& cell, const std::any& object, const std::any& info) = 0;
    virtual std::shared_ptr<XTableViewCellItem> objectForTableviewSectionHeader(
        const std::shared_ptr<ui::TableView>& table, unsigned section) = 0;
    virtual std::shared_ptr<XTableViewCellItem> objectForTableviewSectionFooter(
        const std::shared_ptr<ui::TableView>& table, unsigned section) = 0;
};

class XTableViewCell : public ui::TableViewCell {
public:
    explicit XTableViewCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                            std::string reuseIdentifier = {});

    // Ignores the colour: only setCellBackgroundColor changes the cell's.
    void setBackgroundColor(std::optional<ui::Color> c) override;
    std::optional<ui::Color> cellBackgroundColor() const { return backgroundColor(); }
    void setCellBackgroundColor(std::optional<ui::Color> c) { ui::View::setBackgroundColor(c); }

    void prepareForReuse() override;
    const std::shared_ptr<XTableViewCellItem>& tableViewCellItem() const { return item_; }
    // Stores the item; cell classes fill their subviews, calling this first.
    virtual void setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) { item_ = item; }

    std::weak_ptr<QNTableViewDelegate> delegate;
    std::weak_ptr<ui::TableView> tableView;

    // The fitting height of a cell with nothing of its own to measure.
    static double heightForObject(const std::any&, const ui::TableView&) { return 44; }

private:
    std::shared_ptr<XTableViewCellItem> item_;
};

class XTableGroupStyleCell : public XTableViewCell {
public:
    using XTableViewCell::XTableViewCell;
    void setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) override;
    // "common_cell_top", "_center" or "_bottom" stretched about its centre for
    // positions 1, 2 and 4; null for any other.
    static std::shared_ptr<ui::Image> bgImageForPosition(unsigned position);
};

// The view of a section header or footer: a control that shows one item.
class QNtableSectionView : public ui::Control {
public:
    using ui::Control::Control;
    std::shared_ptr<XTableViewCellItem> sectionItem;
};

// Background views of any table cell.
void setBackgroundViewWithColor(ui::TableViewCell& cell, const ui::Color& color);
void setSelectedBackgroundViewWithColor(ui::TableViewCell& cell, const ui::Color& color);
void setBackgroundViewsWithColor(ui::TableViewCell& cell, const ui::Color& color);
void layoutBackgroundViews(ui::TableViewCell& cell);
