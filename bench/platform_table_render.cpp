// Drawing a full screen of a table: 20 rows, each with a title of English
// and Chinese, a Chinese detail line, an icon scaled to fit and a rounded,
// bordered badge, at the default screen's size and scale. The frame budget
// is 16 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/sys/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TableView.h"

namespace {

using namespace ui;

// The data source, the row height and the check before the timed loop all use this count, so a
// change here keeps them in step.
constexpr int kRows = 20;

// Serves rows that differ only in the number in their title. They share one icon image, made once
// here, so building a cell makes no new picture.
class Rows : public TableViewDataSource {
public:
    Rows() {
        icon_ = std::make_shared<Image>(48, 32, 2);
        icon_->fill(Color::rgba(0.2, 0.6, 0.9));
    }
    int tableViewNumberOfRowsInSection(TableView&, int) override { return kRows; }
    // A cell taken from the reuse queue may still hold the views of its earlier row, so the
    // content view is emptied before new ones are added; otherwise they would pile up.
    std::shared_ptr<TableViewCell> tableViewCellForRow(TableView& table, IndexPath ip) override {
        auto cell = table.dequeueReusableCell("row");
        if (!cell) cell = makeCell<TableViewCell>(TableViewCellStyle::Default, "row");
        const Rect b(0, 0, table.bounds().width(), table.rowHeight);
        cell->contentView()->setFrame(b);
        while (!cell->contentView()->subviews().empty()) cell->contentView()->subviews().back()->removeFromSuperview();
        // The icon's square ends at x = b.height(), which is why the labels start 4 further on. In
        // a row 32 high it is 24 by 24, and the 3:2 image fits in it as 24 by 16.
        auto icon = std::make_shared<ImageView>(Rect(8, 4, b.height() - 8, b.height() - 8));
        icon->setImage(icon_);
        icon->setContentMode(ContentMode::ScaleAspectFit);
        cell->contentView()->addSubview(icon);
        auto title = std::make_shared<Label>(Rect(b.height() + 4, 2, 220, 16));
        title->setFont(Font::boldSystemFont(14));
        title->setText("Lesson " + std::to_string(ip.row + 1) + " Good morning \u65e9\u4e0a\u597d");
        cell->contentView()->addSubview(title);
        auto detail = std::make_shared<Label>(Rect(b.height() + 4, 18, 220, 14));
        detail->setFont(Font::systemFont(11));
        detail->setTextColor(Color::rgba(0.4, 0.4, 0.45));
        detail->setText("\u6bcf\u5929\u7ec3\u4e60\u53e3\u8bed practice speaking every day");
        cell->contentView()->addSubview(detail);
        // The badge keeps 12 free at the right (60 - 48) and 6 above and below.
        auto badge = std::make_shared<Label>(Rect(b.width() - 60, 6, 48, b.height() - 12));
        badge->setText("98%");
        badge->setFont(Font::systemFont(12));
        badge->setTextAlignment(TextAlignment::Center);
        badge->setBackgroundColor(Color::rgba(1, 0.95, 0.8));
        badge->layer().cornerRadius = 8;
        badge->layer().borderWidth = 1;
        badge->layer().borderColor = Color::rgba(0.9, 0.6, 0.1);
        cell->contentView()->addSubview(badge);
        return cell;
    }

private:
    std::shared_ptr<Image> icon_;
};

// The cells are built and laid out before the loop, so the measured work is renderView on a table
// that is ready.
void BM_RenderTableScreen(benchmark::State& state) {
    const auto& device = sys::Device::current();
    auto rows = std::make_shared<Rows>();
    auto table = std::make_shared<TableView>(Rect(0, 0, device.screenWidth, device.screenHeight));
    table->setBackgroundColor(Color::white());
    // The screen's height is shared out so that exactly kRows rows fill it; it is set before
    // reloadData because the cells read rowHeight for their frames.
    table->rowHeight = device.screenHeight / kRows;
    table->setDataSource(rows);
    table->reloadData();
    table->layoutIfNeeded();
    // With fewer or more cells the time would not be that of the full screen meant here, so the
    // run is skipped.
    if (table->visibleCells().size() != kRows) return state.SkipWithError("not every row is on screen");
    for (auto _ : state) benchmark::DoNotOptimize(renderView(*table, device.screenScale));
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_RenderTableScreen)->Unit(benchmark::kMillisecond);

}  // namespace
