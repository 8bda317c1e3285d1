#pragma once
// What the ad placer tests share: ads made from JSON, a content table of
// labelled rows, an ad cell that shows its ad's title, and a loopback ad
// server that has no ads (so the preload queues stay quiet while tests fill
// them by hand).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ads/QNAdServerURLBuilder.h"
#include "ads/QNNativeAd.h"
#include "ads/QNNativeAdSource.h"
#include "ads/QNVarnoNativeCustomEvent.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/TableView.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"

namespace placertest {

inline std::shared_ptr<QNNativeAd> makeAd(const std::string& title) {
    nlohmann::json json{{"imptracker", {"http://127.0.0.1:9/imp"}}, {"clktracker", "http://c/t"}, {"title", title}};
    return QNNativeAd::create(QNVarnoNativeAdAdapter::create(json));
}

// Sections of labelled content rows, as table and collection data source
// and delegate; records what reaches it.
class ContentRows : public ui::TableViewDataSource,
                    public ui::TableViewDelegate,
                    public ui::CollectionViewDataSource,
                    public ui::CollectionViewDelegate {
public:
    std::vector<std::vector<std::string>> sections;
    std::vector<ui::IndexPath> selected, displayed, heightsAsked;
    int nextLabel = 0;

    std::string newLabel() { return "item " + std::to_string(nextLabel++); }
    void fill(std::vector<int> counts) {
        sections.clear();
        for (int n : counts) {
            sections.emplace_back();
            for (int i = 0; i < n; ++i) sections.back().push_back(newLabel());
        }
    }
    int numberOfSectionsInTableView(ui::TableView&) override { return int(sections.size()); }
    int tableViewNumberOfRowsInSection(ui::TableView&, int s) override { return int(sections.at(std::size_t(s)).size()); }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRow(ui::TableView& t, ui::IndexPath ip) override {
        auto cell = t.dequeueReusableCell("content");
        if (!cell) cell = ui::makeCell<ui::TableViewCell>(ui::TableViewCellStyle::Default, "content");
        cell->textLabel()->setText(sections.at(std::size_t(ip.section)).at(std::size_t(ip.row)));
        return cell;
    }
    double tableViewHeightForRow(ui::TableView&, ui::IndexPath ip) override {
        heightsAsked.push_back(ip);
        return 44;
    }
    void tableViewDidSelectRow(ui::TableView&, ui::IndexPath ip) override { selected.push_back(ip); }
    void tableViewWillDisplayCell(ui::TableView&, ui::TableViewCell& cell, ui::IndexPath ip) override {
        displayed.push_back(ip);
        EXPECT_EQ(cell.textLabel()->text(), sections.at(std::size_t(ip.section)).at(std::size_t(ip.row)));
    }
    int numberOfSectionsInCollectionView(ui::CollectionView&) override { return int(sections.size()); }
    int collectionViewNumberOfItemsInSection(ui::CollectionView&, int s) override {
        return int(sections.at(std::size_t(s)).size());
    }
    std::shared_ptr<ui::CollectionViewCell> collectionViewCellForItem(ui::CollectionView& v, ui::IndexPath ip) override;
    void collectionViewDidSelectItem(ui::CollectionView&, ui::IndexPath ip) override { selected.push_back(ip); }
};

class LabelledItemCell : public ui::CollectionViewCell {
public:
    std::string label;
};

inline std::shared_ptr<ui::CollectionViewCell> ContentRows::collectionViewCellForItem(ui::CollectionView& v,
                                                                                      ui::IndexPath ip) {
    auto cell = std::dynamic_pointer_cast<LabelledItemCell>(v.dequeueReusableCell("content", ip));
    cell->label = sections.at(std::size_t(ip.section)).at(std::size_t(ip.row));
    return cell;
}

// An ad row that shows its ad's title.
class TitleAdCell : public ui::TableViewCell, public QNNativeAdRendering {
public:
    using ui::TableViewCell::TableViewCell;
    static constexpr double kHeight = 60;
    static ui::Size sizeWithMaximumWidth(double width) { return {width, kHeight}; }
    void layoutAdAssets(QNNativeAd& ad) override { ad.loadTitleIntoLabel(*textLabel()); }
};

class TitleAdItem : public ui::CollectionViewCell, public QNNativeAdRendering {
public:
    std::string title;
    static ui::Size sizeWithMaximumWidth(double width) { return {width, 30}; }
    void layoutAdAssets(QNNativeAd& ad) override { title = ad.properties().value("title", ""); }
};

// Requests and image downloads under way keep themselves alive until they
// answer: let them, and what they start.
inline void settleBackgroundWork() {
    auto& loop = sys::MainLoop::shared();
    for (int round = 0; round < 50; ++round) {
        EXPECT_TRUE(testsupport::pumpUntil([&] { return loop.pendingCount() == 0; }));
        if (testsupport::pumpIdle() == 0 && loop.pendingCount() == 0) break;
    }
}

// Fixture: app home, virtual clock, an ad server without ads.
class PlacerTest : public testsupport::AppTest {
protected:
    testsupport::HttpTestServer adServer;
    std::vector<std::shared_ptr<QNNativeAdSourceQueue>> queues;

    void SetUp() override {
        adServer.route("GET", "/tarsel/request.s",
                       testsupport::HttpTestServer::Reply(200, "", "text/plain", {{"X-Adtype", "clear"}}));
        adServer.start();
        sys::UserDefaults::standard().setObject("127.0.0.1:" + std::to_string(adServer.port()),
                                                QNAdServerURLBuilder::kAdServerHostKey);
    }
    // Puts ads into the source's queue for the unit (the queue asks the
    // server for more and hears it has none).
    void stock(QNNativeAdSource& source, const std::string& unit, int count, const std::string& prefix = "ad ") {
        auto queue = source.queueForAdUnitIdentifier(unit);
        ASSERT_TRUE(queue);
        queues.push_back(queue);
        for (int i = 0; i < count; ++i) queue->addNativeAd(makeAd(prefix + std::to_string(i)));
    }
    void settleQueues() {
        for (auto& q : queues) q->cancelRequests();
        settleBackgroundWork();
    }
    void TearDown() override { settleQueues(); }
};

}  // namespace placertest
