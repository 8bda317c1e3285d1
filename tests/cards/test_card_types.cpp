// The card types on the card screen: picture choice, follow reading, talk,
// make a sentence, voice selection and question and answer, each driven
// through the screen's bottom bar and the card's own controls.
#include <gtest/gtest.h>

#include "cards/JWCardTypeTalk.h"
#include "cards/QNCardAnimateAudioView.h"
#include "cards/QNCardQuestionAnswerView.h"
#include "cards/QNCardVoiceSelectionView.h"
#include "cards/QNMakeSenView.h"
#include "cards/QNPicView.h"
#include "cards/QNSenFollowView.h"
#include "kit/Palette.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextUnits.h"
#include "app/QNAnalyticsKit.h"
#include "tests/cards/CardDictionary.h"
#include "tests/cards/CardTypesFixture.h"

using nlohmann::json;

namespace {

using cardtypes::OneCardScreen;

// One colour for each picture, indexed in the order openChoice writes the files (dog, bird, cat,
// fish, cow). The options are listed in the same order, so kPictureColours[i] is also the colour
// option i must show. Reordering one list without the other breaks the pixel checks.
constexpr int kPictureColours[] = {0xE8A33D, 0x5FA8E8, 0x9B6BD6, 0x4CC2A1, 0xE86B6B};

// ---- picture choice ----

class ChoiceCard : public OneCardScreen {
protected:
    std::shared_ptr<QNPicView> card;
    // Opens a card of five options. "answer" counts from one, so 3 is the cat, which the tests
    // reach as option 2 because imgArr counts from zero. A failed ASSERT here ends only this
    // helper, not the test that called it.
    void openChoice() {
        writeSilence("q.wav");
        // Pictures saved under another name than the mission file gives:
        // the card reads the ".jpg" of the name.
        int colour = 0;
        for (const char* name : {"dog", "bird", "cat", "fish", "cow"})
            writePicture("image/" + std::string(name) + ".jpg", kPictureColours[colour++]);
        // The image values differ on purpose: with a folder and another extension, with a plain
        // name, and with no extension at all. Each has to lead to the ".jpg" written above.
        card = open<QNPicView>({{"id", "7"},
                                {"type", "CHOS"},
                                {"question", "Which one is a cat?"},
                                {"audio", "q.wav"},
                                {"answer", 3},
                                {"evaluation", "猫"},
                                {"options", json::array({{{"image", "pics/dog.png"}},
                                                         {{"image", "bird.jpg"}},
                                                         {{"image", "pics/cat.png"}},
                                                         {{"image", "fish"}},
                                                         {{"image", "cow.png"}}})}});
        ASSERT_TRUE(card);
    }
    // Taps the middle of an option through the recognizer the card itself attached, so the card's
    // own handler runs. The tap recognizer has to be the view's first one: at(0) throws if there
    // is none, and the cast gives null if another kind comes first.
    void tap(size_t option) {
        auto& view = card->imgArr.at(option);
        auto tapper = std::dynamic_pointer_cast<ui::TapGestureRecognizer>(view->gestureRecognizers().at(0));
        ASSERT_TRUE(tapper);
        const ui::Rect r = view->convertRectTo(view->bounds(), nullptr);
        tapper->tap(ui::Point{r.midX(), r.midY()});
    }
};

// The grade depends on how many wrong taps came before the first right one: none gives A, two give
// C, three give D, and with four no grade is stored or shown.
TEST_F(ChoiceCard, GradeFollowsTheWrongTapsBeforeTheRightOne) {
    struct Row {
        int wrong;
        std::optional<QNScoreLevel> grade;
    };
    // Each row opens the card anew, so its wrong taps are counted from zero. The last row relies
    // on this too: it expects no entry in the progress, although the rows before it stored one.
    for (const Row row : {Row{0, QNScoreLevelA}, Row{2, QNScoreLevelC}, Row{3, QNScoreLevelD}, Row{4, std::nullopt}}) {
        openChoice();
        // The taps alternate between options 0 and 1, both wrong. Three taps are 0, 1, 0, which
        // must count as three and not as two different pictures.
        for (int i = 0; i < row.wrong; ++i) tap(i % 2);  // the same picture twice counts twice
        tap(2);
        // The clock is moved just past the flip, because the checks on the bottom bar and the
        // panel are about the card after the right picture has turned.
        advanceSeconds(QNPicView::kFlipDuration + 0.01);
        EXPECT_EQ(vc->bottomStatus(), QNCardBottomNext) << row.wrong;
        if (row.grade) {
            EXPECT_EQ(stored(), static_cast<int64_t>(*row.grade)) << "a positive grade: not from the device";
            EXPECT_EQ(vc->scoreView->level(), *row.grade);
            EXPECT_FALSE(vc->rebackView->isHidden());
        } else {
            EXPECT_FALSE(vc->progress().contains("0")) << "more than three wrong taps earn no grade";
            EXPECT_TRUE(vc->scoreView->hidden());
        }
        // Until a grade is given rightCount holds the number of wrong taps, and then it becomes
        // kGraded. With four wrong taps no grade is given, so the count stays at 4 even after the
        // right tap.
        EXPECT_EQ(card->rightCount(), row.grade ? QNPicView::kGraded : row.wrong);
    }
}

// The wait counts from the latest wrong tap. The second tap comes at 1.0 s, so at 2.4 s, which is
// 1.4 s after it, nothing has played. At 2.6 s exactly one replay has, which shows that the first
// tap's wait was dropped and not run alongside.
TEST_F(ChoiceCard, WrongTapReplaysTheQuestionAfterOneAndAHalfSeconds) {
    openChoice();
    // The count so far is taken as the base, so that plays before the first wrong tap don't
    // matter.
    const size_t played = cardscreen::countEvents(QNPicView::kPlayEvent);
    tap(0);
    advanceSeconds(1.0);
    tap(1);  // restarts the wait
    advanceSeconds(1.4);
    EXPECT_EQ(cardscreen::countEvents(QNPicView::kPlayEvent), played);
    advanceSeconds(0.2);
    EXPECT_EQ(cardscreen::countEvents(QNPicView::kPlayEvent), played + 1);

    // Right, wrong, right: one grade; the wrong tap turns the right picture back.
    tap(2);
    advanceSeconds(1);
    EXPECT_TRUE(card->isRightSelect());
    tap(0);
    EXPECT_FALSE(card->isRightSelect());
    // After the wrong tap the right picture's view holds a three-frame animation, the one that
    // turns it back.
    EXPECT_EQ(card->rightSelectImgView->animationImages.size(), 3u);
    tap(2);
    // Options 0 and 1 were tapped before the first right tap, and two wrong taps give C. The third
    // wrong tap came after the grading, so it must not lower the stored grade to D.
    EXPECT_EQ(stored(), static_cast<int64_t>(QNScoreLevelC)) << "graded once, by the first right tap";
    // Leaving the card stops the pending replay.
    card->endPlay();
    EXPECT_FALSE(card->wrongTimer());
}

// The folder and extension in the mission file are dropped: "pics/dog.png" and "fish" become
// dog.jpg and fish.jpg in the mission's own image folder.
TEST_F(ChoiceCard, PicturesComeFromTheMissionImageFolderTwoToARow) {
    openChoice();
    const std::string images = sys::joinPath(mediaFolder(), "image/");
    EXPECT_EQ(card->pathArr[0], images + "dog.jpg");
    EXPECT_EQ(card->pathArr[2], images + "cat.jpg");
    EXPECT_EQ(card->pathArr[3], images + "fish.jpg");
    // The tag marks the right option with 1 and a wrong one with 0.
    EXPECT_EQ(card->imgArr[2]->tag(), 1);
    EXPECT_EQ(card->imgArr[0]->tag(), 0);
    // The layout is measured in units of a screen 375 wide. On such a screen u is 1, so the second
    // column starts at 177 + 2 = 179, and the fifth picture, alone in the third row, lies 2 * (121
    // + 2) = 246 below the first.
    const double u = ui::Screen::bounds().size.width / 375;
    EXPECT_EQ(card->imgArr[1]->frame().minX(), 177 * u + 2);
    EXPECT_EQ(card->imgArr[4]->frame().minX(), 0);
    EXPECT_EQ(card->imgArr[4]->frame().minY(), card->imgArr[0]->frame().minY() + 2 * (121 * u + 2));
    EXPECT_TRUE(card->shouldShowReback());
    EXPECT_FALSE(card->hasSourceTextButton());
    // Any dialogue gives the button, even one of line breaks alone.
    std::dynamic_pointer_cast<QNCardCHOS>(card->card())->dialogue = "\r\n";
    // The button depends on a dialogue being there, not on its having text: line breaks alone
    // bring the button, while the source text comes out empty.
    EXPECT_TRUE(card->hasSourceTextButton());
    EXPECT_EQ(card->sourceText(), "");
    // The card was opened without a dialogue, so it is taken away again before the picture is
    // compared.
    std::dynamic_pointer_cast<QNCardCHOS>(card->card())->dialogue = nullptr;
    expectPicture("choice");
}

// The marks are plain colours that differ from each other and from the white dot, so one pixel in
// the middle of a tile tells which of the three it shows.
TEST_F(ChoiceCard, AWrongPictureFlipsToTheCrossAndBackTheRightOneKeepsItsTickUnderThePanel) {
    constexpr int kTick = 0x33AA33, kCross = 0xDD2222;
    writeBundleMark("right", kTick);
    writeBundleMark("wrong", kCross);
    openChoice();
    // The place of the right picture is noted before anything is tapped, to prove at the end that
    // the panel covers the card without moving it.
    const ui::Rect rightWas = onScreen(*card->rightSelectImgView);
    // What an option shows: its own colour at the corner (none while a
    // mark stands alone) and at its middle the mark, or the picture's
    // white dot.
    auto expectShows = [&](size_t option, std::optional<int> corner, int middle, const std::string& when) {
        const auto image = card->imgArr[option]->image();
        ASSERT_TRUE(image) << when;
        const ui::Color atCorner = image->pixelAt(4, 4);
        const ui::Color atMiddle = image->pixelAt(image->pixelWidth() / 2, image->pixelHeight() / 2);
        if (corner) {
            EXPECT_EQ(atCorner.redByte(), XColorWithHex(*corner).redByte()) << when;
            EXPECT_EQ(atCorner.blueByte(), XColorWithHex(*corner).blueByte()) << when;
        } else {
            EXPECT_EQ(atCorner.alphaByte(), 0) << when;
        }
        EXPECT_EQ(atMiddle.redByte(), XColorWithHex(middle).redByte()) << when;
        EXPECT_EQ(atMiddle.greenByte(), XColorWithHex(middle).greenByte()) << when;
    };
    tap(0);
    // No time has passed since the tap: the tile's image is the cross at once, and only the
    // turning takes time.
    expectShows(0, std::nullopt, kCross, "flipped to the wrong icon");
    EXPECT_EQ(card->imgArr[0]->image()->name(), "wrong") << "the bundle's picture itself fills the tile";
    expectPicture("choice_wrong_tap");
    // Tapped again before it is back: it still turns back to its picture.
    advanceSeconds(QNPicView::kFlipDuration / 2);
    tap(0);
    advanceSeconds(2 * QNPicView::kFlipDuration + 0.01);
    expectShows(0, kPictureColours[0], 0xFFFFFF, "flipped back");
    // Lets the replay set off by the wrong taps fall due before the right picture is tapped, so
    // that the two don't overlap.
    advanceSeconds(QNPicView::kReplayDelay);  // the question heard again
    tap(2);
    advanceSeconds(QNPicView::kFlipDuration + 0.01);
    expectShows(2, std::nullopt, kTick, "the tick alone, the picture turned away");
    EXPECT_EQ(card->imgArr[2]->image()->name(), "right");
    expectShows(1, kPictureColours[1], 0xFFFFFF, "an untapped picture");
    // The review panel rises over the lower pictures, the right one among
    // them; the card's content stays in place.
    expectPanelOverTheCard(*card->rightSelectImgView, rightWas, "the right picture");
    expectPicture("choice_answered");
}

// The tap is given as an offset into the question. "Which one is a " is 15 characters long, so
// offset 15 is the "c" of "cat". The entry for the word comes before the one for the phrase around
// it, and the tip has to keep that order.
TEST_F(ChoiceCard, ATappedWordShowsItsEntriesInTheOrderTheLookUpFoundThem) {
    const carddict::BundledDictionary dictionary({"cat", "a cat"});
    openChoice();
    card->queView->didTapBlock(*card->queView, std::string("Which one is a ").size());  // "cat"
    EXPECT_EQ(carddict::keys(vc->tipView->wordsView()->words()), (std::vector<std::string>{"cat", "a cat"}));
    EXPECT_FALSE(vc->tipView->hidden());
}

// ---- follow reading ----

TEST(FollowReading, ScoreToGrade) {
    // Scores 5 down to 1 run from A to E. Of the scores outside that range 0, 9 and -2 fall to E,
    // but 6 gives 0, which is no grade.
    const std::vector<std::pair<long long, QNScoreLevel>> rows{{5, QNScoreLevelA}, {4, QNScoreLevelB}, {3, QNScoreLevelC},
                                                               {2, QNScoreLevelD}, {1, QNScoreLevelE}, {0, QNScoreLevelE},
                                                               {6, 0},            {9, QNScoreLevelE}, {-2, QNScoreLevelE}};
    for (const auto& [score, grade] : rows) EXPECT_EQ(QNSenFollowView::gradeForScore(score), grade) << score;
}

// The engine reports a mistake by the number of a word, so the card must split the sentence as the
// engine does. One word too many or too few would move each later colour to the wrong word.
TEST(FollowReading, MistakePositionsCountTheScoringEnginesWords) {
    struct Row {
        const char* sentence;
        std::vector<std::string> words;
    };
    // Punctuation at the end of a word is left out of its range, as in "stop," and "dollars.", but
    // the comma inside "1,000" stays and does not split the number.
    const std::vector<Row> rows{
        // The curly apostrophe is a straight one to the scoring: one word.
        {"Don\u2019t stop, please", {"Don\u2019t", "stop", "please"}},
        {"It costs 1,000 dollars.", {"It", "costs", "1,000", "dollars"}},
        // A speaker label is not read.
        {"Tom: I like tea", {"I", "like", "tea"}},
    };
    for (const auto& row : rows) {
        const auto ranges = QNSenFollowView::scoredWordRanges(row.sentence);
        std::vector<std::string> words;
        // The ranges count text units, not bytes. The curly apostrophe is one unit but three bytes
        // in UTF-8, so cutting with substr would go wrong from the first word on.
        for (const auto& r : ranges) words.push_back(ui::textSubstring(row.sentence, r.location, r.length));
        EXPECT_EQ(words, row.words) << row.sentence;
    }
}

class FollowCard : public OneCardScreen {};

// The result is handed straight to the card, without a recording, to check which words are
// coloured. The "@" signs mark the key word and are left out of the script, where the curly
// apostrophe also becomes a straight one.
TEST_F(FollowCard, MistakesAreColouredOnTheWordsTheScoringMeant) {
    auto card = open<QNSenFollowView>({{"id", "1"},
                                       {"type", "REPE"},
                                       {"question", "Don\u2019t @stop@, please"},
                                       {"audio", ""},
                                       {"tips", {{{"tip", "stop: 停"}}}}});
    ASSERT_TRUE(card);
    EXPECT_EQ(card->keyWord(), "stop");
    EXPECT_EQ(card->script(), "Don't stop, please");
    // The sentence's label is as big as its text, right of the speaker.
    const ui::Rect sentence = card->queLabel->frame();
    // The width left for the sentence is the card's, less the speaker's right edge and 32 units of
    // margin. The height is unbounded, so a long sentence would wrap and not be cut.
    EXPECT_EQ(sentence.size, card->queLabel->sizeThatFits(ui::Size{card->frame().width() - card->speakerBtn->frame().maxX() -
                                                                      32 * cardpanel::screenUnit(),
                                                                  cardpanel::kUnbounded}));
    EXPECT_LT(sentence.height(), 56) << "one line";
    auto colourAt = [&](size_t unit) {
        const auto text = card->queLabel->attributedText();
        const auto* c = text.attribute<ui::Color>(ui::kForegroundColorAttributeName, unit);
        return c ? std::optional<ui::Color>(*c) : std::nullopt;
    };
    const auto red = ui::Color::rgba(1, 0, 0), orange = ui::Color::rgba(1, 0.5, 0);
    QNSpeechResult result;
    result.score = 3;
    // The words are numbered from zero, so 0 to 2 are valid here and position 7 is pulled back to
    // 2, "please". Type 1 is red and type 2 orange. The entry of unknown type comes last and at
    // position 0, so the orange already there must survive it.
    result.mistakes = json::array({{{"pos", 1}, {"type", 1}, {"word", "stop"}},
                                   {{"pos", 7}, {"type", 2}, {"word", "please"}},
                                   {{"type", 2}, {"word", "Don\u2019t"}},
                                   {{"pos", 0}, {"type", 5}}});
    card->didGetSpeechResult(result);
    EXPECT_EQ(colourAt(6), red) << "stop";
    EXPECT_EQ(colourAt(12), orange) << "a position past the words marks the last one";
    EXPECT_EQ(colourAt(0), orange) << "a mistake without a position is at 0";
    EXPECT_NE(colourAt(0), red) << "an unknown mistake type colours nothing";
    EXPECT_EQ(vc->scoreView->level(), QNScoreLevelC);
    // The colours come back after the tip is hidden.
    card->tipDidHide(*vc->tipView);
    EXPECT_EQ(colourAt(6), red);
    expectPicture("follow");
}

// ---- talk ----

class TalkCard : public OneCardScreen {
protected:
    std::shared_ptr<JWCardTypeTalk> card;
    // Both sounds are written before the card opens, because a card whose partner speaks first
    // starts playing at once. The lines passed in should name l0.wav and l1.wav.
    void openTalk(const json& lines) {
        writeSilence("l0.wav");
        writeSilence("l1.wav");
        card = open<JWCardTypeTalk>({{"id", "3"}, {"type", "TALK"}, {"evaluation", "问候"}, {"talk", lines}});
        ASSERT_TRUE(card);
    }
    // These two take the index of a line in the talk, which is also the order of the bubbles.
    unsigned colour(size_t i) const { return card->dialogueArr()[i]->bubbleColor(); }
    bool shown(size_t i) const { return !card->dialogueArr()[i]->hidden(); }
    // The learner's bubble is green while it is being recorded. A line that has been heard or
    // spoken is grey, so waiting for grey means waiting for that line to end.
    static constexpr unsigned kGreen = QNDialogueView::BubbleGreen, kGray = QNDialogueView::BubbleGray;
};

// Recording comes first, then the partner's line plays, and only then is the recording marked. The
// second bubble stays hidden until the learner has spoken.
TEST_F(TalkCard, LearnerFirstThePartnerAnswersBeforeScoring) {
    replyWhenOpened(200, R"({"level":"well done"})");
    // Work on a suspended queue does not start, so the local engine gives no result and the grade
    // checked below comes from the reply set above.
    QNLocalSpeechEngine::globalQueue().setSuspended(true);
    openTalk(json::array({{{"role", "me"}, {"text", "Good morning, Tom"}, {"audio", "l0.wav"}},
                          {{"role", "tom"}, {"text", "Good morning to you"}, {"audio", "l1.wav"}}}));
    EXPECT_EQ(card->subType(), JWCardTypeTalk::RolePlay);
    // The comma is replaced by a space and not removed, which is why two spaces stand before
    // "Tom".
    EXPECT_EQ(card->script(), "Good morning  Tom");
    EXPECT_EQ(vc->bottomStatus(), QNCardBottomRecord) << "the record button at once";
    EXPECT_TRUE(shown(0));
    EXPECT_FALSE(shown(1));
    speak(speechtest::sampleRecording(), wavSeconds(speechtest::sampleRecording()));
    // The partner's line plays before the recording goes to scoring.
    EXPECT_TRUE(shown(1));
    EXPECT_EQ(colour(0), kGray);
    // A status of 0 means that the bottom bar shows no button, so nothing can be recorded over the
    // partner's line.
    EXPECT_EQ(vc->bottomStatus(), 0u);
    ASSERT_TRUE(until([&] { return colour(1) == kGray; }));
    // The reply is held back until the gate opens. Opening it earlier could let the grade arrive
    // before this text was seen.
    EXPECT_EQ(card->markingView()->text(), "评分中");
    gate.open();
    ASSERT_TRUE(graded());
    // The level in the reply is a phrase that the card turns into a grade: "well done" is B, and
    // "excellent" in the next test is A.
    EXPECT_EQ(vc->scoreView->level(), QNScoreLevelB);
    EXPECT_EQ(card->hitViews().size(), 2u) << "the bubbles' words count once a result is in";
    EXPECT_EQ(vc->overView->hitViews, card->hitViews()) << "and the overlay lets touches through to them";
}

TEST_F(TalkCard, PartnerFirstTheLearnerAnswers) {
    replyWhenOpened(200, R"({"level":"excellent"})");
    QNLocalSpeechEngine::globalQueue().setSuspended(true);
    openTalk(json::array({{{"role", "tom"}, {"text", "How are you?"}, {"audio", "l0.wav"}},
                          {{"role", "me"}, {"text", "Fine: 100% fine"}, {"audio", "l1.wav"}}}));
    // The colon turns into a space, which leaves two in a row, and "%" is written out as "
    // percent", since the script has to match what is said aloud.
    EXPECT_EQ(card->script(), "Fine  100 percent fine");
    EXPECT_EQ(vc->bottomStatus(), 0u) << "no button while the partner speaks";
    EXPECT_FALSE(shown(1));
    // The partner's line really plays here, so the test waits for the record button and does not
    // count on a fixed time.
    ASSERT_TRUE(until([&] { return vc->bottomStatus() == QNCardBottomRecord; }));
    EXPECT_TRUE(shown(1));
    EXPECT_EQ(colour(0), kGray);
    // Recording is started and ended with the bar's own buttons, and the learner's bubble turns
    // green and then grey with them, before any result is in.
    vc->recordBtn->tap();
    EXPECT_EQ(colour(1), kGreen);
    vc->recordFinishBtn->tap();
    EXPECT_EQ(colour(1), kGray);
    gate.open();
    ASSERT_TRUE(graded());
    EXPECT_EQ(vc->scoreView->level(), QNScoreLevelA);
    // The bubbles as the app bundle draws them, for the picture.
    for (const char* name : {"dialogue_bubble_green_left", "dialogue_bubble_gray_left", "dialogue_bubble_green_right",
                             "dialogue_bubble_gray_right"}) {
        const bool green = std::string(name).find("green") != std::string::npos;
        writeBundlePicture(name, green ? palette::kBrandGreen : 0xB4B4B4);
    }
    // Both bubbles are grey by now. They are set by hand so that the compared picture holds one of
    // each colour.
    card->dialogueArr()[0]->setBubbleColor(QNDialogueView::BubbleGray);
    card->dialogueArr()[1]->setBubbleColor(QNDialogueView::BubbleGreen);
    expectPicture("talk");
}

// With a "mentor" asking, the card is a question and answer, with its own title. The learner hears
// both lines, the model answer included, and records only after that.
TEST_F(TalkCard, QuestionAndAnswerHearsBothLinesThenRecords) {
    replyWhenOpened(200, R"({"level":"well done"})");
    QNLocalSpeechEngine::globalQueue().setSuspended(true);
    openTalk(json::array({{{"role", "mentor"}, {"text", "How old are you?"}, {"audio", "l0.wav"}},
                          {{"role", "me"}, {"text", "I am ten"}, {"audio", "l1.wav"}}}));
    EXPECT_EQ(card->subType(), JWCardTypeTalk::QuestionAnswer);
    EXPECT_EQ(card->titleView()->text(), "问答题:");
    EXPECT_TRUE(shown(0));
    ASSERT_TRUE(until([&] { return vc->bottomStatus() == QNCardBottomRecord; }));
    EXPECT_TRUE(shown(1));
    EXPECT_EQ(colour(0), kGray);
    EXPECT_FALSE(card->dialogueArr()[1]->userInteractionEnabled()) << "no replay before a result";
    vc->recordBtn->tap();
    EXPECT_EQ(colour(1), kGreen);
    vc->recordFinishBtn->tap();
    gate.open();
    ASSERT_TRUE(graded());
    // Grey again once graded. The answer's text is then part of the panel's comment, and the
    // bubbles accept taps, which they did not before the result.
    EXPECT_EQ(colour(1), kGray);
    EXPECT_EQ(card->answer(), "I am ten");
    EXPECT_NE(vc->rebackView->comment().find("I am ten"), std::string::npos);
    EXPECT_TRUE(card->dialogueArr()[0]->userInteractionEnabled());
}

TEST(TalkGrade, ClampedAtNoLevel) {
    // The values follow 6 minus the score, held between 0 and 5: a score of 3 gives 3, 0 would
    // give 6 and is held at 5, and from 6 upwards the result is 0, no level. Follow reading
    // differs here, as its 9 still falls to E.
    const std::vector<std::pair<long long, int64_t>> rows{{0, 5}, {1, 5}, {2, 4}, {3, 3}, {4, 2}, {5, 1}, {6, 0}, {7, 0}, {40, 0}};
    for (const auto& [score, grade] : rows) EXPECT_EQ(JWCardTypeTalk::gradeForScore(score), grade) << score;
}

// ---- make a sentence ----

TEST(MakeSentence, ScoringTextIsTheAnswerThenEachPart) {
    // The separator stands before each part, so without parts the text is the bare answer with
    // nothing trailing.
    EXPECT_EQ(QNMakeSenView::scoringText("I like tea", {"I", "like", "tea"}), "I like tea_SEP_I_SEP_like_SEP_tea");
    EXPECT_EQ(QNMakeSenView::scoringText("I like tea", {}), "I like tea");
}

// ---- voice selection ----

class VoiceSelectionCard : public OneCardScreen {
protected:
    std::shared_ptr<QNCardVoiceSelectionView> card;
    // "answer" counts from one and is a string here, so "2" is the second option, B, at index 1.
    // The dialogue holds a backslash and an "n" as two characters, not a line break. The three
    // lengths are picked for the bar test: shortest, middle and longest.
    void openSelection() {
        for (const char* name : {"q.wav", "a.wav", "b.wav", "c.wav"}) writeSilence(name);
        card = open<QNCardVoiceSelectionView>({{"id", "9"},
                                               {"type", "AUDIOCHOS"},
                                               {"question", "What does she want?"},
                                               {"audio", "q.wav"},
                                               {"answer", "2"},
                                               {"dialogue", "A: Tea?\\nB: Yes, please."},
                                               {"options", json::array({{{"audio", "a.wav"}, {"len", 0}},
                                                                        {{"audio", "b.wav"}, {"len", 10}},
                                                                        {{"audio", "c.wav"}, {"len", 30}}})}});
        ASSERT_TRUE(card);
    }
    // Gives the raw status of each option in order, so that one comparison covers them all.
    std::vector<unsigned> statuses() const {
        std::vector<unsigned> out;
        for (const auto& o : card->optionViews) out.push_back(o->status());
        return out;
    }
};

// Follows the options through their states: 1 while the question and the options play, 4 once they
// have, 64 after a choice and 32 after verifying. The options change together, the ones not chosen
// included.
TEST_F(VoiceSelectionCard, PlaysThroughThenTickAndVerifyGrade) {
    openSelection();
    EXPECT_TRUE(card->hitViews().empty()) << "a tap on its question passes the overlay, which hides its panels first";
    EXPECT_EQ(statuses(), (std::vector<unsigned>{1, 1, 1}));
    EXPECT_FALSE(card->optionViews[0]->userInteractionEnabled());
    EXPECT_TRUE(card->optionViews[0]->checkButton()->hidden());
    // The verify button appears, still disabled, only when the question and the three options have
    // played to the end. Until then the boxes are hidden and the options take no taps.
    ASSERT_TRUE(until([&] { return vc->bottomStatus() == QNCardBottomVerifyDisabled; }));
    EXPECT_EQ(statuses(), (std::vector<unsigned>{4, 4, 4}));
    EXPECT_FALSE(card->optionViews[0]->checkButton()->hidden());
    EXPECT_TRUE(card->optionViews[0]->userInteractionEnabled());

    card->optionViews[0]->checkButton()->tap();
    card->optionViews[1]->checkButton()->tap();  // the choice moves
    // Counted after the choice has moved to B, so that only the repeated tap is measured. That tap
    // is logged but must not clear the tick.
    const size_t checks = cardscreen::countEvents("AudioChosItemCheckBtn");
    card->optionViews[1]->checkButton()->tap();  // already chosen: only logged
    EXPECT_EQ(cardscreen::countEvents("AudioChosItemCheckBtn"), checks + 1);
    EXPECT_FALSE(card->optionViews[0]->checkButton()->selected());
    EXPECT_TRUE(card->optionViews[1]->checkButton()->selected());
    EXPECT_EQ(statuses(), (std::vector<unsigned>{64, 64, 64}));
    EXPECT_EQ(vc->bottomStatus(), QNCardBottomVerify);

    vc->verifyButton->tap();
    EXPECT_EQ(vc->bottomStatus(), QNCardBottomNext);
    EXPECT_EQ(vc->scoreView->level(), QNScoreLevelRight);
    EXPECT_EQ(stored(), static_cast<int64_t>(QNScoreLevelRight));
    EXPECT_EQ(statuses(), (std::vector<unsigned>{32, 32, 32}));
    EXPECT_FALSE(card->optionViews[1]->checkButton()->userInteractionEnabled());
    EXPECT_NE(vc->rebackView->comment().find(" B"), std::string::npos);
    EXPECT_NE(vc->rebackView->comment().find("Tea?\nB: Yes"), std::string::npos) << "backslash-n is a line break";
    // The tick is scaled during its pulse. A transform of 1 shows that it has returned to its
    // size, so the compared picture does not catch it halfway.
    advanceSeconds(0.5);  // the tick's pulse is over
    EXPECT_EQ(card->optionViews[1]->checkButton()->transform().a, 1);
    expectPicture("voice_selection");
}

TEST_F(VoiceSelectionCard, ATappedWordShowsItsEntriesInTheOrderTheLookUpFoundThem) {
    const carddict::BundledDictionary dictionary({"she", "she want"});
    openSelection();
    // "What does " is 10 characters long, so offset 10 is the first letter of "she".
    card->queView->didTapBlock(*card->queView, std::string("What does ").size());  // "she"
    EXPECT_EQ(carddict::keys(vc->tipView->wordsView()->words()), (std::vector<std::string>{"she", "she want"}));
}

// The bar runs from 100 wide up to 10 short of the tick box. With the box at 260 the three bars
// would be 100, 175 and 250: length 0 gives the least, 30 the full width, and 10 the middle
// between them.
TEST_F(VoiceSelectionCard, BarsGrowWithTheOptionsLength) {
    openSelection();
    const double tickLeft = card->optionViews[0]->checkButton()->frame().minX();
    EXPECT_EQ(card->optionViews[0]->voiceButton()->frame().size.width, 100);
    EXPECT_DOUBLE_EQ(card->optionViews[1]->voiceButton()->frame().size.width, (100 + tickLeft - 10) / 2);
    EXPECT_EQ(card->optionViews[2]->voiceButton()->frame().size.width, tickLeft - 10);
    EXPECT_EQ(card->optionViews[1]->titleView()->text(), "B");
    // A replay after verifying shows the playing state, then the judged one.
    ASSERT_TRUE(until([&] { return vc->bottomStatus() == QNCardBottomVerifyDisabled; }));
    // The third option is ticked while the answer is the second. This sets the chosen option apart
    // from the right one, so the checks below can tell which of them the colours follow.
    card->optionViews[2]->checkButton()->tap();
    vc->verifyButton->tap();
    EXPECT_EQ(vc->scoreView->level(), QNScoreLevelWrong);
    // Judged, every option is grey, the right one (B) too: the chosen one
    // a grey bar with its tick box still ticked, in grey, and a white
    // letter; the others a grey-lined bar, an empty grey box and a grey
    // letter.
    auto hex = [](const ui::Color& c) { return c.redByte() << 16 | c.greenByte() << 8 | c.blueByte(); };
    // A button without a picture gives "(none)", so the comparison fails with a readable name and
    // no null image is read.
    auto shown = [](const ui::Button& b) {
        const auto image = b.currentBackgroundImage();
        return image ? image->name() : "(none)";
    };
    struct Judged {
        size_t option;
        bool chosen;
        const char* bar;
        const char* box;
        int letter;
    };
    for (const Judged& j : {Judged{0, false, "form_grayline", "ticket_empty_gray", 0xDFDFDF},
                            Judged{1, false, "form_grayline", "ticket_empty_gray", 0xDFDFDF},
                            Judged{2, true, "form_gray", "ticket_Selected_gray", 0xFFFFFF}}) {
        const auto& option = card->optionViews[j.option];
        EXPECT_EQ(option->checkButton()->selected(), j.chosen) << j.option;
        EXPECT_FALSE(option->checkButton()->hidden()) << j.option;
        EXPECT_EQ(shown(*option->voiceButton()), j.bar) << j.option;
        EXPECT_EQ(shown(*option->checkButton()), j.box) << j.option;
        EXPECT_EQ(hex(option->titleView()->textColor()), j.letter) << j.option;
        EXPECT_EQ(option->waveView()->image()->name(), "wave_gray") << j.option;
    }
    EXPECT_EQ(card->speakerButton->imageForState(ui::StateNormal)->name(), "voice_pic");
    card->optionViews[0]->voiceButton()->tap();
    // The replay starts and ends in its own time, so the test waits for each state. The wave's
    // frames are read in between, while the option is playing.
    ASSERT_TRUE(until([&] { return card->optionViews[0]->status() == QNCardVoiceOptionView::Playing; }));
    // Playing, the wave runs a blank frame, then the two green ones.
    std::vector<std::string> frames;
    for (const auto& f : card->optionViews[0]->waveView()->animationImages) frames.push_back(f->name());
    EXPECT_EQ(frames, (std::vector<std::string>{"", "wave_green_1", "wave_green_0"}));
    ASSERT_TRUE(until([&] { return card->optionViews[0]->status() == QNCardVoiceOptionView::Judged; }));
}

// ---- question and answer ----

TEST(QuestionAnswerOrder, TilesMustRunThroughTheAnswer) {
    struct Row {
        std::vector<std::string> tiles;
        const char* answer;
        bool right;
    };
    // The tiles must be found one after another in the answer, whatever their case. In "the dog
    // saw the cat", placing "cat" before "saw" goes back from position 16 to 8 and fails. "at" has
    // to be matched after "sat", not inside "cat", or a correct order would be refused.
    const std::vector<Row> rows{
        {{"I", "Like", "tea"}, "I like tea", true},
        {{"Like", "I", "tea"}, "I like tea", false},
        {{"ice cream", "is", "cold"}, "Ice cream is cold", true},
        // A word that is also inside an earlier one ("at" in "cat").
        {{"the cat", "sat", "at", "home"}, "The cat sat at home", true},
        // A repeated word, in either order of its tiles.
        {{"the", "dog", "saw", "the", "cat"}, "the dog saw the cat", true},
        {{"the", "cat", "saw", "the", "dog"}, "the dog saw the cat", false},
        // A tile not in the answer harms only found tiles after it.
        {{"I", "like", "tea", "lemon"}, "I like tea", true},
        {{"lemon", "I", "like", "tea"}, "I like tea", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(QNCardQuestionAnswerView::answerInOrder(row.tiles, row.answer), row.right) << row.answer;
}

class QuestionAnswerCard : public OneCardScreen {};

// Takes the card from the tutor's question to an answer by dragging. While the question plays, the
// drag button and the tiles are disabled; both open together when it ends.
TEST_F(QuestionAnswerCard, QuestionThenOrderingAndVerify) {
    writeSilence("q.wav");
    // The tutor's pictures as the app ships them.
    const std::string images = sys::joinPath(sys::Bundle::main().resourcePath(), "images");
    sys::createDirectory(images);
    for (const char* file : {"gif_master@2x.gif", "master@2x.png"}) {
        // An old copy is removed first, so that the picture used is the one from the app's own
        // images.
        sys::removeItem(sys::joinPath(images, file));
        ASSERT_TRUE(sys::copyItem(sys::joinPath(CARDS_BUNDLE_IMAGES, file), sys::joinPath(images, file))) << file;
    }
    auto card = open<QNCardQuestionAnswerView>({{"id", "11"},
                                                {"type", "SORT"},
                                                {"ques_audio", "q.wav"},
                                                {"ans_audio", "a.wav"},
                                                {"answer", "I like tea"},
                                                {"evaluation", "我喜欢茶"},
                                                {"parts", json::array({{{"part", "I"}}, {{"part", "like"}}, {{"part", "tea"}}})}});
    ASSERT_TRUE(card);
    // The script has the same form as the sentence card's scoring text: the answer, then each part
    // behind a separator.
    EXPECT_EQ(card->script(), "I like tea_SEP_I_SEP_like_SEP_tea");
    EXPECT_FALSE(card->animateAudioView->clipsToBounds()) << "the bubble's sound badge is not cut round";
    EXPECT_EQ(vc->bottomStatus(), QNCardBottomAnswerModeDisabled);
    // The tutor talks for a second, then shows its still.
    const auto& tutor = card->lorixView;
    ASSERT_TRUE(tutor->image());
    // The name is free of the "@2x" in the file's name. More than one image inside it shows that
    // the file was read as an animation.
    EXPECT_EQ(tutor->image()->name(), "gif_master.gif");
    EXPECT_GT(tutor->image()->images().size(), 1u);
    EXPECT_TRUE(tutor->isAnimating());
    EXPECT_FALSE(vc->replyModeSelectView->hidden());
    EXPECT_FALSE(vc->replyModeSelectView->btnDrag()->enabled());
    EXPECT_FALSE(card->dragView->userInteractionEnabled());
    ASSERT_TRUE(until([&] { return vc->bottomStatus() == QNCardBottomAnswerMode; }));
    EXPECT_TRUE(vc->replyModeSelectView->btnDrag()->enabled());
    EXPECT_TRUE(card->dragView->userInteractionEnabled());
    expectPicture("question_answer");
    ASSERT_TRUE(until([&] { return !tutor->isAnimating(); }));
    EXPECT_EQ(tutor->displayedImage()->name(), "master");
    EXPECT_FALSE(tutor->displayedImage()->isPlaceholder());

    vc->replyModeSelectView->btnDrag()->tap();
    EXPECT_EQ(card->replyMode(), QNCardQuestionAnswerView::kModeDrag);
    EXPECT_EQ(card->titleView()->text(), "请拖拽作答");
    EXPECT_EQ(vc->bottomStatus(), QNCardBottomVerify);
    // The places of the tiles are noted after dragging is chosen and before verifying, since
    // verifying brings up the panel. Each tile must then be covered where it was and not pushed
    // away.
    std::vector<ui::Rect> tilesWere;
    for (const auto& tile : card->dragView->views()) tilesWere.push_back(onScreen(*tile));
    vc->verifyButton->tap();
    EXPECT_EQ(card->titleView()->text(), "问答题");
    EXPECT_EQ(vc->bottomStatus(), QNCardBottomNext);
    // The test does not put the tiles in order, so it does not know whether they are right. The
    // card's own check decides which grade to expect, and the shown and the stored grade must both
    // agree with it.
    const auto grade = card->checkAnswer() ? QNScoreLevelRight : QNScoreLevelWrong;
    EXPECT_EQ(vc->scoreView->level(), grade);
    EXPECT_EQ(stored(), static_cast<int64_t>(grade));
    EXPECT_EQ(card->audioControlStatus(), QNRebackAudioStyleAnswerNoOwn);
    for (size_t i = 0; i < tilesWere.size(); ++i) {
        const auto& tile = card->dragView->views().at(i);
        expectPanelOverTheCard(*tile, tilesWere[i], "tile " + tile->displayedText());
    }
    expectPicture("question_answer_answered");
    // Answer again: the verify button returns.
    card->record();
    EXPECT_EQ(vc->bottomStatus(), QNCardBottomVerify);
}

}  // namespace
