// Batch updates of tables and collection views are checked against the data
// source's new counts as the platform does: a batch that does not add up is
// a failure the caller sees.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/ui/BatchUpdates.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/TableView.h"
#include "tests/support/UiTest.h"

namespace {

using ui::BatchUpdates;
using ui::IndexPath;
using BatchUiTest = testsupport::UiTest;

// `before` holds the counts per section that the view already knows, and `after` the ones the data
// source reports once the batch is done. `consistent` says whether checkBatchUpdates() must accept
// the two. Cases are brace-initialised, so the order of the members matters.
struct BatchCase {
    const char* name;
    std::vector<int> before, after;
    BatchUpdates batch;
    bool consistent;
};

// The lists come as deletes, inserts, reloads, moves; sections() puts moves before reloads, so the
// arguments of one do not fit the other.
BatchUpdates rows(std::vector<IndexPath> del, std::vector<IndexPath> ins, std::vector<IndexPath> reload = {},
                  std::vector<std::pair<IndexPath, IndexPath>> moves = {}) {
    BatchUpdates b;
    b.deletedRows = std::move(del);
    b.insertedRows = std::move(ins);
    b.reloadedRows = std::move(reload);
    b.movedRows = std::move(moves);
    return b;
}

BatchUpdates sections(std::vector<int> del, std::vector<int> ins, std::vector<std::pair<int, int>> moves = {},
                      std::vector<int> reload = {}) {
    BatchUpdates b;
    b.deletedSections = std::move(del);
    b.insertedSections = std::move(ins);
    b.movedSections = std::move(moves);
    b.reloadedSections = std::move(reload);
    return b;
}

const std::vector<BatchCase>& batchCases() {
    static const std::vector<BatchCase> cases = [] {
        std::vector<BatchCase> c;
        c.push_back({"insert adds up", {3}, {4}, rows({}, {{0, 3}}), true});
        c.push_back({"insert but count unchanged", {3}, {3}, rows({}, {{0, 1}}), false});
        // The count adds up, 3 + 1 = 4, but inserts are numbered in the new section, whose rows
        // run from 0 to 3. The position alone makes this fail.
        c.push_back({"insert past the new end", {3}, {4}, rows({}, {{0, 4}}), false});
        c.push_back({"delete and insert in one batch", {3}, {3}, rows({{0, 2}}, {{0, 0}}), true});
        c.push_back({"delete a row that does not exist", {3}, {2}, rows({{0, 3}}, {}), false});
        // Counted twice, the deletes would give 3 - 2 = 1 and match, so the duplicate itself has
        // to be refused.
        c.push_back({"delete the same row twice", {3}, {1}, rows({{0, 1}, {0, 1}}, {}), false});
        // The totals agree, 4 - 1 = 3, yet section 0 should still have 2 rows and section 1 should
        // have 1.
        c.push_back({"deletes counted per section", {2, 2}, {1, 2}, rows({{1, 0}}, {}), false});
        c.push_back({"reload keeps the count", {3}, {3}, rows({}, {}, {{0, 1}}), true});
        c.push_back({"reload of a missing row", {3}, {3}, rows({}, {}, {{0, 5}}), false});
        c.push_back({"reload and delete the same row", {3}, {2}, rows({{0, 1}}, {}, {{0, 1}}), false});
        c.push_back({"move across sections", {2, 1}, {1, 2}, rows({}, {}, {}, {{{0, 0}, {1, 1}}}), true});
        c.push_back({"move without the count moving", {2, 1}, {2, 1}, rows({}, {}, {}, {{{0, 0}, {1, 1}}}), false});
        // Old section 1 moves to index 2 with its one row. The inserted section has no earlier
        // count to be held against.
        c.push_back({"insert a section", {2, 1}, {2, 0, 1}, sections({}, {1}), true});
        c.push_back({"delete a section", {2, 1, 4}, {2, 4}, sections({1}, {}), true});
        c.push_back({"section count off", {2, 1}, {2, 1}, sections({}, {0}), false});
        // Old section 2 becomes new section 1 and must bring its 4 rows along; the source reports
        // 5.
        c.push_back({"surviving section changed behind the batch's back", {2, 1, 4}, {2, 5}, sections({1}, {}), false});
        c.push_back({"move a section", {2, 1, 4}, {1, 4, 2}, sections({}, {}, {{0, 2}}), true});
        // After the move new section 0 is old section 1, with 1 row, so unchanged counts {2, 1, 4}
        // contradict the batch.
        c.push_back({"move a section, counts left in place", {2, 1, 4}, {2, 1, 4}, sections({}, {}, {{0, 2}}), false});
        c.push_back({"reloaded section may change its count", {2, 1}, {2, 7}, sections({}, {}, {}, {1}), true});
        c.push_back({"delete a section twice", {2, 1, 4}, {4}, sections({1, 1}, {}), false});
        // Rows are counted in the sections' new places.
        auto mixed = sections({0}, {});
        // With old section 0 gone, old section 1 and its 3 rows stand at index 0, so this insert
        // makes 4. Counting it against the deleted section would give 2 + 1 = 3, which the second
        // case refuses.
        mixed.insertedRows = {{0, 0}};
        c.push_back({"row insert in a section that moved down", {2, 3}, {4}, mixed, true});
        c.push_back({"row insert counted in the wrong place", {2, 3}, {3}, mixed, false});
        return c;
    }();
    return cases;
}

TEST(UiBatchUpdates, CheckTable) {
    for (const auto& c : batchCases()) {
        auto check = [&] {
            ui::checkBatchUpdates(c.batch, c.before, int(c.after.size()),
                                  [&](int s) { return c.after[std::size_t(s)]; }, "row");
        };
        // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the name
        // tells which case it was.
        if (c.consistent) EXPECT_NO_THROW(check()) << c.name;
        else EXPECT_THROW(check(), std::logic_error) << c.name;
    }
}

// A data source for both views: counts per section, one cell kind.
class BatchCounts : public ui::TableViewDataSource, public ui::CollectionViewDataSource {
public:
    // Tests change this directly; a view learns of it through a batch or reloadData(), which is
    // how the two are made to disagree.
    std::vector<int> counts;
    int numberOfSectionsInTableView(ui::TableView&) override { return int(counts.size()); }
    int tableViewNumberOfRowsInSection(ui::TableView&, int s) override { return counts[std::size_t(s)]; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRow(ui::TableView& t, IndexPath) override {
        auto cell = t.dequeueReusableCell("row");
        return cell ? cell : ui::makeCell<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
    }
    int numberOfSectionsInCollectionView(ui::CollectionView&) override { return int(counts.size()); }
    int collectionViewNumberOfItemsInSection(ui::CollectionView&, int s) override { return counts[std::size_t(s)]; }
    // There is no fallback as there is for table cells, so a test has to register "item" before
    // the view asks for one.
    std::shared_ptr<ui::CollectionViewCell> collectionViewCellForItem(ui::CollectionView& cv, IndexPath ip) override {
        return cv.dequeueReusableCell("item", ip);
    }
};

TEST_F(BatchUiTest, TableBatchesAreCheckedAtTheOutermostEnd) {
    auto data = std::make_shared<BatchCounts>();
    data->counts = {3, 2};
    auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 480));
    table->setDataSource(data);
    table->reloadData();
    // Inside a batch nothing is checked until the outermost end.
    table->beginUpdates();
    data->counts = {2, 3};
    table->beginUpdates();
    table->moveRow({0, 0}, {1, 2});
    // This closes the inner batch alone: section 0 still counts 3 rows although the source already
    // says 2.
    table->endUpdates();
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    // Now the move is applied: 3 - 1 = 2 rows in section 0 and 2 + 1 = 3 in section 1.
    table->endUpdates();
    EXPECT_EQ(table->numberOfRowsInSection(1), 3);

    data->counts = {2, 2};
    // Outside beginUpdates() a single call is a batch of its own. Section 1 would need 3 + 1 = 4
    // rows and the source says 2.
    EXPECT_THROW(table->insertRows({{1, 0}}), std::logic_error);
    // A failed batch leaves the table ready for the next one.
    data->counts = {2, 3, 1};
    table->beginUpdates();
    // This adds up only against the counts {2, 3} from before the failure; had the table taken
    // over {2, 2}, section 1 would not match.
    table->insertSections({2});
    table->endUpdates();
    EXPECT_EQ(table->numberOfSections(), 3);
    data->counts = {3, 2, 1};
    table->moveSection(1, 0);
    data->counts = {3, 2};
    // Two sections remain as expected, but deleting the first of {3, 2, 1} leaves {2, 1} and not
    // {3, 2}.
    EXPECT_THROW(table->deleteSections({0}), std::logic_error);
    // Reads the counts afresh, so the reload after it starts from what the source says.
    table->reloadData();
    EXPECT_NO_THROW(table->reloadSections({1}));
}

TEST_F(BatchUiTest, CollectionBatchesAreCheckedAndCompleteLater) {
    auto data = std::make_shared<BatchCounts>();
    data->counts = {3};
    auto cv = std::make_shared<ui::CollectionView>(ui::Rect(0, 0, 320, 480), nullptr);
    cv->registerCell("item", [] { return std::make_shared<ui::CollectionViewCell>(); });
    cv->setDataSource(data);
    cv->reloadData();
    bool completed = false;
    cv->performBatchUpdates(
        [&] {
            data->counts = {4};
            cv->deleteItems({{0, 0}});
            // Inserts use the new numbering and the delete the old one: 3 - 1 + 2 = 4 items, with
            // 0 and 3 both inside the new range.
            cv->insertItems({{0, 0}, {0, 3}});
            EXPECT_EQ(cv->numberOfItemsInSection(0), 3);  // not applied yet
        },
        [&](bool) { completed = true; });
    EXPECT_EQ(cv->numberOfItemsInSection(0), 4);
    // The new count is in place as soon as the call returns, while the completion waits for the
    // idle pump.
    EXPECT_FALSE(completed);
    testsupport::pumpIdle();
    EXPECT_TRUE(completed);
    // The source still says 4, and 4 - 1 = 3, so the check refuses the batch.
    EXPECT_THROW(cv->performBatchUpdates([&] { cv->deleteItems({{0, 1}}); }), std::logic_error);
    data->counts = {4, 0};
    EXPECT_NO_THROW(cv->insertSections({1}));
    data->counts = {3, 1};
    EXPECT_NO_THROW(cv->moveItem({0, 3}, {1, 0}));
    // All 3 + 1 items of the two sections fit the 320 x 480 view.
    EXPECT_EQ(cv->indexPathsForVisibleItems().size(), 4u);
}

}  // namespace
