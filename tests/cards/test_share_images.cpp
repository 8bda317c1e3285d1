// The card share images: one fixture card per type laid out by its share
// view, the panel, bands, badge and final height following the layout
// rules, rendered to PNG by the snapshot renderer.
#include <gtest/gtest.h>

#include "app/QNFileManager.h"
#include "cards/QNCardBase.h"
#include "cards/QNCardShareViewBase.h"
#include "cards/QNDialogueView.h"
#include "kit/Palette.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Files.h"
#include "platform/sys/MainLoop.h"
#include "kit/XLabel.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Snapshot.h"
#include "tests/support/Pixels.h"
#include "tests/support/UiTest.h"

namespace {

using nlohmann::json;

// Cards get their share view from these tests without a card screen. The learner's name is stored
// before each test because the head line of the panel shows it.
class ShareImages : public testsupport::UiTest {
protected:
    void SetUp() override { sys::UserDefaults::standard().setObject("Lin", "username"); }
    // The voice bubbles draw their bitmaps off the main thread and hand
    // them back to it: let them land.
    void TearDown() override {
        // Waits for the background in short slices of 20 ms, so that the main loop can run what
        // was handed back to it in between; gives up after 10 seconds.
        sys::MainLoop::shared().runUntil([] { return sys::waitForBackgroundIdle(std::chrono::milliseconds(20)); },
                                         sys::seconds(10));
    }
    // The bands of the panel, by colour.
    static int bandsOf(const QNCardShareViewBase& v, const ui::Color& colour) {
        // Only direct subviews that start at the panel's left edge count, so an indented view of
        // the same colour is not taken for a band.
        int n = 0;
        for (const auto& sub : v.contentView->subviews())
            if (sub->backgroundColor() && *sub->backgroundColor() == colour && left(*sub) == 0) ++n;
        return n;
    }
    // The 320-point view drawn at scale 2 must be 640 pixels wide. A failed assertion here leaves
    // only this helper; the calling test goes on.
    static void save(const QNCardShareViewBase& view, const std::string& name) {
        auto image = ui::renderView(view, 2);
        ASSERT_EQ(image->pixelWidth(), 640);
        testsupport::keepPicture(*image, name);
    }
};

TEST_F(ShareImages, OneCardPerTypeLaidOutByItsShareView) {
    // The right picture of the choice card, where the card's data lives.
    const std::string folder = QNLessonDataDirectory() + "/1-1-0-0-0-0/1-1-1-1-0-0/image";
    ASSERT_TRUE(sys::createDirectory(folder));
    auto trophy = sys::readFile(sys::Bundle::main().resourcePath() + "/images/trophy@2x.png");
    ASSERT_TRUE(trophy);
    // The card below names this picture pics/cup.png, while the file stands directly in the image
    // folder as cup.jpg. No file is written for the other option, tea.png.
    ASSERT_TRUE(sys::writeFile(folder + "/cup.jpg", *trophy));
    // Must stay equal to the lesson part of the folder above, since each case puts it into its
    // card.
    const std::string lid = "1-1-1-1-0-0";
    struct Case {
        const char* name;
        json card;
        const char* viewClass;
        // Expected bands, not input to the view: review goes with a card that has an evaluation,
        // tip with one that has tips. Keep them in step with the JSON when a case is changed.
        bool review, tip;
    };
    const Case cases[] = {
        {"voice-selection",
         {{"type", "AUDIOCHOS"}, {"id", "3"}, {"lid", lid}, {"question", "Which one says hello?"}, {"answer", "2"},
          {"options", json::array({{{"audio", "a.mp3"}}, {{"audio", "b.mp3"}}, {{"audio", "c.mp3"}}})}},
         "QNCardVoiceSelectionShareView", false, false},
        {"talk",
         {{"type", "TALK"}, {"id", "4"}, {"lid", lid}, {"evaluation", "Greet back politely."},
          {"talk", json::array({{{"role", "you"}, {"text", "How are you?"}}, {{"role", "me"}, {"text", "Fine, thanks."}}})}},
         "QNTalkTypeShareView", true, false},
        {"picture-choice",
         {{"type", "CHOS"}, {"id", "5"}, {"lid", lid}, {"question", "Pick the cup"}, {"answer", 1},
          {"options", json::array({{{"image", "pics/cup.png"}, {"option", "a"}}, {{"image", "tea.png"}}})}},
         "QNPicShareView", false, false},
        {"question-answer",
         {{"type", "SORT"}, {"id", "6"}, {"lid", lid}, {"parts", json::array({{{"part", "I"}}, {{"part", "like tea"}}})}},
         "QNCardQuestionAnswerShareView", false, false},
        {"make-sentence",
         {{"type", "MKST"}, {"id", "7"}, {"lid", lid}, {"question", "你喜欢什么？"}, {"answer", "I like tea."},
          {"parts", json::array({{{"part", "I"}}, {{"part", "like"}}, {{"part", "tea"}}})}},
         "QNMakeSenShareView", false, false},
        {"follow-reading",
         {{"type", "REPE"}, {"id", "8"}, {"lid", lid}, {"question", "Nice to @meet@ you."},
          {"evaluation", "Stress the verb."}, {"tips", json::array({{{"tip", "meet 读 /miːt/"}}})}},
         "QNSenFollowShareView", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto card = QNCardBase::cardWithDictionary(c.card);
        ASSERT_TRUE(card);
        EXPECT_EQ(QNCardShareViewBase::shareViewClass(*card), c.viewClass);
        auto view = QNCardShareViewBase::create(card, 320, QNScoreLevelB);
        const auto panel = view->contentView->frame();
        // The panel is centred: 27 + 266 + 27 = 320.
        EXPECT_EQ(panel.origin.x, 27);
        EXPECT_EQ(panel.origin.y, 100);
        EXPECT_EQ(panel.size.width, 266);
        EXPECT_EQ(width(*view), 320);
        // The view's height follows the panel's. A panel 300 high would end at 400 and make the
        // view 492 high.
        EXPECT_EQ(height(*view), panel.maxY() + 92) << "the footer box below the panel";
        EXPECT_EQ(top(*view->gradeView), 106);
        // The panel ends at 27 + 266 = 293, so the badge's right edge is at 296.
        EXPECT_EQ(right(*view->gradeView), panel.maxX() + 3) << "overhangs the panel by 3";
        EXPECT_EQ(bandsOf(*view, XColorWithHex(palette::kCommentBlue)), c.review ? 1 : 0);
        EXPECT_EQ(bandsOf(*view, XColorWithHex(palette::kKeywordGreen)), c.tip ? 1 : 0);
        // Nothing of the panel reaches past its end.
        double lowest = 0;
        // Subview bottoms are in the panel's own coordinates, so they are compared with its height
        // and not with its maxY.
        for (const auto& sub : view->contentView->subviews()) lowest = std::max(lowest, bottom(*sub));
        EXPECT_LE(lowest, panel.size.height + 0.01);
        auto labels = ui::findViewsOfType<XLabel>(view->contentView);
        // Stops here if there is no label, as front() on an empty vector is undefined.
        ASSERT_FALSE(labels.empty());
        EXPECT_EQ(labels.front()->attributedText().string(), "Lin@") << "the learner's name heads the panel";
        save(*view, std::string("share-") + c.name);
    }
}

TEST_F(ShareImages, EdgeCardsKeepTheRules) {
    // Another model's card: only the head line, the bands and the badge.
    auto follow = QNCardBase::cardWithDictionary({{"type", "REPE"}, {"lid", "1-1-1-1-0-0"}, {"question", "Hi"}});
    // Built directly instead of through create, which would choose the view class by the card's
    // type.
    auto base = std::make_shared<QNCardShareViewBase>(follow, 320);
    // The talk has a single line, without text, and the grade 42 is out of range, so one view
    // serves both fallback checks below.
    auto plain = QNCardShareViewBase::create(
        QNCardBase::cardWithDictionary({{"type", "TALK"}, {"lid", "1-1-1-1-0-0"}, {"talk", json::array({{{"role", "me"}}})}}),
        320, 42);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->gradeView->image()->name(), "share_score_A") << "a grade outside 1 to 7 shows A";
    auto dialogues = ui::findViewsOfType<QNDialogueView>(plain->contentView);
    EXPECT_EQ(dialogues.size(), 2u) << "a missing second line still gets its bubble";
    // A card without review or tip ends right after its content.
    auto choice = QNCardShareViewBase::create(
        QNCardBase::cardWithDictionary({{"type", "CHOS"}, {"lid", "1-1-1-1-0-0"}, {"answer", 9}}), 320, QNScoreLevelRight);
    EXPECT_EQ(choice->gradeView->image()->name(), "share_score_Right");
    double lowest = 0;
    for (const auto& sub : choice->contentView->subviews()) lowest = std::max(lowest, bottom(*sub));
    // Exact here, where the test above only sets an upper limit: content ending at 200 must give a
    // panel 224 high.
    EXPECT_EQ(height(*choice->contentView), lowest + 24) << "the picture frame and its margin end the panel";
    (void)base;

    // The right option is the answer's integer value; one that names no
    // option marks none green.
    const struct {
        const char* answer;
        int green;  // the green bar's index, -1 for none
    } answers[] = {{"2", 1}, {"02", 1}, {" 3", 2}, {"4", -1}, {"b", -1}};
    for (const auto& a : answers) {
        auto voice = QNCardShareViewBase::create(
            QNCardBase::cardWithDictionary(
                {{"type", "AUDIOCHOS"}, {"lid", "1-1-1-1-0-0"}, {"answer", a.answer},
                 {"options", json::array({{{"audio", "a.mp3"}}, {{"audio", "b.mp3"}}, {{"audio", "c.mp3"}}})}}),
            320, QNScoreLevelB);
        std::vector<std::string> bars;
        // The option bars are recognised by their place and height alone, x 60 and 30 high; a
        // layout change to either must be made here too. A bar without a picture is kept as an
        // empty name, so it still counts and then fails the comparison by name.
        for (const auto& v : ui::findViewsOfType<ui::ImageView>(voice->contentView))
            if (v->frame().origin.x == 60 && v->frame().size.height == 30) bars.push_back(v->image() ? v->image()->name() : "");
        // Must come before the loop, which indexes three bars without checking.
        ASSERT_EQ(bars.size(), 3u) << a.answer;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(bars[size_t(i)], i == a.green ? "form_green_share" : "form_gray_share") << a.answer << " bar " << i;
    }
}

}  // namespace
