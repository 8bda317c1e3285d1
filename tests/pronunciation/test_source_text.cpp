// The source-text screen and its one-time tip: the transcript's highlights,
// playback on the virtual clock, the slider, word taps and the bubble.
#include <gtest/gtest.h>

#include "app/QNSessionKeys.h"
#include "kit/Palette.h"
#include "kit/XAppearance.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Window.h"
#include "pronunciation/QNSourceTextPopover.h"
#include "pronunciation/QNSourceTextViewController.h"
#include "tests/pronunciation/DictFixture.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/Pixels.h"
#include "tests/support/UiTest.h"

using nlohmann::json;

namespace sourcetexttest {

// The index counts characters of the shown text, not UTF-8 bytes: after the two characters 你好 (six
// bytes) the next one is at 2. Callers read the colour within the same expression, while the text
// it was taken from is still alive.
const ui::Color* colourAt(const ui::AttributedString& text, size_t index) {
    return text.attribute<ui::Color>(ui::kForegroundColorAttributeName, index);
}

// Each test gets its own key window. open() makes the screen its root, and the tip is looked for
// among its subviews.
class SourceTextTest : public testsupport::UiTest {
protected:
    std::shared_ptr<ui::Window> key = std::make_shared<ui::Window>();
    void SetUp() override { key->makeKeyAndVisible(); }

    // Does by hand what showing the screen would do, in that order: the view is loaded first, then
    // told that it appeared, which is what starts playback.
    std::shared_ptr<QNSourceTextViewController> open(const json& query) {
        auto vc = XViewController::createWithNavigatorURL<QNSourceTextViewController>(
            QNSourceTextViewController::kRoute, query);
        key->setRootViewController(vc);
        vc->view();
        vc->viewDidAppear(false);
        return vc;
    }
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and do not
    // compile in a function that returns a string. The file name is fixed, so a second call in one
    // test overwrites the first file.
    std::string audio(double seconds) {
        const std::string path = sys::joinPath(home.path(), "card.wav");
        EXPECT_TRUE(testsupport::writeBytes(path, testsupport::silentWav(seconds)));
        return path;
    }
};

}  // namespace sourcetexttest

using namespace sourcetexttest;

// Cutting "one##two##three" at the marks gives segments 0, 1 and 2, which start at 0, 3 and 6 once
// the marks are gone; the odd one is green. A leading mark leaves an empty segment 0, so the first
// visible words are segment 1 and green.
TEST(SourceTextRules, TheMarksHighlightEveryOtherSegment) {
    const ui::Color green = XColorWithHex(palette::kBrandGreen);
    auto plain = QNSourceTextViewController::styledText("one two");
    EXPECT_EQ(plain.string(), "one two");
    EXPECT_EQ(*colourAt(plain, 4), ui::Color::black());
    auto marked = QNSourceTextViewController::styledText("one##two##three");
    EXPECT_EQ(marked.string(), "onetwothree");
    EXPECT_EQ(*colourAt(marked, 0), ui::Color::black());
    EXPECT_EQ(*colourAt(marked, 3), green);
    EXPECT_EQ(*colourAt(marked, 6), ui::Color::black());
    auto first = QNSourceTextViewController::styledText("##你好## world");
    EXPECT_EQ(*colourAt(first, 0), green) << "a transcript that starts with the mark highlights its first words";
    EXPECT_EQ(*colourAt(first, 2), ui::Color::black());
}

// One long run in which each step starts from the state the last one left, so the order matters.
// The recording lasts 4 seconds, which makes one second a quarter of the slider.
TEST_F(SourceTextTest, PlaybackFollowsTheScreenTheSliderSeeksAndTheEndRewinds) {
    auto vc = open({{"AudioPath", audio(4.0)}, {"SourceText", "one##two##three"}});
    ASSERT_TRUE(vc->player());
    EXPECT_TRUE(vc->player()->isPlaying()) << "appearing starts playback";
    EXPECT_EQ(vc->audioPanel->panelButtonState(), 1u);
    EXPECT_FALSE(vc->audioPanel->button->selected());
    // Moving the virtual clock only makes timers due; draining the main loop lets them run. A tick
    // of 0.1 s is 0.025 of the track, so the tolerance of 0.03 accepts a slider that is one tick
    // behind.
    advanceSeconds(1.0);
    sys::MainLoop::shared().runUntilIdle();
    EXPECT_NEAR(vc->audioPanel->progress(), 0.25, 0.03) << "the slider follows ten times a second";
    // A finger on the thumb, dragged to the middle of the track.
    auto& slider = *vc->audioPanel->slider;
    const auto root = vc->view();
    // The drag takes points in the root's coordinates, so both the track and the thumb's centre
    // are converted from the slider's own.
    const ui::Rect track = slider.convertRectTo(slider.trackRectForBounds(slider.bounds()), root.get());
    const ui::Point thumb = slider.thumb->convertPointTo({slider.thumb->bounds().midX(), slider.thumb->bounds().midY()}, root.get());
    // The finger ends 25 points below the track, and the value still comes out at one half: only
    // the horizontal position counts once the thumb is held.
    EXPECT_EQ(testsupport::dragAt(root, thumb, {{track.midX() - 30, track.midY()}, {track.midX(), track.midY() + 25}}).get(),
              &slider);
    EXPECT_NEAR(slider.value(), 0.5, 1e-6);
    // Half of 4 seconds. The clock has not moved since the drag, so the position can be compared
    // almost exactly although playback goes on.
    EXPECT_NEAR(vc->player()->currentTime(), 2.0, 1e-6);
    EXPECT_FALSE(slider.isTracking());
    // Off the thumb the track does not take the finger.
    testsupport::dragAt(root, {track.maxX() - 2, track.midY()}, {{track.minX(), track.midY()}});
    EXPECT_NEAR(slider.value(), 0.5, 1e-6);
    vc->audioPanel->button->tap();
    EXPECT_FALSE(vc->player()->isPlaying());
    EXPECT_TRUE(vc->audioPanel->button->selected()) << "the play picture shows while paused";
    // The selected state carries the play picture and the normal state the pause picture, so the
    // button shows what the next tap will do.
    EXPECT_EQ(vc->audioPanel->button->currentBackgroundImage()->name(), "audio_play");
    EXPECT_EQ(vc->audioPanel->button->backgroundImageForState(ui::StateNormal)->name(), "audio_pause");
    EXPECT_EQ(slider.thumb->image()->name(), "audio_slider_button");
    EXPECT_FALSE(slider.thumb->backgroundColor()) << "the picture alone";
    // A second passes while paused; the position must stay where the drag put it.
    advanceSeconds(1.0);
    sys::MainLoop::shared().runUntilIdle();
    EXPECT_NEAR(vc->player()->currentTime(), 2.0, 1e-6);
    vc->audioPanel->button->tap();
    // Playback resumes at 2.0 with 2 seconds left, so 2.1 carries it just past the end.
    advanceSeconds(2.1);
    sys::MainLoop::shared().runUntilIdle();
    EXPECT_FALSE(vc->player()->isPlaying());
    EXPECT_EQ(vc->audioPanel->progress(), 0) << "the end pauses and rewinds the slider";
    EXPECT_EQ(vc->audioPanel->panelButtonState(), 2u);

    // Playback is started again first, because the end had already stopped it and the check after
    // leaving would otherwise prove nothing.
    vc->audioPanel->button->tap();
    EXPECT_TRUE(vc->player()->isPlaying());
    vc->viewDidDisappear(false);
    EXPECT_FALSE(vc->player()->isPlaying()) << "leaving pauses";
    EXPECT_FALSE(vc->link()->isValid()) << "and stops the timer";
}

// Taps are handed straight to didTapWord with ready-made words, so no dictionary file is needed.
// The shown text is "hello world": index 7 lies in the highlighted "world" and index 1 in "hello".
TEST_F(SourceTextTest, WordTapsMarkTheWordAndShowTheBubble) {
    auto vc = open({{"AudioPath", "/no/such.wav"}, {"SourceText", "hello ##world##"}});
    EXPECT_GT(vc->dictQueryLabel->frame().size.height, 10) << "the transcript has its lines";
    EXPECT_GT(vc->dictQueryLabel->frame().size.width, 100);
    EXPECT_FALSE(vc->player()) << "an unreadable file plays nothing";
    // With no player behind it, the button must still take a tap and leave the slider at 0.
    vc->audioPanel->button->tap();
    EXPECT_EQ(vc->audioPanel->progress(), 0);
    auto& label = *vc->dictQueryLabel;
    vc->didTapWord(QNDictWords{dicttest::word("world")}, label, 7);
    EXPECT_FALSE(vc->tipView->hidden());
    const auto marked = label.attributedText();
    const auto* white = marked.attribute<ui::Color>(ui::kForegroundColorAttributeName, 7);
    ASSERT_TRUE(white);
    EXPECT_EQ(*white, ui::Color::white());
    EXPECT_EQ(vc->tipView->wordsView()->words().size(), 1u);
    EXPECT_NEAR(vc->tipView->frame().maxY(), vc->audioPanel->frame().origin.y, 1e-6) << "the bubble sits on the panel";

    // The tap is on another word, yet the colour checked is that of the earlier one: closing the
    // bubble must turn index 7 from white back to its highlight green, not to black.
    vc->didTapWord(std::nullopt, label, 1);
    EXPECT_TRUE(vc->tipView->hidden()) << "a word the dictionary lacks closes the bubble";
    EXPECT_EQ(*label.attributedText().attribute<ui::Color>(ui::kForegroundColorAttributeName, 7),
              XColorWithHex(palette::kBrandGreen));

    // The bubble was just closed, so it is opened again for the touch on empty space.
    vc->didTapWord(QNDictWords{dicttest::word("world")}, label, 7);
    auto root = vc->view();
    const ui::Point empty{root->bounds().size.width / 2, 300};
    auto hit = root->hitTest(empty);
    ASSERT_EQ(hit, root) << "empty space lands on the root";
    // The hit test only tells where a touch would land, so the touch itself is sent by hand. The
    // cast relies on the root view being a control.
    std::dynamic_pointer_cast<ui::Control>(root)->sendActionsForControlEvents(ui::TouchDown);
    EXPECT_TRUE(vc->tipView->hidden());
    EXPECT_NE(*label.attributedText().attribute<ui::Color>(ui::kForegroundColorAttributeName, 7), ui::Color::white());
    EXPECT_NE(root->hitTest(vc->closeButton->center()), root);

    // Between two tiles of the bubble lies the tile stack itself, which is
    // none of the views that keep a touch: the bubble closes there too.
    vc->didTapWord(QNDictWords{dicttest::word("world"), dicttest::word("world cup")}, label, 7);
    // The new tiles have to be laid out before their frames are read below.
    root->layoutIfNeeded();
    auto words = vc->tipView->wordsView();
    ASSERT_EQ(words->subviews().size(), 2u);
    const auto& first = words->subviews()[0];
    // Half an inset below the first tile falls in the middle of the gap before the second. The
    // tile's frame is in the coordinates of the words view, hence the conversion to the root
    // before each hit test.
    const double gapY = first->frame().maxY() + QNDictWordsView::wordViewInset() / 2;
    EXPECT_EQ(root->hitTest(words->convertPointTo(ui::Point{first->frame().midX(), gapY}, root.get())), root);
    EXPECT_NE(root->hitTest(words->convertPointTo(first->center(), root.get())), root) << "on a tile";
}

// Shows the tip three times for one learner: closed unticked, closed ticked, then skipped. The
// callback gets true to go on and false to listen again, and the list of answers grows with each
// round.
TEST_F(SourceTextTest, TheTipShowsUntilTickedAndIsPerLearner) {
    auto& defaults = sys::UserDefaults::standard();
    // The learner's id becomes part of the key under which the tick is stored, so it has to be set
    // before the tip is asked for.
    defaults.setObject("u1", kQNUserIDKey);
    std::vector<bool> answers;
    auto record = [&answers](bool goOn) { answers.push_back(goOn); };

    QNSourceTextPopover::showIfNeeded(record);
    // Finds the tip among the window's subviews, or gives an empty pointer once it has been
    // removed. It must be called again after each showing, as a new tip is a new view.
    auto shown = [this] {
        for (const auto& v : key->subviews())
            if (auto p = std::dynamic_pointer_cast<QNSourceTextPopover>(v)) return p;
        return std::shared_ptr<QNSourceTextPopover>();
    };
    auto tip = shown();
    ASSERT_TRUE(tip);
    // The tip is in the label's own black (its grey is the highlighted
    // colour); the box's title stands 8 points right of the box.
    EXPECT_EQ(*colourAt(tip->label->attributedText(), 0), ui::Color::black());
    // The button's title and picture have no settled frames until it is laid out.
    tip->selectButton->layoutIfNeeded();
    EXPECT_EQ(tip->selectButton->titleLabel()->frame().minX(), tip->selectButton->imageView()->frame().maxX() + 8);
    EXPECT_EQ(tip->selectButton->frame().size, tip->selectButton->sizeThatFits({}));
    key->layoutIfNeeded();
    testsupport::keepPicture(*ui::renderView(*key, key->bounds(), 2, true), "source_text_tip");
    tip->knownButton->tap();
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_FALSE(shown());
    EXPECT_TRUE(QNSourceTextPopover::needSourceTextPopover()) << "unticked: it comes again";

    QNSourceTextPopover::showIfNeeded(record);
    tip = shown();
    ASSERT_TRUE(tip);
    tip->selectButton->tap();
    EXPECT_TRUE(tip->selectButton->selected());
    // The tick counts whichever button closes the tip: the answer here is false, and the flag is
    // stored all the same. The key is checked letter by letter, so its spelling must stay as it is
    // or stored ticks are lost.
    tip->listenAgainButton->tap();
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    EXPECT_TRUE(defaults.boolForKey("SouceTextTipFlag_u1"));

    // With the flag set, the callback is called with true before showIfNeeded returns, so callers
    // go on the same way whether or not a tip was shown.
    QNSourceTextPopover::showIfNeeded(record);
    EXPECT_FALSE(shown()) << "ticked: it goes straight on";
    EXPECT_EQ(answers, (std::vector<bool>{true, false, true}));

    // The key now ends in u2, under which nothing is stored yet.
    defaults.setObject("u2", kQNUserIDKey);
    EXPECT_TRUE(QNSourceTextPopover::needSourceTextPopover()) << "another learner sees it again";
}
