// The table placer against the platform table, which checks every batch of
// updates as the platform does: a scripted and a randomised session of
// content changes raise no consistency failure, forwarded calls carry
// content index paths, and ad rows never show in the owner's answers.
#include <gtest/gtest.h>

#include <random>

#include "ads/QNAdPositioning.h"
#include "ads/QNTableViewAdPlacer.h"
#include "ads/QNTimer.h"
#include "tests/ads/PlacerTestSupport.h"

namespace {

using placertest::ContentRows;
using placertest::TitleAdCell;
using ui::IndexPath;

// Fixture for the sessions below. A test fills content, then calls makePlacer, load and tick in
// that order: the placer takes over the content objects that are on the table, load gives it ads,
// and the poll in tick turns ads into rows. Two coordinate systems run side by side: the table's
// own calls count ad rows, while the qn_ calls and the content object count content rows alone.
class TableAdPlacerTest : public placertest::PlacerTest {
protected:
    std::shared_ptr<ContentRows> content = std::make_shared<ContentRows>();
    std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 480));
    // Declared last, so the fixture lets go of the placer before the table and the content it
    // works with.
    std::shared_ptr<QNTableViewAdPlacer> placer;

    // Both content objects have to be on the table before the placer is made, as it wraps what it
    // finds there; the reload then makes the table ask through the placer. The default positions
    // are table rows with ads counted in, so {0, 1} and {0, 4} put content row 5 at table row 7.
    void makePlacer(std::vector<IndexPath> fixed = {{0, 1}, {0, 4}, {1, 2}}, unsigned interval = 5) {
        table->setDataSource(content);
        table->setTableDelegate(content);
        auto positioning = QNClientAdPositioning::positioning();
        for (IndexPath p : fixed) positioning->addFixedIndexPath(p);
        positioning->enableRepeatingPositionsWithInterval(interval);
        placer = QNTableViewAdPlacer::placerWithTableView(table, {}, *positioning,
                                                          QNAdRenderingClass::of<TitleAdCell>("TitleAdCell"));
        table->reloadData();
    }
    // Loading and stocking show no ads by themselves in these tests; callers tick afterwards so
    // that the insertion poll runs.
    void load(int ads = 60) {
        placer->loadAdsForAdUnitID("home");
        stock(*placer->streamAdPlacer()->adSource(), "home", ads);
    }
    // Advances the clock by one insertion interval, which lets the placer's poll run.
    void tick() { advanceSeconds(QNTableViewAdPlacer::kInsertionPollSeconds); }
    // Counts ads from the placement data and not from the table's cells, so it also covers ad rows
    // that are scrolled off the screen.
    int adRows() {
        int n = 0;
        for (int s = 0; s < table->numberOfSections(); ++s)
            n += int(placer->streamAdPlacer()->adPlacementData().adjustedIndexPathsWithAdsInSection(s).size());
        return n;
    }
    // The table shows the content with ads between, and the owner's answers
    // never name an ad row.
    void checkTable(const std::string& step) {
        // The ASSERT macros below leave this function alone and not the calling test; the trace
        // adds the step name to their messages.
        SCOPED_TRACE(step);
        auto& stream = *placer->streamAdPlacer();
        ASSERT_EQ(table->numberOfSections(), int(content->sections.size()));
        // The row count has to be the content's count plus the ads placed in that section. A
        // placer and a table that disagree here would fail on the next batch update.
        for (int s = 0; s < table->numberOfSections(); ++s)
            ASSERT_EQ(table->numberOfRowsInSection(s),
                      stream.adjustedNumberOfItems(int(content->sections[std::size_t(s)].size()), s));
        // These are table paths, so a visible row may be either an ad or content, and the stream
        // placer decides which kind of cell is expected.
        for (auto ip : table->indexPathsForVisibleRows()) {
            auto cell = table->cellForRow(ip);
            if (stream.isAdAtIndexPath(ip)) {
                ASSERT_TRUE(std::dynamic_pointer_cast<TitleAdCell>(cell));
                // rfind with position 0 can match just at the start of the text, so this is a
                // starts-with test.
                ASSERT_EQ(cell->textLabel()->text().rfind("ad ", 0), 0u);
            } else {
                // A content row maps back to an original path, and its cell has to carry the label
                // at that place. This catches a mapping that is off by one although the row counts
                // agree.
                auto o = stream.originalIndexPathForAdjustedIndexPath(ip);
                ASSERT_TRUE(o);
                ASSERT_EQ(cell->textLabel()->text(), content->sections[std::size_t(o->section)][std::size_t(o->row)]);
            }
        }
        // The two qn_ lists run in parallel: cells[i] belongs to visible[i]. The loop checks that
        // no ad cell slipped in, that the label fits the content path, and that looking the cell
        // up gives the same path again.
        auto visible = qn_indexPathsForVisibleRows(*table);
        auto cells = qn_visibleCells(*table);
        ASSERT_EQ(visible.size(), cells.size());
        for (std::size_t i = 0; i < visible.size(); ++i) {
            ASSERT_FALSE(std::dynamic_pointer_cast<TitleAdCell>(cells[i]));
            ASSERT_EQ(cells[i]->textLabel()->text(),
                      content->sections[std::size_t(visible[i].section)][std::size_t(visible[i].row)]);
            ASSERT_EQ(qn_indexPathForCell(*table, *cells[i]), visible[i]);
        }
        for (auto ip : content->heightsAsked)
            ASSERT_LT(ip.row, 1000) << "heights are asked with content paths";
        // Emptied at the end, so that a check looks at the heights asked for since the last
        // completed one.
        content->heightsAsked.clear();
    }
};

TEST_F(TableAdPlacerTest, ScriptedSessionStaysConsistent) {
    content->fill({12, 20});
    makePlacer();
    load();
    tick();
    checkTable("first poll");
    ASSERT_GE(adRows(), 2);
    EXPECT_TRUE(placer->streamAdPlacer()->isAdAtIndexPath({0, 1}));

    // A reference into content->sections. Inserting or moving whole sections can invalidate it, so
    // the steps from "insert a section" on go through content->sections instead.
    auto& s0 = content->sections[0];
    // Runs one change, then a poll, then the full check. The poll matters because it may add ads
    // on top of the change just made, and a wrong shift of the ad positions can show up only then.
    // The table reports an inconsistent batch by throwing, hence the two no-throw assertions.
    auto step = [&](const std::string& name, const std::function<void()>& change) {
        ASSERT_NO_THROW(change()) << name;
        ASSERT_NO_THROW(tick()) << name;
        checkTable(name);
    };
    // The content is edited before the table is told, as the table compares its new row counts
    // with the data source during the update. Insert paths name places in the finished list: after
    // the first insert at 0 the old first row is at 1, and the second new row goes in at 2.
    step("insert two rows", [&] {
        s0.insert(s0.begin(), content->newLabel());
        s0.insert(s0.begin() + 2, content->newLabel());
        qn_insertRows(*table, {{0, 0}, {0, 2}}, 0);
    });
    // Delete paths name rows as they were before the deletion, so the erased range 3 to 4 is
    // passed as rows 3 and 4. They are given in descending order to show that the caller need not
    // sort them.
    step("delete rows in the middle", [&] {
        s0.erase(s0.begin() + 3, s0.begin() + 5);
        qn_deleteRows(*table, {{0, 4}, {0, 3}}, 0);
    });
    // A move's target is counted after the row has been taken out, which is why the content is
    // erased first and then inserted at the target index. The section now has 12 rows; the second
    // move leaves 11 and brings section 1 from 20 to 21.
    step("move a row down and one across sections", [&] {
        auto moved = s0[0];
        s0.erase(s0.begin());
        s0.insert(s0.begin() + 5, moved);
        qn_moveRow(*table, {0, 0}, {0, 5});
        auto across = s0[2];
        s0.erase(s0.begin() + 2);
        content->sections[1].insert(content->sections[1].begin() + 3, across);
        qn_moveRow(*table, {0, 2}, {1, 3});
    });
    // Section 0 shrinks from 11 content rows to 2, so content rows 2 to 10 are deleted. The ads
    // standing among them have to go in the same batch. The count is compared inside the step,
    // before the poll can place new ads.
    step("delete the tail of section 0, ads included", [&] {
        const int n = int(s0.size());
        const int adsBefore = adRows();
        s0.resize(2);
        std::vector<IndexPath> tail;
        for (int r = 2; r < n; ++r) tail.push_back(IndexPath{0, r});
        qn_deleteRows(*table, tail, 0);
        EXPECT_LT(adRows(), adsBefore);
    });
    step("insert a section", [&] {
        content->sections.insert(content->sections.begin() + 1, {content->newLabel(), content->newLabel()});
        qn_insertSections(*table, {1}, 0);
    });
    // The section with 21 rows goes from index 2 to the front, so the ad positions of the sections
    // it passes have to change their section index too.
    step("move a section", [&] {
        auto moved = content->sections[2];
        content->sections.erase(content->sections.begin() + 2);
        content->sections.insert(content->sections.begin(), moved);
        qn_moveSection(*table, 2, 0);
    });
    step("delete a section", [&] {
        content->sections.erase(content->sections.begin() + 1);
        qn_deleteSections(*table, {1}, 0);
    });
    step("reload with new content", [&] {
        content->fill({30, 5});
        qn_reloadData(*table);
    });
    step("scroll down", [&] { table->setContentOffset(ui::Point{0, 700}); });
    // The first assertion makes sure that there is something to drop; the second runs before the
    // step's tick, so no poll can have refilled the rows.
    step("a second load drops every placed ad", [&] {
        ASSERT_GT(adRows(), 0);
        placer->loadAdsForAdUnitID("home");
        EXPECT_EQ(adRows(), 0);
    });
    // The second load must leave the insertion poll running, or later ads would not reach the
    // table.
    EXPECT_EQ(placer->insertionTimer()->isValid(), true);
}

// Six items with one ad at table row 5 put the last item at table row 6. Moving that item away
// leaves five items, which is too few for an ad at row 5 to have a content row after it.
TEST_F(TableAdPlacerTest, MovingTheLastRowTakesTheAdBeforeItAlong) {
    content->fill({6, 2});
    makePlacer({{0, 5}}, 0);
    load();
    tick();
    ASSERT_TRUE(placer->streamAdPlacer()->isAdAtIndexPath({0, 5}));  // before the last item
    auto& s0 = content->sections[0];
    auto last = s0.back();
    s0.pop_back();
    // Changing the inner lists leaves the outer list alone, so s0 stays valid here, unlike after
    // an insertion of a section.
    content->sections[1].insert(content->sections[1].begin(), last);
    // Left where it was, the ad would stand after the last item, in no row.
    ASSERT_NO_THROW(qn_moveRow(*table, {0, 5}, {1, 0}));
    checkTable("after the move");
    // Five rows for five items: the ad is gone from section 0 and did not turn up in section 1,
    // where two items became three.
    EXPECT_EQ(table->numberOfRowsInSection(0), 5);
    EXPECT_EQ(table->numberOfRowsInSection(1), 3);
    s0.push_back(content->sections[1].front());
    content->sections[1].erase(content->sections[1].begin());
    // The way back appends at the end of section 0: target row 5 equals the section's item count
    // before the move, which is the highest index a move into it may use.
    ASSERT_NO_THROW(qn_moveRow(*table, {1, 0}, {0, 5}));
    tick();
    checkTable("moved back");
}

// Applies 250 random changes to the content and the table together, with a poll and a full check
// after each. It reaches mixes the scripted session does not, such as empty sections and deletions
// that run to a section's end.
TEST_F(TableAdPlacerTest, RandomSessionStaysConsistent) {
    content->fill({15, 25, 6});
    makePlacer();
    load(400);
    // The fixed seed repeats the same session with one standard library. The distribution's
    // results are not laid down by the C++ standard, so another library may play a different one.
    std::mt19937 rng(35);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int placedAtSomePoint = 0;
    // A fatal failure in checkTable returns from that function alone, so the loop has to look for
    // it itself. Otherwise the remaining steps would run on a broken state and bury the first
    // message.
    for (int i = 0; i < 250 && !HasFatalFailure(); ++i) {
        auto& sections = content->sections;
        // Both ends of pick are included. This needs at least one section, which the sections
        // branch below guarantees by deleting one only while there are two or more.
        const int s = pick(0, int(sections.size()) - 1);
        auto& list = sections[std::size_t(s)];
        const int n = int(list.size());
        // Ten equally likely values: three insert, two delete, one moves, one changes sections,
        // one reloads and two scroll. Delete and move need a row, so in an empty section they fall
        // through to the scroll branch.
        const int op = pick(0, 9);
        std::string name;
        try {
            if (op <= 2) {
                name = "insert";
                // The upper end is n and not n - 1, so a row can also be appended, and an empty
                // section can be filled.
                const int at = pick(0, n);
                list.insert(list.begin() + at, content->newLabel());
                qn_insertRows(*table, {{s, at}}, 0);
            } else if (op <= 4 && n > 0) {
                name = "delete";
                // Half of the deletions run to the end of the section, the others take up to three
                // rows. With n = 10 and from = 8, the minimum keeps to at 9 at the latest.
                // Starting at 0 and running to the end empties the section.
                const int from = pick(0, n - 1), to = pick(0, 1) ? n - 1 : std::min(n - 1, from + pick(0, 2));
                std::vector<IndexPath> rows;
                for (int r = from; r <= to; ++r) rows.push_back(IndexPath{s, r});
                list.erase(list.begin() + from, list.begin() + to + 1);
                qn_deleteRows(*table, rows, 0);
            } else if (op == 5 && n > 0) {
                name = "move";
                const int t = pick(0, int(sections.size()) - 1);
                // Half of the moves take the last row, the case in which an ad before it would be
                // left with no content after it.
                const int from = pick(0, 1) ? n - 1 : pick(0, n - 1);
                auto item = list[std::size_t(from)];
                list.erase(list.begin() + from);
                auto& target = sections[std::size_t(t)];
                // Picked after the erase, because target may be the same list. Its size is then
                // already one smaller, and the target index is meant to count without the moved
                // row.
                const int to = pick(0, int(target.size()));
                target.insert(target.begin() + to, item);
                qn_moveRow(*table, {s, from}, {t, to});
            } else if (op == 6) {
                name = "sections";
                // The number of sections stays between 1 and 5: deletion needs more than one,
                // insertion fewer than five, and a move of a whole section happens only when there
                // are five and the coin did not choose deletion. After an erase or insert of a
                // section, list no longer refers to section s and is not used again.
                if (sections.size() > 1 && pick(0, 1)) {
                    sections.erase(sections.begin() + s);
                    qn_deleteSections(*table, {s}, 0);
                } else if (sections.size() < 5) {
                    std::vector<std::string> fresh;
                    // A new section may have no rows at all, which the placer has to accept as
                    // well.
                    for (int k = pick(0, 8); k > 0; --k) fresh.push_back(content->newLabel());
                    sections.insert(sections.begin() + s, fresh);
                    qn_insertSections(*table, {s}, 0);
                } else {
                    // Picked while the moved section is still in the list. With five sections, to
                    // can be 4, which after the erase is the end of the remaining four and still a
                    // valid place to insert.
                    const int to = pick(0, int(sections.size()) - 1);
                    auto moved = sections[std::size_t(s)];
                    sections.erase(sections.begin() + s);
                    sections.insert(sections.begin() + to, moved);
                    qn_moveSection(*table, s, to);
                }
            } else if (op == 7) {
                name = "reload";
                for (int k = pick(0, 5); k > 0; --k) list.push_back(content->newLabel());
                qn_reloadData(*table);
            } else {
                name = "scroll";
                // The highest offset that still fills the table's height of 480. The maximum with
                // 0 covers content shorter than the table, where the difference would be negative
                // and pick would get a reversed range.
                const double most = std::max(0.0, table->contentSize().height - 480);
                table->setContentOffset(ui::Point{0, double(pick(0, int(most)))});
            }
            // Inside the try block, because the insertions made by the poll are checked by the
            // table too and can throw.
            tick();
        } catch (const std::exception& e) {
            FAIL() << "step " << i << " (" << name << "): " << e.what();
        }
        checkTable("step " + std::to_string(i) + " (" + name + ")");
        placedAtSomePoint = std::max(placedAtSomePoint, adRows());
    }
    // Without this, the session would also pass if no ads had been placed and the table had shown
    // plain content throughout.
    EXPECT_GE(placedAtSomePoint, 3);
}

TEST_F(TableAdPlacerTest, ForwardedCallsCarryContentPathsAndAdRowsStayUnselected) {
    content->fill({12});
    makePlacer();
    load();
    tick();
    auto& stream = *placer->streamAdPlacer();
    ASSERT_TRUE(stream.isAdAtIndexPath({0, 1}));
    ASSERT_TRUE(stream.isAdAtIndexPath({0, 4}));  // two ads above content row 5's adjusted row 7
    // Emptied first, so that the list holds just the cells the reload displays. Its length has to
    // match the number of visible content rows, which shows that ad cells are not reported to the
    // owner.
    content->displayed.clear();
    table->reloadData();
    for (auto ip : content->displayed) EXPECT_LT(ip.row, 12);
    EXPECT_EQ(int(content->displayed.size()), int(qn_indexPathsForVisibleRows(*table).size()));

    // Rows 1 and 4 are ads, so table row 7 stands for content row 7 - 2 = 5. The owner hears of
    // row 5, and the qn_ query gives row 5 back.
    table->selectRowByTap({0, 7});
    EXPECT_EQ(content->selected, (std::vector<IndexPath>{{0, 5}}));
    EXPECT_EQ(qn_indexPathForSelectedRow(*table), (IndexPath{0, 5}));

    auto ad = stream.adPlacementData().adDataAtAdjustedIndexPath({0, 1})->ad;
    // A tap on an ad clicks it and leaves no row selected, not even row 7 from before. The owner's
    // list stays at one entry, as it is not told of the tap.
    table->selectRowByTap({0, 1});
    EXPECT_TRUE(ad->hasTrackedClick());  // the ad's content was opened
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
    EXPECT_EQ(qn_indexPathForSelectedRow(*table), std::nullopt);
    EXPECT_EQ(content->selected.size(), 1u);

    // Calling the table directly goes round the tap handling, so an ad row can end up selected.
    // The qn_ queries then have to answer as if nothing were selected, since an ad has no content
    // path.
    table->selectRow(IndexPath{0, 4}, false, 0);  // an ad row selected by code
    EXPECT_EQ(qn_indexPathForSelectedRow(*table), std::nullopt);
    EXPECT_TRUE(qn_indexPathsForSelectedRows(*table).empty());
    // Here {0, 4} is a content path; the ads at table rows 1 and 4 stand above it, so the table
    // selects row 6.
    qn_selectRow(*table, {0, 4}, false, 0);
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 6}));

    // The geometry calls convert in both directions: a point in the ad gives no row, a point in
    // table row 2 gives content row 1, and asking for content row 1 gives the rectangle of table
    // row 2.
    const ui::Rect adRect = table->rectForRow({0, 1});
    EXPECT_EQ(qn_indexPathForRowAtPoint(*table, ui::Point{10, adRect.midY()}), std::nullopt);
    EXPECT_EQ(qn_indexPathForRowAtPoint(*table, ui::Point{10, table->rectForRow({0, 2}).midY()}), (IndexPath{0, 1}));
    EXPECT_EQ(qn_indexPathForCell(*table, *table->cellForRow({0, 1})), std::nullopt);
    EXPECT_EQ(qn_rectForRow(*table, {0, 1}), table->rectForRow({0, 2}));
    EXPECT_EQ(adRect.height(), TitleAdCell::kHeight);
    for (auto ip : qn_indexPathsForRowsInRect(*table, table->bounds())) EXPECT_FALSE(ip.row >= 12);
    // The placer stands in as the table's data source and delegate, yet the owner still gets its
    // own object back from the qn_ getters.
    EXPECT_EQ(qn_dataSource(*table), content);
    EXPECT_EQ(qn_delegate(*table), content);
}

// A content object that answers every editing, highlight, selection, menu
// and accessory question differently from the table's defaults, and logs
// each call with the row it was given.
class AnsweringRows : public ContentRows {
public:
    std::vector<std::string> log;
    // When false, the style question is logged but left unanswered, which sends the placer to its
    // can-edit fallback.
    bool answerStyle = true;
    // Writes entries such as "canEdit 0/5", section before row, or "none" where no path was
    // passed. The expected logs in the test's table rely on this exact form.
    void note(const std::string& what, std::optional<IndexPath> ip) {
        log.push_back(what + " " + (ip ? std::to_string(ip->section) + "/" + std::to_string(ip->row) : "none"));
    }
    // The comma operator logs the call first and then returns the answer; the one-line overrides
    // below use the same form.
    bool tableViewCanEditRow(ui::TableView&, IndexPath ip) override { return note("canEdit", ip), false; }
    bool tableViewCanMoveRow(ui::TableView&, IndexPath ip) override { return note("canMove", ip), true; }
    void tableViewCommitEditingStyle(ui::TableView&, ui::EditingStyle, IndexPath ip) override { note("commit", ip); }
    // Logs two entries, source then target. The target is optional because a table row that shows
    // an ad has no content path.
    void tableViewMoveRow(ui::TableView&, IndexPath from, std::optional<IndexPath> to) override {
        note("move", from);
        note("moveTo", to);
    }
    void tableViewDidEndDisplayingCell(ui::TableView&, ui::TableViewCell&, IndexPath ip) override { note("endDisplay", ip); }
    void tableViewAccessoryButtonTapped(ui::TableView&, IndexPath ip) override { note("accessory", ip); }
    bool tableViewShouldHighlightRow(ui::TableView&, IndexPath ip) override { return note("shouldHighlight", ip), false; }
    void tableViewDidHighlightRow(ui::TableView&, IndexPath ip) override { note("highlight", ip); }
    void tableViewDidUnhighlightRow(ui::TableView&, IndexPath ip) override { note("unhighlight", ip); }
    // Answers with a row other than the one asked about, so that the test can see the placer
    // translate the returned path back into a table row.
    std::optional<IndexPath> tableViewWillSelectRow(ui::TableView&, IndexPath ip) override {
        return note("willSelect", ip), IndexPath{0, 6};
    }
    std::optional<IndexPath> tableViewWillDeselectRow(ui::TableView&, IndexPath ip) override {
        return note("willDeselect", ip), std::nullopt;
    }
    void tableViewDidDeselectRow(ui::TableView&, IndexPath ip) override { note("didDeselect", ip); }
    std::optional<ui::EditingStyle> tableViewEditingStyleForRow(ui::TableView&, IndexPath ip) override {
        note("style", ip);
        return answerStyle ? std::optional(ui::EditingStyle::Insert) : std::nullopt;
    }
    std::string tableViewTitleForDeleteConfirmationButton(ui::TableView&, IndexPath ip) override {
        return note("title", ip), "删除";
    }
    bool tableViewShouldIndentWhileEditingRow(ui::TableView&, IndexPath ip) override { return note("indent?", ip), false; }
    void tableViewWillBeginEditingRow(ui::TableView&, IndexPath ip) override { note("beginEditing", ip); }
    void tableViewDidEndEditingRow(ui::TableView&, IndexPath ip) override { note("endEditing", ip); }
    int tableViewIndentationLevelForRow(ui::TableView&, IndexPath ip) override { return note("level", ip), 3; }
    bool tableViewShouldShowMenuForRow(ui::TableView&, IndexPath ip) override { return note("menu?", ip), true; }
    bool tableViewCanPerformAction(ui::TableView&, const std::string& action, IndexPath ip, ui::View*) override {
        return note("can " + action, ip), true;
    }
    void tableViewPerformAction(ui::TableView&, const std::string& action, IndexPath ip, ui::View*) override {
        note("perform " + action, ip);
    }
};

std::string text(std::optional<IndexPath> ip) {
    return ip ? std::to_string(ip->section) + "/" + std::to_string(ip->row) : "none";
}
std::string text(bool b) { return b ? "yes" : "no"; }
// Prints the style as its number, so a missing answer reads differently from a style that was
// chosen.
std::string text(std::optional<ui::EditingStyle> s) { return s ? std::to_string(int(*s)) : "unanswered"; }

TEST_F(TableAdPlacerTest, EveryEditingHighlightSelectionMenuAndAccessoryCallIsForwarded) {
    auto answering = std::make_shared<AnsweringRows>();
    // Has to come before makePlacer, which puts whatever content holds onto the table. Both
    // pointers share one object, and answering gives access to the log.
    content = answering;
    content->fill({12});
    makePlacer();
    load();
    tick();
    ASSERT_TRUE(placer->streamAdPlacer()->isAdAtIndexPath({0, 1}));
    ASSERT_TRUE(placer->streamAdPlacer()->isAdAtIndexPath({0, 4}));
    ui::TableView& t = *table;
    QNTableViewAdPlacer& p = *placer;
    ui::TableViewCell cell;
    const IndexPath ad{0, 1}, row{0, 7};  // row 7 shows content row 5
    // One call asked twice: on the ad row it has to give adAnswer and log nothing, on table row 7
    // it has to give contentAnswer and log contentLog. The differing answers show whether the
    // placer replied itself or passed the call on.
    struct Case {
        const char* call;
        std::function<std::string(IndexPath)> ask;
        std::string adAnswer, contentAnswer, contentLog;
    };
    // The lambdas call the placer's methods directly with table paths. Calls without a result
    // return an empty string after the comma, so they fit the same signature. In the two moves,
    // target row 8 becomes content row 6, while target row 4 is an ad and becomes none.
    const std::vector<Case> cases = {
        {"canEdit", [&](IndexPath ip) { return text(p.tableViewCanEditRow(t, ip)); }, "no", "no", "canEdit 0/5"},
        {"canMove", [&](IndexPath ip) { return text(p.tableViewCanMoveRow(t, ip)); }, "no", "yes", "canMove 0/5"},
        {"commit", [&](IndexPath ip) { return p.tableViewCommitEditingStyle(t, ui::EditingStyle::Delete, ip), ""; }, "",
         "", "commit 0/5"},
        {"move onto content", [&](IndexPath ip) { return p.tableViewMoveRow(t, ip, IndexPath{0, 8}), ""; }, "", "",
         "move 0/5,moveTo 0/6"},
        {"move onto an ad", [&](IndexPath ip) { return p.tableViewMoveRow(t, ip, IndexPath{0, 4}), ""; }, "", "",
         "move 0/5,moveTo none"},
        {"endDisplay", [&](IndexPath ip) { return p.tableViewDidEndDisplayingCell(t, cell, ip), ""; }, "", "",
         "endDisplay 0/5"},
        {"accessory", [&](IndexPath ip) { return p.tableViewAccessoryButtonTapped(t, ip), ""; }, "", "",
         "accessory 0/5"},
        {"shouldHighlight", [&](IndexPath ip) { return text(p.tableViewShouldHighlightRow(t, ip)); }, "yes", "no",
         "shouldHighlight 0/5"},
        {"highlight", [&](IndexPath ip) { return p.tableViewDidHighlightRow(t, ip), ""; }, "", "", "highlight 0/5"},
        {"unhighlight", [&](IndexPath ip) { return p.tableViewDidUnhighlightRow(t, ip), ""; }, "", "",
         "unhighlight 0/5"},
        // The content's row 6 is row 8 of the table.
        {"willSelect", [&](IndexPath ip) { return text(p.tableViewWillSelectRow(t, ip)); }, "0/1", "0/8",
         "willSelect 0/5"},
        {"willDeselect", [&](IndexPath ip) { return text(p.tableViewWillDeselectRow(t, ip)); }, "0/1", "none",
         "willDeselect 0/5"},
        {"didDeselect", [&](IndexPath ip) { return p.tableViewDidDeselectRow(t, ip), ""; }, "", "", "didDeselect 0/5"},
        {"style", [&](IndexPath ip) { return text(p.tableViewEditingStyleForRow(t, ip)); }, "0", "2", "style 0/5"},
        {"title", [&](IndexPath ip) { return p.tableViewTitleForDeleteConfirmationButton(t, ip); }, "Delete", "删除",
         "title 0/5"},
        {"indent?", [&](IndexPath ip) { return text(p.tableViewShouldIndentWhileEditingRow(t, ip)); }, "yes", "no",
         "indent? 0/5"},
        {"beginEditing", [&](IndexPath ip) { return p.tableViewWillBeginEditingRow(t, ip), ""; }, "", "",
         "beginEditing 0/5"},
        {"endEditing", [&](IndexPath ip) { return p.tableViewDidEndEditingRow(t, ip), ""; }, "", "", "endEditing 0/5"},
        {"level", [&](IndexPath ip) { return std::to_string(p.tableViewIndentationLevelForRow(t, ip)); }, "0", "3",
         "level 0/5"},
        {"menu?", [&](IndexPath ip) { return text(p.tableViewShouldShowMenuForRow(t, ip)); }, "no", "yes", "menu? 0/5"},
        {"canPerform", [&](IndexPath ip) { return text(p.tableViewCanPerformAction(t, "copy:", ip, nullptr)); }, "no",
         "yes", "can copy: 0/5"},
        {"perform", [&](IndexPath ip) { return p.tableViewPerformAction(t, "copy:", ip, nullptr), ""; }, "", "",
         "perform copy: 0/5"},
    };
    // Joins the log with commas and empties it, so that an expectation sees just the calls made
    // since the one before.
    auto joined = [&] {
        std::string out;
        for (const auto& l : answering->log) out += (out.empty() ? "" : ",") + l;
        answering->log.clear();
        return out;
    };
    for (const auto& c : cases) {
        answering->log.clear();
        EXPECT_EQ(c.ask(ad), c.adAnswer) << c.call << " on an ad row";
        EXPECT_EQ(joined(), "") << c.call << ": an ad row is never passed on";
        EXPECT_EQ(c.ask(row), c.contentAnswer) << c.call;
        EXPECT_EQ(joined(), c.contentLog) << c.call;
    }
    // Without the delegate's answer, the style follows the placer's can-edit.
    answering->answerStyle = false;
    // The content refuses editing, so the fallback gives 0 where the content's own answer was 2.
    // The log shows the order: the style is asked first, can-edit only after it went unanswered.
    EXPECT_EQ(text(p.tableViewEditingStyleForRow(t, row)), "0");
    EXPECT_EQ(joined(), "style 0/5,canEdit 0/5");

    // The table itself asks: a tap, a swipe, a long press, editing mode.
    table->selectRowByTap(row);
    EXPECT_EQ(joined(), "shouldHighlight 0/5") << "the content refused the highlight";
    EXPECT_EQ(table->swipeToDelete(row), "") << "the content's rows are not editable";
    table->setEditing(true);
    // The level, 3, and the refused indent come from the content, while the ad row keeps the
    // table's defaults although both are in editing mode.
    EXPECT_EQ(table->cellForRow(row)->indentationLevel, 3);
    EXPECT_EQ(table->cellForRow(ad)->indentationLevel, 0);
    EXPECT_FALSE(table->cellForRow(row)->shouldIndentWhileEditing);
    EXPECT_TRUE(table->cellForRow(ad)->shouldIndentWhileEditing);
    EXPECT_EQ(table->cellForRow(ad)->editingStyle, ui::EditingStyle::None);
    // Throws away what the swipe and the switch to editing mode logged, so that the next check
    // covers the drag alone.
    joined();
    EXPECT_FALSE(table->dragRow(ad, row)) << "an ad row does not move";
    EXPECT_EQ(joined(), "");
    // The content allows the menu and each action, so the whole list comes back; an ad row refuses
    // the menu and offers nothing.
    EXPECT_EQ(table->longPressRow(row), (std::vector<std::string>{"cut:", "copy:", "paste:"}));
    EXPECT_TRUE(table->longPressRow(ad).empty());
}

TEST_F(TableAdPlacerTest, ContentWithoutAnswersKeepsTheTablesDefaults) {
    content->fill({12});
    makePlacer();
    load();
    tick();
    ui::TableView& t = *table;
    const IndexPath ad{0, 1}, row{0, 7};
    // The content rows are editable with the delete style, the ad rows not.
    EXPECT_TRUE(placer->tableViewCanEditRow(t, row));
    EXPECT_EQ(placer->tableViewEditingStyleForRow(t, row), ui::EditingStyle::Delete);
    EXPECT_FALSE(placer->tableViewCanEditRow(t, ad));
    EXPECT_EQ(table->swipeToDelete(ad), "");
    // The content gives no title of its own here, so the table's default shows.
    EXPECT_EQ(table->swipeToDelete(row), ui::kDeleteConfirmationTitle);
    table->cancelSwipe();
    // The path goes from table row 7 to content row 5 and back, so an owner that agrees to the
    // selection gets the tapped row and not row 5.
    EXPECT_EQ(placer->tableViewWillSelectRow(t, row), row);
}

// Animations are a switch shared by all views. The placer turns it off while it changes rows below
// the screen and has to turn it on again, or the rest of the app would stop animating. The test
// therefore looks at the switch after the insertions and again after the second load.
TEST_F(TableAdPlacerTest, AdRowsInsertedBelowTheScreenDoNotAnimate) {
    content->fill({40});
    makePlacer({{0, 1}}, 5);
    load();
    tick();
    EXPECT_TRUE(ui::View::areAnimationsEnabled());
    auto rows = placer->streamAdPlacer()->adPlacementData().adjustedIndexPathsWithAdsInSection(0);
    ASSERT_FALSE(rows.empty());
    // The last ad placed lies below the last visible row.
    EXPECT_GT(rows.back(), table->indexPathsForVisibleRows().back());
    // The table keeps the record of its last row change, which here is the insertion made by the
    // poll.
    EXPECT_FALSE(table->lastRowAnimation().animated);
    placer->loadAdsForAdUnitID("home");
    EXPECT_EQ(table->lastRowAnimation().animation, QNTableViewAdPlacer::kRowAnimationNone);
    EXPECT_TRUE(ui::View::areAnimationsEnabled());  // restored
}

TEST_F(TableAdPlacerTest, PlainTableWithoutPlacerAndPlacerGoingAway) {
    content->fill({5});
    table->setDataSource(content);
    table->setTableDelegate(content);
    table->reloadData();
    // Without a placer the qn_ calls are the table's own.
    EXPECT_EQ(qn_indexPathsForVisibleRows(*table), table->indexPathsForVisibleRows());
    content->sections[0].push_back(content->newLabel());
    EXPECT_NO_THROW(qn_insertRows(*table, {{0, 5}}, 0));
    EXPECT_EQ(qn_dataSource(*table), content);

    makePlacer();
    load();
    tick();
    ASSERT_GT(table->numberOfRowsInSection(0), 6);
    std::weak_ptr<QNTableViewAdPlacer> weak = placer;
    placer.reset();
    // Expired right after the reset, so nothing else owns the placer, neither the table it served
    // nor its running timer.
    EXPECT_TRUE(weak.expired());
    // The table has its content objects back and shows the content alone.
    EXPECT_EQ(table->dataSource(), content);
    EXPECT_EQ(table->tableDelegate(), content);
    EXPECT_EQ(qn_adPlacer(*table), nullptr);
    EXPECT_EQ(table->numberOfRowsInSection(0), 6);
    // Lets the insertion interval pass once more: a poll that outlived the placer would show up
    // here. The tap then reaches the content as row 2; with the ad at row 1 it would have been
    // content row 1.
    tick();
    table->selectRowByTap({0, 2});
    EXPECT_EQ(content->selected.back(), (IndexPath{0, 2}));
}

// A placer may be made before the owner has set its objects. Until then the table has no sections.
// The qn_ setters hand the objects to the placer, which stays the table's data source, so the
// three content rows show through it.
TEST_F(TableAdPlacerTest, PlacerOnATableWithoutDataSourceWaitsForOne) {
    placer = QNTableViewAdPlacer::placerWithTableView(table, {}, *QNClientAdPositioning::positioning(),
                                                      QNAdRenderingClass::of<TitleAdCell>("TitleAdCell"));
    table->reloadData();
    EXPECT_EQ(table->numberOfSections(), 0);
    content->fill({3});
    qn_setDataSource(*table, content);
    qn_setDelegate(*table, content);
    qn_reloadData(*table);
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    EXPECT_EQ(table->dataSource(), placer);
    placer->loadAdsForAdUnitID("home");
    auto timer = placer->insertionTimer();
    placer->loadAdsForAdUnitID("home");
    EXPECT_EQ(placer->insertionTimer(), timer);  // no second timer
    queues.push_back(placer->streamAdPlacer()->adSource()->queueForAdUnitIdentifier("home"));
}

}  // namespace
