/*
 * Checks the review panel that rises from the bottom of the card screen with a comment, word
 * tiles, an audio strip and a mascot. Its bottom edge stays at 600 while the content sets its
 * height, so each change of comment or words moves the top. The tests go from that height to the
 * drawing of the comment, the strip's styles and buttons, the mascot's moods and finally showing
 * and hiding. Layout results are read after layoutIfNeeded, and timed ones after the clock has
 * been advanced.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "cards/QNCardRebackView.h"
#include "platform/ui/View.h"
#include "tests/cards/CardDictionary.h"
#include "tests/support/AppHome.h"
#include "tests/support/Pixels.h"

namespace {

// Keeps the types in the order of the taps, so a test can check both which button reported and
// when.
class ButtonRecorder : public QNCardRebackDelegate {
public:
    std::vector<uint64_t> types;
    void rebackViewDidClickButtonType(QNCardRebackView&, uint64_t type) override { types.push_back(type); }
};

class Review : public testsupport::AppTest {
protected:
    void SetUp() override {
        review->setHidden(true);  // as the card screen makes it
    }
    // Starts with no height at y 600, the line from which the panel grows upwards.
    std::shared_ptr<QNCardRebackView> review = QNCardRebackView::create(ui::Rect(0, 600, 375, 0));
};

TEST_F(Review, HeightFromStripCommentAndTiles) {
    review->setComment("", true);
    // An empty comment adds nothing, not even margins: the strip alone gives 72, so the top is at
    // 600 - 72 = 528.
    EXPECT_EQ(review->frame(), ui::Rect(0, 528, 375, 72));
    review->setComment("", false);
    EXPECT_EQ(review->frame().height(), 0);

    // One line of comment: 19 points of line height plus 72.
    review->setComment("正确答案:tea", true);
    // 72 for the comment's margins, 19 for its line and 72 for the strip make 163, so the top is
    // at 437.
    EXPECT_EQ(review->frame(), ui::Rect(0, 600 - (72 + 19 + 72), 375, 72 + 19 + 72));
    review->layoutIfNeeded();
    EXPECT_FALSE(review->audioControlView()->hidden());
    EXPECT_EQ(review->audioControlView()->frame().maxY(), review->frame().height());
    EXPECT_EQ(review->commentScrollView()->frame().height(), review->frame().height() - 72);
    EXPECT_EQ(review->commentLabel()->frame().minY(), 32);

    review->showWords(carddict::words({"tea", "tea cup"}));
    const double tiles = review->wordView()->sizeThatFits({375, 0}).height;
    // Tiles add their own height and a gap of 10, and the comment moves down below them.
    EXPECT_EQ(review->frame().height(), 72 + 19 + 72 + tiles + 10);
    EXPECT_EQ(review->commentLabel()->frame().minY(), review->wordView()->frame().maxY() + 10);

    // A comment of 400 points: capped, top at bottom - 240, the area scrolls.
    std::string longComment;
    for (int i = 0; i < 30; ++i) longComment += "a long explanation line ";
    // The tiles are removed first, so the comment alone drives the height to its limit of 240.
    review->showWords({});
    review->setComment(longComment, false);
    EXPECT_EQ(review->frame(), ui::Rect(0, 360, 375, 240));
    review->layoutIfNeeded();
    EXPECT_GT(review->commentScrollView()->contentSize().height, 240);
}

TEST_F(Review, EveryLineOfTheCommentShows) {
    std::string longComment;
    for (int i = 0; i < 30; ++i) longComment += "a long explanation line ";
    const std::string comments[] = {
        "正确答案:tea",
        "evening 是傍晚、晚上。早上见面说 Good morning，下午说 Good afternoon，晚上说 Good evening。",
        longComment,
    };
    for (const auto& comment : comments) {
        SCOPED_TRACE(comment.substr(0, 20));
        review->setComment(comment, true);
        review->layoutIfNeeded();
        auto label = review->commentLabel();
        // Drawing is made synchronous so that the contents read next are already complete.
        label->drawsAsynchronously = false;
        label->setNeedsDisplay();
        const auto drawn = label->contents();
        ASSERT_TRUE(drawn);
        const ui::Rect b = label->bounds();
        // The last line is drawn: glyphs in the label's bottom band.
        EXPECT_GT(testsupport::countPixels(*drawn, ui::Rect(0, b.height() - 12, b.width(), 12), testsupport::isInk), 0);
        // And the comment area scrolls down to it.
        const auto area = review->commentScrollView();
        // The scrollable height is the larger of content and visible area, because a short comment
        // fits without any scrolling.
        EXPECT_GE(std::max(area->contentSize().height, area->bounds().height()), label->frame().maxY());
    }
}

TEST_F(Review, AudioStripStyles) {
    struct Row {
        uint64_t style;
        const char* mentor;
        bool mineShown;
        const char* retry;
        double mentorX, retryX;
    };
    // With three buttons the outer two are centred at a quarter and three quarters of 375, 93.75
    // and 281.25. Without the learner's recording the remaining two move to the thirds, 125 and
    // 250.
    const Row rows[] = {
        {0x4000, "大师原音", true, "重新录制", 375.0 / 4, 375.0 * 3 / 4},
        {0x8000, "大师回答", true, "重新答题", 375.0 / 4, 375.0 * 3 / 4},
        {0x10000, "大师回答", false, "重新答题", 375.0 / 3, 375.0 * 2 / 3},
    };
    EXPECT_EQ(review->audioControlStyle(), 0x4000u);
    for (const auto& r : rows) {
        review->setAudioControlStyle(r.style);
        EXPECT_EQ(review->mentorBtn()->currentTitle(), r.mentor);
        EXPECT_EQ(review->yourBtn()->hidden(), !r.mineShown);
        EXPECT_EQ(review->yourBtn()->currentTitle(), "我的录音");
        EXPECT_EQ(review->retryBtn()->currentTitle(), r.retry);
        EXPECT_DOUBLE_EQ(review->mentorBtn()->center().x, r.mentorX);
        EXPECT_DOUBLE_EQ(review->retryBtn()->center().x, r.retryX);
        EXPECT_EQ(review->mentorBtn()->frame().size, (ui::Size{80, 70}));
        // Each button's picture above its title.
        for (const auto& button : {review->mentorBtn(), review->yourBtn(), review->retryBtn()}) {
            button->layoutIfNeeded();
            EXPECT_LE(button->imageView()->frame().maxY(), button->titleLabel()->frame().minY())
                << button->currentTitle();
        }
    }
    // An unknown style leaves the strip as the last row set it, so the retry title is still the
    // one for answers.
    review->setAudioControlStyle(0x20);  // stored, nothing else changes
    EXPECT_EQ(review->audioControlStyle(), 0x20u);
    EXPECT_EQ(review->retryBtn()->currentTitle(), "重新答题");

    auto recorder = std::make_shared<ButtonRecorder>();
    review->delegate = recorder;
    review->setAudioControlStyle(0x4000);
    review->mentorBtn()->tap();
    review->yourBtn()->tap();
    review->retryBtn()->tap();
    // The master's button reports 2, the learner's own 1 and retry 4, in the order tapped and not
    // in numeric order.
    EXPECT_EQ(recorder->types, (std::vector<uint64_t>{2, 1, 4}));
}

TEST_F(Review, MascotMoods) {
    const std::pair<QNScoreLevel, const char*> rows[] = {
        {1, "emotion01"}, {2, "emotion01"}, {6, "emotion01"}, {3, "emotion02"},
        {4, "emotion02"}, {5, "emotion03"}, {7, "emotion03"},
    };
    for (auto [level, image] : rows) {
        review->setScoreLevel(level);
        EXPECT_EQ(review->lorixView()->image()->name(), image) << level;
    }
    // Levels outside 1 to 7 leave the mood alone, so the picture from level 7, the last row,
    // remains.
    review->setScoreLevel(0);
    review->setScoreLevel(8);
    EXPECT_EQ(review->lorixView()->image()->name(), "emotion03");
}

TEST_F(Review, ShowingAndHiding) {
    // Flat: at once.
    ui::View::clearAnimationLog();
    // Without comment or strip the panel has no height, so there is nothing to animate and no
    // duration may be logged.
    review->show();
    EXPECT_FALSE(review->hidden());
    EXPECT_TRUE(ui::View::animationLog().empty());
    review->hide();
    EXPECT_TRUE(review->hidden());

    review->setComment("正确答案:tea", true);
    review->show();
    EXPECT_FALSE(review->hidden());
    // Lets the mascot's rise finish before its place is read. A bottom edge of 0 in the panel's
    // own coordinates means it stands right on top of the panel.
    advanceSeconds(1);
    EXPECT_FALSE(review->lorixView()->hidden());
    EXPECT_EQ(review->lorixView()->frame().maxY(), 0);  // risen above the panel

    review->showWords(carddict::words({"tea"}));
    ui::View::clearAnimationLog();
    review->hide();
    review->hide();  // the second request does nothing
    EXPECT_TRUE(review->hidden());
    EXPECT_TRUE(review->wordView()->words().empty());
    // All three durations come from the first hide; had the second one run too, the log would be
    // longer.
    EXPECT_EQ(ui::View::animationLog(), (std::vector<double>{0.3, 0.3, 0.8}));
    // One second outlasts the longest animation, 0.8, after which the mascot must be gone as well.
    advanceSeconds(1);
    EXPECT_TRUE(review->lorixView()->hidden());
}

}  // namespace
