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

class TableAdPlacerTest : public placertest::PlacerTest {
protected:
    std::shared_ptr<ContentRows> content = std::make_shared<ContentRows>();
    std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 480));
    std::shared_ptr<QNTableViewAdPlacer> placer;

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
    void load(int ads = 60) {
        placer->loadAdsForAdUnitID("home");
        stock(*placer->streamAdPlacer()->adSource(), "home", ads);
    }
    void tick() { advanceSeconds(QNTableViewAdPlacer::kInsertionPollSeconds); }
    int adRows() {
        int n = 0;
        for (int s = 0; s < table->numberOfSections(); ++s)
            n += int(placer->streamAdPlacer()->adPlacementData().adjustedIndexPathsWithAdsInSection(s).size());
        return n;
    }
    // The table shows the content with ads between, and the owner's answers
    // never name an ad row.
    void checkTable(const std::string& step) {
        SCOPED_TRACE(step);
        auto& stream = *placer->streamAdPlacer();
        ASSERT_EQ(table->numberOfSections(), int(content->sections.size()));
        for (int s = 0; s < table->numberOfSections(); ++s)
            ASSERT_EQ(table->numberOfRowsInSection(s),
                      stream.adjustedNumberOfItems(int(content->sections[std::size_t(s)].size()), s));
        for (auto ip : table->indexPathsForVisibleRows()) {
            auto cell = table->cellForRow(ip);
            if (stream.isAdAtIndexPath(ip)) {
                ASSERT_TRUE(std::dynamic_pointer_cast<TitleAdCell>(cell));
                ASSERT_EQ(cell->textLabel()->text().rfind("ad ", 0), 0u);
            } else {
                auto o = stream.originalIndexPathForAdjustedIndexPath(ip);
                ASSERT_TRUE(o);
                ASSERT_EQ(cell->textLabel()->text(), content->sections[std::size_t(o->section)][std::size_t(o->row)]);
            }
        }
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

    auto& s0 = content->sections[0];
    auto step = [&](const std::string& name, const std::function<void()>& change) {
        ASSERT_NO_THROW(change()) << name;
        ASSERT_NO_THROW(tick()) << name;
        checkTable(name);
    };
    step("insert two rows", [&] {
        s0.insert(s0.begin(), content->newLabel());
        s0.insert(s0.begin() + 2, content->newLabel());
        qn_insertRows(*table, {{0, 0}, {0, 2}}, 0);
    });
    step("delete rows in the middle", [&] {
        s0.erase(s0.begin() + 3, s0.begin() + 5);
        qn_deleteRows(*table, {{0, 4}, {0, 3}}, 0);
    });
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
    step("a second load drops every placed ad", [&] {
        ASSERT_GT(adRows(), 0);
        placer->loadAdsForAdUnitID("home");
        EXPECT_EQ(adRows(), 0);
    });
    EXPECT_EQ(placer->insertionTimer()->isValid(), true);
}

TEST_F(TableAdPlacerTest, MovingTheLastRowTakesTheAdBeforeItAlong) {
    content->fill({6, 2});
    makePlacer({{0, 5}}, 0);
    load();
    tick();
    ASSERT_TRUE(placer->streamAdPlacer()->isAdAtIndexPath({0, 5}));  // before the last item
    auto& s0 = content->sections[0];
    auto last = s0.back();
    s0.pop_back();
    content->sections[1].insert(content->sections[1].begin(), last);
    // Left where it was, the ad would stand after the last item, in no row.
    ASSERT_NO_THROW(qn_moveRow(*table, {0, 5}, {1, 0}));
    checkTable("after the move");
    EXPECT_EQ(table->numberOfRowsInSection(0), 5);
    EXPECT_EQ(table->numberOfRowsInSection(1), 3);
    s0.push_back(content->sections[1].front());
    content->sections[1].erase(content->sections[1].begin());
    ASSERT_NO_THROW(qn_moveRow(*table, {1, 0}, {0, 5}));
    tick();
    checkTable("moved back");
}

TEST_F(TableAdPlacerTest, RandomSessionStaysConsistent) {
    content->fill({15, 25, 6});
    makePlacer();
    load(400);
    std::mt19937 rng(35);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int placedAtSomePoint = 0;
    for (int i = 0; i < 250 && !HasFatalFailure(); ++i) {
        auto& sections = content->sections;
        const int s = pick(0, int(sections.size()) - 1);
        auto& list = sections[std::size_t(s)];
        const int n = int(list.size());
        const int op = pick(0, 9);
        std::string name;
        try {
            if (op <= 2) {
                name = "insert";
                const int at = pick(0, n);
                list.insert(list.begin() + at, content->newLabel());
                qn_insertRows(*table, {{s, at}}, 0);
            } else if (op <= 4 && n > 0) {
                name = "delete";
                const int from = pick(0, n - 1), to = pick(0, 1) ? n - 1 : std::min(n - 1, from + pick(0, 2));
                std::vector<IndexPath> rows;
                for (int r = from; r <= to; ++r) rows.push_back(IndexPath{s, r});
                list.erase(list.begin() + from, list.begin() + to + 1);
                qn_deleteRows(*table, rows, 0);
            } else if (op == 5 && n > 0) {
                name = "move";
                const int t = pick(0, int(sections.size()) - 1);
                const int from = pick(0, 1) ? n - 1 : pick(0, n - 1);
                auto item = list[std::size_t(from)];
                list.erase(list.begin() + from);
                auto& target = sections[std::size_t(t)];
                const int to = pick(0, int(target.size()));
                target.insert(target.begin() + to, item);
                qn_moveRow(*table, {s, from}, {t, to});
            } else if (op == 6) {
                name = "sections";
                if (sections.size() > 1 && pick(0, 1)) {
                    sections.erase(sections.begin() + s);
                    qn_deleteSections(*table, {s}, 0);
                } else if (sections.size() < 5) {
                    std::vector<std::string> fresh;
                    for (int k = pick(0, 8); k > 0; --k) fresh.push_back(content->newLabel());
                    sections.insert(sections.begin() + s, fresh);
                    qn_insertSections(*table, {s}, 0);
                } else {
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
                const double most = std::max(0.0, table->contentSize().height - 480);
                table->setContentOffset(ui::Point{0, double(pick(0, int(most)))});
            }
            tick();
        } catch (const std::exception& e) {
            FAIL() << "step " << i << " (" << name << "): " << e.what();
        }
        checkTable("step " + std::to_string(i) + " (" + name + ")");
        placedAtSomePoint = std::max(placedAtSomePoint, adRows());
    }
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
    content->displayed.clear();
    table->reloadData();
    for (auto ip : content->displayed) EXPECT_LT(ip.row, 12);
    EXPECT_EQ(int(content->displayed.size()), int(qn_indexPathsForVisibleRows(*table).size()));

    table->selectRowByTap({0, 7});
    EXPECT_EQ(content->selected, (std::vector<IndexPath>{{0, 5}}));
    EXPECT_EQ(qn_indexPathForSelectedRow(*table), (IndexPath{0, 5}));

    auto ad = stream.adPlacementData().adDataAtAdjustedIndexPath({0, 1})->ad;
    table->selectRowByTap({0, 1});
    EXPECT_TRUE(ad->hasTrackedClick());  // the ad's content was opened
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
    EXPECT_EQ(qn_indexPathForSelectedRow(*table), std::nullopt);
    EXPECT_EQ(content->selected.size(), 1u);

    table->selectRow(IndexPath{0, 4}, false, 0);  // an ad row selected by code
    EXPECT_EQ(qn_indexPathForSelectedRow(*table), std::nullopt);
    EXPECT_TRUE(qn_indexPathsForSelectedRows(*table).empty());
    qn_selectRow(*table, {0, 4}, false, 0);
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 6}));

    const ui::Rect adRect = table->rectForRow({0, 1});
    EXPECT_EQ(qn_indexPathForRowAtPoint(*table, ui::Point{10, adRect.midY()}), std::nullopt);
    EXPECT_EQ(qn_indexPathForRowAtPoint(*table, ui::Point{10, table->rectForRow({0, 2}).midY()}), (IndexPath{0, 1}));
    EXPECT_EQ(qn_indexPathForCell(*table, *table->cellForRow({0, 1})), std::nullopt);
    EXPECT_EQ(qn_rectForRow(*table, {0, 1}), table->rectForRow({0, 2}));
    EXPECT_EQ(adRect.height(), TitleAdCell::kHeight);
    for (auto ip : qn_indexPathsForRowsInRect(*table, table->bounds())) EXPECT_FALSE(ip.row >= 12);
    EXPECT_EQ(qn_dataSource(*table), content);
    EXPECT_EQ(qn_delegate(*table), content);
}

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
    EXPECT_TRUE(weak.expired());
    // The table has its content objects back and shows the content alone.
    EXPECT_EQ(table->dataSource(), content);
    EXPECT_EQ(table->tableDelegate(), content);
    EXPECT_EQ(qn_adPlacer(*table), nullptr);
    EXPECT_EQ(table->numberOfRowsInSection(0), 6);
    tick();
    table->selectRowByTap({0, 2});
    EXPECT_EQ(content->selected.back(), (IndexPath{0, 2}));
}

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
