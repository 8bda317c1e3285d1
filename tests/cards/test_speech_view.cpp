// The speaking cycle of a card on the card screen: the microphone hears the
// fixture recording, the scoring server is on loopback and the model folder
// is the generated fixture; the two scorings race on the virtual clock.
#include <gtest/gtest.h>

#include "cards/QNSenFollowView.h"
#include "platform/sys/AudioInput.h"
#include "speech/QNSpeechEngine.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Snapshot.h"
#include "tests/cards/CardScreenFixture.h"
#include "tests/speech/SpeechTestSupport.h"
#include "tests/support/FileSizeCap.h"
#include "tests/support/Pixels.h"

using nlohmann::json;
using namespace cardscreen;

namespace {

class SpeakingCardTest : public speechtest::SpeechTest {
protected:
    std::shared_ptr<ui::Window> key = std::make_shared<ui::Window>();
    std::shared_ptr<QNCardViewController> vc;
    std::shared_ptr<QNSenFollowView> card;

    void SetUp() override {
        SpeechTest::SetUp();
        key->makeKeyAndVisible();
        installCatalogue();
        QNLocalSpeechEngine::shareEngine();
        json mission = followMission(1);
        mission["items"][0]["question"] = "good @morning@ how are you";
        writeMissionText(kMission1, mission.dump());
        sys::AudioInput::setMicrophone(sys::microphoneFromWav(speechtest::sampleRecording()));
        vc = openCardScreen(key, kMission1);
        card = std::dynamic_pointer_cast<QNSenFollowView>(vc->currentCardView());
        ASSERT_TRUE(card);
    }

    // Records the whole sample and taps the finish button.
    void recordAnswer() {
        ASSERT_EQ(vc->bottomStatus(), QNCardBottomRecord);
        vc->recordBtn->tap();
        EXPECT_EQ(vc->bottomStatus(), QNSpeechViewBase::kStatusRecording);
        EXPECT_FALSE(card->markingView()->hidden());
        EXPECT_EQ(card->markingView()->text(), "录音中");
        EXPECT_TRUE(card->titleView()->hidden());
        advanceSeconds(sampleSeconds() + 0.3);
        // The input thread hands its buffers over as the clock passes them:
        // wait (bounded) until the whole sample is in the recording.
        const double expected = 44 + sampleSeconds() * 32000;
        speechtest::serveUntil([&] {
            const auto bytes = sys::readFile(card->recorder()->path());
            return bytes && static_cast<double>(bytes->size()) >= expected - 1024 &&
                   vc->voiceView->animateView()->frame().size.width > 1;
        });
        EXPECT_GT(vc->voiceView->animateView()->frame().size.width, 1) << "the level bar follows the voice";
        vc->recordFinishBtn->tap();
        EXPECT_EQ(vc->bottomStatus(), 0u);
        EXPECT_EQ(card->markingView()->text(), "评分中");
        EXPECT_FALSE(card->markingView()->hidden());
    }
    static double sampleSeconds() {
        const auto bytes = sys::readFile(speechtest::sampleRecording());
        return bytes ? (static_cast<double>(bytes->size()) - 44) / 32000 : 0;
    }
    bool graded() {
        return speechtest::serveUntil([this] { return vc->bottomStatus() == QNCardBottomNext && !vc->scoreView->hidden(); },
                                      std::chrono::seconds(30));
    }
};

TEST_F(SpeakingCardTest, NetworkResultWithinThreeSecondsGradesTheCard) {
    replyWhenOpened(200, R"({"level":"excellent"})");
    QNLocalSpeechEngine::globalQueue().setSuspended(true);
    recordAnswer();
    gate.open();
    ASSERT_TRUE(graded());
    EXPECT_EQ(vc->scoreView->level(), QNScoreLevelA);
    EXPECT_FALSE(vc->scoreView->offline());
    EXPECT_EQ(vc->progress()["0"], 1);
    EXPECT_TRUE(card->markingView()->hidden());
    EXPECT_FALSE(card->titleView()->hidden());
    EXPECT_FALSE(vc->rebackView->isHidden()) << "the review panel opens with the grade";
    EXPECT_EQ(server.requestsTo(speechtest::kScoringPath).size(), 1u);
}

TEST_F(SpeakingCardTest, LocalResultIsTakenAtThreeSecondsAndMarkedOffline) {
    replyWhenOpened(200, R"({"level":"excellent"})");
    recordAnswer();
    ASSERT_TRUE(localScoringDone());
    EXPECT_EQ(vc->bottomStatus(), 0u) << "online, the local result waits for the network";
    advanceSeconds(3);
    ASSERT_TRUE(graded());
    EXPECT_TRUE(vc->scoreView->offline());
    ASSERT_TRUE(vc->progress()["0"].is_number());
    EXPECT_LT(vc->progress()["0"].get<int64_t>(), 0) << "a grade from the device is stored negated";
}

TEST_F(SpeakingCardTest, FailuresShowTheirMessages) {
    // A recording the disk has no room for is not scored: the card says so
    // where its title was, above the sentence, until the learner records
    // again.
    {
        const testsupport::FileSizeCap full(QNRecorder::kHeaderBytes + 4096);
        vc->recordBtn->tap();
        advanceSeconds(1);
        EXPECT_TRUE(speechtest::serveUntil([&] { return card->recorder()->writeFailed(); }));
        vc->recordFinishBtn->tap();
    }
    EXPECT_EQ(vc->bottomStatus(), QNCardBottomRecord);
    EXPECT_FALSE(card->nextFlag());
    EXPECT_TRUE(server.requestsTo(speechtest::kScoringPath).empty());
    EXPECT_FALSE(card->noticeLabel()->hidden());
    EXPECT_EQ(card->noticeLabel()->text(), "录音没能保存，请再录一次");
    EXPECT_TRUE(card->titleView()->hidden());
    EXPECT_TRUE(card->markingView()->hidden());
    const ui::Rect notice = card->noticeLabel()->convertRectTo(card->noticeLabel()->bounds(), nullptr);
    const ui::Rect sentence = card->queLabel->convertRectTo(card->queLabel->bounds(), nullptr);
    const ui::Rect whole = card->convertRectTo(card->bounds(), nullptr);
    EXPECT_LE(notice.maxY(), sentence.minY());
    EXPECT_GE(notice.minX(), whole.minX());
    EXPECT_LE(notice.maxX(), whole.maxX());
    EXPECT_LE(card->noticeLabel()->sizeThatFits(ui::Size{notice.width(), 1000}).height, notice.height())
        << "the whole message shows";
    key->layoutIfNeeded();
    testsupport::keepPicture(*ui::renderView(*key, key->bounds(), 2, true), "card_recording_not_saved");
    vc->recordBtn->tap();
    EXPECT_TRUE(card->noticeLabel()->hidden());
    EXPECT_EQ(card->markingView()->text(), "录音中");
    card->willEndPlay();
    EXPECT_FALSE(card->titleView()->hidden());

    // Nor is one the device's scorer has no room to work on: the same notice,
    // not a grade.
    {
        const std::string work = sys::joinPath(QNHmmDataDirectory(), "hmmtmp");
        sys::removeItem(work);
        sys::writeFile(work, "in the way");
        sys::AudioInput::setMicrophone(sys::microphoneFromWav(speechtest::sampleRecording()));
        recordAnswer();
        ASSERT_TRUE(speechtest::serveUntil([] {
            auto op = QNSpeechEngine::sharedInstance().localOperation();
            return op && op->isFinished();
        }));
        advanceSeconds(3);
        EXPECT_TRUE(speechtest::serveUntil([&] { return !card->noticeLabel()->hidden(); }));
        sys::removeItem(work);
    }
    EXPECT_EQ(card->noticeLabel()->text(), "录音没能保存，请再录一次");
    EXPECT_EQ(vc->bottomStatus(), QNCardBottomRecord);
    EXPECT_FALSE(card->nextFlag());
    EXPECT_TRUE(vc->scoreView->hidden());
    EXPECT_FALSE(vc->progress().contains("0")) << "nothing is stored";
    EXPECT_TRUE(card->markingView()->hidden());

    // An answer over 30 seconds is not scored. (The answer above did reach
    // the scoring server: every answer goes to both scorers.)
    const size_t scoredBefore = server.requestsTo(speechtest::kScoringPath).size();
    sys::AudioInput::setMicrophone(sys::microphoneFromSamples(std::vector<int16_t>(16000 * 31, 0)));
    vc->recordBtn->tap();
    advanceSeconds(30.5);
    vc->recordFinishBtn->tap();
    EXPECT_EQ(vc->bottomStatus(), QNCardBottomRecord);
    auto hud = ui::ProgressHUD::HUDForView(key);
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->displayedText(), "录音时间过长");
    EXPECT_EQ(server.requestsTo(speechtest::kScoringPath).size(), scoredBefore);
    // The indicator the finish button started runs on: only the failure
    // alert (or a card that stops it with its result) stops it.
    EXPECT_TRUE(card->indicatorView()->isAnimating());

    // No result at all: the network failure alert.
    card->getResultFailed();
    EXPECT_FALSE(card->indicatorView()->isAnimating());
    const auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title, "网络异常");
    EXPECT_EQ(alerts[0]->message, "网络连接超时，请重试");

    // Leaving while recording discards the recording and restores the bar.
    vc->recordBtn->tap();
    ui::Application::shared().becomeActive();
    ui::Application::shared().enterBackground();
    EXPECT_FALSE(card->recording());
    EXPECT_EQ(vc->bottomStatus(), QNCardBottomRecord);
}

TEST_F(SpeakingCardTest, AnAnswerInWhichNothingWasHeardGetsTheLowestGradeAlone) {
    replyWhenOpened(200, R"({"level":"excellent"})");
    // A tenth of a second of silence: too short for the sentence to be said
    // in, the scorer finds nothing in it.
    sys::AudioInput::setMicrophone(sys::microphoneFromSamples(std::vector<int16_t>(16000 / 10, 0)));
    vc->recordBtn->tap();
    advanceSeconds(0.1);
    speechtest::serveUntil([&] {
        const auto bytes = sys::readFile(card->recorder()->path());
        return bytes && bytes->size() >= 44 + 3 * QNRecorder::kBufferBytes;
    });
    vc->recordFinishBtn->tap();
    ASSERT_TRUE(localScoringDone());
    advanceSeconds(3);
    ASSERT_TRUE(graded());
    EXPECT_EQ(vc->scoreView->level(), QNScoreLevelE);
    EXPECT_TRUE(card->noticeLabel()->hidden()) << "the grade alone, the title where it was";
    EXPECT_FALSE(card->titleView()->hidden());
    ASSERT_FALSE(vc->rebackView->isHidden());
    EXPECT_FALSE(vc->rebackView->retryBtn()->hidden());
    key->layoutIfNeeded();
    testsupport::keepPicture(*ui::renderView(*key, key->bounds(), 2, true), "card_nothing_heard");
    card->willEndPlay();
}

// No result from either side (the device's text was no JSON, the server's
// reply neither): the network alert, the spinner stopped, the title back,
// and no grade.
TEST_F(SpeakingCardTest, NoUsableResultShowsTheNetworkAlert) {
    replyWhenOpened(200, "ok");
    gate.open();
    QNLocalSpeechEngine::reportNextTextForTesting(std::string("ok"));
    recordAnswer();
    ASSERT_TRUE(localScoringDone());
    advanceSeconds(3);
    ASSERT_TRUE(speechtest::serveUntil([] { return !ui::AlertView::visibleAlerts().empty(); }));
    const auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title, "网络异常");
    EXPECT_EQ(alerts[0]->message, "网络连接超时，请重试");
    EXPECT_FALSE(card->indicatorView()->isAnimating());
    EXPECT_TRUE(card->markingView()->hidden());
    EXPECT_FALSE(card->titleView()->hidden());
    EXPECT_TRUE(card->noticeLabel()->hidden());
    EXPECT_FALSE(card->nextFlag());
    EXPECT_TRUE(vc->scoreView->hidden());
    EXPECT_FALSE(vc->progress().contains("0")) << "nothing is stored";
}

TEST_F(SpeakingCardTest, MediaNamesStayInTheMissionFolder) {
    auto repe = std::dynamic_pointer_cast<QNCardREPE>(card->card());
    ASSERT_TRUE(repe);
    const std::string folder = QNLessonDataDirectory() + "/1-1-0-0-0-0/" + kMission1 + "/";
    EXPECT_EQ(repe->mediaPath("a.mp3"), folder + "a.mp3");
    EXPECT_EQ(repe->imagePath("p.png"), folder + "image/p.png");
    for (const char* name : {"../a.mp3", "../../../etc/passwd", "/etc/passwd", "x/y.mp3", "..", ".", ""}) {
        EXPECT_EQ(repe->mediaPath(name), "") << name;
        EXPECT_EQ(repe->imagePath(name), "") << name;
    }
    repe->audio = "../../secret.wav";
    EXPECT_FALSE(card->menterVoicePath());
}

}  // namespace
