#include <gtest/gtest.h>

#include <cmath>

#include "cards/DWTagList.h"
#include "cards/QNDragContentView.h"
#include "kit/XAppearance.h"
#include "platform/sys/Random.h"
#include "app/QNAnalyticsKit.h"
#include "tests/cards/CardDictionary.h"
#include "tests/support/AppHome.h"

namespace {

class Tags : public testsupport::AppTest {
protected:
    std::shared_ptr<DWTagList> list = std::make_shared<DWTagList>(ui::Rect(0, 0, 200, 0));
};

TEST_F(Tags, WrapAndFittedHeight) {
    list->setTags({});
    EXPECT_TRUE(list->subviews().empty());
    EXPECT_EQ(list->fittedSize(), (ui::Size{200, 1}));

    // 17-point text, one line 20.4 high; a tag adds 32 and 16.
    const double w = ui::Font::systemFont(17).widthOfText("ab") + 32;
    list->setTags({"ab", "ab", "ab", "ab"});
    const auto& tags = list->subviews();
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(tags[0]->frame(), ui::Rect(0, 1, std::floor(w), 36));  // rounded down
    EXPECT_DOUBLE_EQ(tags[1]->frame().minX(), std::floor(w) + 8);
    EXPECT_DOUBLE_EQ(tags[2]->frame().minX(), std::floor(w) + 8 + w + 8);
    // The fourth does not fit in 200: a new line, one tag height and 8 below.
    EXPECT_DOUBLE_EQ(tags[3]->frame().minX(), 0);
    EXPECT_DOUBLE_EQ(tags[3]->frame().minY(), 1 + 36.4 + 8);
    EXPECT_NEAR(list->fittedSize().height, 36.4 + 8 + 36.4 + 1, 1e-4);
    list->sizeToFit();
    EXPECT_EQ(list->frame().size, list->fittedSize());
    EXPECT_EQ(tags[0]->layer().cornerRadius, 18);
    EXPECT_EQ(tags[0]->layer().borderWidth, 2);

    // A first tag wider than the list stays on the first line; the next wraps.
    list->setFrame(ui::Rect(0, 0, 60, 0));
    list->setTags({"a long first tag", "b"});
    EXPECT_EQ(list->subviews()[0]->frame().minY(), 1);
    EXPECT_EQ(list->subviews()[1]->frame().minX(), 0);
}

TEST_F(Tags, WordTapTellsOwnerMarksAndLogs) {
    carddict::bundleDictionary(home.path(), {"like"});
    list->setTags({"I like", "tea"});
    int told = 0;
    QNDictWords heard;
    list->showWords = [&](DWTagList&, const QNDictWords& words) {
        ++told;
        heard = words;
    };
    auto label = list->tagLabels()[0];
    label->didTapBlock(*label, XLabel::kNotFound);
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(QNAnalyticsKit::shared().records().empty());

    label->didTapBlock(*label, 3);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(carddict::keys(heard), std::vector<std::string>{"like"});
    EXPECT_EQ(QNAnalyticsKit::shared().eventNames(), std::vector<std::string>{"SentenceScreenGetword"});
    const auto text = label->attributedText();
    EXPECT_NE(text.attribute<ui::Color>(QNAttributedLabel::kQNBackgroundColorAttributeName, 2), nullptr);
    list->clearQNAttributes();
    EXPECT_EQ(label->attributedText().attribute<ui::Color>(QNAttributedLabel::kQNBackgroundColorAttributeName, 2),
              nullptr);

    // Nothing found ("I" is not in the dictionary): the owner still hears,
    // with no words, and nothing is logged.
    label->didTapBlock(*label, 0);
    EXPECT_EQ(told, 2);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(QNAnalyticsKit::shared().eventNames().size(), 1u);

    QNShareTagList share(ui::Rect(0, 0, 200, 0));
    EXPECT_EQ(share.textColor(), XColorWithRGB(0x66, 0xCD, 0x0E));
    EXPECT_EQ(share.labelBackgroundColor(), ui::Color::white());
    EXPECT_EQ(share.borderWidth(), 2);
}

class Drag : public testsupport::AppTest {
protected:
    void SetUp() override {
        drag->lineHeight = 40;
        drag->horizonSpace = 10;
        drag->edgeInsets = {10, 10, 10, 10};
        for (int i = 0; i < 6; ++i) tiles.push_back(std::make_shared<ui::View>(ui::Rect(0, 0, 50, 30)));
        sys::seedRandom(7);
        drag->setViews(tiles);
        order = drag->views();
    }
    // Drags the tile to a point and lets go.
    void dragTo(const std::shared_ptr<ui::View>& tile, ui::Point to) {
        auto g = tile->gestureRecognizers().front();
        g->fire(ui::GestureState::Began, tile->center());
        g->fire(ui::GestureState::Changed, to);
        g->fire(ui::GestureState::Ended, to);
    }
    ui::Point slotCentre(std::size_t i) const {
        const auto& f = drag->frames()[i];
        return {f.midX(), f.midY()};
    }
    std::shared_ptr<QNDragContentView> drag = std::make_shared<QNDragContentView>(ui::Rect(0, 0, 250, 200));
    std::vector<std::shared_ptr<ui::View>> tiles, order;
};

TEST_F(Drag, SlotsFlowAndCentre) {
    ASSERT_EQ(drag->frames().size(), 6u);
    // Three tiles a line (10 + 3 x 50 + 2 x 10 = 180 <= 230; a fourth is not).
    EXPECT_EQ(drag->frames()[0].minX(), 10);
    EXPECT_EQ(drag->frames()[3].minX(), 10);
    EXPECT_EQ(drag->frames()[3].minY() - drag->frames()[0].minY(), 46);
    // Two lines of 40 + 6: the block (76 high) is centred in 200.
    EXPECT_DOUBLE_EQ(drag->frames()[0].minY(), (200 - 76) / 2.0 - 10 + 20);
    EXPECT_EQ(order[0]->frame(), drag->frames()[0]);
    EXPECT_EQ(order[0]->gestureRecognizers().size(), 1u);
}

TEST_F(Drag, ReorderRules) {
    int began = 0;
    drag->dragBeginBlock = [&] { ++began; };
    // Over its neighbour: the two swap.
    dragTo(order[0], slotCentre(1));
    EXPECT_EQ(drag->views(), (std::vector{order[1], order[0], order[2], order[3], order[4], order[5]}));
    EXPECT_EQ(began, 1);
    EXPECT_EQ(order[0]->frame(), drag->frames()[1]);
    EXPECT_TRUE(order[0]->transform().isIdentity());

    // Three places further: just before that tile; the ones between move back.
    auto now = drag->views();
    dragTo(now[0], slotCentre(3));
    EXPECT_EQ(drag->views(), (std::vector{now[1], now[2], now[0], now[3], now[4], now[5]}));

    // Three places back: at the target's old place; the rest move on.
    now = drag->views();
    dragTo(now[4], slotCentre(1));
    EXPECT_EQ(drag->views(), (std::vector{now[0], now[4], now[1], now[2], now[3], now[5]}));

    // Over the gap between slots: no change.
    now = drag->views();
    const ui::Point gap{drag->frames()[0].maxX() + 5, drag->frames()[0].midY()};
    dragTo(now[2], gap);
    EXPECT_EQ(drag->views(), now);
}

TEST_F(Drag, SettingTheSameTilesAgainReshuffles) {
    drag->setViews(tiles);
    EXPECT_NE(drag->views(), order);
    EXPECT_EQ(drag->subviews().size(), 6u);
    EXPECT_EQ(drag->views().front()->gestureRecognizers().size(), 1u);
}

}  // namespace
