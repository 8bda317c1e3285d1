/*
 * Drives a grid screen from items: the controller serves its collection view as data source and
 * delegate, asks a subclass for the item at an index path, and lets that item choose the cell
 * class, the size and the tap action. For a cell, the path runs from item to cell class to
 * dequeued cell, which then gets its links back and the item. A screen changes the grid or its
 * layout by overriding makeCollectionView or collectionViewLayout, both reached through
 * makeScrollView.
 */
#include "kit/XCollectionViewController.h"

#include "kit/XNavigator.h"
#include "platform/sys/MainLoop.h"

namespace {
constexpr const char* kEmptyMessage = "暂无数据";
}

std::shared_ptr<XCollectionViewCell> XCollectionCellClass::dequeueCellForCollectionView(ui::CollectionView& cv,
                                                                                         ui::IndexPath ip) const {
    // The name must be the one registerWith gave the grid. The cast also turns away a cell that is
    // not an XCollectionViewCell.
    if (auto c = std::dynamic_pointer_cast<XCollectionViewCell>(cv.dequeueReusableCell(name, ip))) return c;
    return make();
}

void XCollectionCellClass::registerWith(ui::CollectionView& cv) const {
    // The grid gets its own copy of the maker, so the registration does not depend on this object
    // staying alive.
    auto maker = make;
    cv.registerCell(name, [maker] { return std::static_pointer_cast<ui::CollectionViewCell>(maker()); });
}

const XCollectionCellClass& XCollectionViewCellItem::cellClass() const {
    return xCollectionCellClass<XCollectionViewCell>();
}

ui::Size XCollectionViewCellItem::sizeForCollectionView(ui::CollectionView& cv, ui::CollectionViewLayout& layout) {
    // The any holds a shared_ptr to XCollectionViewCellItem, so a sizeForObject must cast to
    // exactly that type, not to a subclass pointer. An item that no shared_ptr owns makes
    // shared_from_this throw.
    return cellClass().sizeForObject(std::any(shared_from_this()), cv, layout);
}

std::shared_ptr<XCollectionViewCellItem> XCollectionViewCellItem::applyAction(std::shared_ptr<ui::URLAction> a) {
    action = std::move(a);
    return shared_from_this();
}

std::shared_ptr<XCollectionViewCellItem> XCollectionViewCellItem::applyActionBlock(std::function<void()> block) {
    actionBlock = std::move(block);
    return shared_from_this();
}

XCollectionViewCell::XCollectionViewCell(const ui::Rect& frame) : ui::CollectionViewCell(frame) {
    // setBackgroundColor ignores its argument and puts the current colour back, so the colour has
    // to go through setCellBackgroundColor.
    setCellBackgroundColor(ui::Color::clear());
}

void XCollectionView::showEmptyView() {
    if (!emptyView && emptyViewBlock) emptyView = emptyViewBlock(*this);
    if (!emptyView) return;
    if (emptyView->superview().get() != this) addSubview(emptyView);
    emptyView->setHidden(false);
    emptyView->setFrame(bounds());
}

void XCollectionView::hideEmptyView() {
    if (emptyView) emptyView->setHidden(true);
}

XCollectionViewFlowLayout::XCollectionViewFlowLayout() {
    itemSize = {70, 110};
    scrollDirection = ui::ScrollDirection::Vertical;
    sectionInset = ui::EdgeInsets{0, 10, 0, 10};
    minimumInteritemSpacing = 25;
}

void XCollectionViewController::attachScrollViewDelegate() {
    if (auto cv = collectionView())
        cv->setCollectionDelegate(std::dynamic_pointer_cast<ui::CollectionViewDelegate>(shared_from_this()));
    else
        XScrollViewController::attachScrollViewDelegate();
}

void XCollectionViewController::viewDidLoad() {
    XScrollViewController::viewDidLoad();
    // This is scrollView cast to XCollectionView and used unchecked, so an override of
    // makeScrollView must still return an XCollectionView.
    auto cv = collectionView();
    cv->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    cv->setDataSource(std::dynamic_pointer_cast<ui::CollectionViewDataSource>(shared_from_this()));
    cv->emptyView = emptyView();
    edgesForExtendedLayout = ui::RectEdgeNone;
    automaticallyAdjustsScrollViewInsets = false;
}

std::shared_ptr<ui::ScrollView> XCollectionViewController::makeScrollView(const ui::Rect& frame) {
    return makeCollectionView(frame, collectionViewLayout());
}

std::shared_ptr<XCollectionView> XCollectionViewController::makeCollectionView(
    const ui::Rect& frame, std::shared_ptr<ui::CollectionViewLayout> layout) {
    return std::make_shared<XCollectionView>(frame, std::move(layout));
}

std::shared_ptr<ui::CollectionViewLayout> XCollectionViewController::collectionViewLayout() {
    return std::make_shared<XCollectionViewFlowLayout>();
}

std::shared_ptr<ui::CollectionViewCell> XCollectionViewController::collectionViewCellForItem(ui::CollectionView& cv,
                                                                                              ui::IndexPath ip) {
    // A subclass that counts items must answer one for each index path; the defaults count none
    // and answer null.
    auto item = objectForCollectionView(cv, ip);
    auto cell = item->cellClass().dequeueCellForCollectionView(cv, ip);
    cell->collectionView = std::static_pointer_cast<ui::CollectionView>(cv.weak_from_this().lock());
    item->collectionCell = cell;
    cell->delegate = std::dynamic_pointer_cast<XCollectionViewDelegate>(shared_from_this());
    // Handed over last, so that an override of setCollectionViewCellItem can already reach the
    // delegate and the grid.
    cell->setCollectionViewCellItem(item);
    return cell;
}

ui::Size XCollectionViewController::collectionViewSizeForItem(ui::CollectionView& cv, ui::CollectionViewLayout& layout,
                                                              ui::IndexPath ip) {
    auto item = objectForCollectionView(cv, ip);
    return item ? item->sizeForCollectionView(cv, layout) : ui::Size{-1, -1};
}

void XCollectionViewController::collectionViewDidSelectItem(ui::CollectionView& cv, ui::IndexPath ip) {
    didSelectObject(objectForCollectionView(cv, ip), cv, ip);
    // didSelectObject as defined here only queues the tap's work, so the cell is deselected before
    // that work runs.
    cv.deselectItem(ip, true);
}

ui::Size XCollectionViewController::collectionViewReferenceSizeForHeader(ui::CollectionView& cv,
                                                                          ui::CollectionViewLayout&, int section) {
    auto item = objectForCollectionViewSectionHeader(cv, unsigned(section));
    return item ? item->sizeForCollectionView(cv, *cv.collectionViewLayout()) : ui::Size{0, 0};
}

void XCollectionViewController::didSelectObject(const std::shared_ptr<XCollectionViewCellItem>& item,
                                                ui::CollectionView&, ui::IndexPath) {
    if (!item) return;
    // An item with both an action and a block runs the action only. The copied pointer keeps the
    // action alive if the item changes or goes away before the loop gets to it.
    if (item->action) {
        auto action = item->action;
        sys::post([action] { XNavigator::navigator()->openURLAction(*action); });
    } else if (item->actionBlock) {
        sys::post(item->actionBlock);
    }
}

std::shared_ptr<ui::View> XCollectionViewController::emptyView() {
    auto v = std::make_shared<XCollectionEmptyView>();
    v->setMsg(kEmptyMessage);
    return v;
}
