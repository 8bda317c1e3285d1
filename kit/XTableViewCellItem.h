#pragma once
// The cell-item format of list screens. A list is a vector of sections; a
// section holds its items in row order and may carry a header and a footer
// item. An item names the cell class that shows it, measures (and caches)
// its row height, and carries what a tap does: a URL action opened through
// the navigator, or else a block.
#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/XObject.h"
#include "platform/ui/Navigator.h"
#include "platform/ui/TableView.h"

class XTableViewCell;
class XTableViewCellItem;

// A cell class: its name (the reuse identifier) and its maker.
struct XTableCellClass {
    std::string name;
    std::function<std::shared_ptr<XTableViewCell>(ui::TableViewCellStyle, const std::string& reuseIdentifier)> make;

    // A free cell of the class from the table, or a new one named after the class.
    std::shared_ptr<XTableViewCell> dequeueCellForTableView(ui::TableView& table) const;
    // A new cell with no reuse identifier.
    std::shared_ptr<XTableViewCell> newCell() const;
};

// The readable name of a type (for reuse identifiers).
std::string xTypeName(const std::type_info& type);

// The cell class of T (an XTableViewCell).
template <class T>
const XTableCellClass& xCellClass() {
    static const auto& cls = *new XTableCellClass{
        xTypeName(typeid(T)), [](ui::TableViewCellStyle style, const std::string& id) {
            return std::static_pointer_cast<XTableViewCell>(ui::makeCell<T>(style, id));
        }};
    return cls;
}

class XTableViewCellItem : public XObject, public std::enable_shared_from_this<XTableViewCellItem> {
public:
    using ActionBlock = std::function<void(const std::shared_ptr<ui::TableView>&, const std::any&)>;

    std::shared_ptr<ui::URLAction> action;
    ActionBlock actionBlock;
    std::weak_ptr<XTableViewCell> tableViewCell;

    virtual const XTableCellClass& cellClass() const;
    void setNeedsRecaculateHeight() { cachedHeight_ = 0; }
    // The cached height, measured with heightForTableView when below 0.001.
    double _heightForTableView(const std::shared_ptr<ui::TableView>& table);
    // The row height: the fitting height of the attached cell (0 without one).
    virtual double heightForTableView(const std::shared_ptr<ui::TableView>& table);

    std::shared_ptr<XTableViewCellItem> applyAction(std::shared_ptr<ui::URLAction> a);
    std::shared_ptr<XTableViewCellItem> applyActionBlock(ActionBlock block);

private:
    double cachedHeight_ = 0;
};

// A row in a visually grouped run: 1 top, 2 centre, 4 bottom.
class XTableCellGroupStyleItem : public XTableViewCellItem {
public:
    unsigned position = 2;
    const XTableCellClass& cellClass() const override;
};

using XTableItems = std::vector<std::shared_ptr<XTableViewCellItem>>;

// One section of a list: its items, and the header and footer items attached
// to it.
struct XTableSection {
    XTableItems items;
    std::shared_ptr<XTableViewCellItem> sectionHeaderItem;
    std::shared_ptr<XTableViewCellItem> sectionFooterItem;

    XTableSection() = default;
    XTableSection(XTableItems i) : items(std::move(i)) {}  // NOLINT: a plain array is a section
    XTableSection(std::initializer_list<std::shared_ptr<XTableViewCellItem>> i) : items(i) {}
    std::size_t size() const { return items.size(); }
    bool empty() const { return items.empty(); }
    const std::shared_ptr<XTableViewCellItem>& operator[](std::size_t i) const { return items[i]; }
};
