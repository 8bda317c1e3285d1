// The level card of the studying-courses screen and the screen itself.
#include <gtest/gtest.h>

#include "kit/XAppearance.h"
#include "lessons/QNLevelsCell.h"
#include "lessons/QNMoreLevelsViewController.h"
#include "platform/ui/Snapshot.h"
#include "tests/lessons/LessonUiFixture.h"

using nlohmann::json;

namespace {

TEST(LevelsCell, TagsTakeTheNextSlotAndTheirColours) {
    QNLevelsCell cell(json{{"lockTag", ""}, {"difficulty", "HARD"}, {"run", "NEW"}, {"titleChs", "t"}});
    ASSERT_EQ(cell.tagLabels.size(), 2u);
    EXPECT_EQ(cell.tagLabels[0]->text(), "HARD");
    EXPECT_EQ(cell.tagDots[0]->frame().origin.x, 12);
    EXPECT_EQ(cell.tagDots[1]->frame().origin.x, 88);
    EXPECT_EQ(cell.tagDots[1]->backgroundColor(), XColorWithHex(0x7DD150));
    // No "total": tags and title only.
    EXPECT_FALSE(cell.ringProgress());
    EXPECT_FALSE(cell.lineLabel);

    QNLevelsCell odd(json{{"lockTag", "ODD"}});
    EXPECT_FALSE(odd.tagDots[0]->backgroundColor());
}

TEST(LevelsCell, RingLineFollowsLockAndDependency) {
    QNLevelsCell open(json{{"total", 5}, {"finished", 2}, {"lockStatus", 1}});
    ASSERT_TRUE(open.ringProgress());
    EXPECT_EQ(open.lineLabel->text(), "2/5");
    EXPECT_EQ(open.progressView->fraction(), 0.4);
    QNLevelsCell lockedNoDep(json{{"total", 5}, {"finished", 0}, {"lockStatus", 0}, {"dependOn", ""}});
    EXPECT_TRUE(lockedNoDep.ringProgress());
    EXPECT_FALSE(lockedNoDep.lineLabel);
    EXPECT_FALSE(lockedNoDep.iconView->image());
    QNLevelsCell locked(json{{"total", 5}, {"finished", 0}, {"lockStatus", 0}, {"dependOn", "A:2,B:1"}});
    EXPECT_EQ(locked.lineLabel->text(), "需要学完2个A1个B");
    EXPECT_EQ(QNLevelsCell::getDependonData("A:2"), "需要学完2个A");
}

TEST(LevelsCell, RingIsDrawnAsARingAroundTheColouredDisc) {
    QNLevelsCell cell(json{{"total", 4}, {"finished", 1}, {"lockStatus", 1}, {"titleChs", "Shopping"}});
    cell.layoutIfNeeded();
    cell.progressView->layoutIfNeeded();
    auto image = ui::renderView(cell, 2);
    ASSERT_TRUE(image);
    // The disc (70 points at 218, 5) keeps its colour in the middle; the ring
    // of thickness 9 inside its 2.5-point margin is white over its first
    // quarter (clockwise from twelve o'clock) and darkened over the rest.
    const ui::Color disc = *cell.ringProgress()->backgroundColor();
    auto at = [&](double x, double y) { return image->pixelAt(int(x * 2), int(y * 2)); };
    const double cx = 218 + 35, cy = 5 + 35, mid = 35 - 2.5 - 4.5;  // radius of the ring's middle line
    EXPECT_EQ(at(cx - 22, cy).redByte(), disc.redByte());  // inside the ring, left of the 40-point icon
    EXPECT_EQ(at(cx + mid * 0.7071, cy - mid * 0.7071), ui::Color::white());  // half past twelve
    const ui::Color rest = at(cx - mid, cy);  // nine o'clock
    EXPECT_LT(rest.redByte() + rest.greenByte() + rest.blueByte(),
              disc.redByte() + disc.greenByte() + disc.blueByte());
    EXPECT_NE(rest, ui::Color::white());
    // Outside the ring, the disc's edge margin.
    EXPECT_EQ(at(cx, cy - 34).greenByte(), disc.greenByte());
}

class MoreLevelsTest : public lessons_test::LessonUiTest {};

TEST_F(MoreLevelsTest, ListsTheLevelsWithTheContinueButtonOnTheFirstRowOfTypeZero) {
    std::vector<json> rows;
    for (int i = 0; i < 12; ++i) rows.push_back({{"id", "3-" + std::to_string(i + 1) + "-0-0-0-0"},
                                                 {"titleChs", "level " + std::to_string(i)}, {"total", 4},
                                                 {"finished", 1}, {"lockStatus", 1}});
    for (int type : {0, 1}) {
        auto vc = QNMoreLevelsViewController::create(rows, type);
        key->setRootViewController(vc);
        auto& table = *vc->tableView;
        EXPECT_EQ(table.numberOfRowsInSection(0), 12);
        auto first = table.cellForRow(ui::IndexPath::forRow(0, 0));
        ASSERT_TRUE(first);
        auto card = testsupport::findView<QNLevelsCell>(first);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->ringProgress()->hidden(), type == 0) << type;
        EXPECT_EQ(testsupport::findView<ui::Button>(card) != nullptr, type == 0) << type;
        // Far rows show their own level after scrolling.
        table.scrollToRow(ui::IndexPath::forRow(11, 0), 0, false);
        auto last = table.cellForRow(ui::IndexPath::forRow(11, 0));
        ASSERT_TRUE(last);
        EXPECT_TRUE(testsupport::findViewWithText(last, "level 11"));
    }
    auto empty = QNMoreLevelsViewController::create({}, 0);
    key->setRootViewController(empty);
    EXPECT_TRUE(testsupport::findViewWithText(empty->tableView->headerViewForSection(0), "学习中的课程  0"));
    EXPECT_EQ(empty->tableView->numberOfRowsInSection(0), 0);
}

}  // namespace
