#pragma once
// The cell-item pattern for grids: a grid screen answers an item per index
// path; each item names its cell class (registered with the grid under its
// class name), gives its cell size and carries a URL action or a block for
// taps, both queued on the main loop.
#include <any>
#include <functional>
#include <memory>
#include <optional>

#include "kit/XObject.h"
#include "kit/XScrollViewController.h"
#include "kit/XTableLoadMoreView.h"
#include "kit/XTableViewCellItem.h"
#include "platform/ui/CollectionView.h"

class XCollectionViewCell;
class XCollectionViewCellItem;

struct XCollectionCellClass {
    std::string name;
    std::function<std::shared_ptr<XCollectionViewCell>()> make;
    // The cell size of an object of the class: 70 x 110 unless the class says.
    std::function<ui::Size(const std::any&, ui::CollectionView&, ui::CollectionViewLayout&)> sizeForObject;

    // A free cell of the class at the index path, or a new one with a zero
    // frame when the grid answers none.
    std::shared_ptr<XCollectionViewCell> dequeueCellForCollectionView(ui::CollectionView& cv, ui::IndexPath ip) const;
    // Registers the class with the grid under its name.
    void registerWith(ui::CollectionView& cv) const;
};

inline ui::Size xDefaultCollectionCellSize(const std::any&, ui::CollectionView&, ui::CollectionViewLayout&) {
    return {70, 110};
}

template <class T>
const XCollectionCellClass& xCollectionCellClass() {
    static const auto& cls = *new XCollectionCellClass{
        xTypeName(typeid(T)),
        [] {
            auto cell = std::make_shared<T>(ui::Rect());
            cell->init();
            return std::static_pointer_cast<XCollectionViewCell>(cell);
        },
        &xDefaultCollectionCellSize};
    return cls;
}

class XCollectionViewCellItem : public XObject, public std::enable_shared_from_this<XCollectionViewCellItem> {
public:
    std::shared_ptr<ui::URLAction> action;
    std::function<void()> actionBlock;
    std::weak_ptr<XCollectionViewCell> collectionCell;

    virtual const XCollectionCellClass& cellClass() const;
    virtual ui::Size sizeForCollectionView(ui::CollectionView& cv, ui::CollectionViewLayout& layout);
    std::shared_ptr<XCollectionViewCellItem> applyAction(std::shared_ptr<ui::URLAction> a);
    std::shared_ptr<XCollectionViewCellItem> applyActionBlock(std::function<void()> block);
};

class XCollectionViewDelegate {
public:
    virtual ~XCollectionViewDelegate() = default;
    virtual std::shared_ptr<XCollectionViewCellItem> objectForCollectionView(ui::CollectionView&, ui::IndexPath) = 0;
    virtual void didSelectObject(const std::shared_ptr<XCollectionViewCellItem>&, ui::CollectionView&,
                                 ui::IndexPath) = 0;
    virtual void handleActionForCell(XCollectionViewCell&, const std::any& object, const std::any& info) = 0;
    virtual std::shared_ptr<XCollectionViewCellItem> objectForCollectionViewSectionHeader(ui::CollectionView&,
                                                                                         unsigned section) = 0;
};

class XCollectionViewCell : public ui::CollectionViewCell {
public:
    explicit XCollectionViewCell(const ui::Rect& frame = ui::Rect());
    void setBackgroundColor(std::optional<ui::Color>) override { ui::View::setBackgroundColor(cellBackgroundColor()); }
    std::optional<ui::Color> cellBackgroundColor() const { return backgroundColor(); }
    void setCellBackgroundColor(std::optional<ui::Color> c) { ui::View::setBackgroundColor(c); }
    const std::shared_ptr<XCollectionViewCellItem>& collectionViewCellItem() const { return item_; }
    virtual void setCollectionViewCellItem(const std::shared_ptr<XCollectionViewCellItem>& item) { item_ = item; }
    std::weak_ptr<XCollectionViewDelegate> delegate;
    std::weak_ptr<ui::CollectionView> collectionView;

private:
    std::shared_ptr<XCollectionViewCellItem> item_;
};

class XCollectionEmptyView : public XTableEmptyView {
public:
    using XTableEmptyView::XTableEmptyView;
};

class XCollectionView : public ui::CollectionView {
public:
    using ui::CollectionView::CollectionView;
    std::shared_ptr<ui::View> emptyView;
    std::function<std::shared_ptr<ui::View>(XCollectionView&)> emptyViewBlock;
    std::function<bool()> isLoading;
    // Shows the empty view (made by emptyViewBlock when none is set) over the
    // grid's bounds; with neither there is nothing to show.
    void showEmptyView();
    // Hides it (it stays a subview).
    void hideEmptyView();
};

class XCollectionViewFlowLayout : public ui::CollectionViewFlowLayout {
public:
    XCollectionViewFlowLayout();
    bool shouldInvalidateLayoutForBoundsChange(const ui::Rect&) override { return true; }
};

class XCollectionViewController : public XScrollViewController,
                                  public ui::CollectionViewDataSource,
                                  public ui::CollectionViewDelegate,
                                  public XCollectionViewDelegate {
public:
    void viewDidLoad() override;
    std::shared_ptr<ui::ScrollView> makeScrollView(const ui::Rect& frame) override;
    virtual std::shared_ptr<XCollectionView> makeCollectionView(const ui::Rect& frame,
                                                                std::shared_ptr<ui::CollectionViewLayout> layout);
    std::shared_ptr<XCollectionView> collectionView() const {
        return std::dynamic_pointer_cast<XCollectionView>(scrollView);
    }
    virtual std::shared_ptr<ui::CollectionViewLayout> collectionViewLayout();

    int collectionViewNumberOfItemsInSection(ui::CollectionView&, int) override { return 0; }
    int numberOfSectionsInCollectionView(ui::CollectionView&) override { return 1; }
    std::shared_ptr<ui::CollectionViewCell> collectionViewCellForItem(ui::CollectionView& cv, ui::IndexPath ip) override;
    ui::Size collectionViewSizeForItem(ui::CollectionView& cv, ui::CollectionViewLayout& layout,
                                       ui::IndexPath ip) override;
    void collectionViewDidSelectItem(ui::CollectionView& cv, ui::IndexPath ip) override;
    bool collectionViewShouldSelectItem(ui::CollectionView&, ui::IndexPath) override { return true; }
    ui::Size collectionViewReferenceSizeForHeader(ui::CollectionView& cv, ui::CollectionViewLayout& layout,
                                                  int section) override;

    std::shared_ptr<XCollectionViewCellItem> objectForCollectionView(ui::CollectionView&, ui::IndexPath) override {
        return nullptr;
    }
    void didSelectObject(const std::shared_ptr<XCollectionViewCellItem>& item, ui::CollectionView&,
                         ui::IndexPath) override;
    void handleActionForCell(XCollectionViewCell&, const std::any&, const std::any&) override {}
    std::shared_ptr<XCollectionViewCellItem> objectForCollectionViewSectionHeader(ui::CollectionView&,
                                                                                 unsigned) override {
        return nullptr;
    }
    // A new empty view reading "暂无数据" each time it is asked: a screen
    // shows its own by overriding this. The setter only keeps the view it
    // is given; the getter does not answer it.
    virtual std::shared_ptr<ui::View> emptyView();
    void setEmptyView(std::shared_ptr<ui::View> v) { emptyView_ = std::move(v); }

protected:
    void attachScrollViewDelegate() override;

private:
    std::shared_ptr<ui::View> emptyView_;
};
