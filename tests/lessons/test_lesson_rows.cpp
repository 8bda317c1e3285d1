// Level rows: what a row shows and does for a level that is not open yet,
// an open one and a locked one; the lock hint read from the level's
// requirements (with and without category pictures, malformed ones); the
// blink of a locked row and its lock popover.
#include <gtest/gtest.h>

#include "app/QNFileManager.h"
#include "app/QNRoutes.h"
#include "kit/Palette.h"
#include "kit/XLabel.h"
#include "kit/XNavigator.h"
#include "kit/XTableViewController.h"
#include "lessons/QNLessonTableCellItem.h"
#include "lessons/QNLevelLockPopover.h"
#include "lessons/QNNoClassPopover.h"
#include "kit/XAppearance.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TextUnits.h"
#include "tests/lessons/LessonUiFixture.h"
#include "tests/support/VirtualClock.h"

namespace {

using nlohmann::json;

class LessonRowTest : public lessons_test::LessonUiTest {
protected:
    // A category picture of the downloaded resources.
    static void writePicture(const std::string& name) {
        const std::string folder = QNResourcesDirectory();
        sys::createDirectory(folder, true);
        ui::Image picture(4, 4, 1);
        picture.fill(ui::Color::black());
        const auto png = picture.pngData();
        sys::writeFile(sys::joinPath(folder, name), std::string(png.begin(), png.end()));
    }
    static json level(int lockStatus, const std::string& dependOn = "", const std::string& courseStatus = "") {
        return {{"id", "1-2-0-0-0-0"}, {"titleChs", "点餐"},     {"des", "学会点餐"},
                {"lockStatus", lockStatus}, {"lockTag", "daily"}, {"dependOn", dependOn},
                {"courseStatus", courseStatus}};
    }
    // The item shown in a fresh row, as a table would attach them.
    std::shared_ptr<QNLessonTableCellView> show(const std::shared_ptr<QNLessonTableCellItem>& item) {
        auto cell = std::dynamic_pointer_cast<QNLessonTableCellView>(item->cellClass().newCell());
        cell->setFrame(ui::Rect(0, 0, 320, 128));
        item->tableViewCell = cell;
        cell->setTableViewCellItem(item);
        cell->layoutIfNeeded();
        return cell;
    }
    static std::string iconName(const QNLessonTableCellView& cell) {
        return cell.imageView->image() ? cell.imageView->image()->name() : "<none>";
    }
    template <class T>
    std::shared_ptr<T> shownPopover() {
        for (const auto& v : key->subviews())
            if (auto p = std::dynamic_pointer_cast<T>(v); p && !p->hidden()) return p;
        return nullptr;
    }
};

TEST_F(LessonRowTest, StatusLineIconAndTapFollowTheLevelsState) {
    writePicture("daily.png");
    // Not open yet (even though unlocked): the date, the no-online icon, the not-open popover.
    auto soon = QNLessonTableCellItem::create(level(1, "", "9月1日"));
    auto cell = show(soon);
    EXPECT_EQ(cell->titleLabel->text(), "点餐");
    EXPECT_EQ(cell->descLabel->text(), "9月1日上线");
    EXPECT_EQ(iconName(*cell), "CatagoryIcon/no_online");
    EXPECT_FALSE(soon->action);
    ASSERT_TRUE(soon->actionBlock);
    soon->actionBlock(nullptr, {});
    auto noClass = shownPopover<QNNoClassPopover>();
    ASSERT_TRUE(noClass);
    EXPECT_EQ(noClass->status(), 1u);
    EXPECT_EQ(noClass->dateText(), "9月1日");
    noClass->hide();

    // Open: the description, the large category picture, the mission list.
    auto open = QNLessonTableCellItem::create(level(1));
    cell = show(open);
    EXPECT_EQ(cell->descLabel->text(), "学会点餐");
    ASSERT_TRUE(cell->imageView->image());
    EXPECT_EQ(cell->imageView->image()->size(), (ui::Size{4, 4}));
    // The picture lies under the ring and shows through its clear centre.
    const auto shot = ui::renderView(*cell, 1);
    const ui::Point centre = cell->progressView->convertPointTo(ui::Point{32, 32}, cell.get());
    EXPECT_EQ(shot->pixelAt(int(centre.x), int(centre.y)), ui::Color::black());
    ASSERT_TRUE(open->action);
    EXPECT_EQ(open->action->urlPath, routes::kMissions);
    EXPECT_EQ(open->action->query["LevelInfo"]["id"], "1-2-0-0-0-0");
    EXPECT_FALSE(open->actionBlock);

    // Locked: the requirement and the lock icon; a tap blinks and asks.
    auto locked = QNLessonTableCellItem::create(level(0, "B:3"));
    cell = show(locked);
    EXPECT_EQ(cell->descLabel->text(), "需要学完3个B");
    EXPECT_EQ(iconName(*cell), "category_lock");
    EXPECT_FALSE(locked->action);
    EXPECT_TRUE(locked->actionBlock);
    // The level is unknown to the database: an empty ring.
    EXPECT_EQ(cell->progressView->progressTotal, 0);
    EXPECT_EQ(cell->progressView->progressCounter, 0);
    EXPECT_EQ(cell->difficultLabel->text(), "");
}

TEST_F(LessonRowTest, AReusedRowDrawsTheRingOfTheLevelItShows) {
    // A third done, then an untouched level in the same row, then all done:
    // just right of twelve o'clock the ring is green only while some is done.
    auto played = QNLessonTableCellItem::create(level(1));
    played->info.finished = 1;
    played->info.total = 3;
    auto untouched = QNLessonTableCellItem::create(level(1));
    untouched->info.finished = 0;
    untouched->info.total = 3;
    auto done = QNLessonTableCellItem::create(level(1));
    done->info.finished = done->info.total = 3;
    auto cell = show(played);
    auto ringAtOne = [&] {
        const auto shot = ui::renderView(*cell, 1);
        const ui::Point p = cell->progressView->convertPointTo(ui::Point{36, 4}, cell.get());
        return shot->pixelAt(int(p.x), int(p.y));
    };
    const ui::Color green = QNLessonTableCellView::progressTheme().completedColor;
    const ui::Color grey = QNLessonTableCellView::progressTheme().incompletedColor;
    EXPECT_EQ(ringAtOne(), green);
    for (const auto& [item, colour] : {std::pair{untouched, grey}, std::pair{done, green}, std::pair{played, green}}) {
        item->tableViewCell = cell;
        cell->setTableViewCellItem(item);
        cell->layoutIfNeeded();
        EXPECT_EQ(ringAtOne(), colour) << item->info.finished;
    }
}

TEST_F(LessonRowTest, LockHintsReadEveryRequirementAndSkipMalformedOnes) {
    writePicture("A_small.png");
    struct Case {
        std::string dependOn, text;
        std::vector<size_t> pictureAt;  // text indexes of A's small picture
    };
    const std::vector<Case> cases = {
        {"A:3", "需要学完3个", {6}},
        {"B:3", "需要学完3个B", {}},
        {"A:2,B:1", "需要学完2个，1个B", {6}},
        {"B:1,A:2", "需要学完1个B，2个", {10}},
        {"", "", {}},
        {"A", "", {}},
        {"A:", "", {}},
        {":3", "", {}},
        {"A:x", "", {}},
        {"B:2,,C", "需要学完2个B", {}},
        {"../A:2", "需要学完2个../A", {}},
        {"A:1:2", "", {}},
    };
    auto item = QNLessonTableCellItem::create(level(0));
    auto cell = show(item);
    for (const auto& c : cases) {
        cell->applyLockHint(c.dependOn);
        EXPECT_EQ(cell->descLabel->text(), c.text) << c.dependOn;
        std::vector<size_t> at;
        for (const auto& [index, picture] : cell->descLabel->inlineImages()) {
            at.push_back(index);
            EXPECT_EQ(picture->size(), (ui::Size{4, 4}));
        }
        EXPECT_EQ(at, c.pictureAt) << c.dependOn;
    }
    // A reused row forgets the pictures of the level it showed before.
    item->info.lockStatus = 1;
    cell->setTableViewCellItem(item);
    EXPECT_TRUE(cell->descLabel->inlineImages().empty());
    EXPECT_FALSE(QNLessonTableCellView::imageForCatagory("../A", false));
    EXPECT_FALSE(QNLessonTableCellView::imageForCatagory("", true));
    EXPECT_TRUE(QNLessonTableCellView::imageForCatagory("A", false));
    EXPECT_FALSE(QNLessonTableCellView::imageForCatagory("A", true));
}

TEST_F(LessonRowTest, ALockedTapBlinksTheStatusLineAndItsPopoverOpensTheLevelLocked) {
    std::vector<json> queries;
    XNavigator::navigator()->urlMap().from(routes::kMissions, [&](const std::string&, const json& q, auto&) {
        queries.push_back(q);
        return std::static_pointer_cast<ui::ViewController>(std::make_shared<XViewController>());
    });
    auto item = QNLessonTableCellItem::create(level(0, "A:2"));
    auto cell = show(item);
    const ui::Color orange = XColorWithHex(0xFF7C06), grey = XColorWithHex(palette::kDimText);
    item->actionBlock(nullptr, {});
    EXPECT_EQ(cell->descLabel->textColor(), orange);
    // Sampled between the changes at 0.2, 0.4 and 0.6 s.
    std::vector<ui::Color> seen;
    for (double step : {0.1, 0.2, 0.2, 0.2}) {
        testsupport::pumpUntil([] { return false; }, sys::seconds(step));
        seen.push_back(cell->descLabel->textColor());
    }
    EXPECT_EQ(seen, (std::vector<ui::Color>{orange, grey, orange, grey}));

    auto pop = shownPopover<QNLevelLockPopover>();
    ASSERT_TRUE(pop);
    EXPECT_EQ(pop, item->LockPopover);
    pop->triggerOk();
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0]["lock"], true);
    EXPECT_EQ(queries[0]["LevelInfo"]["id"], "1-2-0-0-0-0");
    // A second locked tap makes a new popover for the item.
    item->actionBlock(nullptr, {});
    EXPECT_NE(item->LockPopover, pop);
}

}  // namespace
