/*
 * Checks one line of a dialogue: a head picture with a bubble beside it that holds either text or,
 * when the text is empty, a speaker icon. The first tests pin the layout for a head on the right,
 * on the left and at an unknown position, always at a width of 300. The others cover where the
 * learner's picture comes from, showing and hiding, and looking up a tapped word. The picture
 * depends on a stored user default and the look-up on a bundled dictionary, so both are set up
 * before the step that reads them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cards/QNDialogueView.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "app/QNAnalyticsKit.h"
#include "tests/cards/CardDictionary.h"
#include "kit/ImageViewWebImage.h"
#include "kit/XImageCache.h"
#include "platform/ui/Canvas.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"

namespace {

class Dialogue : public testsupport::AppTest {};

// "abcde fghij" at 19 points, in whole points: 92 x 23.
const double kLineWidth = std::ceil(ui::Font::systemFont(19).widthOfText("abcde fghij"));

// The 40 point head sits at 300 - 40 = 260, and a gap of 16 leaves the bubble 244 wide. The 48
// point icon is centred in it, at (244 - 48) / 2 = 98 and (56 - 48) / 2 = 4. A new line starts
// hidden and transparent until show is called.
TEST_F(Dialogue, HeardOnlyLineOnTheRight) {
    auto bubble = QNDialogueView::create("", QNDialogueView::HeadRight, QNDialogueView::ActorTeacher, 300);
    EXPECT_TRUE(bubble->hidden());
    EXPECT_EQ(bubble->alpha(), 0);
    EXPECT_EQ(bubble->bubbleView()->frame(), ui::Rect(0, 0, 244, 56));
    ASSERT_TRUE(bubble->voiceView());
    EXPECT_EQ(bubble->voiceView()->frame(), ui::Rect(98, 4, 48, 48));
    EXPECT_EQ(bubble->headView()->frame(), ui::Rect(260, 8, 40, 40));
    EXPECT_EQ(bubble->headView()->image()->name(), "teacher-default");
    EXPECT_EQ(bubble->frame().height(), 56);
    EXPECT_EQ(bubble->bubbleView()->image()->name(), "dialogue_bubble_green_right_audio");
    bubble->setBubbleColor(QNDialogueView::BubbleGray);
    EXPECT_EQ(bubble->bubbleView()->image()->name(), "dialogue_bubble_gray_right_audio");
    // A number that is no known colour clears the bubble picture instead of keeping the gray one.
    bubble->setBubbleColor(5);
    EXPECT_EQ(bubble->bubbleView()->image(), nullptr);

    // The still icon inside the voice view hides while the animation runs.
    bubble->setAnimating(true);
    EXPECT_TRUE(bubble->voiceView()->isAnimating());
    EXPECT_TRUE(bubble->voiceView()->voiceView()->hidden());
    bubble->setAnimating(false);
    EXPECT_FALSE(bubble->voiceView()->isAnimating());
}

// Mirror of the right hand layout: the bubble starts at 40 + 16 = 56. Of the 40 points it adds to
// the text, 24 lie on the head's side and 16 on the far side. Its height is 16 + 23 + 16 = 55.
TEST_F(Dialogue, TextLineOnTheLeft) {
    auto bubble = QNDialogueView::create("abcde fghij", QNDialogueView::HeadLeft, QNDialogueView::ActorLearner, 300);
    ASSERT_TRUE(bubble->contentLabel());
    EXPECT_EQ(bubble->contentLabel()->frame(), ui::Rect(80, 16, kLineWidth, 23));
    EXPECT_EQ(bubble->bubbleView()->frame(), ui::Rect(56, 0, kLineWidth + 40, 55));
    EXPECT_EQ(bubble->frame().height(), 55);
    EXPECT_EQ(bubble->headView()->frame(), ui::Rect(0, 8, 40, 40));
    EXPECT_EQ(bubble->headView()->image()->name(), "user-default");  // no avatar stored
    EXPECT_EQ(bubble->bubbleView()->image()->name(), "dialogue_bubble_green_left");

    const auto before = bubble->subviews().size();
    // The call must be harmless here and must not create an icon, so the number of subviews stays
    // the same.
    bubble->setAnimating(true);  // a text line has no speaker icon
    EXPECT_EQ(bubble->subviews().size(), before);
    EXPECT_EQ(bubble->voiceView(), nullptr);
}

TEST_F(Dialogue, TextOnTheRightKeepsItsMargins) {
    auto bubble = QNDialogueView::create("abcde fghij", QNDialogueView::HeadRight, QNDialogueView::ActorTeacher, 300);
    EXPECT_EQ(bubble->contentLabel()->frame(), ui::Rect(220 - kLineWidth, 16, kLineWidth, 23));
    EXPECT_EQ(bubble->bubbleView()->frame(), ui::Rect(204 - kLineWidth, 0, kLineWidth + 40, 55));
}

// Position 3 is neither left nor right. The label is still made, but without a bubble to measure,
// the line keeps a height of 0.
TEST_F(Dialogue, OtherPositionsDrawNeitherHeadNorBubble) {
    auto bubble = QNDialogueView::create("Hi", 3, QNDialogueView::ActorTeacher, 300);
    EXPECT_TRUE(bubble->contentLabel());
    EXPECT_EQ(bubble->headView()->image(), nullptr);
    EXPECT_EQ(bubble->bubbleView()->image(), nullptr);
    EXPECT_EQ(bubble->frame().height(), 0);
}

TEST_F(Dialogue, LearnerAvatar) {
    // An address, in capitals too: the placeholder, then the picture there.
    testsupport::HttpTestServer server;
    server.start();
    // A small picture in plain red, so one pixel is enough to tell it from the placeholder.
    ui::Image red(2, 2);
    ui::Canvas(red, true).fillRect(ui::Rect(0, 0, 2, 2), ui::Color::rgba(1, 0, 0));
    const auto png = red.pngData();
    server.route("GET", "/ME.PNG", testsupport::HttpTestServer::Reply(200, std::string(png.begin(), png.end()), "image/png"));
    auto& defaults = sys::UserDefaults::standard();
    // Only the scheme is replaced by capitals; host and port stay those of the local server. The
    // address must still be taken as a web address and not as a stored path.
    const std::string address = "HTTP://" + server.url("/ME.PNG").substr(std::string("http://").size());
    defaults.setObject(address, "localImg_big");
    auto web = QNDialogueView::create("Hi", QNDialogueView::HeadLeft, QNDialogueView::ActorLearner, 300);
    EXPECT_EQ(web->headView()->image()->name(), "user-default");
    EXPECT_EQ(web->headView()->layer().cornerRadius, 20);
    // The download finishes later, so events are pumped until the placeholder has been replaced.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return web->headView()->image()->name() != "user-default"; }));
    EXPECT_EQ(web->headView()->image()->pixelAt(0, 0), ui::Color::rgba(1, 0, 0));
    // Empties the shared cache so that the downloaded picture does not outlive this part of the
    // test.
    x_sharedImageCache().removeAllObjects();

    // A stored path reads below Documents, as the head image download
    // stores it; a path with a ".." part reads nothing.
    const std::string stored = sys::joinPath(sys::documentsDirectory(), "lorixDB/42.png");
    sys::createDirectory(sys::joinPath(sys::documentsDirectory(), "lorixDB"));
    sys::writeFile(stored, std::string(png.begin(), png.end()));
    // A real picture is put just outside Documents. Without it the rows with ".." would show
    // nothing simply because no file was there.
    sys::writeFile(sys::joinPath(sys::documentsDirectory(), "../outside.png"), std::string(png.begin(), png.end()));
    struct Row {
        const char* value;
        bool shown;
    };
    // The leading slash is optional. Both refused values lead to the same outside file, the second
    // by way of a folder that exists.
    for (const Row row : {Row{"/lorixDB/42.png", true}, Row{"lorixDB/42.png", true}, Row{"/../outside.png", false},
                          Row{"/lorixDB/../../outside.png", false}}) {
        SCOPED_TRACE(row.value);
        defaults.setObject(row.value, "localImg_big");
        auto file = QNDialogueView::create("Hi", QNDialogueView::HeadLeft, QNDialogueView::ActorLearner, 300);
        // A refused path leaves no picture at all, not the placeholder.
        ASSERT_EQ(file->headView()->image() != nullptr, row.shown);
        if (row.shown) {
            EXPECT_EQ(file->headView()->image()->pixelAt(0, 0), ui::Color::rgba(1, 0, 0));
        }
    }
}

TEST_F(Dialogue, ShowHideAndWordLookUp) {
    auto bubble = QNDialogueView::create("I like tea", QNDialogueView::HeadLeft, QNDialogueView::ActorTeacher, 300);
    bubble->setFrame(ui::Rect(20, 100, 300, bubble->frame().height()));
    // Clears what was logged earlier, so the single 0.4 below belongs to show(true).
    ui::View::clearAnimationLog();
    bubble->show(true);
    EXPECT_FALSE(bubble->hidden());
    EXPECT_EQ(bubble->alpha(), 1);
    EXPECT_EQ(bubble->frame().minY(), 100);
    EXPECT_EQ(ui::View::animationLog(), std::vector<double>{0.4});
    bubble->hide();
    EXPECT_TRUE(bubble->hidden());
    EXPECT_EQ(bubble->alpha(), 0);
    bubble->show(false);
    EXPECT_FALSE(bubble->hidden());

    // "like" is the only word in the dictionary, so it is the only key a look-up can return.
    carddict::bundleDictionary(home.path(), {"like"});
    int told = 0;
    bubble->showWords = [&](QNDialogueView& v, const QNDictWords& w) {
        EXPECT_EQ(&v, bubble.get());
        EXPECT_EQ(carddict::keys(w), std::vector<std::string>{"like"});
        ++told;
    };
    // A tap that hits no character must neither call showWords nor log an event; the one event
    // name checked below covers both taps.
    bubble->contentLabel()->didTapBlock(*bubble->contentLabel(), XLabel::kNotFound);
    EXPECT_EQ(told, 0);
    bubble->contentLabel()->didTapBlock(*bubble->contentLabel(), 3);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(QNAnalyticsKit::shared().eventNames(), std::vector<std::string>{"TalkTypeScreenGetword"});
    const auto text = bubble->contentLabel()->attributedText();
    EXPECT_NE(text.attribute<ui::Color>(QNAttributedLabel::kQNBackgroundColorAttributeName, 2), nullptr);
    bubble->clearQNAttributes();
    EXPECT_EQ(bubble->contentLabel()->attributedText().attribute<ui::Color>(
                  QNAttributedLabel::kQNBackgroundColorAttributeName, 2),
              nullptr);
}

}  // namespace
