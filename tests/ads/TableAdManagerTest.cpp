// Self-built ad cells: the impression tracker's middle-line rule and the
// ad manager turning its reports into ad visibility (and impressions).
#include <gtest/gtest.h>

#include "ads/QNAdHelpers.h"
#include "ads/QNTableViewAdManager.h"
#include "tests/ads/PlacerTestSupport.h"

namespace {

using ui::IndexPath;

// Rows of a fixed height; the rows listed in adRows show ads through the
// manager, the others are plain cells.
class ManagedRows : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    int rows = 6;
    double height = 100;
    std::map<int, std::shared_ptr<QNNativeAd>> adRows;
    std::weak_ptr<QNTableViewAdManager> manager;
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return rows; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRow(ui::TableView& t, IndexPath ip) override {
        auto it = adRows.find(ip.row);
        if (it != adRows.end())
            return manager.lock()->adCellForAd(it->second, QNAdRenderingClass::of<placertest::TitleAdCell>("TitleAdCell"));
        auto cell = t.dequeueReusableCell("plain");
        return cell ? cell : ui::makeCell<ui::TableViewCell>(ui::TableViewCellStyle::Default, "plain");
    }
    double tableViewHeightForRow(ui::TableView&, IndexPath) override { return height; }
};

class RowReports : public QNTableViewCellImpressionTrackerDelegate {
public:
    std::vector<std::vector<IndexPath>> reports;
    void trackerDidDetectVisibleRowsAtIndexPaths(QNTableViewCellImpressionTracker&,
                                                 const std::vector<IndexPath>& paths) override {
        reports.push_back(paths);
    }
};

// An adapter that notes the view its ad is about to be laid into, and
// whether the view had laid the ad out by then.
class AttachNotingAdapter : public QNNativeAdAdapter {
public:
    std::vector<std::pair<std::shared_ptr<ui::View>, std::string>> attached;
    const nlohmann::json& properties() const override { return properties_; }
    const std::optional<sys::Url>& defaultActionURL() const override { return url_; }
    void willAttachToView(const std::shared_ptr<ui::View>& view) override {
        auto cell = std::dynamic_pointer_cast<ui::TableViewCell>(view);
        attached.emplace_back(view, cell ? cell->textLabel()->text() : "");
    }

private:
    nlohmann::json properties_ = {{"title", "noted"}};
    std::optional<sys::Url> url_;
};

class TableAdManagerTest : public testsupport::AppTest {
protected:
    std::shared_ptr<ManagedRows> rows = std::make_shared<ManagedRows>();
    std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 150));
    void SetUp() override {
        table->setDataSource(rows);
        table->setTableDelegate(rows);
    }
    void tick() { advanceSeconds(QNTableViewCellImpressionTracker::kPollSeconds); }
};

TEST_F(TableAdManagerTest, TrackerReportsRowsWhoseMiddleIsOnScreen) {
    auto reports = std::make_shared<RowReports>();
    auto tracker = QNTableViewCellImpressionTracker::create(table, reports);
    table->reloadData();
    struct TrackerCase {
        const char* name;
        double tableHeight, offset;
        std::vector<std::vector<IndexPath>> expected;
    };
    const TrackerCase cases[] = {
        {"first row's middle off the top", 200, 60, {{{0, 1}, {0, 2}}}},
        {"last row's middle off the bottom", 150, 0, {{{0, 0}}}},
        {"middle exactly on the lower edge counts", 150, 50, {{{0, 0}, {0, 1}}}},
        {"two rows, neither middle on screen", 40, 80, {}},
        {"one row is reported without the test", 40, 10, {{{0, 0}}}},
    };
    tracker->startTracking();
    for (const auto& c : cases) {
        table->setFrame(ui::Rect(0, 0, 320, c.tableHeight));
        table->setContentOffset(ui::Point{0, c.offset});
        reports->reports.clear();
        tick();
        EXPECT_EQ(reports->reports, c.expected) << c.name;
    }
    tracker->stopTracking();
    reports->reports.clear();
    tick();
    EXPECT_TRUE(reports->reports.empty());
}

TEST_F(TableAdManagerTest, ManagerMarksReportedAdsVisibleAndOthersNot) {
    auto seen = placertest::makeAd("seen");
    auto below = placertest::makeAd("below");
    rows->adRows = {{0, seen}, {4, below}};
    auto manager = QNTableViewAdManager::create(table);
    rows->manager = manager;
    table->reloadData();
    auto cell = table->cellForRow({0, 0});
    ASSERT_TRUE(manager->cells().count(cell));
    EXPECT_EQ(qn_nativeAd(*cell), seen);
    EXPECT_EQ(cell->reuseIdentifier(), "QN_Cell_Class_TitleAdCell");
    EXPECT_EQ(cell->textLabel()->text(), "seen");
    EXPECT_EQ(manager->ads().size(), 1u);
    // Visible for 1 s of reports: the impression counts; the ad below the
    // screen is told it is not visible.
    for (int i = 0; i < 6; ++i) tick();
    EXPECT_TRUE(seen->hasTrackedImpression());
    EXPECT_FALSE(below->hasTrackedImpression());

    // A cell of another source in a visible row is ignored.
    auto other = placertest::makeAd("other");
    auto stranger = ui::makeCell<ui::TableViewCell>(ui::TableViewCellStyle::Default, "x");
    qn_setNativeAd(*stranger, other);
    manager->trackerDidDetectVisibleRowsAtIndexPaths(*manager->impressionTracker(), {{0, 1}});
    EXPECT_FALSE(other->hasTrackedImpression());

    // The ad is told of the cell before the cell lays it out.
    auto adapter = std::make_shared<AttachNotingAdapter>();
    auto noted = QNNativeAd::create(adapter);
    auto notedCell = manager->adCellForAd(noted, QNAdRenderingClass::of<placertest::TitleAdCell>("TitleAdCell"));
    ASSERT_EQ(adapter->attached.size(), 1u);
    EXPECT_EQ(adapter->attached[0].first, notedCell);
    EXPECT_NE(adapter->attached[0].second, "noted") << "laid out before it was told";
    EXPECT_EQ(notedCell->textLabel()->text(), "noted");

    // A class that does not render ads gives a cell without assets.
    auto plain = manager->adCellForAd(other, QNAdRenderingClass{"PlainCell", nullptr, nullptr, nullptr});
    EXPECT_EQ(plain->reuseIdentifier(), "QN_Cell_Class_PlainCell");
    EXPECT_EQ(qn_nativeAd(*plain), other);
    manager.reset();
    EXPECT_EQ(qn_nativeAd(*cell), nullptr);  // the manager took its ads off its cells
}

}  // namespace
