/*
 * Implements both sides of the item and cell pairing. An item names its cell class, the class
 * hands out a reused or new cell, and the cell stores the item; the item points back weakly, so
 * the two do not keep each other alive. That back link is what the default height measurement
 * uses, and the result is cached in the item. The group-style cell and the free functions at the
 * end supply background views.
 */
#include "kit/XTableViewCell.h"

#include <cxxabi.h>

#include <cstdlib>

#include "kit/ImageHelper.h"

std::string xTypeName(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // The demangled name is a malloc'd buffer that the caller must free, so it is copied into the
    // string first. When demangling fails the raw type name is used, and free(nullptr) does
    // nothing.
    std::string out = status == 0 && name ? name : type.name();
    std::free(name);
    return out;
}

std::shared_ptr<XTableViewCell> XTableCellClass::dequeueCellForTableView(ui::TableView& table) const {
    // The cast gives null both when the table has no free cell and when the free one is not an
    // XTableViewCell; either way a new cell is made under the same name, so it can be found for
    // reuse later.
    if (auto reused = std::dynamic_pointer_cast<XTableViewCell>(table.dequeueReusableCell(name))) return reused;
    return make(ui::TableViewCellStyle::Default, name);
}

std::shared_ptr<XTableViewCell> XTableCellClass::newCell() const {
    return make(ui::TableViewCellStyle::Default, std::string());
}

const XTableCellClass& XTableViewCellItem::cellClass() const { return xCellClass<XTableViewCell>(); }

double XTableViewCellItem::_heightForTableView(const std::shared_ptr<ui::TableView>& table) {
    // Anything below 0.001 counts as not measured. An item asked before it has a cell gets 0 and
    // is measured again next time, while a height such as 44 stays until setNeedsRecaculateHeight.
    if (cachedHeight_ < 0.001) cachedHeight_ = heightForTableView(table);
    return cachedHeight_;
}

double XTableViewCellItem::heightForTableView(const std::shared_ptr<ui::TableView>&) {
    auto cell = tableViewCell.lock();
    if (!cell) return 0;
    // The cell must be filled with this item before measuring, as its fitting size depends on its
    // content.
    cell->setTableViewCellItem(shared_from_this());
    return cell->compressedFittingSize().height;
}

std::shared_ptr<XTableViewCellItem> XTableViewCellItem::applyAction(std::shared_ptr<ui::URLAction> a) {
    action = std::move(a);
    // Returning the item allows chained set-up; it must already be owned by a shared_ptr.
    return shared_from_this();
}

std::shared_ptr<XTableViewCellItem> XTableViewCellItem::applyActionBlock(ActionBlock block) {
    actionBlock = std::move(block);
    return shared_from_this();
}

const XTableCellClass& XTableCellGroupStyleItem::cellClass() const { return xCellClass<XTableGroupStyleCell>(); }

XTableViewCell::XTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
    setCellBackgroundColor(ui::Color::clear());
}

// The passed colour is dropped and the present one applied again, so outside code that recolours
// cells has no effect.
void XTableViewCell::setBackgroundColor(std::optional<ui::Color>) { ui::View::setBackgroundColor(cellBackgroundColor()); }

void XTableViewCell::prepareForReuse() {
    ui::TableViewCell::prepareForReuse();
    // Cuts the item's link to this cell, so the item does not measure itself in a cell about to
    // show another one. item_ itself stays until the next setTableViewCellItem.
    if (item_) item_->tableViewCell.reset();
}

void XTableGroupStyleCell::setTableViewCellItem(const std::shared_ptr<XTableViewCellItem>& item) {
    XTableViewCell::setTableViewCellItem(item);
    auto group = std::dynamic_pointer_cast<XTableCellGroupStyleItem>(item);
    // An item that is not a group-style item counts as position 0, which has no image. The view is
    // made anew for each item, so a reused cell does not keep the image of its former position.
    backgroundView = std::make_shared<ui::ImageView>(bgImageForPosition(group ? group->position : 0));
    setNeedsLayout();
}

std::shared_ptr<ui::Image> XTableGroupStyleCell::bgImageForPosition(unsigned position) {
    const char* name = position == 1 ? "common_cell_top"
                       : position == 2 ? "common_cell_center"
                       : position == 4 ? "common_cell_bottom"
                                       : nullptr;
    if (!name) return nullptr;
    auto image = ui::Image::imageNamed(name);
    return image ? stretchableImageByCenter(*image) : nullptr;
}

namespace {
std::shared_ptr<ui::View> colouredView(const ui::Color& c) {
    auto v = std::make_shared<ui::View>();
    v->setBackgroundColor(c);
    return v;
}
}  // namespace

// Each call makes its own view, because a view can have only one parent;
// setBackgroundViewsWithColor therefore gets two views of the same colour.
void setBackgroundViewWithColor(ui::TableViewCell& cell, const ui::Color& color) { cell.backgroundView = colouredView(color); }
void setSelectedBackgroundViewWithColor(ui::TableViewCell& cell, const ui::Color& color) {
    cell.selectedBackgroundView = colouredView(color);
}
void setBackgroundViewsWithColor(ui::TableViewCell& cell, const ui::Color& color) {
    setBackgroundViewWithColor(cell, color);
    setSelectedBackgroundViewWithColor(cell, color);
}
void layoutBackgroundViews(ui::TableViewCell& cell) {
    // Both views copy the content view's frame as it is now, so call this after the content view
    // has been laid out.
    const ui::Rect f = cell.contentView()->frame();
    if (cell.backgroundView) cell.backgroundView->setFrame(f);
    if (cell.selectedBackgroundView) cell.selectedBackgroundView->setFrame(f);
}
