/*
 * Checks how a score level turns into a letter, a credit and a picture name, then how a badge view
 * shows that level. The badge tests start from a fixture badge created without size at x 375, so
 * the level decides its width and 375 stays the line it is measured from. The slide is checked at
 * rest on the test clock, and the last test compares the grade's pixels with the offline mark's
 * box.
 */
#include <gtest/gtest.h>

#include "cards/QNCardScoreView.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/View.h"
#include "tests/support/AppHome.h"

namespace {

TEST(ScoreLevel, LettersCreditsAndImages) {
    struct Row {
        QNScoreLevel level;
        const char* letter;
        double credit;
        const char* image;
    };
    // Levels 0, 8 and 9 fall back to the letter A but earn no credit and have no picture, unlike
    // the real A at level 1, worth 3.
    const Row rows[] = {
        {0, "A", 0, ""},           {1, "A", 3, "score_a"},         {2, "B", 2, "score_b"},
        {3, "C", 1, "score_c"},    {4, "D", 0, "score_d"},         {5, "E", 0, "score_e"},
        {6, "Right", 3, "score_right"}, {7, "Wrong", 0, "score_wrong"}, {8, "A", 0, ""},
        {9, "A", 0, ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(QNScoreLevelLetter(r.level), r.letter) << r.level;
        EXPECT_EQ(QNScoreLevelCredit(r.level), r.credit) << r.level;
        EXPECT_EQ(QNScoreLevelImageName(r.level), r.image) << r.level;
    }
}

class ScoreBadge : public testsupport::AppTest {
protected:
    std::shared_ptr<QNCardScoreView> badge = QNCardScoreView::create(ui::Rect(375, 500, 0, 0));
};

TEST_F(ScoreBadge, SizeFollowsTheLevelWithTheRightEdgeFixed) {
    badge->setLevel(6);
    // The right edge holds: 283 + 92 = 375 here, and 303 + 72 = 375 for the letter below.
    EXPECT_EQ(badge->frame(), ui::Rect(283, 500, 92, 40));
    EXPECT_EQ(badge->image(), nullptr);  // right and wrong have no background
    EXPECT_EQ(badge->gradeImageView()->image()->name(), "score_right");
    badge->setLevel(2);
    EXPECT_EQ(badge->frame(), ui::Rect(303, 500, 72, 40));
    ASSERT_TRUE(badge->image());
    EXPECT_EQ(badge->image()->name(), "bg_score");
    badge->setLevel(12);
    EXPECT_EQ(badge->frame().width(), 92);
    EXPECT_EQ(badge->gradeImageView()->image(), nullptr);
}

TEST_F(ScoreBadge, OfflineMarkAndSlides) {
    EXPECT_TRUE(badge->offlineMarkView()->hidden());
    badge->setOffline(true);
    EXPECT_FALSE(badge->offlineMarkView()->hidden());
    // A level gives the badge a width; with none, minX and maxX would both be 375 and the frame
    // checks could not tell shown from hidden.
    badge->setLevel(1);

    badge->setHidden(true);
    ui::View::clearAnimationLog();
    badge->show();
    badge->show();  // visible already: no second slide
    EXPECT_EQ(ui::View::animationLog().size(), 1u);
    EXPECT_FALSE(badge->hidden());
    EXPECT_EQ(badge->frame().maxX(), 375);

    badge->hide();
    // Lets the slide end before the badge is checked as hidden.
    advanceSeconds(0.5);
    EXPECT_TRUE(badge->hidden());
    EXPECT_EQ(badge->frame().minX(), 375);
    badge->hide();
    advanceSeconds(0.5);
    EXPECT_TRUE(badge->hidden());
}

// The offline mark stands in its own 16 x 32 box, 16 from the badge's
// left, and the grade's picture leaves that box free at every level.
TEST_F(ScoreBadge, OfflineMarkBesideTheGradeNeverOverIt) {
    badge->setOffline(true);
    for (QNScoreLevel level = 1; level <= 7; ++level) {
        SCOPED_TRACE(level);
        badge->setLevel(level);
        badge->layoutIfNeeded();
        const ui::Rect mark = badge->offlineMarkView()->frame();
        EXPECT_EQ(mark, ui::Rect(16, 4, 16, 32));
        auto grade = badge->gradeImageView();
        ASSERT_TRUE(grade->image() && !grade->image()->isPlaceholder());
        // The grade's ink, in the badge's points.
        const ui::Image& picture = *grade->image();
        const ui::Rect at = grade->frame();
        int under = 0, ink = 0;
        for (int y = 0; y < picture.pixelHeight(); ++y)
            for (int x = 0; x < picture.pixelWidth(); ++x) {
                if (picture.pixelAt(x, y).alphaByte() == 0) continue;
                // Takes the pixel's centre: at scale 2, pixel 33 lies at 16.75 points.
                const ui::Point p{at.minX() + (x + 0.5) / picture.scale(), at.minY() + (y + 0.5) / picture.scale()};
                // A face with its own background (right, wrong) is the badge; count its marks only.
                if (picture.pixelAt(x, y) == ui::Color::white()) continue;
                ++ink;
                if (mark.contains(p)) ++under;
            }
        // Without enough ink, an empty picture would pass the overlap check.
        EXPECT_GT(ink, 100);
        EXPECT_EQ(under, 0);
    }
}

}  // namespace
