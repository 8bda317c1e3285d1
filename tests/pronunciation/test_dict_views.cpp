/*
 * Checks the views that show dictionary words, from the tap to the sound. The label turns a
 * touched point into a character index and hands the words found there to its callback. The tiles
 * measure and stack those words, and the button on a tile plays the pronunciation through the
 * audio manager. The label runs on a dictionary written for the test, the button on a local HTTP
 * server.
 */
#include <gtest/gtest.h>

#include "app/QNServerConfig.h"
#include "kit/XAudioManager.h"
#include "platform/sys/Bundle.h"
#include "app/QNAnalyticsKit.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ViewController.h"
#include "pronunciation/QNDictQueryLabel.h"
#include "pronunciation/QNDictWordView.h"
#include "pronunciation/QNDictWordsView.h"
#include "tests/pronunciation/DictFixture.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/UiTest.h"

using namespace testsupport;
using namespace dicttest;

namespace {

class DictQueryLabelTest : public UiTest {
protected:
    void SetUp() override {
        const std::string dir = home.path() + "/bundle";
        writeDictionary(dir, PhraseDictionaryBuilder::splitByScript({
                                 {"are", entryJson("ɑr", {"v. 是"})},
                                 {"are you doing", entryJson("", {"你在做"})},
                                 {"nice", entryJson("naɪs", {"adj. 好的"})},
                             }));
        // The bundle is pointed at this dictionary before the label is created, so that its
        // lookups read the entries above.
        sys::Bundle::main().setResourcePath(dir);
        label = QNDictQueryLabel::create(ui::Rect(0, 0, 300, 40));
        label->setFont(ui::Font::systemFont(10));
        label->didTapWord = [this](const std::optional<QNDictWords>& words, QNDictQueryLabel& l, std::size_t index) {
            EXPECT_EQ(&l, label.get());
            taps.push_back({words, index});
        };
    }
    // A point on the first line that the label maps to the character.
    ui::Point at(std::size_t index) const {
        // Walks along the line in steps of half a point and takes the first x that the label maps
        // to the character, so the tests need no glyph widths.
        for (double x = 0; x < label->frame().width(); x += 0.5)
            if (label->indexOfPoint({x, 5}) == index) return {x, 5};
        // This failure doesn't stop the test; it goes on with a default point.
        ADD_FAILURE() << "no point for character " << index;
        return {};
    }
    static std::vector<std::string> keys(const std::optional<QNDictWords>& words) {
        std::vector<std::string> out;
        // No words and an empty list look the same in the result, so the tests check the optional
        // itself for a miss.
        if (words)
            for (const auto& w : *words) out.push_back(w->word.value_or("?"));
        return out;
    }

    struct Tap {
        std::optional<QNDictWords> words;
        std::size_t index;
    };
    std::shared_ptr<QNDictQueryLabel> label;
    std::vector<Tap> taps;
};

}  // namespace

TEST_F(DictQueryLabelTest, TapsLookUpTheWordUnderTheFinger) {
    label->setPlainText("How are you doing today?");
    label->tapAction(at(4));
    label->tapAction({5, 35});  // below the text
    label->tapAction(at(9));    // "you": neither it nor a phrase of it is held
    // The callback also runs for taps that find nothing. Its index tells them apart: kNotFound
    // when no character was hit, and 9, the o of "you", when a character was hit but no word is
    // held.
    ASSERT_EQ(taps.size(), 3u);
    EXPECT_EQ(keys(taps[0].words), (std::vector<std::string>{"are you doing", "are"}));
    EXPECT_EQ(QNLastDictWord(*taps[0].words)->word, "are");
    EXPECT_EQ(taps[0].index, 4u);
    EXPECT_FALSE(taps[1].words);
    EXPECT_EQ(taps[1].index, XLabel::kNotFound);
    EXPECT_FALSE(taps[2].words);
    EXPECT_EQ(taps[2].index, 9u);

    // Only attributed text: looked up from its string.
    label->setAttributedText(ui::AttributedString("so nice"));
    label->tapAction(at(4));
    ASSERT_EQ(taps.size(), 4u);
    EXPECT_EQ(keys(taps[3].words), std::vector<std::string>{"nice"});
}

TEST_F(UiTest, WordTilesStackAndMeasure) {
    auto full = word("nice");
    full->usphone = "naɪs";
    full->trs = "adj. 好的\\nadj. 精细的";
    auto bare = word("are");

    auto tile = QNDictWordView::create(ui::Rect(0, 0, 200, 0));
    tile->setWord(bare);
    // The word gets the 200 points of the tile less the 19 of the button, so it is measured at
    // 181.
    const ui::CGFloat wordLine = tile->wordLabel()->sizeThatFits({181, 100000}).height;
    EXPECT_GT(wordLine, 0);
    // A word with neither phonetics nor translation takes no gaps either: the tile is as high as
    // its word line.
    EXPECT_EQ(tile->sizeThatFits({200, 100000}).height, wordLine);
    tile->layoutSubviews();
    EXPECT_EQ(tile->phoneLabel()->frame().height(), 0);
    EXPECT_EQ(tile->transLabel()->frame().height(), 0);
    EXPECT_EQ(tile->phoneButton()->frame(), ui::Rect(181, 0, 19, 19));

    tile->setWord(full);
    tile->layoutSubviews();
    EXPECT_EQ(tile->phoneLabel()->frame().minY(), tile->wordLabel()->frame().maxY() + 3);
    EXPECT_EQ(tile->transLabel()->frame().minY(), tile->phoneLabel()->frame().maxY() + 8);
    // The stored backslash and n are shown as a real line break.
    EXPECT_EQ(tile->transLabel()->attributedText().string(), "adj. 好的\nadj. 精细的");
    const ui::CGFloat fullHeight = tile->sizeThatFits({200, 100000}).height;
    // Beyond the three labels the tile adds 6 + 13 = 19 points. The translation is measured at the
    // full 200 points, the other two labels at 181.
    EXPECT_EQ(fullHeight, wordLine + tile->phoneLabel()->sizeThatFits({181, 100000}).height + 6 + 13 +
                              tile->transLabel()->sizeThatFits({200, 100000}).height);

    auto stack = QNDictWordsView::create(ui::Rect(0, 0, 200, 300));
    EXPECT_EQ(stack->sizeThatFits({200, 0}).height, 0);
    EXPECT_FALSE(stack->hitTest({10, 10}));  // touches fall through
    stack->setWords({full});
    EXPECT_EQ(stack->sizeThatFits({200, 0}).height, fullHeight);
    QNDictWords three = {full, bare, word("you")};
    stack->setWords(three);
    ASSERT_EQ(stack->subviews().size(), 3u);
    // One full tile, two bare ones and two gaps of 5 points between them.
    EXPECT_EQ(stack->sizeThatFits({200, 0}).height, fullHeight + 2 * wordLine + 10);
    const auto first = stack->subviews()[0];
    stack->setWords(three);
    EXPECT_EQ(stack->subviews()[0], first);  // the same words keep their tiles
    stack->layoutSubviews();
    EXPECT_EQ(stack->subviews()[1]->frame().minY(), fullHeight + 5);
    // The third tile lies below two tiles and two gaps: fullHeight + 5 + wordLine + 5.
    EXPECT_EQ(stack->subviews()[2]->frame().minY(), fullHeight + wordLine + 10);
    EXPECT_TRUE(stack->hitTest({10, 10}));
}

namespace {

// Puts the button in the view of a real view controller, which is where the failure test looks for
// the network hint.
class DictPhoneButtonTest : public UiTest {
protected:
    HttpTestServer server;
    void SetUp() override {
        server.start();
        auto wav = silentWav(0.5);
        server.route("GET", "/dictvoice", HttpTestServer::Reply(200, std::string(wav.begin(), wav.end()), "audio/wav"));
        sys::UserDefaults::standard().setObject(server.url("/"), QNServerConfig::kDictWebHostKey);
        screen = std::make_shared<ui::ViewController>();
        button = QNDictPhoneButton::create(ui::Rect(0, 0, 19, 19));
        screen->view()->addSubview(button);
        QNAnalyticsKit::shared().clearRecords();
    }
    void TearDown() override {
        // Playback is cancelled and its queue drained before the server goes, and background work
        // ends before the fixture does.
        XAudioManager::cancel();
        EXPECT_TRUE(pumpUntil([] { return XAudioManager::sharedQueue().operationCount() == 0; }));
        server.stop();
        EXPECT_TRUE(sys::waitForBackgroundIdle(std::chrono::seconds(10)));
    }
    std::shared_ptr<ui::ViewController> screen;
    std::shared_ptr<QNDictPhoneButton> button;
};

}  // namespace

TEST_F(DictPhoneButtonTest, AnimatesWhilePlaying) {
    button->word = word("apple");
    button->tap();
    // The event is recorded during the tap itself, before the download has answered.
    EXPECT_EQ(QNAnalyticsKit::shared().eventNames(), std::vector<std::string>{"ScreenGetwordPlay"});
    // The start has to be awaited first. The button is also still while the sound downloads, so
    // waiting only for the end could succeed before anything had played.
    ASSERT_TRUE(pumpUntil([&] { return button->imageView()->isAnimating(); }));
    EXPECT_EQ(button->imageView()->animationImages.size(), 6u);
    EXPECT_EQ(button->imageView()->animationDuration, 0.5);
    ASSERT_TRUE(pumpUntil([&] { return !button->imageView()->isAnimating(); }));
    EXPECT_EQ(server.requestsTo("/dictvoice").size(), 1u);
}

TEST_F(DictPhoneButtonTest, FailedDownloadShowsTheNetworkHint) {
    button->word = word("missing");
    // Takes the place of the sound that SetUp serves at this path.
    server.route("GET", "/dictvoice", HttpTestServer::Reply(500, "server error"));
    button->tap();
    ASSERT_TRUE(pumpUntil([&] { return ui::ProgressHUD::HUDForView(screen->view()) != nullptr; }));
    auto hud = ui::ProgressHUD::HUDForView(screen->view());
    EXPECT_EQ(hud->displayedText(), "请检查网络!");
    EXPECT_FALSE(button->imageView()->isAnimating());
    // The hint goes away without a tap; by 0.6 seconds it is no longer on the view.
    advanceSeconds(0.6);
    EXPECT_FALSE(ui::ProgressHUD::HUDForView(screen->view()));
}
