// Placement data: the edge cases as a table of small streams, and a
// randomised run of inserts, deletes, moves and section changes interleaved
// with placements, checked after every step against a plain list model.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "ads/QNAdPositioning.h"
#include "ads/QNStreamAdPlacementData.h"
#include "tests/support/VirtualClock.h"

namespace {

using ui::IndexPath;
using Paths = std::vector<IndexPath>;

// Tests the bookkeeping between two ways of numbering rows: original rows count content items
// alone, adjusted rows count the placed ads too. Positions wait until an ad is inserted at them,
// and both kinds move when items or sections change. A table of small streams fixes the edge cases
// by hand. The random test applies each change to the placement data and to a plain list of items
// and ads, then compares every shown row and checks that waiting positions stay within the bounds
// the list allows.
std::shared_ptr<QNNativeAdData> adRecord(int id) {
    // The id travels as the text in adUnitID, so a check can tell which record it got back without
    // needing a real ad.
    return std::make_shared<QNNativeAdData>(QNNativeAdData{std::to_string(id), nullptr, {}});
}

// The fixed paths are adjusted rows and may come in any order; an interval of 0 leaves repeating
// off.
QNStreamAdPlacementData dataWith(Paths fixed, unsigned interval = 0) {
    auto positioning = QNClientAdPositioning::positioning();
    for (auto p : fixed) positioning->addFixedIndexPath(p);
    if (interval) positioning->enableRepeatingPositionsWithInterval(interval);
    return QNStreamAdPlacementData(positioning.get());
}

Paths rowsOf(const QNStreamAdPlacementData::PathMap& map, int section) {
    auto it = map.find(section);
    // A section without an entry counts the same as one with an empty list.
    return it == map.end() ? Paths{} : it->second;
}

Paths inSection0(std::initializer_list<int> rows) {
    Paths out;
    for (int r : rows) out.push_back(IndexPath{0, r});
    return out;
}

struct PlacementCase {
    const char* name;
    std::function<void()> check;
};

TEST(StreamPlacementData, EdgeCases) {
    testsupport::QuietLog quiet;
    const std::vector<PlacementCase> cases = {
        {"two fixed positions, then both placed",
         [] {
             auto d = dataWith({{0, 3}, {0, 1}});
             // Sorted, and with the earlier ads taken out: row 3 has one ad above it, so its
             // original row is 3 - 1 = 2.
             EXPECT_EQ(rowsOf(d.desiredOriginalPositions(), 0), inSection0({1, 2}));
             d.insertAdData(adRecord(1), {0, 1});
             // The remaining wait is at original row 2, plus 1 for the placed ad: adjusted row 3.
             EXPECT_EQ(rowsOf(d.desiredInsertionPositions(), 0), inSection0({3}));
             d.insertAdData(adRecord(2), {0, 3});
             EXPECT_EQ(d.adjustedNumberOfItems(3, 0), 5);
             // Item 2 stands below the ads at rows 1 and 3, so its row is 2 + 2 = 4.
             EXPECT_EQ(d.adjustedIndexPathForOriginalIndexPath({0, 2}), (IndexPath{0, 4}));
             // An ad's row has no original path.
             EXPECT_EQ(d.originalIndexPathForAdjustedIndexPath({0, 3}), std::nullopt);
             EXPECT_EQ(d.originalIndexPathForAdjustedIndexPath({0, 2}), (IndexPath{0, 1}));
             EXPECT_EQ(d.adDataAtAdjustedIndexPath({0, 3})->adUnitID, "2");
         }},
        {"second placed first",
         [] {
             auto d = dataWith({{0, 1}, {0, 3}});
             // While the first position still waits it takes up no row, so the second waits at row
             // 2 instead of 3.
             d.insertAdData(adRecord(2), {0, 2});
             EXPECT_EQ(rowsOf(d.adjustedAdIndexPaths(), 0), inSection0({2}));
             d.insertAdData(adRecord(1), {0, 1});
             // Placing the ad above pushes the one already there from row 2 to row 3.
             EXPECT_EQ(rowsOf(d.adjustedAdIndexPaths(), 0), inSection0({1, 3}));
         }},
        {"adjacent fixed positions share an original position",
         [] {
             auto d = dataWith({{0, 2}, {0, 3}});
             // Row 2 has no ad above it and row 3 has one, so both come out at original row 2.
             EXPECT_EQ(rowsOf(d.desiredOriginalPositions(), 0), inSection0({2, 2}));
             d.insertAdData(adRecord(1), {0, 2});
             d.insertAdData(adRecord(2), {0, 3});
             EXPECT_EQ(d.adjustedIndexPathForOriginalIndexPath({0, 2}), (IndexPath{0, 4}));
         }},
        {"repeating interval 3 fills section 0 with 255 positions",
         [] {
             auto d = dataWith({}, 3);
             ASSERT_EQ(rowsOf(d.desiredInsertionPositions(), 0).size(), 255u);
             // The third position is adjusted row 8 with two ads above it: 8 - 2 = 6.
             EXPECT_EQ(rowsOf(d.desiredOriginalPositions(), 0)[2], (IndexPath{0, 6}));
             // Placed in turn, the ads take adjusted rows 2, 5 and 8.
             for (int i = 0; i < 3; ++i)
                 d.insertAdData(adRecord(i), rowsOf(d.desiredInsertionPositions(), 0).front());
             EXPECT_EQ(rowsOf(d.adjustedAdIndexPaths(), 0), inSection0({2, 5, 8}));
         }},
        {"repeating positions follow the last fixed one, in its section only",
         [] {
             auto d = dataWith({{0, 1}, {1, 4}}, 10);
             // Section 0 keeps its one fixed position, as the last fixed one lies in section 1.
             EXPECT_EQ(rowsOf(d.desiredInsertionPositions(), 0).size(), 1u);
             auto rows = rowsOf(d.desiredInsertionPositions(), 1);
             EXPECT_EQ(rows.size(), 255u);
             // Ten rows after row 4 is row 14; the ad in front of it is still waiting, so the
             // insertion row is 13.
             EXPECT_EQ(rows[1], (IndexPath{1, 14 - 1}));
         }},
        {"intervals 0 and 1 are refused",
         [] {
             for (unsigned interval : {0u, 1u}) {
                 auto p = QNClientAdPositioning::positioning();
                 p->enableRepeatingPositionsWithInterval(interval);
                 // A refused interval leaves 0, which yields no positions at all.
                 EXPECT_EQ(p->repeatingInterval(), 0u);
                 QNStreamAdPlacementData d(p.get());
                 EXPECT_TRUE(d.desiredInsertionPositions().empty());
             }
         }},
        {"an ad after the last item is not counted",
         [] {
             auto d = dataWith({{0, 2}});
             d.insertAdData(adRecord(1), {0, 2});
             // The ad stands before item 2, which does not exist among 2 items, so the count
             // leaves it out.
             EXPECT_EQ(d.adjustedNumberOfItems(2, 0), 2);
             EXPECT_EQ(d.adjustedNumberOfItems(0, 0), 0);
         }},
        {"item inserted before an ad's item moves the ad; deleting the item leaves it",
         [] {
             auto d = dataWith({{0, 1}});
             d.insertAdData(adRecord(1), {0, 1});
             // The new item takes row 1 and pushes the ad's item to row 2, and the ad goes along
             // with it.
             d.insertItemsAtIndexPaths({{0, 1}});
             EXPECT_EQ(rowsOf(d.originalAdIndexPaths(), 0), inSection0({2}));
             auto e = dataWith({{0, 1}});
             e.insertAdData(adRecord(1), {0, 1});
             // The next item takes over row 1, so the ad keeps its original row.
             e.deleteItemsAtIndexPaths({{0, 1}});
             EXPECT_EQ(rowsOf(e.originalAdIndexPaths(), 0), inSection0({1}));
         }},
        {"two deletions in one call shift a later position by two",
         [] {
             auto d = dataWith({{0, 6}});
             // Both rows count from before the call. Removing items 3 and 4 takes original row 6
             // to 4, whichever is named first.
             d.deleteItemsAtIndexPaths({{0, 4}, {0, 3}});
             EXPECT_EQ(rowsOf(d.desiredOriginalPositions(), 0), inSection0({4}));
         }},
        {"next insertion position",
         [] {
             auto d = dataWith({{0, 1}, {2, 3}});
             EXPECT_EQ(d.nextAdInsertionIndexPathForAdjustedIndexPath({3, 0}), std::nullopt);
             // No position waits after row 1 in section 0 or in section 1, so the search goes on
             // to section 2.
             EXPECT_EQ(d.nextAdInsertionIndexPathForAdjustedIndexPath({0, 2}), (IndexPath{2, 3}));
             // The next position may be the given path itself; the previous one, checked below,
             // must lie strictly before it.
             EXPECT_EQ(d.nextAdInsertionIndexPathForAdjustedIndexPath({0, 1}), (IndexPath{0, 1}));
             EXPECT_EQ(d.previousAdInsertionIndexPathForAdjustedIndexPath({2, 3}), std::nullopt);
             EXPECT_EQ(d.previousAdInsertionIndexPathForAdjustedIndexPath({2, 4}), (IndexPath{2, 3}));
         }},
        {"inserting section 1 moves sections 1 to 3 up; deleting it restores them",
         [] {
             auto d = dataWith({{0, 1}, {1, 2}, {2, 3}, {3, 4}});
             d.insertAdData(adRecord(7), {2, 3});
             d.insertSections({1});
             EXPECT_TRUE(rowsOf(d.desiredInsertionPositions(), 1).empty());
             EXPECT_EQ(rowsOf(d.desiredInsertionPositions(), 2), (Paths{{2, 2}}));
             EXPECT_EQ(rowsOf(d.desiredInsertionPositions(), 4), (Paths{{4, 4}}));
             // The placed ad moves with its section, from 2 to 3, just as the waiting positions
             // do.
             EXPECT_EQ(d.adDataAtAdjustedIndexPath({3, 3})->adUnitID, "7");
             d.deleteSections({1});
             EXPECT_EQ(rowsOf(d.desiredInsertionPositions(), 1), (Paths{{1, 2}}));
             EXPECT_EQ(rowsOf(d.desiredInsertionPositions(), 3), (Paths{{3, 4}}));
             EXPECT_EQ(d.adDataAtAdjustedIndexPath({2, 3})->adUnitID, "7");
         }},
        {"a path that is not waiting is refused",
         [] {
             auto d = dataWith({{0, 1}});
             // Row 1 is waiting, row 2 is not. The call must change nothing, so the position at
             // row 1 goes on waiting.
             d.insertAdData(adRecord(1), {0, 2});
             EXPECT_TRUE(rowsOf(d.adjustedAdIndexPaths(), 0).empty());
             EXPECT_EQ(rowsOf(d.desiredInsertionPositions(), 0), inSection0({1}));
         }},
        {"clearing a tail range makes its ads wait again",
         [] {
             auto d = dataWith({{0, 1}, {0, 3}});
             d.insertAdData(adRecord(1), {0, 1});
             d.insertAdData(adRecord(2), {0, 3});
             // The range covers adjusted rows 2 to 11. The ad at row 3 waits again, while the one
             // at row 1 stays and keeps that wait at row 3.
             d.clearAdsInAdjustedRange(2, 10, 0);
             EXPECT_EQ(rowsOf(d.adjustedAdIndexPaths(), 0), inSection0({1}));
             EXPECT_EQ(rowsOf(d.desiredInsertionPositions(), 0), inSection0({3}));
             d.clearAdsInAdjustedRange(0, 10, 0);
             // With no ads placed, the waits are back at their original rows, 1 and 2.
             EXPECT_EQ(rowsOf(d.desiredInsertionPositions(), 0), inSection0({1, 2}));
         }},
        {"a wait in front of a cleared ad at the same original position keeps its row",
         [] {
             auto d = dataWith({{0, 1}, {0, 3}});
             // Places the second position first; with the other still waiting, it is found at row
             // 2.
             d.insertAdData(adRecord(1), {0, 2});
             d.deleteItemsAtIndexPaths({{0, 1}});  // the wait and the ad now share original row 1
             EXPECT_EQ(rowsOf(d.originalAdIndexPaths(), 0), inSection0({1}));
             d.clearAdsInAdjustedRange(1, 10, 0);
             // The cleared ad becomes a wait at row 1 as well; the one in front must not be pushed
             // to row 2.
             EXPECT_EQ(rowsOf(d.desiredInsertionPositions(), 0), inSection0({1, 1}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// The stream as a list per section of content items and ad rows, in view
// order. Ads after the last item are kept but not shown.
struct PlacementModel {
    // Ad ids are compared with the record's adUnitID; item ids are not checked, since items are
    // told apart by their order.
    struct Entry {
        bool ad;
        int id;
    };
    std::vector<std::vector<Entry>> sections;
    // Item ids start high, away from the first ad ids.
    int nextId = 1000;

    int items(int s) const {
        int n = 0;
        for (auto& e : sections[std::size_t(s)]) n += !e.ad;
        return n;
    }
    // List index of content item k (the list's end for k == items).
    std::size_t indexOfItem(int s, int k) const {
        const auto& list = sections[std::size_t(s)];
        int seen = 0;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (!list[i].ad && seen++ == k) return i;
        return list.size();
    }
    // Rows end at the last item: item, ad, item, ad shows 3 rows. A section with no items shows 0,
    // whatever ads it keeps.
    int shownRows(int s) const {
        const int n = items(s);
        return n == 0 ? 0 : int(indexOfItem(s, n - 1)) + 1;
    }
    void insertItem(int s, int k) {
        auto& list = sections[std::size_t(s)];
        // For example, inserting at k = 1 into item, ad, item gives item, new item, ad, item. With
        // k equal to the item count, the start is the list's end and the new item goes in front of
        // the trailing ads.
        std::size_t at = indexOfItem(s, k);
        while (at > 0 && list[at - 1].ad) --at;  // in front of the ads before the old item k
        list.insert(list.begin() + long(at), Entry{false, nextId++});
    }
    void deleteItems(int s, std::vector<int> rows) {
        // Highest row first, so that no erasure shifts a row still to be deleted. The rows must be
        // distinct.
        std::sort(rows.rbegin(), rows.rend());
        for (int k : rows) sections[std::size_t(s)].erase(sections[std::size_t(s)].begin() + long(indexOfItem(s, k)));
    }
    // Ads before item k: adjusted rows of an ad waiting at original k lie
    // between these bounds.
    std::pair<int, int> adsAround(int s, int k) const {
        const auto& list = sections[std::size_t(s)];
        const std::size_t at = indexOfItem(s, k);
        int before = 0;
        for (std::size_t i = 0; i < at && i < list.size(); ++i) before += list[i].ad;
        std::size_t i = at;
        while (i > 0 && list[i - 1].ad) --i;
        const int adjacent = int(at - i);
        // For item, ad, ad, item and k = 1, two ads come before and both are adjacent, so the
        // bounds are 1 and 3: in front of both ads or behind them.
        return {k + before - adjacent, k + before};
    }
};

TEST(StreamPlacementData, RandomChangesAgreeWithAListModel) {
    testsupport::QuietLog quiet;
    // A fixed seed repeats the same sequence of numbers on each run, so a failing step can be
    // found again.
    std::mt19937 rng(20261214);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    const Paths fixed{{0, 1}, {0, 2}, {0, 4}, {0, 9}, {1, 0}, {1, 3}, {1, 4}, {1, 12}, {2, 2}, {2, 4}};
    // The last fixed position is in section 2, so the repeating ones fill that section.
    auto d = dataWith(fixed, 2);
    auto startingModel = [] {
        PlacementModel m;
        for (int n : {10, 16, 30}) {
            m.sections.emplace_back();
            for (int i = 0; i < n; ++i) m.sections.back().push_back({false, m.nextId++});
        }
        return m;
    };
    PlacementModel model = startingModel();
    int adId = 1;

    // A failed assertion leaves just this lambda; the loop below stops because it asks for fatal
    // failures before each step.
    auto check = [&](int step, const std::string& what) {
        for (int s = 0; s < int(model.sections.size()); ++s) {
            SCOPED_TRACE("step " + std::to_string(step) + " (" + what + "), section " + std::to_string(s));
            const int n = model.items(s);
            ASSERT_EQ(d.adjustedNumberOfItems(n, s), model.shownRows(s));
            // A row in the list is an adjusted row, so the index of item k is the answer expected
            // from the data.
            for (int k = 0; k < n; ++k)
                ASSERT_EQ(d.adjustedIndexPathForOriginalIndexPath({s, k}), (IndexPath{s, int(model.indexOfItem(s, k))}));
            // Counts the content rows seen so far, which is the original row the next one must map
            // back to.
            int ordinal = 0;
            const auto& list = model.sections[std::size_t(s)];
            for (int r = 0; r < model.shownRows(s); ++r) {
                const auto& e = list[std::size_t(r)];
                if (e.ad) {
                    ASSERT_EQ(d.originalIndexPathForAdjustedIndexPath({s, r}), std::nullopt);
                    auto record = d.adDataAtAdjustedIndexPath({s, r});
                    ASSERT_TRUE(record);
                    ASSERT_EQ(record->adUnitID, std::to_string(e.id));
                } else {
                    ASSERT_EQ(d.originalIndexPathForAdjustedIndexPath({s, r}), (IndexPath{s, ordinal++}));
                }
            }
            const auto originals = rowsOf(d.desiredOriginalPositions(), s);
            const auto insertions = rowsOf(d.desiredInsertionPositions(), s);
            // The two maps describe the same waits in both numberings, so the loop can pair them
            // by index.
            ASSERT_EQ(originals.size(), insertions.size());
            for (std::size_t i = 0; i < originals.size(); ++i) {
                // A wait past the section's end has no item in the list to compare with. Row n
                // itself is checked, as indexOfItem() then gives the list's end.
                if (originals[i].row > n) continue;
                // Ads that share an original row with a wait may stand in front of it or behind
                // it, so the list gives bounds and not one exact row.
                auto [lo, hi] = model.adsAround(s, originals[i].row);
                ASSERT_GE(insertions[i].row, lo) << "waiting position " << i;
                ASSERT_LE(insertions[i].row, hi) << "waiting position " << i;
            }
        }
        // Looks past the last section for ads left behind when sections are deleted or moved.
        for (int s = int(model.sections.size()); s < int(model.sections.size()) + 3; ++s)
            ASSERT_TRUE(d.adjustedIndexPathsWithAdsInSection(s).empty()) << "step " << step;
    };

    check(0, "start");
    for (int step = 1; step <= 3000 && !testing::Test::HasFatalFailure(); ++step) {
        if (step % 200 == 0) {  // start over: the changes drain the stream in time
            // Data and list have to start over together; the ad ids run on, so ids stay distinct
            // across restarts.
            d = dataWith(fixed, 2);
            model = startingModel();
        }
        const int sections = int(model.sections.size());
        const int s = pick(0, sections - 1);
        const int n = model.items(s);
        const int op = pick(0, 99);
        std::string what;
        // The bounds give each change its share in a hundred: 40 placing, 10 inserting items, 18
        // deleting, 14 moving, 5 clearing, and 5, 3 and 5 for inserting, deleting and moving
        // sections. A step that cannot apply is skipped without a check.
        if (op < 40) {  // place at a waiting position that shows
            what = "place";
            std::vector<IndexPath> shown;
            for (auto p : rowsOf(d.desiredInsertionPositions(), s))
                if (p.row < model.shownRows(s)) shown.push_back(p);
            if (shown.empty()) continue;
            auto p = shown[std::size_t(pick(0, int(shown.size()) - 1))];
            const int id = adId++;
            d.insertAdData(adRecord(id), p);
            auto& list = model.sections[std::size_t(s)];
            // The adjusted row is the list index, and the entry that was there moves down by one.
            list.insert(list.begin() + p.row, PlacementModel::Entry{true, id});
        } else if (op < 50) {
            what = "insert items";
            const int count = pick(1, 2);
            Paths paths;
            // The upper bound grows with i, because each earlier insertion leaves room for one
            // more row.
            for (int i = 0; i < count; ++i) paths.push_back(IndexPath{s, pick(0, n + i)});
            std::sort(paths.begin(), paths.end());
            // Separates equal rows: 2 and 2 become 2 and 3. In ascending order, inserting one at a
            // time into the list gives the same result as the single call.
            for (std::size_t i = 1; i < paths.size(); ++i)
                if (paths[i] == paths[i - 1]) ++paths[i].row;
            d.insertItemsAtIndexPaths(paths);
            for (auto p : paths) model.insertItem(s, p.row);
        } else if (op < 68) {
            if (n == 0) continue;
            what = "delete items";
            std::vector<int> rows;
            // Each item goes with a chance of 2 in 2n + 1, about one item a step whatever the
            // section's size.
            for (int k = 0; k < n; ++k)
                if (pick(0, 2 * n) < 2) rows.push_back(k);
            if (rows.empty()) rows.push_back(pick(0, n - 1));
            // One time in three, to reach the case where ads end up after the last item.
            if (pick(0, 2) == 0) rows = {n - 1};  // the section's end, often
            Paths paths;
            for (int k : rows) paths.push_back(IndexPath{s, k});
            // The data must cope with any order of rows; the list sorts them itself.
            std::shuffle(paths.begin(), paths.end(), rng);
            d.deleteItemsAtIndexPaths(paths);
            model.deleteItems(s, rows);
        } else if (op < 82) {
            if (n == 0) continue;
            what = "move item";
            const int to = pick(0, sections - 1);
            const int from = pick(0, n - 1);
            // The target row counts after the item has been taken out, so within one section there
            // is one row fewer to choose from.
            const int toRow = pick(0, model.items(to) - (to == s ? 1 : 0));
            d.moveItemAtIndexPath({s, from}, {to, toRow});
            model.deleteItems(s, {from});
            model.insertItem(to, toRow);
        } else if (op < 87) {
            what = "clear tail";
            const int location = pick(0, model.shownRows(s));
            // The length reaches past any section this run can build, so ads kept after the last
            // item are cleared too.
            d.clearAdsInAdjustedRange(location, 1000, s);
            auto& list = model.sections[std::size_t(s)];
            // Walks backwards so that erasing an ad does not shift the entries still to be looked
            // at.
            for (std::size_t i = list.size(); i-- > std::size_t(location);)
                if (list[i].ad) list.erase(list.begin() + long(i));
        } else if (op < 92) {
            // Sections are added while there are at most 4 and deleted while there are at least 4,
            // so the run stays between 3 and 5.
            if (sections > 4) continue;
            what = "insert section";
            const int a = pick(0, sections);
            d.insertSections({a});
            model.sections.insert(model.sections.begin() + a, std::vector<PlacementModel::Entry>{});
            // The section arrives empty and gets its items in a second call; with 0 items that
            // call receives an empty list.
            const int items = pick(0, 4);
            Paths paths;
            for (int k = 0; k < items; ++k) paths.push_back(IndexPath{a, k});
            d.insertItemsAtIndexPaths(paths);
            for (int k = 0; k < items; ++k) model.insertItem(a, k);
        } else if (op < 95) {
            if (sections < 4) continue;
            what = "delete section";
            d.deleteSections({s});
            model.sections.erase(model.sections.begin() + s);
        } else {
            what = "move section";
            const int b = pick(0, sections - 1);
            // The target index counts after the section has been taken out, which the erase
            // followed by the insert below reproduces.
            d.moveSection(s, b);
            auto moved = model.sections[std::size_t(s)];
            model.sections.erase(model.sections.begin() + s);
            model.sections.insert(model.sections.begin() + b, moved);
        }
        check(step, what);
    }
    // The id grows by one for each placement and is not reset on a restart, so it counts the whole
    // run. Without this check a run that skipped nearly every placement could pass.
    EXPECT_GT(adId, 200);  // the run placed plenty of ads
}

}  // namespace
