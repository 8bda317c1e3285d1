#include <gtest/gtest.h>

#include "pronunciation/QNCardTipView.h"
#include "cards/QNCardAnimateAudioView.h"
#include "cards/Speaker.h"
#include "kit/XAudioManager.h"
#include "platform/sys/AudioSession.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Sandbox.h"
#include "platform/ui/View.h"
#include "tests/cards/CardDictionary.h"
#include "tests/support/AppHome.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/VirtualClock.h"

namespace {

class TipRecorder : public QNCardTipDelegate {
public:
    int shown = 0, hidden = 0;
    void tipDidShow(QNCardTipView&) override { ++shown; }
    void tipDidHide(QNCardTipView&) override { ++hidden; }
};

class Tip : public testsupport::AppTest {
protected:
    void SetUp() override {
        carddict::bundleDictionary(home.path(), {"hello", "tea"});
        tip->setTipDelegate(delegate);
    }
    std::shared_ptr<QNCardTipView> tip = QNCardTipView::create(ui::Rect(0, 600, 375, 0));
    std::shared_ptr<TipRecorder> delegate = std::make_shared<TipRecorder>();
};

TEST_F(Tip, GrowsUpwardFromItsBottomUpTo240) {
    tip->setTip("");
    EXPECT_EQ(tip->frame(), ui::Rect(0, 552, 375, 48));  // neither text nor words

    tip->setTip("Short tip");
    // One line of 17-point text (20.4 high, rounded up) between the margins.
    EXPECT_EQ(tip->frame(), ui::Rect(0, 600 - 69, 375, 69));

    std::string longTip;
    for (int i = 0; i < 60; ++i) longTip += "word word word ";
    tip->setTip(longTip);
    EXPECT_EQ(tip->frame().height(), 240);
    EXPECT_EQ(tip->frame().maxY(), 600);
    EXPECT_GT(tip->contentSize().height, 240);

    tip->setBottom(500);
    EXPECT_EQ(tip->frame().maxY(), 500);
    tip->setTip("Short tip");
    EXPECT_EQ(tip->frame(), ui::Rect(0, 500 - 69, 375, 69));
}

TEST_F(Tip, TappedWordIsMarkedAndItsTilesGoAbove) {
    tip->setTip("Say hello twice");
    tip->contentLabel()->didTapBlock(*tip->contentLabel(), 5);
    EXPECT_EQ(carddict::keys(tip->wordsView()->words()), std::vector<std::string>{"hello"});
    tip->layoutSubviews();
    EXPECT_EQ(tip->wordsView()->frame().minY(), 24);
    EXPECT_EQ(tip->contentLabel()->frame().minY(), tip->wordsView()->frame().maxY() + 10);
    const auto& text = tip->contentLabel()->attributedText();
    EXPECT_NE(text.attribute<ui::Color>(QNAttributedLabel::kQNBackgroundColorAttributeName, 4), nullptr);
    EXPECT_EQ(text.attribute<ui::Color>(QNAttributedLabel::kQNBackgroundColorAttributeName, 0), nullptr);

    // The same text again: kept, unmarked, tiles gone.
    tip->setTip("Say hello twice");
    EXPECT_TRUE(tip->wordsView()->words().empty());
    EXPECT_EQ(tip->contentLabel()->attributedText().string(), "Say hello twice");
    EXPECT_EQ(tip->contentLabel()->attributedText().attribute<ui::Color>(
                  QNAttributedLabel::kQNBackgroundColorAttributeName, 4),
              nullptr);

    // A tap on a word the dictionary lacks only clears the marks; words only
    // replace the text.
    tip->contentLabel()->didTapBlock(*tip->contentLabel(), 12);
    EXPECT_TRUE(tip->wordsView()->words().empty());
    tip->setWords(carddict::words({"tea"}));
    EXPECT_EQ(tip->contentLabel()->attributedText().string(), "");
    EXPECT_EQ(carddict::keys(tip->wordsView()->words()), std::vector<std::string>{"tea"});
}

TEST_F(Tip, ShowAndHideRules) {
    // A flat panel changes at once; hiding tells the delegate, every time.
    tip->setHidden(true);
    tip->setHidden(true);
    EXPECT_TRUE(tip->hidden());
    EXPECT_EQ(delegate->hidden, 2);
    tip->setHidden(false);
    EXPECT_FALSE(tip->hidden());
    EXPECT_EQ(delegate->shown, 0);

    // A real panel flips: showing tells first, hiding tells nothing.
    tip->setTip("Some tip");
    tip->setHidden(true);  // a change with height > 1: flip, no delegate call
    EXPECT_TRUE(tip->hidden());
    EXPECT_EQ(delegate->hidden, 2);
    ui::View::clearAnimationLog();
    tip->setHidden(false);
    EXPECT_EQ(delegate->shown, 1);
    EXPECT_EQ(ui::View::animationLog(), std::vector<double>{0.8});
}

class SpeakerTest : public testsupport::AppTest {
protected:
    int started = 0, ended = 0;
    std::shared_ptr<Speaker> speaker =
        Speaker::create(ui::Rect(-1, 0, 1, 1), [this] { ++started; }, [this] { ++ended; });
};

TEST_F(SpeakerTest, IdleStopAndMissingFile) {
    speaker->stop();
    EXPECT_EQ(ended, 0);
    speaker->setPath("/a.mp3");
    const auto* before = speaker->path().data();
    speaker->setPath("/a.mp3");
    EXPECT_EQ(speaker->path().data(), before);

    speaker->playPath(sys::joinPath(sys::temporaryDirectory(), "missing.wav"));
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(speaker->playing());
    advanceSeconds(5);
    EXPECT_EQ(ended, 0);  // nothing played, nothing ends
    speaker->stop();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(speaker->playing());
}

TEST_F(SpeakerTest, EndOfPlayIsReportedOnce) {
    const std::string path = sys::joinPath(sys::temporaryDirectory(), "line.wav");
    ASSERT_TRUE(testsupport::writeBytes(path, testsupport::silentWav(0.5)));
    unsigned events = 0;
    speaker->addTarget(Speaker::kEventDidStartPlay | Speaker::kEventDidEndPlay, [&](ui::Control&) { ++events; });
    speaker->playPath(path);
    EXPECT_EQ(events, 1u);
    auto& session = sys::AudioSession::shared();
    EXPECT_EQ(session.category(), sys::AudioCategory::kPlayAndRecord);
    EXPECT_TRUE(session.isActive());
    EXPECT_TRUE(session.outputOverriddenToSpeaker());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return ended > 0; }));
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(speaker->playing());
    EXPECT_EQ(events, 2u);

    // Stopped mid-play: the end block runs once, for the stop.
    speaker->playPath(path);
    speaker->stop();
    testsupport::pumpUntil([] { return false; }, std::chrono::seconds(2));
    EXPECT_EQ(ended, 2);
}

// A play asked for while another sounds waits for it on the audio queue. The
// end of the one it replaced must not pass for its own: it would be reported
// done while it plays, and a stop (the card leaving the screen) would then
// find nothing playing and leave it sounding.
TEST_F(SpeakerTest, ALaterPlayOutlivesTheEndOfTheOneItReplaced) {
    const std::string first = sys::joinPath(sys::temporaryDirectory(), "first.wav");
    const std::string second = sys::joinPath(sys::temporaryDirectory(), "second.wav");
    ASSERT_TRUE(testsupport::writeBytes(first, testsupport::silentWav(0.3)));
    ASSERT_TRUE(testsupport::writeBytes(second, testsupport::silentWav(30)));
    auto& queue = XAudioManager::sharedQueue();
    speaker->playPath(first);
    speaker->playPath(second);
    const auto later = speaker->audioOperation();
    ASSERT_TRUE(later);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return queue.operationCount() == 1; }));
    testsupport::pumpIdle();
    EXPECT_TRUE(speaker->playing());
    EXPECT_EQ(ended, 0);

    speaker->stop();
    EXPECT_TRUE(later->isCancelled());
    EXPECT_EQ(ended, 1);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return queue.operationCount() == 0; }, std::chrono::seconds(60)));
    testsupport::pumpIdle();
    EXPECT_EQ(ended, 1);
}

TEST(AudioBadge, CyclesUntilStoppedAndOnlyWhileShown) {
    QNCardAnimateAudioView badge(ui::Rect(0, 0, 30, 30));
    EXPECT_TRUE(badge.animateView()->isAnimating());
    EXPECT_FALSE(badge.animating());
    badge.setAnimating(false);
    EXPECT_FALSE(badge.animateView()->isAnimating());
    EXPECT_TRUE(badge.animateView()->hidden());
    badge.setHidden(false);
    EXPECT_TRUE(badge.animateView()->isAnimating());
    badge.setHidden(true);
    EXPECT_FALSE(badge.animateView()->isAnimating());
    EXPECT_EQ(badge.layer().cornerRadius, 15);
}

}  // namespace
