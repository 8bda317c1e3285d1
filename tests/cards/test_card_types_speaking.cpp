// One spoken answer per speaking card type, end to end: a recording spoken
// by a speech synthesiser is what the microphone hears, the card sends it,
// and the grade (and the misread words) come from the local scoring engine
// on the generated models, or from the scoring server on loopback.
#include <gtest/gtest.h>

#include "cards/JWCardTypeTalk.h"
#include "cards/QNCardQuestionAnswerView.h"
#include "cards/QNMakeSenView.h"
#include "cards/QNSenFollowView.h"
#include "speech/QNResultAdapter.h"
#include "speech/QNSpeechEngine.h"
#include "tests/cards/CardTypesFixture.h"

using nlohmann::json;

namespace {

// The sentence two of the cards below expect. They are given its halves in reverse order, "how are
// you" then "good morning", so joining the parts as they come does not give this answer.
constexpr const char* kSpokenText = "good morning how are you";

// Shared steps for one answer. A test sets the server's reply with replyWhenOpened, opens its
// card, speaks, and then calls exactly one of gradedLocally or gradedByServer. Only the second
// opens the gate, so the choice between them decides which grader the screen hears from.
class SpokenAnswer : public cardtypes::OneCardScreen {
protected:
    const std::string spoken = CARDS_SPOKEN_WAV;

    void speakIt() { speak(spoken, wavSeconds(spoken)); }

    // The local result is taken once the network has had its three seconds.
    void gradedLocally() {
        // The engine has to finish before the clock moves. That way its result is already there
        // when the three seconds run out, and the grade does not depend on how fast the machine
        // is.
        ASSERT_TRUE(localScoringDone());
        advanceSeconds(3);
        ASSERT_TRUE(graded());
        EXPECT_TRUE(vc->scoreView->offline());
        EXPECT_LT(stored().get<int64_t>(), 0) << "a grade from the device is stored negated";
    }
    // No time is advanced here, so the grade has to come from the reply and not from the three
    // second fallback to the device.
    void gradedByServer() {
        gate.open();
        ASSERT_TRUE(graded());
        EXPECT_FALSE(vc->scoreView->offline());
    }
    // What the local engine makes of the recording the card sent.
    QNSpeechResult engineResult(const std::string& text, QNQuestionType type) {
        // Needs a speaking card on screen that has already recorded, because the recording is read
        // back from that card's recorder. The cast gives null for any other kind of card.
        auto card = std::dynamic_pointer_cast<QNSpeechViewBase>(vc->currentCardView());
        // Asks the engine directly for the same text, file and question type. Tests compare the
        // screen with this result instead of a fixed grade, so they check that the card and engine
        // agree.
        const auto reply = QNLocalSpeechEngine::shareEngine().getFeedback(text, card->recorder()->path(), type);
        // A missing reply is parsed as the JSON literal null, since parsing an empty string would
        // throw.
        return QNResultAdapter::resultAdapter(json::parse(reply.value_or("null")), card->catagory().value_or(""));
    }
};

// ---- follow reading ----

class FollowSpoken : public SpokenAnswer {
protected:
    std::shared_ptr<QNSenFollowView> card;
    void openFollow() {
        // The @ marks do not count in the displayed text: "Good morning, how are you?" has
        // "morning" at unit 5 and "are" at unit 18, the places the tests look at.
        card = open<QNSenFollowView>({{"id", "1"}, {"type", "REPE"}, {"question", "Good @morning@, how are you?"}, {"audio", ""}});
        ASSERT_TRUE(card);
    }
    // Returns a copy of the colour because the attribute pointer leads into the local text. A unit
    // without a colour gives nullopt, so a comparison with a colour fails cleanly.
    std::optional<ui::Color> colourAt(size_t unit) const {
        const auto text = card->queLabel->attributedText();
        const auto* c = text.attribute<ui::Color>(ui::kForegroundColorAttributeName, unit);
        return c ? std::optional<ui::Color>(*c) : std::nullopt;
    }
};

TEST_F(FollowSpoken, ServerGradeAndMistakes) {
    // Positions count words from 0: Good 0, morning 1, how 2, are 3. An entry under "error" turns
    // its word red, one under "confusion" orange.
    replyWhenOpened(200, R"({"level":"not bad","error":[{"pos":1,"word":"morning"}],"confusion":[{"pos":3,"word":"are"}]})");
    // With the engine's queue suspended no local result can arrive first, so the grade seen must
    // be the server's.
    QNLocalSpeechEngine::globalQueue().setSuspended(true);
    openFollow();
    speakIt();
    gradedByServer();
    EXPECT_EQ(vc->scoreView->level(), QNScoreLevelC);
    EXPECT_EQ(colourAt(5), ui::Color::rgba(1, 0, 0)) << "morning";
    EXPECT_EQ(colourAt(18), ui::Color::rgba(1, 0.5, 0)) << "are";
    EXPECT_NE(colourAt(0), ui::Color::rgba(1, 0, 0)) << "good";
    const auto requests = server.requestsTo(speechtest::kScoringPath);
    ASSERT_EQ(requests.size(), 1u);
    expectPicture("follow_spoken");
}

TEST_F(FollowSpoken, LocalGradeAndMistakes) {
    // The gate stays shut in this test. The reply is there so that the request is pending while
    // the device grades.
    replyWhenOpened(200, R"({"level":"excellent"})");
    openFollow();
    speakIt();
    gradedLocally();
    // Runs the engine again on the recording the card has just made, with the card's own script.
    const QNSpeechResult result = engineResult(*card->script(), kQNQuestionTypeFeedback);
    EXPECT_EQ(vc->scoreView->level(), QNSenFollowView::gradeForScore(result.score)) << result.score;
    const auto words = QNSenFollowView::scoredWordRanges(card->sentence());
    // The generated models hear the synthesiser badly: every word is marked.
    EXPECT_FALSE(result.mistakes.empty());
    for (const auto& mistake : result.mistakes) {
        // Mirrors the clamping of positions: with five words a position of 7 marks the last word,
        // index 4, and an entry without a position marks the first. The colour is read at the
        // word's first unit.
        const size_t pos = std::min<size_t>(mistake.value("pos", 0), words.size() - 1);
        // Type 1 is a red mistake; every other type, or none at all, is orange.
        const auto expected = mistake.value("type", 0) == 1 ? ui::Color::rgba(1, 0, 0) : ui::Color::rgba(1, 0.5, 0);
        EXPECT_EQ(colourAt(words[pos].location), expected) << mistake.dump();
    }
}

// ---- talk ----

class TalkSpoken : public SpokenAnswer {
protected:
    std::shared_ptr<JWCardTypeTalk> card;
    // Opens a two line dialogue in which the other speaker goes first and the learner's line is
    // second, at index 1 of dialogueArr.
    void openTalk() {
        writeSilence("tom.wav");
        // An evaluation that needs more than the review panel's 240 points.
        card = open<JWCardTypeTalk>(
            {{"id", "3"},
             {"type", "TALK"},
             {"evaluation", "别人向你问好时，用同一句话回应就可以了。早上见面说 Good morning，下午说 Good afternoon，"
                            "晚上说 Good evening。熟人之间也可以只说 Morning 或者 Hi，回答 How are you 时常说 "
                            "Fine, thank you, and you? 晚上道别时说 Good night。"},
             {"talk", json::array({{{"role", "tom"}, {"text", "Hello!"}, {"audio", "tom.wav"}},
                                   {{"role", "me"}, {"text", "Good morning, how are you?"}, {"audio", "me.wav"}}})}});
        ASSERT_TRUE(card);
        // The learner can speak only once tom's line is over, so wait for the record button before
        // any test goes on.
        ASSERT_TRUE(until([&] { return vc->bottomStatus() == QNCardBottomRecord; }));
    }
};

TEST_F(TalkSpoken, ServerGrade) {
    replyWhenOpened(200, R"({"level":"well done"})");
    QNLocalSpeechEngine::globalQueue().setSuspended(true);
    openTalk();
    // Measured before speaking, while the review panel is not up yet, to have a position to
    // compare with once it covers the card.
    const ui::Rect lineWas = onScreen(*card->dialogueArr()[1]);
    speakIt();
    gradedByServer();
    EXPECT_EQ(vc->scoreView->level(), QNScoreLevelB);
    const auto requests = server.requestsTo(speechtest::kScoringPath);
    ASSERT_EQ(requests.size(), 1u);
    // The panel is as high as it gets, over the card, and its comment
    // scrolls; the learner's own line stays where it was.
    expectPanelOverTheCard(*card->dialogueArr()[1], lineWas, "the learner's line");
    EXPECT_EQ(vc->rebackView->frame().height(), QNCardRebackView::kMaxHeight);
    const auto comment = vc->rebackView->commentScrollView();
    // Content taller than its frame is what makes the comment scroll, which the long evaluation
    // text above is there to cause.
    EXPECT_GT(comment->contentSize().height, comment->frame().height());
    expectPicture("talk_spoken");
}

TEST_F(TalkSpoken, LocalGrade) {
    replyWhenOpened(200, R"({"level":"excellent"})");
    openTalk();
    speakIt();
    gradedLocally();
    const QNSpeechResult result = engineResult(*card->script(), kQNQuestionTypeFeedback);
    // The score goes through the talk card's own gradeForScore, and the level is widened to the
    // integer type that function is compared in.
    EXPECT_EQ(static_cast<int64_t>(vc->scoreView->level()), JWCardTypeTalk::gradeForScore(result.score))
        << result.score;
}

// ---- make a sentence ----

class MakeSentenceSpoken : public SpokenAnswer {
protected:
    std::shared_ptr<QNMakeSenView> card;
    // The answer is a parameter so that a test can declare either word order to be the right one.
    void openSentence(const std::string& answer) {
        card = open<QNMakeSenView>({{"id", "5"},
                                    {"type", "MKST"},
                                    {"question", "用这些词造句"},
                                    {"answer", answer},
                                    {"evaluation", "问候"},
                                    {"parts", json::array({{{"part", "how are you"}}, {{"part", "good morning"}}})}});
        ASSERT_TRUE(card);
        EXPECT_EQ(vc->bottomStatus(), QNCardBottomRecord);
    }
};

TEST_F(MakeSentenceSpoken, TheSentenceRecogniserJudgesTheOrder) {
    // The recording made for the generated models, so the recogniser tells
    // the orders apart; the synthesiser's voice is for the other cards.
    struct Row {
        const char* answer;
        QNScoreLevel grade;
    };
    // Both rounds play the same recording and change only the expected answer, so a different
    // grade can come only from the order of the words. The reply is set again for each round
    // because each opens a new card.
    for (const Row row : {Row{kSpokenText, QNScoreLevelRight}, Row{"how are you good morning", QNScoreLevelWrong}}) {
        replyWhenOpened(200, R"({"status":1})");
        openSentence(row.answer);
        // The script carries the answer first and then each part in the given order, joined by
        // _SEP_, for example "good morning how are you_SEP_how are you_SEP_good morning".
        EXPECT_EQ(card->script(), std::string(row.answer) + "_SEP_how are you_SEP_good morning");
        speak(speechtest::sampleRecording(), wavSeconds(speechtest::sampleRecording()));
        gradedLocally();
        EXPECT_EQ(vc->scoreView->level(), row.grade) << row.answer;
        // The comment names the right answer whether the learner was right or wrong.
        EXPECT_NE(vc->rebackView->comment().find(row.answer), std::string::npos);
    }
}

TEST_F(MakeSentenceSpoken, SynthesisedVoiceByServerAndEngine) {
    replyWhenOpened(200, R"({"status":1})");
    QNLocalSpeechEngine::globalQueue().setSuspended(true);
    openSentence(kSpokenText);
    speakIt();
    gradedByServer();
    EXPECT_EQ(vc->scoreView->level(), QNScoreLevelRight);
    const auto requests = server.requestsTo(speechtest::kScoringPath);
    ASSERT_EQ(requests.size(), 1u);
    // The local engine's verdict on the same recording, as the card would grade it.
    const QNSpeechResult result = engineResult(*card->script(), kQNQuestionTypeMKST);
    // Only the range is checked: with the synthesised voice, the verdict itself is not fixed here.
    EXPECT_GE(result.score, 0);
    expectPicture("make_sentence");
}

// ---- question and answer, spoken ----

class QuestionAnswerSpoken : public SpokenAnswer {
protected:
    std::shared_ptr<QNCardQuestionAnswerView> card;
    void openQuestion() {
        writeSilence("q.wav");
        card = open<QNCardQuestionAnswerView>({{"id", "11"},
                                               {"type", "SORT"},
                                               {"ques_audio", "q.wav"},
                                               {"answer", kSpokenText},
                                               {"parts", json::array({{{"part", "how are you"}}, {{"part", "good morning"}}})}});
        ASSERT_TRUE(card);
        // The choice of answer mode appears after the card has opened with its question audio, so
        // wait for it before tapping.
        ASSERT_TRUE(until([&] { return vc->bottomStatus() == QNCardBottomAnswerMode; }));
    }
    // The spoken mode from the bottom bar records at once.
    void answerAloud() {
        // The microphone must be in place before the tap, since the tap starts the recording at
        // once and the opening words would otherwise be lost.
        sys::AudioInput::setMicrophone(sys::microphoneFromWav(spoken));
        vc->replyModeSelectView->btnAudio()->tap();
        ASSERT_EQ(card->replyMode(), QNCardQuestionAnswerView::kModeAudio);
        ASSERT_EQ(vc->bottomStatus(), QNSpeechViewBase::kStatusRecording);
        const double seconds = wavSeconds(spoken);
        advanceSeconds(seconds + 0.3);
        speechtest::serveUntil([&] {
            const auto bytes = sys::readFile(card->recorder()->path());
            // Waits until the file holds nearly all of the speech: a 44 byte header plus 32000
            // bytes a second, less 1024 bytes of slack. Two seconds need 44 + 64000 - 1024 = 63020
            // bytes. A file that cannot be read yet counts as not ready.
            return bytes && static_cast<double>(bytes->size()) >= 44 + seconds * 32000 - 1024;
        });
        vc->recordFinishBtn->tap();
    }
};

TEST_F(QuestionAnswerSpoken, ServerGrade) {
    // Status 0 grades the answer wrong although the words were the right ones, which shows that
    // the server's verdict is used as it stands.
    replyWhenOpened(200, R"({"status":0})");
    QNLocalSpeechEngine::globalQueue().setSuspended(true);
    openQuestion();
    answerAloud();
    gradedByServer();
    EXPECT_EQ(vc->scoreView->level(), QNScoreLevelWrong);
    EXPECT_EQ(card->audioControlStatus(), QNRebackAudioStyleAnswer);
    const auto requests = server.requestsTo(speechtest::kScoringPath);
    ASSERT_EQ(requests.size(), 1u);
}

TEST_F(QuestionAnswerSpoken, LocalGrade) {
    replyWhenOpened(200, R"({"status":1})");
    openQuestion();
    answerAloud();
    gradedLocally();
    const QNSpeechResult result = engineResult(*card->script(), kQNQuestionTypeMKST);
    // This card knows only right and wrong: a score of zero is wrong and any other score is right.
    EXPECT_EQ(vc->scoreView->level(), result.score ? QNScoreLevelRight : QNScoreLevelWrong) << result.score;
}

}  // namespace
