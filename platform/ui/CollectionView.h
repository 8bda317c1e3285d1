#pragma once
// A grid of items in sections laid out by a flow layout (rows of items with
// spacing and section insets, a header per section). Cells are made through
// classes registered for reuse identifiers; reloadData asks the data source
// for counts and cells and the delegate for sizes. Updates are checked as
// the table view's are (platform/ui/BatchUpdates.h): a batch is the
// updates block of performBatchUpdates, or one update call alone.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"

namespace ui {

class CollectionView;
struct BatchUpdates;

class CollectionViewCell : public View {
public:
    explicit CollectionViewCell(const Rect& frame = Rect()) : View(frame) {}
    virtual void init() {}
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::string id) { reuseIdentifier_ = std::move(id); }
    const std::shared_ptr<View>& contentView();
    bool selected() const { return selected_; }
    virtual void setSelected(bool s) { selected_ = s; }
    virtual void prepareForReuse() {}

private:
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    bool selected_ = false;
};

class CollectionViewLayout {
public:
    virtual ~CollectionViewLayout() = default;
    virtual bool shouldInvalidateLayoutForBoundsChange(const Rect&) { return false; }
};

enum class ScrollDirection { Vertical = 0, Horizontal = 1 };

class CollectionViewFlowLayout : public CollectionViewLayout {
public:
    Size itemSize{50, 50};
    ScrollDirection scrollDirection = ScrollDirection::Vertical;
    EdgeInsets sectionInset;
    CGFloat minimumInteritemSpacing = 10;
    CGFloat minimumLineSpacing = 10;
    Size headerReferenceSize;
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSectionsInCollectionView(CollectionView&) { return 1; }
    virtual int collectionViewNumberOfItemsInSection(CollectionView&, int section) = 0;
    virtual std::shared_ptr<CollectionViewCell> collectionViewCellForItem(CollectionView&, IndexPath) = 0;
};

class CollectionViewDelegate : public virtual ScrollViewDelegate {
public:
    // Negative sizes mean "not answered": the layout's own.
    virtual Size collectionViewSizeForItem(CollectionView&, CollectionViewLayout&, IndexPath) { return {-1, -1}; }
    virtual Size collectionViewReferenceSizeForHeader(CollectionView&, CollectionViewLayout&, int) { return {-1, -1}; }
    virtual bool collectionViewShouldSelectItem(CollectionView&, IndexPath) { return true; }
    virtual void collectionViewDidSelectItem(CollectionView&, IndexPath) {}
};

class CollectionView : public ScrollView {
public:
    CollectionView(const Rect& frame, std::shared_ptr<CollectionViewLayout> layout);
    ~CollectionView() override;

    const std::shared_ptr<CollectionViewLayout>& collectionViewLayout() const { return layout_; }
    void setDataSource(std::weak_ptr<CollectionViewDataSource> ds) { dataSource_ = std::move(ds); }
    std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setCollectionDelegate(const std::shared_ptr<CollectionViewDelegate>& d);
    std::shared_ptr<CollectionViewDelegate> collectionDelegate() const { return delegate_.lock(); }

    void registerCell(const std::string& identifier, std::function<std::shared_ptr<CollectionViewCell>()> maker);
    // A free cell, or a new one of the registered class; an identifier that
    // was never registered is a programming error (std::logic_error).
    std::shared_ptr<CollectionViewCell> dequeueReusableCell(const std::string& identifier, IndexPath ip);

    virtual void reloadData();
    int numberOfSections() const { return int(counts_.size()); }
    int numberOfItemsInSection(int s) const;
    std::shared_ptr<CollectionViewCell> cellForItem(IndexPath ip) const;
    std::optional<Rect> frameForItem(IndexPath ip) const;
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells() const;
    // Items whose frames meet the bounds, in index path order.
    std::vector<IndexPath> indexPathsForVisibleItems() const;
    std::optional<IndexPath> indexPathForItemAtPoint(Point p) const;
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell) const;
    void scrollToItem(IndexPath ip, int position, bool animated);
    // A tap on an item (asks shouldSelect first).
    void selectItemByTap(IndexPath ip);
    // Selects without asking or telling the delegate, as code does.
    void selectItem(IndexPath ip, bool animated, int scrollPosition);
    void deselectItem(IndexPath ip, bool animated);
    std::vector<IndexPath> indexPathsForSelectedItems() const;
    bool allowsSelection = true;

    // Updates. The completion of a batch is posted to the main loop.
    void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool finished)> completion = {});
    void insertItems(const std::vector<IndexPath>& items);
    void deleteItems(const std::vector<IndexPath>& items);
    void reloadItems(const std::vector<IndexPath>& items);
    void moveItem(IndexPath from, IndexPath to);
    void insertSections(const std::vector<int>& sections);
    void deleteSections(const std::vector<int>& sections);
    void reloadSections(const std::vector<int>& sections);
    void moveSection(int from, int to);

private:
    std::shared_ptr<CollectionViewLayout> layout_;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    std::vector<int> counts_;
    std::map<IndexPath, Rect> frames_;
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> cells_;
    std::map<std::string, std::vector<std::shared_ptr<CollectionViewCell>>> pool_;
    std::map<std::string, std::function<std::shared_ptr<CollectionViewCell>()>> makers_;
    std::vector<IndexPath> selected_;
    int batchDepth_ = 0;
    std::unique_ptr<BatchUpdates> pending_;
    std::vector<int> countsBefore_;
    template <class F>
    void update(F&& record);
    void beginBatch();
    void endBatch();
};

}  // namespace ui
