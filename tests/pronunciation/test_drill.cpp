// The pronunciation drill on a signed-in learner's catalogue: rows timed on
// the virtual clock, the microphone fed the fixture recording, the scoring
// server and the app server on loopback, and the generated model folder for
// the device's scorer.
#include <gtest/gtest.h>

#include <cmath>

#include "app/QNServerConfig.h"
#include "kit/Palette.h"
#include "kit/XAppearance.h"
#include "lessons/JWDataManager.h"
#include "lessons/LessonsHooks.h"
#include "lessons/QNCardNoticePopover.h"
#include "lessons/QNLessonUnlockPopover.h"
#include "lessons/QNMissionFailPopover.h"
#include "lessons/QNMissionEnd.h"
#include "lessons/QNMissionSuccessPopover.h"
#include "platform/sys/AudioInput.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Window.h"
#include "app/QNAnalyticsKit.h"
#include "pronunciation/QNPronViewController.h"
#include "scoring/Scoring.h"
#include "speech/QNAnswerNotice.h"
#include "speech/QNResultAdapter.h"
#include "speech/QNSpeechEngine.h"
#include "tests/lessons/LessonStoreFixture.h"
#include "tests/speech/SpeechTestSupport.h"
#include "tests/support/FileSizeCap.h"
#include "tests/support/Pixels.h"

using nlohmann::json;

namespace drilltest {

// The history keys in the finished-mission test spell this id out again, so the two must change
// together.
constexpr const char* kMission = "1-1-1-1-0-0";

// Builds one row of a mission. A sentence row (EXPREPE) keeps its text under "question" and
// ignores the evaluation argument; other types keep it under "text". The length is a string of
// seconds, which is the form rowLength reads.
json row(const char* type, const char* text, const char* length, const char* evaluation = "0") {
    json item = {{"type", type}, {"length", length}, {"audio", ""}};
    if (std::string(type) == "EXPREPE") {
        item["question"] = text;
        item["phonetic"] = "";
        item["id"] = "7";
        item["lead"] = "早上好";
    } else {
        item["text"] = text;
        item["evaluation"] = evaluation;
    }
    return item;
}

// The device's result as the drill reads it.
QNSpeechResult fromDevice(const ScoreResult& result) {
    // Going through JSON and the adapter gives the result the shape of a parsed reply. The offline
    // mark is set by hand afterwards.
    QNSpeechResult read = QNResultAdapter::resultAdapter(json::parse(result.toJson()), "getFeedback");
    read.offline = true;
    return read;
}

// A basic row of 1 s, a text row of 2 s and a sentence row of 3 s.
json threeRows() {
    return {{"items", json::array({row("EXPT", "Listen #well#", "1", "1"), row("EXPV", "中文说明", "2"),
                                   row("EXPREPE", "good #morning# how are you", "3")})}};
}

// Puts the rows at the path the controller works out from the mission id, creating the parent
// folder first. Tests call this before open(), which is given the id and not the rows.
void writeMission(const std::string& id, const json& mission) {
    const std::string path = QNPronViewController::missionFilePath(id);
    sys::createDirectory(path.substr(0, path.rfind('/')));
    sys::writeFile(path, mission.dump());
}

// Counts how often an event was recorded since SetUp cleared the records.
size_t countEvent(const std::string& name) {
    const auto names = QNAnalyticsKit::shared().eventNames();
    return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

// Adds to the speech fixture what a whole drill needs: a key window to draw in, an app server for
// progress uploads, and a lesson store filled for one user. The scoring server and the gate that
// holds back its reply come from the base fixture, so the base is set up first and torn down last.
class DrillTest : public speechtest::SpeechTest {
protected:
    std::shared_ptr<ui::Window> key = std::make_shared<ui::Window>();
    testsupport::HttpTestServer app;
    std::shared_ptr<JWDataManager> store;

    void SetUp() override {
        SpeechTest::SetUp();
        key->makeKeyAndVisible();
        app.start();
        sys::UserDefaults::standard().setObject(app.url("/"), QNServerConfig::kProductWebHostKey);
        // The user id is set before the store creates its tables and user data. The same "u1"
        // shows up later in the history keys and in the uploaded document.
        sys::UserDefaults::standard().setObject("u1", kQNUserIDKey);
        store = JWDataManager::sharedInstance();
        store->createTable();
        store->addUserData();
        // Two lessons; the second is the one the finishing test expects three stars to open.
        store->addLessonData(lessons_test::catalogue({{1, 1, 0, "teaching", "a", "", false, 2},
                                                      {2, 1, 0, "teaching", "a", "", true, 1}},
                                                     {"2", "10"}),
                             false);
        QNLocalSpeechEngine::shareEngine();
        sys::AudioInput::setMicrophone(sys::microphoneFromWav(speechtest::sampleRecording()));
        // Cleared as the last step of the setup, so that event counts in a test start from zero.
        QNAnalyticsKit::shared().clearRecords();
    }
    void TearDown() override {
        // The observer is set through a static function and would outlive the test that set it, so
        // it is removed before the servers go down.
        QNMissionEnd::setUploadObserverForTesting(nullptr);
        app.stop();
        SpeechTest::TearDown();
    }

    // Opens the drill as the second controller on a navigation stack, above an empty one. Leaving
    // the drill therefore shows as a stack of size 1, which several tests wait for. Asking for the
    // view at the end has it loaded before the test touches its parts.
    std::shared_ptr<QNPronViewController> open(const std::string& mission) {
        auto vc = XViewController::createWithNavigatorURL<QNPronViewController>(QNPronViewController::kRoute + mission,
                                                                               json::object());
        vc->initWith("initWithLevelId:", mission);
        auto nav = std::make_shared<ui::NavigationController>();
        key->setRootViewController(nav);
        nav->pushViewController(std::make_shared<ui::ViewController>(), false);
        nav->pushViewController(vc, false);
        vc->view();
        return vc;
    }
    // Moves the clock and serves what fell due.
    void pass(double seconds) {
        // The clock moves in one jump. The main loop is then served until a turn finds nothing to
        // do, or until the 500 ms limit.
        advanceSeconds(seconds);
        speechtest::serveUntil([] { return sys::MainLoop::shared().runOnce() == false; },
                               std::chrono::milliseconds(500));
    }
    // Waits for a row's score without moving the clock, so no timer of the drill runs out
    // meanwhile. What follows the grade, such as its slide and the change to the list, still needs
    // pass().
    bool graded(const QNPronViewController& vc, int row) {
        return speechtest::serveUntil([&] { return vc.cardItems()[static_cast<size_t>(row)]->score.has_value(); },
                                      std::chrono::seconds(30));
    }
    // Runs the first two rows and the sentence's listening phase.
    void reachRecording(QNPronViewController& vc) {
        // The three steps are the lengths of the rows in threeRows(): 1 s, 2 s, then the
        // sentence's 3 s of listening, after which it records. A failed ASSERT leaves this helper
        // but not the test that called it.
        pass(1.0);
        ASSERT_EQ(vc.curCard(), 1);
        pass(2.0);
        ASSERT_EQ(vc.curCard(), 2);
        pass(3.0);
        ASSERT_EQ(vc.curCell()->step(), QNPronBasicCell::kRecording);
        ASSERT_TRUE(vc.recorder()->isRecording());
    }
    // The three rows, the scoring server answering at once and the device's
    // scorer held: the drill at its sentence's recording.
    std::shared_ptr<QNPronViewController> openAtRecording(const std::string& reply) {
        writeMission(kMission, threeRows());
        replyWhenOpened(200, reply);
        gate.open();
        // While its queue is suspended the device's scorer can deliver nothing, so the grade comes
        // from the server's reply and the test knows the letter beforehand.
        QNLocalSpeechEngine::globalQueue().setSuspended(true);
        auto vc = open(kMission);
        reachRecording(*vc);
        return vc;
    }
    // Moves the clock until the level meter shows the learner's voice.
    bool voiceHeard(const QNPronViewController& vc) {
        // Moves in small steps of 0.05 s, because the time spent here is taken from the recording
        // phase. Tests wait for this before tapping the end button, so that the recording holds
        // some voice by then.
        return speechtest::serveUntil([&] {
            advanceSeconds(0.05);
            return vc.voiceView->animateView()->frame().size.width > 0;
        });
    }
    // Answers the app server's single path by its "method" parameter: version 0 for the user data,
    // the given text for a score upload, 404 for other methods. The reply text is captured by
    // value because the route lives on after this call.
    void serveProgress(const std::string& uploadReply) {
        app.route("POST", "/sns", [uploadReply](const testsupport::HttpTestServer::Request& r) {
            const std::string method = r.param("method");
            if (method == "getUserDataVersion") return testsupport::HttpTestServer::Reply(200, "0", "text/html");
            if (method == "updateUserMissionScore") return testsupport::HttpTestServer::Reply(200, uploadReply, "text/html");
            return testsupport::HttpTestServer::Reply(404, "", "text/html");
        });
    }
};

// The recording copies lie in the app home's folders.
class DrillRules : public testsupport::AppTest {};

}  // namespace drilltest

using namespace drilltest;

TEST_F(DrillRules, FilesKeysAndTables) {
    // Spaces between hash marks become hyphens, so "#want to#" turns into "want-to", and a curly
    // apostrophe becomes a straight one. The phonetic follows after a tab, and the tab stays even
    // when the phonetic is empty.
    EXPECT_EQ(QNPronViewController::referenceText({{"question", "I #want to# go home"}, {"phonetic", "P"}}),
              "I want-to go home\tP");
    EXPECT_EQ(QNPronViewController::referenceText({{"question", "It\u2019s #a lot of# fun"}, {"phonetic", ""}}),
              "It's a-lot-of fun\t");
    // The scorer answers 1 to 5 for a sentence (0 only as a fallback): every value has its letter.
    const std::vector<std::pair<json, std::string>> grades = {{0, "e"}, {1, "e"}, {2, "d"}, {3, "c"}, {4, "b"},
                                                               {5, "a"}, {6, "e"}, {-1, "e"}, {"4", "b"}, {nullptr, "e"},
                                                               {4.0, "b"}, {3.5, "c"}, {"3.5", "c"}, {5.9, "a"},
                                                               {-0.5, "e"}, {4294967299.0, "e"}, {1e300, "e"},
                                                               {std::nan(""), "e"}};
    // Fractions are cut, not rounded: 5.9 counts as 5 and gives "a", 3.5 counts as 3 and gives
    // "c", also when written as a string. 4294967299 is 2^32 + 3; narrowed to 32 bits it would
    // become 3 and earn a "c", so the range has to be checked before the conversion. Values
    // outside the table, NaN and null end at "e".
    for (const auto& [score, letter] : grades) EXPECT_EQ(QNPronViewController::gradeForScore(score), letter) << score;
    const std::vector<std::pair<json, double>> lengths = {{json{{"length", ""}}, 5}, {json::object(), 5},
                                                          {json{{"length", "0"}}, 5}, {json{{"length", "2.5"}}, 2.5}};
    // A missing, empty or zero length falls back to 5 seconds, so a row cannot end the moment it
    // starts. Fractions of a second are kept.
    for (const auto& [item, seconds] : lengths) EXPECT_EQ(QNPronViewController::rowLength(item), seconds) << item;
    using G = std::optional<std::string>;
    // Rows without a grade are left out and not counted as poor ones: an "a" beside an ungraded
    // row still gives 3 stars. The result is not the best grade either, since "a", "c" and "e"
    // together give 2. With no grades at all the answer is 0.
    EXPECT_EQ(QNPronViewController::starsForGrades({G("a"), G("c"), G("e")}), 2);
    EXPECT_EQ(QNPronViewController::starsForGrades({G("d"), G("e")}), 0);
    EXPECT_EQ(QNPronViewController::starsForGrades({std::nullopt, std::nullopt}), 0);
    EXPECT_EQ(QNPronViewController::starsForGrades({G("a"), std::nullopt}), 3);
    // The folder keeps the id's first two parts and its last and sets the middle three to zero,
    // while the file name has the full id and the row index. Copies from missions that differ in
    // those middle parts thus share a folder without clashing.
    EXPECT_TRUE(QNPronViewController::recordingCopyPath("2-4-1-1-0-1", 3).ends_with("/Caches/2-4-0-0-0-1/2-4-1-1-0-1_3.mp3"));
    // An id holding dots and a slash gives no path at all.
    EXPECT_EQ(QNPronViewController::recordingCopyPath("2-4-../x", 3), "");
}

TEST_F(DrillRules, RowTextMeasureAndFont) {
    // The measure adds up the non-zero bytes of each character's two-byte code and halves the sum,
    // rounding up. An "a" is 0x0061, one such byte, so twenty of them give 10; 0x4E2D has two, so
    // forty of those give 40.
    EXPECT_EQ(QNPronTextMeasure(std::string(20, 'a')), 10);
    std::string chinese;
    for (int i = 0; i < 40; ++i) chinese += "\u4E2D";  // both bytes of its code are non-zero
    EXPECT_EQ(QNPronTextMeasure(chinese), 40);
    EXPECT_EQ(QNPronTextMeasure("\u4E00"), 1);  // 0x4E00: one non-zero byte, rounded up
    EXPECT_EQ(QNPronTextMeasure(""), 0);
    // The longer the text measures, the smaller its font. At 171 there is no size left, so the
    // result is optional and has to be tested.
    EXPECT_EQ(QNPronFontSize(10), 22);
    EXPECT_EQ(QNPronFontSize(40), 18);
    EXPECT_EQ(QNPronFontSize(150), 15);
    EXPECT_EQ(QNPronFontSize(171), std::nullopt);

    // In each of the three fonts a second line of the row's text stands 30
    // points below the first.
    auto item = QNPronBasicCellItem::initWithDictionary<QNPronTextCellItem>(json::object());
    auto cell = std::dynamic_pointer_cast<QNPronBasicCell>(item->cellClass().newCell());
    ASSERT_TRUE(cell);
    const std::string a60(60, 'a'), a125(125, 'a'), a250(250, 'a');
    // Both texts of a pair must fall into the same font, or their heights could not be compared.
    // Sixty letters measure 30 and the two-line form, 121 bytes with its line break, 61; both get
    // 18 points. The last pair gives up one letter for the line break, so both forms measure 125
    // and get 15.
    const struct {
        std::string one, two;
        double font;
    } texts[] = {{"Good", "Good\nday", 22}, {a60, a60 + "\n" + a60, 18}, {a250, a125 + "\n" + a125.substr(1), 15}};
    for (const auto& t : texts) {
        auto height = [&](const std::string& text) {
            item->applyContent(text, 1, std::nullopt);
            cell->setTableViewCellItem(item);
            EXPECT_EQ(cell->contentLabel->font().pointSize(), t.font) << text;
            // With practically unlimited width nothing wraps, so the line break in the text is the
            // one thing that can add a second line.
            return cell->contentLabel->sizeThatFits(ui::Size{1e6, 1e6}).height;
        };
        EXPECT_DOUBLE_EQ(height(t.two) - height(t.one), 30) << t.font;
    }
}

TEST_F(DrillTest, RowsAdvanceAtTheirLengthsAndTheSentenceIsGradedStoredAndListed) {
    writeMission(kMission, threeRows());
    replyWhenOpened(200, R"({"level":"well done"})");
    gate.open();
    QNLocalSpeechEngine::globalQueue().setSuspended(true);
    auto vc = open(kMission);
    ASSERT_EQ(vc->cardItems().size(), 3u);
    EXPECT_TRUE(std::dynamic_pointer_cast<QNPronBasicCell>(vc->curCell()));
    EXPECT_EQ(vc->curCell()->reuseIdentifier(), "BasicCell");
    // The waits stop just short of a row's length and then add the rest: 0.9 + 0.1 for the first
    // row's 1 s, 1.9 + 0.1 for the second's 2 s. A row that moves on too early fails as surely as
    // one that moves too late.
    pass(0.9);
    EXPECT_EQ(vc->curCard(), 0) << "the basic row waits its length";
    pass(0.1);
    ASSERT_EQ(vc->curCard(), 1);
    EXPECT_EQ(vc->curCell()->reuseIdentifier(), "TextCell");
    pass(1.9);
    EXPECT_EQ(vc->curCard(), 1);
    pass(0.1);
    ASSERT_EQ(vc->curCard(), 2);
    auto sen = std::dynamic_pointer_cast<QNPronSenCell>(vc->curCell());
    ASSERT_TRUE(sen);
    EXPECT_FALSE(sen->descriptionWord->hidden());
    EXPECT_EQ(sen->descriptionWord->text(), "解释:早上好");
    EXPECT_EQ(sen->contentLabel->text(), "good morning how are you");
    // The sentence uses its 3 s twice, first to listen and then to record.
    pass(3.0);
    EXPECT_EQ(sen->statusLabel->text(), "请跟读");
    EXPECT_TRUE(vc->recorder()->isRecording());
    EXPECT_FALSE(vc->endBtn->hidden());
    EXPECT_TRUE(vc->endBtn->enabled()) << "the end button is offered as the recording starts";
    EXPECT_FALSE(vc->voiceView->hidden());
    pass(3.0);
    EXPECT_FALSE(vc->recorder()->isRecording()) << "the recording phase ran out its time";
    EXPECT_EQ(sen->statusLabel->text(), "评分中");
    // Sending the recording changes the label at once, but the grade needs the reply from the
    // server, so it is waited for separately.
    ASSERT_TRUE(graded(*vc, 2));
    EXPECT_EQ(*vc->cardItems()[2]->score, "b") << "\"well done\" scores 4";
    EXPECT_EQ(vc->getHistoryScore(2), "b");
    EXPECT_EQ(vc->getHistoryIsLocal(2), "NO");
    EXPECT_TRUE(sys::fileExists(QNPronViewController::recordingCopyPath(kMission, 2)));
    const auto sent = server.requestsTo(speechtest::kScoringPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(vc->resultView->hidden());
    ASSERT_TRUE(vc->resultView->image());
    EXPECT_EQ(vc->resultView->image()->name(), "bg_score") << "the grade's picture lies on its background";
    ASSERT_EQ(vc->resultView->subviews().size(), 1u);
    EXPECT_EQ(vc->resultView->subviews()[0]->frame(), ui::Rect(0, 0, 72, 40));
    // Two steps, because the grade's resting place has to be read after its slide ends and before
    // the list takes over the screen. The second step lets the remaining delay run out.
    pass(0.4);
    EXPECT_EQ(vc->resultView->frame().maxX(), vc->view()->bounds().width()) << "the grade slides in to the screen's edge";
    pass(1.0);
    EXPECT_TRUE(vc->complete()) << "the last row's grade leads to the list";
    // The list: the rows scroll under a translucent bar of the page's grey;
    // a row's grade reaches past its right edge into the list's margin and
    // is drawn there whole.
    vc->tableView()->layoutIfNeeded();
    {
        // Each pixel of the bar is #F0F0F0 at 0.4 over the row beneath it
        // (the system bar hidden, as the app's navigation hides it here).
        vc->navigationController()->setNavigationBarHidden(true, false);
        const ui::Point probe{vc->view()->bounds().width() / 2, 12};
        // The same pixel is drawn twice, without the bar and with it, which gives the row's own
        // colour and the blended one.
        vc->header->setHidden(true);
        const auto under = ui::renderView(*key, key->bounds(), 1, true)->pixelAt(int(probe.x), int(probe.y));
        vc->header->setHidden(false);
        const auto over = ui::renderView(*key, key->bounds(), 1, true)->pixelAt(int(probe.x), int(probe.y));
        // If the row itself were 0xF0 here, the blend would be 0xF0 at whatever opacity, and the
        // check below would prove nothing.
        ASSERT_NE(under.redByte(), 0xF0) << "a row lies under the bar";
        // For a white row the sum is 0.4 × 240 + 0.6 × 255 = 96 + 153 = 249. The tolerance of 1
        // allows for rounding in the drawing.
        for (const auto& [shown, beneath] : {std::pair{over.redByte(), under.redByte()},
                                              std::pair{over.greenByte(), under.greenByte()},
                                              std::pair{over.blueByte(), under.blueByte()}})
            EXPECT_NEAR(shown, 0.4 * 0xF0 + 0.6 * beneath, 1);
    }
    auto row = std::dynamic_pointer_cast<QNPronSenCell>(vc->tableView()->cellForRow(ui::IndexPath{2, 0}));
    ASSERT_TRUE(row);
    // One flat colour stands in for the grade's picture, so that its pixels can be counted
    // exactly.
    constexpr int kBadge = 0x2255CC;
    // 144 by 80 pixels at scale 2 make an image of 72 by 40 points, the size the grade's frame is
    // checked against.
    auto badge = std::make_shared<ui::Image>(2 * 72, 2 * 40, 2);
    ui::withCanvas(*badge, [](ui::Canvas& c) { c.fillRect(ui::Rect(0, 0, 72, 40), XColorWithHex(kBadge), 1, 0); });
    row->resultView->setImage(badge);
    row->resultView->sizeToFit();
    row->setNeedsLayout();
    row->layoutIfNeeded();
    EXPECT_FALSE(row->resultView->hidden());
    const double rowW = row->contentView()->bounds().width();
    // The badge's right edge lies kGradeReach beyond the content view, so its left edge is at that
    // point less the badge's width of 72.
    EXPECT_EQ(row->resultView->frame(), ui::Rect(rowW + QNPronSenCell::kGradeReach - 72, 5, 72, 40));
    const ui::Rect onScreen = row->convertRectTo(row->resultView->frame(), nullptr);
    // The strip of the badge that lies outside the row, in window coordinates. This is the part
    // that would vanish if the row clipped its contents.
    const ui::Rect past(row->convertRectTo(row->bounds(), nullptr).maxX(), onScreen.minY(), QNPronSenCell::kGradeReach,
                        onScreen.height());
    // Drawn at two pixels a point, so a square point covers four pixels; hence the factor 4 in the
    // expected count. A single missing pixel fails the test.
    const auto shot = ui::renderView(*key, key->bounds(), 2, true);
    EXPECT_EQ(testsupport::countPixels(*shot, past, testsupport::isColor(XColorWithHex(kBadge))),
              static_cast<int>(past.width() * past.height() * 4))
        << "the badge is cut at the row's edge";
    EXPECT_TRUE(vc->isUpdated());
    EXPECT_FALSE(vc->tableView()->hidden());
    EXPECT_EQ(countEvent("pronCompleteCardCloseBtn"), 1u);
}

TEST_F(DrillTest, TheDevicesScoreGradesThroughTheSameTable) {
    writeMission(kMission, threeRows());
    // The server fails, which leaves the device's scorer as the one source of a grade. Its queue
    // is therefore not suspended here.
    replyWhenOpened(500, "");
    gate.open();
    auto vc = open(kMission);
    reachRecording(*vc);
    pass(3.0);
    // Unlike graded(), this wait also moves the clock, so that timers standing between the failed
    // reply and the device's score can run out.
    ASSERT_TRUE(speechtest::serveUntil([&] {
        if (vc->cardItems()[2]->score) return true;
        advanceSeconds(0.5);
        return false;
    }));
    const std::string grade = *vc->cardItems()[2]->score;
    // The letter depends on what the scorer makes of the fixture recording, so the test asks only
    // for one from the table.
    EXPECT_NE(std::string("abcde").find(grade), std::string::npos);
    EXPECT_EQ(vc->getHistoryIsLocal(2), "YES");
    EXPECT_TRUE(vc->isLocal());
}

TEST_F(DrillTest, PausingWhileRecordingTakesTheInterruptedBranchAndContinuingRecordsAgain) {
    auto vc = openAtRecording(R"({"level":"excellent"})");
    // One second into the 3 s recording.
    pass(1.0);
    vc->resetBtn->tap();
    speechtest::serveUntil([] { return sys::MainLoop::shared().runOnce() == false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(vc->recorder()->isRecording()) << "the interrupted branch stops the recorder";
    EXPECT_TRUE(vc->endBtn->hidden());
    // The step stays at recording although the recorder has stopped; continuing relies on this to
    // know which phase to run again.
    EXPECT_EQ(vc->curCell()->step(), QNPronBasicCell::kRecording);
    EXPECT_FALSE(vc->pauseView->hidden());
    EXPECT_EQ(countEvent("PronPauseBtn"), 1u);
    // A known level is put in by hand while the recorder is stopped. If the bar still has three
    // quarters of its full width right after continuing, then restarting the phase did not move
    // it.
    vc->updatePower(0.75);
    vc->continueBtn->tap();
    EXPECT_TRUE(vc->pauseView->hidden());
    EXPECT_TRUE(vc->recorder()->isRecording()) << "the recording phase runs again";
    EXPECT_EQ(vc->voiceView->animateView()->frame().size.width, 0.75 * vc->voiceView->frame().size.width)
        << "only the recorder's levels move the level bar";
    // The phase starts over with its whole 3 s, not with the 2 s that were left at the pause.
    // After 2.9 s it must still be recording.
    pass(2.9);
    EXPECT_TRUE(vc->recorder()->isRecording()) << "for its full length";
    pass(0.1);
    EXPECT_FALSE(vc->recorder()->isRecording());
    ASSERT_TRUE(graded(*vc, 2));
    EXPECT_EQ(*vc->cardItems()[2]->score, "a");
}

// No result from either side (the device's text was no JSON, the server's
// reply neither).
TEST_F(DrillTest, AScoringFailureShowsTheNetworkAlertAndTheRowStays) {
    writeMission(kMission, threeRows());
    replyWhenOpened(200, "ok");
    gate.open();
    QNLocalSpeechEngine::reportNextTextForTesting(std::string("ok"));
    auto vc = open(kMission);
    reachRecording(*vc);
    pass(3.0);  // the recording phase runs out: the answer is sent
    // The device's side is finished first, so what remains before the alert is the failure of the
    // server's side and the timers in between.
    ASSERT_TRUE(localScoringDone());
    ASSERT_TRUE(speechtest::serveUntil([&] {
        if (!ui::AlertView::visibleAlerts().empty()) return true;
        advanceSeconds(0.5);
        return false;
    }));
    const auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title, "网络异常");
    EXPECT_EQ(alerts[0]->message, "网络连接超时，请重试");
    EXPECT_EQ(vc->curCard(), 2);
    EXPECT_FALSE(vc->cardItems()[2]->score);
    auto sen = std::dynamic_pointer_cast<QNPronSenCell>(vc->curCell());
    ASSERT_TRUE(sen);
    EXPECT_FALSE(sen->statusLabel->hidden());
    EXPECT_EQ(sen->statusLabel->text(), "评分中") << "the row keeps its state";
    // The row is still waiting for a score, so the test ends its card and recorder itself.
    vc->curCell()->stopCard();
    vc->recorder()->stop();
}

TEST_F(DrillTest, ARecordingNotSavedIsNotGradedAndTheRowAsksForAnother) {
    auto vc = openAtRecording(R"({"level":"excellent"})");
    {
        // There is room for the header and 4096 bytes of sound, so the recording starts normally
        // and fails on the way. The cap ends with this block, because the second recording further
        // down has to be saved.
        const testsupport::FileSizeCap full(QNRecorder::kHeaderBytes + 4096);
        EXPECT_TRUE(speechtest::serveUntil([&] {
            advanceSeconds(0.05);
            return vc->recorder()->writeFailed();
        }));
        pass(3.0);  // the recording phase runs out
    }
    EXPECT_FALSE(vc->recorder()->isRecording());
    // Nothing may be left of the failed attempt: no grade on the row or in the history, no request
    // to the server, no copy of the file.
    EXPECT_FALSE(vc->cardItems()[2]->score) << "no grade for a recording not saved";
    EXPECT_FALSE(vc->getHistoryScore(2));
    EXPECT_TRUE(server.requestsTo(speechtest::kScoringPath).empty());
    EXPECT_FALSE(sys::fileExists(QNPronViewController::recordingCopyPath(kMission, 2)));
    auto sen = std::dynamic_pointer_cast<QNPronSenCell>(vc->curCell());
    ASSERT_TRUE(sen);
    EXPECT_EQ(vc->notice(), "录音没能保存，请再录一次");
    EXPECT_FALSE(sen->statusLabel->hidden());
    EXPECT_EQ(sen->statusLabel->text(), "录音没能保存，请再录一次");
    EXPECT_TRUE(vc->endBtn->hidden());
    // Longer than any phase of this 3 s row, so a drill that went on by itself would have moved by
    // now.
    pass(5.0);
    EXPECT_EQ(vc->curCard(), 2) << "the row waits";
    EXPECT_FALSE(vc->complete());
    ASSERT_FALSE(vc->rebackView->hidden());
    ASSERT_TRUE(vc->retryBtn->enabled());
    // Retrying clears the notice and goes straight to recording. No time passes between the tap
    // and the check, so there is no second listening phase.
    vc->retryBtn->tap();
    EXPECT_FALSE(vc->notice());
    EXPECT_TRUE(vc->recorder()->isRecording());
    ASSERT_TRUE(voiceHeard(*vc));
    vc->endBtn->tap();
    ASSERT_TRUE(graded(*vc, 2));
    EXPECT_EQ(*vc->cardItems()[2]->score, "a");
    pass(0.4);
    pass(1.0);
    EXPECT_TRUE(vc->complete()) << "graded, the pass goes on to the list";
}

TEST_F(DrillTest, TheScorersNoticeIsSaidOnTheRow) {
    // The errors fall into two kinds. One gives the lowest grade, stores it and shows no notice;
    // the other gives no grade, stores nothing and has to tell the learner so on the row.
    const struct {
        const char* error;
        std::optional<std::string> grade;  // nothing: the row waits for another recording
        const char* said;                   // nothing: the grade alone
    } rows[] = {
        // First: the rows after it find the grade stored before them.
        {kErrWorkFilesNotWritten, std::nullopt, QNAnswerNotice::kNotSaved},
        {kErrNoAlignResult, "e", nullptr},
        {kErrNoFeatureProvided, "e", nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.error);
        writeMission(kMission, threeRows());
        auto vc = open(kMission);
        reachRecording(*vc);
        vc->recorder()->stop();
        // The result is handed to the drill directly, with the recorder stopped by hand, so
        // neither scorer takes part and the row sees just the error under test.
        vc->didGetSpeechResult(fromDevice(ScoreResult(0, r.error)));
        EXPECT_EQ(vc->cardItems()[2]->score, r.grade);
        EXPECT_EQ(vc->getHistoryScore(2), r.grade);
        auto sen = std::dynamic_pointer_cast<QNPronSenCell>(vc->curCell());
        ASSERT_TRUE(sen);
        if (!r.said) {
            EXPECT_TRUE(sen->statusLabel->hidden());
            // Every turn of the loop opens a new drill, so the old one's card is stopped first.
            vc->curCell()->stopCard();
            continue;
        }
        EXPECT_FALSE(sen->statusLabel->hidden());
        EXPECT_EQ(sen->statusLabel->text(), r.said);
        // Whole, and clear of where the grade shows.
        sen->layoutIfNeeded();
        const ui::Rect said = sen->statusLabel->frame();
        EXPECT_LE(said.maxX(), sen->contentView()->bounds().width() - QNPronSenCell::kGradeInset - QNPronSenCell::kGradeWidth);
        // A notice may wrap, so areas are compared instead of widths. A text of 200 by 20 points
        // on one line needs 4000 square points, and a frame of 100 by 40 offers just that; a
        // smaller frame would cut the text.
        EXPECT_GE(said.size.width * said.size.height,
                  sen->statusLabel->sizeThatFits(ui::Size{1e6, 1e6}).width *
                      sen->statusLabel->sizeThatFits(ui::Size{1e6, 1e6}).height);
        vc->curCell()->stopCard();
    }
}

// A row's notice is the row's: the list draws it on that row wherever the
// row's cell came from, and on no other, through scrolling and reloading.
TEST_F(DrillTest, TheListKeepsARowsNoticeOnItsRow) {
    json items = json::array();
    // Six rows are meant to be more than the screen shows at once, so that scrolling makes the
    // table reuse cells.
    for (int i = 0; i < 6; ++i) items.push_back(row("EXPREPE", "good #morning# how are you", "1"));
    writeMission(kMission, {{"items", items}});
    auto vc = open(kMission);
    pass(1.0);
    ASSERT_TRUE(vc->recorder()->isRecording());
    vc->recorder()->stop();
    vc->didGetSpeechResult(fromDevice(ScoreResult(0, kErrWorkFilesNotWritten)));
    vc->curCell()->stopCard();
    vc->showList();
    auto table = vc->tableView();
    // Reads the notice a row shows. A row without a cell and a row with a hidden label both give
    // nothing, which is why the check below goes through visible rows only.
    const auto said = [&](int section) -> std::optional<std::string> {
        auto cell = std::dynamic_pointer_cast<QNPronSenCell>(table->cellForRow(ui::IndexPath{section, 0}));
        if (!cell || cell->statusLabel->hidden()) return std::nullopt;
        return cell->statusLabel->text();
    };
    const auto expectOnlyRowZero = [&] {
        table->layoutIfNeeded();
        const auto shown = table->indexPathsForVisibleRows();
        ASSERT_FALSE(shown.empty());
        for (const auto& ip : shown)
            EXPECT_EQ(said(ip.section), ip.section == 0 ? std::optional<std::string>(QNAnswerNotice::kNotSaved)
                                                        : std::nullopt)
                << "row " << ip.section;
    };
    table->scrollToRow(ui::IndexPath{0, 0}, 1, false);
    expectOnlyRowZero();
    const auto first = table->cellForRow(ui::IndexPath{0, 0});
    ASSERT_TRUE(first);
    table->scrollToRow(ui::IndexPath{5, 0}, 3, false);
    expectOnlyRowZero();
    // Guards the test itself: the cell that first drew row 0 must now be drawing another row.
    // Without such reuse, a notice left behind in a cell could not show up and the checks would
    // pass for nothing.
    const auto shown = table->visibleCells();
    EXPECT_NE(std::find(shown.begin(), shown.end(), first), shown.end()) << "row 0's cell draws another row";
    table->scrollToRow(ui::IndexPath{0, 0}, 1, false);
    expectOnlyRowZero();
    table->reloadData();
    expectOnlyRowZero();
    // A new pass: the row listens again, and says that.
    vc->resetBtn->tap();
    vc->popoverWindow()->okButton->tap();
    auto sen = std::dynamic_pointer_cast<QNPronSenCell>(vc->curCell());
    ASSERT_TRUE(sen);
    EXPECT_EQ(sen->statusLabel->text(), QNPronSenCell::kListenText);
    sen->stopCard();
}

TEST_F(DrillTest, FinishingStoresTheBestStarsUnlocksAndUploads) {
    serveProgress("ok");
    auto vc = openAtRecording(R"({"level":"excellent"})");
    ASSERT_TRUE(voiceHeard(*vc));
    vc->endBtn->tap();
    EXPECT_FALSE(vc->recorder()->isRecording());
    ASSERT_TRUE(graded(*vc, 2));
    pass(0.4);
    pass(1.0);
    ASSERT_TRUE(vc->complete());
    // Shared with the observer, which captures the pointer by value, so an upload that ends late
    // still writes to a living object.
    auto done = std::make_shared<std::optional<JWProgressExchange::Outcome>>();
    QNMissionEnd::setUploadObserverForTesting([done](JWProgressExchange::Outcome o) { *done = o; });
    // Read before finishing, because a finished mission raises the version by one.
    const int64_t version = store->getUserDataVer();
    vc->finishBtn->tap();
    ASSERT_TRUE(speechtest::serveUntil([&] { return done->has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(**done, JWProgressExchange::Outcome::Uploaded);
    EXPECT_EQ(store->getUserDataVer(), version + 1);
    EXPECT_EQ(store->getItemByID(kMission).score, 3);
    EXPECT_EQ(store->getItemByID("2-0-0-0-0-0").lockStatus, 1) << "three stars open lesson 2";
    auto unlock = std::dynamic_pointer_cast<QNLessonUnlockPopover>(vc->missionEnd()->endPopover());
    ASSERT_TRUE(unlock);
    EXPECT_EQ(unlock->titleLabel->text(), "恭喜你,\n成功解锁" + store->getItemByID("2-0-0-0-0-0").titleChs + "!");
    const auto uploads = app.requestsTo("/sns");
    ASSERT_FALSE(uploads.empty());
    // The exchange can also ask for the data version on this path, so the scores are taken from
    // the last request.
    const json document = json::parse(uploads.back().param("scores"));
    EXPECT_EQ(document["scoreInfo"], json::array());
    EXPECT_EQ(document["uid"], "u1");

    // A pass with fewer stars keeps the stored three.
    done->reset();
    auto again = open(kMission);
    // The finished mission opens with the grades of the first pass. They are cleared and a lone
    // "e" is put in, which earns no stars.
    for (auto& item : again->cardItems()) item->score.reset();
    again->cardItems()[2]->score = "e";
    again->showList();
    // Called directly in place of a tap on the finish button, which would only close the drill if
    // it had recorded no new pass.
    again->totalScore();
    EXPECT_EQ(store->getItemByID(kMission).score, 3);
    // Every mission end exchanges progress: this one too, to its end.
    ASSERT_TRUE(speechtest::serveUntil([&] { return done->has_value(); }, std::chrono::seconds(20)));
    auto fail = std::dynamic_pointer_cast<QNMissionFailPopover>(again->missionEnd()->endPopover());
    ASSERT_TRUE(fail);
    EXPECT_EQ(fail->titleLabel->text(), "闯关失败");
    fail->button->tap();
    EXPECT_FALSE(again->complete()) << "the failed popover's button starts a new pass";
    EXPECT_EQ(again->curCard(), 0);
    again->curCell()->stopCard();
}

TEST_F(DrillTest, TheDeviceStaysAwakeWhileDrillingAndLeavingTheAppPauses) {
    writeMission(kMission, threeRows());
    auto& application = ui::Application::shared();
    auto vc = open(kMission);
    EXPECT_TRUE(application.idleTimerDisabled());
    pass(1.0);
    ASSERT_TRUE(vc->pauseView->hidden());
    // The application is made active first, so that going to the background is a real change of
    // state.
    application.becomeActive();
    application.enterBackground();
    EXPECT_FALSE(vc->pauseView->hidden()) << "the platform's own notification pauses the drill";
    // Brought back before the drill is closed, so that the idle timer's return can be put down to
    // leaving the drill.
    application.enterForeground();
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(key->rootViewController());
    ASSERT_TRUE(nav);
    nav->popViewControllerAnimated(false);
    EXPECT_FALSE(application.idleTimerDisabled()) << "restored on leaving";
}

TEST_F(DrillTest, QuitAndRestartPopoverChoices) {
    writeMission(kMission, threeRows());
    auto vc = open(kMission);
    pass(1.0);
    ASSERT_EQ(vc->curCard(), 1);
    // The header's, the strip's and the pause overlay's pictures by name,
    // the pressed close one under the name the drill gives it.
    const std::tuple<std::shared_ptr<ui::Button>, unsigned, const char*> named[] = {
        {vc->resetBtn, ui::StateNormal, "stop"},          {vc->resetBtn, ui::StateHighlighted, "stop_press"},
        {vc->endBtn, ui::StateNormal, "btn_finish"},      {vc->endBtn, ui::StateHighlighted, "btn_finish_press"},
        {vc->continueBtn, ui::StateNormal, "btn_continue"}, {vc->restartBtn, ui::StateHighlighted, "btn_retry_pressed"},
        {vc->finishBtn, ui::StateNormal, "btn_continue"}};
    for (const auto& [button, state, name] : named) EXPECT_EQ(button->backgroundImageForState(state)->name(), name);
    EXPECT_EQ(vc->closeBtn->imageForState(ui::StateHighlighted)->name(), "pron_cloese_pressed");
    // One popover object serves both the quit and the restart form. Its title, button texts and
    // pictures must therefore be replaced each time it is shown, or the earlier form would shine
    // through.
    auto popover = vc->popoverWindow();
    vc->backBtn->tap();
    EXPECT_FALSE(popover->hidden());
    EXPECT_EQ(popover->title->text(), "确定退出？");
    EXPECT_EQ(popover->cancelButton->currentTitle(), "再学会吧");
    EXPECT_EQ(popover->okButton->currentTitle(), "确定退出");
    // The left button's pictures follow the form.
    auto leftPictures = [&] {
        return std::pair{popover->cancelButton->backgroundImageForState(ui::StateNormal)->name(),
                         popover->cancelButton->backgroundImageForState(ui::StateHighlighted)->name()};
    };
    EXPECT_EQ(leftPictures(), (std::pair<std::string, std::string>{"btn_noquit_default", "btn_noquit_pressed"}));
    // More than the text row's 2 s, so a row still running behind the box would have moved on.
    pass(5.0);
    EXPECT_EQ(vc->curCard(), 1) << "the row stops while the box shows";
    popover->cancelButton->tap();
    EXPECT_TRUE(popover->hidden());
    EXPECT_EQ(countEvent("PronContinueBtn"), 1u);
    pass(2.0);
    EXPECT_EQ(vc->curCard(), 2) << "continuing runs the row again";

    // During a drill the restart choice takes two taps: this one pauses, and the overlay's own
    // button then opens the box.
    vc->resetBtn->tap();
    vc->restartBtn->tap();
    EXPECT_EQ(popover->title->text(), "确定重来？");
    EXPECT_EQ(popover->content->text(), "重来会消除已经产生的所有成绩");
    EXPECT_EQ(popover->cancelButton->currentTitle(), "返回");
    EXPECT_EQ(popover->okButton->currentTitle(), "确定重来");
    EXPECT_EQ(leftPictures(), (std::pair<std::string, std::string>{"btn_restar_default", "btn_restar_pressed"}));
    popover->okButton->tap();
    EXPECT_TRUE(popover->hidden());
    EXPECT_EQ(vc->curCard(), 0);
    EXPECT_EQ(countEvent("pronPopoverRestartBtn"), 1u);
    pass(1.0);
    EXPECT_EQ(vc->curCard(), 1) << "a new pass from the first row";

    vc->backBtn->tap();
    EXPECT_EQ(popover->title->text(), "确定退出？") << "the quit form replaces the restart form";
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(key->rootViewController());
    ASSERT_TRUE(nav);
    popover->okButton->tap();
    // Closing is finished on the main loop, so the loop is served until the empty root controller
    // is alone on the stack.
    speechtest::serveUntil([&] { return nav->viewControllers().size() == 1; }, std::chrono::seconds(5));
    EXPECT_EQ(nav->viewControllers().size(), 1u) << "quitting closes the drill";
}

TEST_F(DrillTest, AFinishedMissionOpensOnTheListWithItsGradesAndReviewsARow) {
    writeMission(kMission, threeRows());
    // A stored score is what makes the mission count as finished and open on its list.
    store->saveMissionScore(kMission, 2);
    // The key is made of the user id, the mission id and the row index. It is written out in full
    // so that a change in its form, which would cut learners off from grades already stored, fails
    // here.
    sys::UserDefaults::standard().setObject("c", "history_score_u1_1-1-1-1-0-0_2");
    sys::UserDefaults::standard().setObject("YES", "history_isLocal_u1_1-1-1-1-0-0_2");
    auto vc = open(kMission);
    EXPECT_TRUE(vc->complete());
    // No pass was run in this visit, which is why the finish button below closes the drill without
    // storing a score.
    EXPECT_FALSE(vc->isUpdated());
    EXPECT_FALSE(vc->tableView()->hidden());
    EXPECT_EQ(vc->cardItems()[2]->score, "c");
    EXPECT_FALSE(vc->cardItems()[0]->score);
    vc->tableView()->layoutIfNeeded();
    vc->openRow(2);
    EXPECT_TRUE(vc->tableView()->hidden());
    EXPECT_TRUE(vc->backBtn->hidden());
    EXPECT_EQ(vc->curCell()->step(), QNPronBasicCell::kDone);
    EXPECT_TRUE(vc->isLocal());
    EXPECT_FALSE(vc->rebackView->hidden()) << "a sentence row can be recorded again";
    EXPECT_FALSE(vc->retryBtn->enabled() == false);
    EXPECT_FALSE(vc->yourBtn->enabled()) << "no recording copy yet";
    // Listening and recording together take 6 s, so ten would be enough for a row that had
    // started.
    pass(10);
    EXPECT_EQ(vc->curCard(), 2) << "a reviewed row does not start by itself";
    vc->closeBtn->tap();
    EXPECT_FALSE(vc->tableView()->hidden());
    vc->finishBtn->tap();
    EXPECT_EQ(store->getItemByID(kMission).score, 2) << "without a pass \"完成\" only closes";
}

TEST_F(DrillTest, APassedDrillShowsThePassedOrBadgePopoverWhoseEndLeavesTheDrill) {
    serveProgress("ok");
    writeMission(kMission, threeRows());
    // Lesson 2 is opened beforehand. Otherwise finishing with enough stars could show the unlock
    // popover in place of the one tested here.
    store->unlockLesson("2-0-0-0-0-0");
    auto vc = open(kMission);
    // The row is stopped and a grade put in by hand, since this test is about the end of the
    // mission. A lone "b" earns 2 stars.
    vc->curCell()->stopCard();
    vc->cardItems()[2]->score = "b";
    vc->showList();
    auto done = std::make_shared<std::optional<JWProgressExchange::Outcome>>();
    QNMissionEnd::setUploadObserverForTesting([done](JWProgressExchange::Outcome o) { *done = o; });
    vc->finishBtn->tap();
    EXPECT_EQ(store->getItemByID(kMission).score, 2);
    auto passed = std::dynamic_pointer_cast<QNMissionSuccessPopover>(vc->missionEnd()->endPopover());
    ASSERT_TRUE(passed);
    EXPECT_EQ(passed->starNum(), 2);
    EXPECT_EQ(passed->button->currentTitle(), "完成") << "the next mission's package is not here";
    // The upload goes out alongside the popover.
    ASSERT_TRUE(speechtest::serveUntil([&] { return done->has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(**done, JWProgressExchange::Outcome::Uploaded);
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(key->rootViewController());
    passed->closeButton->tap();
    speechtest::serveUntil([&] { return nav->viewControllers().size() == 1; }, std::chrono::seconds(5));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    // Taken off the screen before the next drill is opened.
    passed->setHidden(true);

    // The level's last mission passed for the first time shows the app's
    // badge popover instead, and the drill leaves when that popover ends.
    std::function<void()> badgeEnd;
    // Starts from the hooks already installed and replaces one of them, so the others go on
    // working for the drill.
    auto hooks = lessonsHooks();
    hooks.achievementPopover = [&](const std::string& lesson, const std::string& level, std::function<void()> complete) {
        EXPECT_EQ(lesson + "-" + level, "1-1");
        badgeEnd = std::move(complete);
        return QNCardNoticePopover::create("恭喜", "获得本课徽章", "领取");
    };
    installLessonsHooks(hooks);
    const std::string last = "1-1-1-2-0-0";
    writeMission(last, threeRows());
    auto badged = open(last);
    badged->curCell()->stopCard();
    badged->cardItems()[2]->score = "b";
    badged->showList();
    badged->finishBtn->tap();
    ASSERT_TRUE(std::dynamic_pointer_cast<QNCardNoticePopover>(badged->missionEnd()->endPopover()));
    ASSERT_TRUE(badgeEnd);
    // Fetched again because open() put a new navigation controller into the window; the old one no
    // longer says anything about this drill.
    nav = std::dynamic_pointer_cast<ui::NavigationController>(key->rootViewController());
    // Running the callback stands for the end of the popover and is what makes the drill leave; no
    // button is tapped.
    badgeEnd();
    speechtest::serveUntil([&] { return nav->viewControllers().size() == 1; }, std::chrono::seconds(5));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    badged->missionEnd()->endPopover()->setHidden(true);
}
