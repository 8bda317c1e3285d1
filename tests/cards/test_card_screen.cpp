// The card screen's mission flow and mission end on a temporary home with
// the lesson database, mission files and the app server on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "lessons/LessonsHooks.h"
#include "lessons/QNCardNoticePopover.h"
#include "lessons/QNLessonUnlockPopover.h"
#include "lessons/QNMissionFailPopover.h"
#include "cards/QNSenFollowView.h"
#include "profile/QNAchievePopover.h"
#include "lessons/QNMissionSuccessPopover.h"
#include "lessons/QNUpdateManager.h"
#include "platform/sys/Database.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Snapshot.h"
#include "tests/cards/CardScreenFixture.h"
#include "tests/support/Pixels.h"
#include "tests/support/UiTest.h"

using nlohmann::json;
using namespace cardscreen;

namespace {

// Serves the loop until the share request has been answered: the URL set,
// or the hint shown.
bool shareSettled(QNCardViewController& vc, const std::string& url, const std::string& hint) {
    // The deadline turns a reply that does not come into a false result after 20 seconds instead
    // of a hanging test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        sys::MainLoop::shared().runOnce();
        // An empty url or hint means that this outcome is not expected, so it is skipped rather
        // than compared with what the screen holds.
        if (!url.empty() && vc.shareURL() == url) return true;
        if (!hint.empty()) {
            auto hud = ui::ProgressHUD::HUDForView(vc.view());
            if (hud && hud->displayedText() == hint) return true;
        }
        // The pause leaves time for the reply to arrive without spinning the processor between two
        // turns of the loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Gives each test a visible window, a running loopback server and a lesson catalogue, and holds
// the helpers that drive a mission to its end. Server routes are set by the tests themselves,
// before the action that sends the request.
class CardScreenTest : public testsupport::UiTest {
protected:
    // The window in which the tests open their card screens; despite its name it is not a lookup
    // key.
    std::shared_ptr<ui::Window> key = std::make_shared<ui::Window>();
    testsupport::HttpTestServer server;
    // Replaced whenever a test installs the catalogue again, so read it after that call and do not
    // keep an older copy.
    std::shared_ptr<JWDataManager> store;

    void SetUp() override {
        key->makeKeyAndVisible();
        server.start();
        // The server is started first, so its address is known when it becomes the product host
        // that the screen's requests go to.
        sys::UserDefaults::standard().setObject(server.url("/"), QNServerConfig::kProductWebHostKey);
        store = installCatalogue();
        QNAnalyticsKit::shared().clearRecords();
    }
    void TearDown() override {
        // The observer is static and would otherwise stay set for the next test.
        QNCardViewController::setUploadObserverForTesting(nullptr);
        server.stop();
    }

    static std::vector<std::shared_ptr<QNCardViewBase>> cardViews(const QNCardViewController& vc) {
        std::vector<std::shared_ptr<QNCardViewBase>> out;
        // The scroll view may hold other subviews, so the cast keeps the card views alone, in
        // subview order.
        for (const auto& v : vc.cardScrollView->subviews())
            if (auto c = std::dynamic_pointer_cast<QNCardViewBase>(v)) out.push_back(c);
        return out;
    }
    static bool anyBottomControlShown(const QNCardViewController& vc) {
        return !vc.nextView->hidden() || !vc.recordBtn->hidden() || !vc.verifyButton->hidden() ||
               !vc.recordFinishBtn->hidden() || !vc.voiceView->hidden() || !vc.replyModeSelectView->hidden();
    }
    // The server's three progress calls, told apart by "method".
    void serveProgress(const std::string& version, const json& document, const std::string& uploadReply) {
        // The handler is kept by the server after this function returns, so it captures the
        // version, document and reply by value.
        server.route("POST", "/sns", [=](const testsupport::HttpTestServer::Request& r) {
            const std::string method = r.param("method");
            if (method == "getUserDataVersion") return testsupport::HttpTestServer::Reply(200, version, "text/html");
            if (method == "getUserMissionScore")
                return testsupport::HttpTestServer::Reply(200, document.dump(), "application/json");
            // Any method other than the two reads is answered as an upload, so a misspelt method
            // name would also get this reply.
            return testsupport::HttpTestServer::Reply(200, uploadReply, "text/html");
        });
    }
    // Opens the mission at its last card with these grades stored, taps
    // next, and waits for the progress exchange the mission end starts.
    std::shared_ptr<QNCardViewController> finishMission(const std::string& mission, const json& grades,
                                                        int cards, std::optional<JWProgressExchange::Outcome>* outcome = nullptr) {
        json history = grades;
        // Progress is an index counted from zero: with 2 cards it is 1, so the screen opens on the
        // last card and a single tap on next ends the mission.
        history[QNCardManager::kQNCardProgressKey] = cards - 1;
        QNCardManager::saveHistoryScores(history, mission);
        writeMissionText(mission, followMission(cards).dump());
        // Shared with the observer, because the exchange may still finish after this function has
        // given up waiting and returned.
        auto done = std::make_shared<std::optional<JWProgressExchange::Outcome>>();
        // Set before the tap that starts the exchange, so that its end cannot be missed.
        QNCardViewController::setUploadObserverForTesting([done](JWProgressExchange::Outcome o) { *done = o; });
        auto vc = openCardScreen(key, mission);
        vc->nextView->nextButton()->tap();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The loop has to be served here for the exchange to report back. It sleeps only when a
        // turn found nothing to do.
        while (!done->has_value() && std::chrono::steady_clock::now() < end)
            if (!sys::MainLoop::shared().runOnce()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // On a timeout the outcome stays empty, and a caller that compares it with an expected
        // value then fails.
        if (outcome) *outcome = *done;
        return vc;
    }
};

TEST_F(CardScreenTest, ResumesAtTheStoredCardAndPagesBackToGradedCards) {
    writeMissionText(kMission1, followMission(4).dump());
    // Grades are stored under the card's index as text, and the progress entry beside them names
    // the card to resume at, here the third of four.
    QNCardManager::saveHistoryScores({{"0", 1}, {"1", -6}, {QNCardManager::kQNCardProgressKey, 2}}, kMission1);
    auto vc = openCardScreen(key, kMission1);
    ASSERT_TRUE(vc->cardItems());
    EXPECT_EQ(vc->currentCardIndex(), 2);
    const double page = vc->cardScrollView->frame().size.width;
    // The scroll width ends at the furthest card reached, index 2, so pages 0 to 2 can be swiped
    // to and the fourth cannot, although the page control counts all four.
    EXPECT_EQ(vc->cardScrollView->contentSize().width, 3 * page) << "three pages reachable";
    EXPECT_EQ(vc->cardScrollView->contentOffset().x, 2 * page);
    EXPECT_EQ(vc->cardPageControl->numberOfPages(), 4);
    // The screen's pictures by name: the close cross, the page dots (the
    // current one blue) and the review button, enabled and not.
    EXPECT_EQ(vc->closeButton->imageForState(ui::StateNormal)->name(), "card_close");
    std::vector<std::string> dots;
    for (const auto& d : vc->cardPageControl->subviews()) dots.push_back(std::static_pointer_cast<ui::ImageView>(d)->image()->name());
    EXPECT_EQ(dots, (std::vector<std::string>{"page_gray", "page_gray", "page_blue", "page_gray"}));
    EXPECT_EQ(vc->showRebackButton->imageForState(ui::StateNormal)->name(), "explain_activated");
    EXPECT_EQ(vc->showRebackButton->imageForState(ui::StateDisabled)->name(), "explain");
    EXPECT_TRUE(std::dynamic_pointer_cast<QNSenFollowView>(vc->currentCardView())) << "a real card view";
    EXPECT_EQ(cardViews(*vc).size(), 3u) << "the current card and its two neighbours";
    // "tip":"null" reads as no tip: the tip panel stays closed.
    EXPECT_TRUE(vc->tipView->hidden());
    EXPECT_EQ(vc->bottomStatus(), QNCardBottomRecord) << "no model audio: ready to record";

    // A swipe ends on the page whose start lies within 5 points: as 1195 of
    // 300-point pages is card 4 and 1194 card 3.
    vc->cardScrollView->setContentOffset(ui::Point{2 * page - 5, 0});
    // Moving the offset from code is not a swipe, so its end is reported to the screen by hand.
    vc->scrollViewDidEndDecelerating(*vc->cardScrollView);
    EXPECT_EQ(vc->currentCardIndex(), 2);
    vc->cardScrollView->setContentOffset(ui::Point{2 * page - 6, 0});
    vc->scrollViewDidEndDecelerating(*vc->cardScrollView);
    EXPECT_EQ(vc->currentCardIndex(), 1);
    // Card 1 was stored as -6: the size 6 is the level Right, and the minus sign marks a grade
    // given offline.
    EXPECT_EQ(vc->scoreView->level(), QNScoreLevelRight);
    EXPECT_TRUE(vc->scoreView->offline());
    EXPECT_FALSE(vc->scoreView->hidden());
    // The first swipe stayed on the same card and logs nothing; the second went from card 2 to
    // card 1 and logs one return.
    EXPECT_EQ(countEvents("ReturnLastQsn"), 1u);
    EXPECT_EQ(vc->latestCardIndex(), 2) << "never lowered by paging back";
}

TEST_F(CardScreenTest, StoredGradesShowAsTheirIntegerValues) {
    writeMissionText(kMission1, followMission(3).dump());
    // A grade may also be stored as text with a fraction. "-2.7" is cut to -2, so the badge shows
    // level B with the offline mark, while 9 is kept as it is.
    QNCardManager::saveHistoryScores({{"0", 9}, {"1", "-2.7"}, {QNCardManager::kQNCardProgressKey, 2}}, kMission1);
    auto vc = openCardScreen(key, kMission1);
    struct Row {
        int64_t card;
        QNScoreLevel level;
        bool offline;
        double width;
    };
    // A level past "wrong" has no picture and the wide badge.
    for (const Row row : {Row{1, QNScoreLevelB, true, 72}, Row{0, 9, false, 92}}) {
        SCOPED_TRACE(row.card);
        vc->prepareCardForIndex(row.card);
        EXPECT_FALSE(vc->scoreView->hidden());
        EXPECT_EQ(vc->scoreView->level(), row.level);
        EXPECT_EQ(vc->scoreView->offline(), row.offline);
        EXPECT_EQ(vc->scoreView->frame().size.width, row.width);
    }
}

TEST_F(CardScreenTest, MissionFilesThatGiveNoCards) {
    // One kind of mission file and what the screen makes of it. Empty text means that no file is
    // written, a null history that no scores are stored, and pages is the count the page control
    // should show.
    struct Case {
        const char* name;
        std::string text;
        json history;
        bool alert;
        int64_t index;
        size_t pages;
    };
    // Stored progress 9 with three cards is held to the last index, 2. An empty items array is
    // valid data, so that screen opens with no pages and no alert, whereas broken or absent data
    // raises the alert.
    const std::vector<Case> cases = {
        {"progress beyond the cards", followMission(3).dump(), {{QNCardManager::kQNCardProgressKey, 9}}, false, 2, 3},
        {"empty items", R"({"items":[]})", nullptr, false, 0, 0},
        {"invalid JSON", R"({"items":[{"type":"REPE",)", nullptr, true, 0, 0},
        {"no file", "", nullptr, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Alerts, scores and the mission file outlive a screen, so they are cleared for each case.
        // Without the removal the "no file" case would still find the broken text written just
        // before it.
        ui::AlertView::resetForTesting();
        QNCardManager::removeHistoryScoresByMissionID(kMission1);
        sys::removeItem(QNCardManager::missionFilePath(kMission1));
        if (!c.text.empty()) writeMissionText(kMission1, c.text);
        if (!c.history.is_null()) QNCardManager::saveHistoryScores(c.history, kMission1);
        auto vc = openCardScreen(key, kMission1);
        const auto alerts = ui::AlertView::visibleAlerts();
        // Must stop the test on a mismatch, because the first alert is read next.
        ASSERT_EQ(alerts.size(), c.alert ? 1u : 0u);
        if (c.alert) {
            EXPECT_EQ(alerts[0]->title, "数据解析错误");
            EXPECT_EQ(alerts[0]->buttons, std::vector<std::string>{"确定"});
            EXPECT_FALSE(vc->cardItems());
        }
        EXPECT_EQ(vc->currentCardIndex(), c.index);
        EXPECT_EQ(static_cast<size_t>(vc->cardPageControl->numberOfPages()), c.pages);
        EXPECT_EQ(cardViews(*vc).empty(), c.pages == 0);
        if (c.pages == 0) {
            EXPECT_FALSE(vc->currentCardView());
            EXPECT_FALSE(anyBottomControlShown(*vc));
            // Only the close button acts; the others find nothing to drive.
            vc->recordAction();
            vc->nextView->nextButton()->tap();
        }
        EXPECT_TRUE(vc->presentingViewController());
        // The screen is still presented up to here. The data error closes it after a delay, which
        // moving the time on by 1.6 seconds covers, while the empty mission stays open.
        advanceSeconds(1.6);
        EXPECT_EQ(vc->presentingViewController() == nullptr, c.alert) << "the data error closes the screen";
    }
}

TEST_F(CardScreenTest, AMissionIdThatIsNotOneNamesNoFile) {
    // A file where a crafted id would lead, were it joined into a path.
    writeMissionText(kMission1, followMission(1).dump());
    // Two ids carry extra path parts, one has five numbers instead of six and one is empty. The
    // screen treats them like an unreadable file, with no cards and the data error alert.
    for (const char* id : {"1-1-1-1-0-0/../1-1-1-1-0-0", "../1-1-0-0-0-0/1-1-1-1-0-0/1-1-1-1-0-0", "1-1-1-1-0", ""}) {
        SCOPED_TRACE(id);
        ui::AlertView::resetForTesting();
        EXPECT_EQ(QNCardManager::missionFilePath(id), "");
        auto vc = openCardScreen(key, id);
        EXPECT_FALSE(vc->cardItems());
        ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
        EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->title, "数据解析错误");
    }
}

TEST_F(CardScreenTest, CardViewBaseDefaultsAndGradesReachTheScreen) {
    writeMissionText(kMission1, followMission(2).dump());
    auto vc = openCardScreen(key, kMission1);
    auto card = std::make_shared<QNCardREPE>();
    auto base = QNCardViewBase::create(ui::Rect(0, 0, 300, 400), card);
    EXPECT_FALSE(base->shouldShowReback());
    EXPECT_FALSE(base->hasSourceTextButton());
    EXPECT_TRUE(base->hitViews().empty());
    EXPECT_EQ(base->audioControlStatus(), 0x4000u);
    EXPECT_EQ(base->sourceAudioPath(), "");
    EXPECT_EQ(base->sourceText(), "");
    // A view whose own delegate was never set reaches the screen through its card.
    card->delegate = std::static_pointer_cast<QNCardDelegate>(vc);
    // The tag is the index of the card, and updateScore uses it as the key: tag 1 files the grade
    // under "1".
    base->setTag(1);
    base->updateScore(3);
    EXPECT_EQ(vc->progress()["1"], 3);
    // Whatever the card: the badge's offline mark, which only a speaking
    // card or a picture card sets, decides the sign.
    vc->setOffline(true);
    base->updateScore(2);
    EXPECT_EQ(vc->progress()["1"], -2) << "stored negated while the badge shows offline";

    // Grades after the last next tap are not stored when the screen closes.
    vc->currentCardView()->updateScore(1);
    // Next was not tapped in this test, so the store holds nothing for the mission, and closing
    // the screen must not write the grades gathered above.
    vc->quiteOut();
    EXPECT_FALSE(QNCardManager::getHistoryScoresByMissionID(kMission1));
}

TEST_F(CardScreenTest, ShareAsksTheServerForAnIdAndChecksIt) {
    writeMissionText(kMission1, followMission(1).dump());
    auto vc = openCardScreen(key, kMission1);
    // The share request reports the level on show, so a grade has to be displayed before the
    // button is used.
    vc->showScoreLevel(QNScoreLevelB);
    struct Case {
        int status;
        std::string reply;
        std::string url;
        std::string hint;
    };
    // The reply is a JSON string holding the id. The first one ends in a newline, which is trimmed
    // before the id is joined to the share address. An id with other characters gives the server
    // error hint, and a failed request gives the network hint.
    const std::vector<Case> cases = {
        {200, "\"Ab12\\n\"", server.url("/") + "share/Ab12", ""},
        {200, "\"../x\"", "", "服务器错误！"},
        {500, "", "", "网络不给力，请检查网络！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // The route is set again for each case, so the same button meets a different reply each
        // time.
        server.route("GET", "/share", testsupport::HttpTestServer::Reply(c.status, c.reply, "application/json"));
        vc->shareButtonAction();
        ASSERT_TRUE(shareSettled(*vc, c.url, c.hint));
        EXPECT_EQ(vc->shareURL(), c.url.empty() ? vc->shareURL() : c.url);
    }
    const auto requests = server.requestsTo("/share");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].param("method"), "add");
    EXPECT_EQ(requests[0].param("sid"), kMission1);
    EXPECT_EQ(requests[0].param("score"), "B");
    EXPECT_EQ(requests[0].param("idx"), "1");

    // A tap on the preview fills the screen with it, zoomable; another puts
    // it back in its place.
    ASSERT_TRUE(vc->cardShareScrollView);
    // The preview starts 20 points in from the left and top. Taking 40 off the width leaves 20 on
    // the right, and taking 140 off the height leaves 120 below it for the rest of the screen.
    const ui::Rect inset = vc->cardShareScrollView->frame();
    EXPECT_EQ(inset, ui::Rect(20, 20, vc->view()->bounds().width() - 40, vc->view()->bounds().height() - 140));
    // The assertion returns from the lambda alone, so a missing recognizer is reported here and
    // the checks after the call still run.
    auto tapPreview = [&] {
        auto tap = std::dynamic_pointer_cast<ui::TapGestureRecognizer>(vc->cardShareView->gestureRecognizers().at(0));
        ASSERT_TRUE(tap);
        tap->tap(ui::Point{10, 10});
    };
    tapPreview();
    EXPECT_EQ(vc->cardShareScrollView->frame(), vc->view()->bounds());
    EXPECT_EQ(vc->cardShareScrollView->maximumZoomScale, 2);
    EXPECT_EQ(vc->cardShareView->frame(), vc->cardShareScrollView->bounds());
    // Zoomed in before the second tap, so the checks after it show that leaving full screen also
    // resets the scale to 1.
    vc->cardShareScrollView->setZoomScale(2);
    EXPECT_EQ(vc->cardShareView->transform().a, 2) << "the picture zooms";
    tapPreview();
    EXPECT_EQ(vc->cardShareScrollView->frame(), inset);
    EXPECT_EQ(vc->cardShareScrollView->zoomScale(), 1);
    EXPECT_EQ(vc->cardShareScrollView->maximumZoomScale, 1);

    // A voice-selection card is shared as answered right, even answered wrong.
    writeMissionText(kMission2, json{{"items", {{{"id", "1"}, {"type", "AUDIOCHOS"}, {"answer", "1"}}}}}.dump());
    auto voice = openCardScreen(key, kMission2);
    voice->showScoreLevel(QNScoreLevelWrong);
    server.route("GET", "/share", testsupport::HttpTestServer::Reply(200, "\"Cd34\"", "application/json"));
    voice->shareButtonAction();
    ASSERT_TRUE(shareSettled(*voice, server.url("/") + "share/Cd34", ""));
    // Requests from the earlier cases are still recorded, so the newest one is the one to look at.
    EXPECT_EQ(server.requestsTo("/share").back().param("score"), "Right");
}

TEST_F(CardScreenTest, BottomStatusBitsSetTheBar) {
    writeMissionText(kMission1, followMission(1).dump());
    auto vc = openCardScreen(key, kMission1);
    // The enabled flags of the verify button and the mode selector are compared only while those
    // controls are shown; the record button's is compared in every row.
    struct Row {
        QNCardBottomStatus status;
        bool next, record, recordEnabled, finish, verify, verifyEnabled, mode, modeEnabled;
    };
    // The rows run in order on one screen, and state carries over. 0x20 disables the record
    // button, and it wins in 0x24, which is 0x20 and 0x4 together. Then 0x4 enables it, and it
    // stays enabled in all later rows, even while hidden. Reordering the rows would change the
    // expected values.
    const std::vector<Row> rows = {
        {0x20, false, true, false, false, false, false, false, false},
        {0x24, false, true, false, false, false, false, false, false},
        {0x4, false, true, true, false, false, false, false, false},
        {24, false, false, true, true, false, false, false, false},
        {2, true, false, true, false, false, false, false, false},
        {64, false, false, true, false, true, true, false, false},
        {128, false, false, true, false, true, false, false, false},
        {0x2000, false, false, true, false, false, false, true, false},
        {0, false, false, true, false, false, false, false, false},  // hidden, enabled state kept
        {1024, false, false, true, false, false, false, true, true},
    };
    // Opening the screen may already have logged a record event, so counting starts afresh for the
    // table.
    QNAnalyticsKit::shared().clearRecords();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.status);
        vc->setBottomStatus(r.status);
        EXPECT_EQ(!vc->nextView->hidden(), r.next);
        EXPECT_EQ(!vc->recordBtn->hidden(), r.record);
        EXPECT_EQ(vc->recordBtn->enabled(), r.recordEnabled);
        EXPECT_EQ(!vc->recordFinishBtn->hidden(), r.finish);
        EXPECT_EQ(!vc->voiceView->hidden(), r.finish);
        EXPECT_EQ(!vc->verifyButton->hidden(), r.verify);
        if (r.verify) {
            EXPECT_EQ(vc->verifyButton->enabled(), r.verifyEnabled);
        }
        EXPECT_EQ(!vc->replyModeSelectView->hidden(), r.mode);
        if (r.mode) {
            EXPECT_EQ(vc->replyModeSelectView->enabled(), r.modeEnabled);
        }
        if (r.status == 0) {
            EXPECT_FALSE(vc->replyModeSelectView->enabled()) << "0 after 0x2000 left it disabled";
        }
    }
    // 0x24 contains the bit 4 as well, but the event is logged for the plain status alone, which
    // makes one event over the whole table.
    EXPECT_EQ(countEvents("FollowRecordClick"), 1u) << "only the exact value 4";

    // Only the recorder's levels move the level bar: a new recording shows
    // it where the last level left it until the next level arrives.
    vc->updatePower(0.75);
    vc->setBottomStatus(0);
    vc->setBottomStatus(24);
    EXPECT_EQ(vc->voiceView->animateView()->frame().size.width, 0.75 * vc->voiceView->frame().size.width);
    testsupport::keepPicture(*ui::renderView(*key, key->bounds(), 2, true), "card_recording_level_kept");

    // The comment joins the answer line and the evaluation with a blank line. An empty evaluation
    // adds no blank line, and without an answer the label in front of it is dropped too.
    vc->prepareRebackView({{"answer", "B"}, {"evaluation", ""}}, false);
    EXPECT_EQ(vc->rebackView->comment(), "正确答案:B");
    vc->prepareRebackView({{"answer", "B"}, {"evaluation", "X"}}, false);
    EXPECT_EQ(vc->rebackView->comment(), "正确答案:B\n\nX");
    vc->prepareRebackView({{"evaluation", "X"}}, false);
    EXPECT_EQ(vc->rebackView->comment(), "X");
    vc->showTip("");
    EXPECT_TRUE(vc->tipView->hidden());
    // Unlike an empty tip text, an empty word list still opens the panel.
    vc->showTipWords({});
    EXPECT_FALSE(vc->tipView->hidden());
}

TEST_F(CardScreenTest, TheNextBarIsCentredAndTakesTapsUnderTheGradeBadge) {
    writeMissionText(kMission1, followMission(2).dump());
    auto vc = openCardScreen(key, kMission1);
    auto& root = *vc->view();
    vc->setBottomStatus(QNCardBottomNext);
    // The buttons sit inside the next bar, so their rectangles are converted to the root view
    // before they are compared with the screen edges and the badge.
    const ui::Rect next = vc->nextView->nextButton()->convertRectTo(vc->nextView->nextButton()->bounds(), &root);
    const ui::Rect share = vc->nextView->shareButton()->convertRectTo(vc->nextView->shareButton()->bounds(), &root);
    EXPECT_GE(share.minX(), 0) << "the share button stays on the screen";
    EXPECT_EQ(vc->nextView->frame().midX(), root.bounds().width() / 2);
    const struct {
        QNScoreLevel level;
        bool offline;
    } cases[] = {{QNScoreLevelA, false}, {QNScoreLevelE, true}, {QNScoreLevelRight, false}, {QNScoreLevelWrong, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        vc->setOffline(c.offline);
        vc->showScoreLevel(c.level);
        // Showing the badge queues work on the main loop, which has to finish before its position
        // is read.
        sys::MainLoop::shared().runUntilIdle();
        const ui::Rect badge = vc->scoreView->convertRectTo(vc->scoreView->bounds(), &root);
        // Where the badge belongs: on the screen's right edge, 8 points below
        // the top of the bottom bar.
        EXPECT_EQ(badge.maxX(), root.bounds().width());
        EXPECT_EQ(badge.minY(), vc->recordBtn->frame().minY() + 8);
        // It lies over the next button's end, and a tap there reaches the
        // button beneath it, as one on a picture does.
        ASSERT_GT(next.maxX(), badge.minX());
        // The point lies 4 points inside the button's right end, the part that the badge covers.
        EXPECT_EQ(root.hitTest(ui::Point{next.maxX() - 4, next.midY()}), vc->nextView->nextButton());
        if (c.level == QNScoreLevelWrong) {
            key->layoutIfNeeded();
            testsupport::keepPicture(*ui::renderView(*key, key->bounds(), 2, true), "card_badge_over_next");
        }
        // Hidden and settled again, so that the next level starts without a badge left over from
        // this one.
        vc->scoreView->hide();
        sys::MainLoop::shared().runUntilIdle();
    }
}

// Grade 1 or 6 earns 3 points, 2 earns 2, 3 earns 1, and 4, 5 and 7 earn none. The points are
// divided by the number of cards, so a card without a grade pulls the mean down.
TEST_F(CardScreenTest, StarsFromGrades) {
    struct Case {
        json grades;
        size_t cards;
        int stars;
    };
    // A mean of 1.5 already gives 2 stars and 2.5 gives 3, but 0.5 gives none. In the row with the
    // extra key, counting its 1 as a grade would make 3 points over 2 cards, a mean of 1.5 and 2
    // stars instead of 0. The last row must give 0 without dividing by zero cards.
    const std::vector<Case> cases = {
        {{{"0", 1}, {"1", 2}, {"2", 6}}, 4, 2},                  // 3 + 2 + 3 + 0 = 8, mean 2.0
        {{{"0", 3}, {"1", 3}, {"2", 3}, {"3", 3}}, 4, 1},        // mean 1.0
        {{{"0", 4}, {"1", 4}, {"2", 3}, {"3", 3}}, 4, 0},        // mean 0.5
        {{{"0", 2}, {"1", 3}}, 2, 2},                            // mean exactly 1.5
        {{{"0", 1}, {"1", 2}}, 2, 3},                            // mean exactly 2.5
        {{{"0", -2}, {"1", -2}}, 2, 2},                          // graded on the device counts alike
        {{{"0", 7}, {"1", 5}, {"kQNCardProgressKey", 1}}, 2, 0}, // wrong and e earn nothing
        {{{"0", 2.5}, {"1", "3"}}, 2, 2},                        // read as integers: 2 and 3, mean 1.5
        {json::object(), 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(QNCardViewController::starsForProgress(c.grades, c.cards), c.stars) << c.grades;
}

TEST_F(CardScreenTest, MissionEndStoresTheBestStarsUnlocksAndShowsThePopoverThatFits) {
    serveProgress("0", json::object(), "ok");
    // The badge popover, as the app installs it.
    auto hooks = lessonsHooks();
    // Starts from a copy of the installed hooks, so changing this one leaves the others in place.
    hooks.achievementPopover = QNAchievePopover::forLevel;
    installLessonsHooks(hooks);
    // One mission end: the stars in the store before it and after it, whether the second lesson is
    // open afterwards, and which popover comes first.
    struct Case {
        const char* name;
        const char* mission;
        json grades;
        int storedBefore;
        int expectStored;
        bool lesson2Unlocked;
        const char* popover;  // "success", "fail", "achievement", "unlock", "not saved"
        bool hasNext;
    };
    // With two cards, grades 1 and 1 give 3 stars, 3 and 3 give 1, and 4 and 4 give none. One star
    // is enough to pass: it unlocks the lesson after the first mission, and on the second it earns
    // the badge, but only when no stars were stored before.
    const std::vector<Case> cases = {
        {"pass, next mission not on the device", kMission1, {{"0", 1}, {"1", 1}}, 0, 3, true, "unlock", false},
        {"fail", kMission1, {{"0", 4}, {"1", 4}}, 0, 0, false, "fail", false},
        {"worse than before keeps the best", kMission1, {{"0", 3}, {"1", 3}}, 3, 3, true, "unlock", false},
        {"first pass of the level's last mission", kMission2, {{"0", 3}, {"1", 3}}, 0, 1, false, "achievement", false},
        {"last mission passed again", kMission2, {{"0", 3}, {"1", 3}}, 1, 1, false, "success", false},
        // The lessons' table lost: nothing claims stars the store does not hold.
        {"the store fails", kMission2, {{"0", 1}, {"1", 1}}, 0, 0, false, "not saved", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Wipes the scores and locks left by the previous case; the catalogue is then
            // installed afresh below. The braces end this second connection's life before that
            // happens.
            sys::Database db(store->databasePath());
            ASSERT_TRUE(db.open());
            db.execute("delete from lesson_info");
        }
        store = installCatalogue();
        if (c.storedBefore > 0) store->saveMissionScore(c.mission, c.storedBefore);
        const std::string kind = c.popover;
        if (kind == "not saved") {
            // The table goes only after the catalogue is in place, so the screen opens on a full
            // store and the loss is met when the stars are saved.
            sys::Database db(store->databasePath());
            ASSERT_TRUE(db.open());
            ASSERT_TRUE(db.execute("drop table lesson_info"));
        }
        std::optional<JWProgressExchange::Outcome> outcome;
        auto vc = finishMission(c.mission, c.grades, 2, &outcome);
        // The exchange runs to its end in every case, also for a failed mission and for stars that
        // could not be stored, so an upload does not prove that the stars were saved.
        EXPECT_EQ(outcome, JWProgressExchange::Outcome::Uploaded);
        EXPECT_FALSE(QNCardManager::getHistoryScoresByMissionID(c.mission)) << "history removed at the end";
        EXPECT_EQ(store->getMissionScoreById(c.mission), c.expectStored);
        // Passing the first mission opens the second lesson even with fewer stars than before,
        // while a failed pass or the level's last mission leaves it locked.
        EXPECT_EQ(store->getItemByID(kLesson2).lockStatus, c.lesson2Unlocked ? 1 : 0);
        auto popover = vc->endPopover();
        ASSERT_TRUE(popover);
        const int stars = QNCardViewController::starsForProgress(c.grades, 2);
        EXPECT_EQ(vc->starsSaved(), kind != "not saved");
        if (kind == "unlock") {
            auto unlock = std::dynamic_pointer_cast<QNLessonUnlockPopover>(popover);
            ASSERT_TRUE(unlock);
            const std::string next = store->getItemByID(kLesson2).titleChs;
            EXPECT_EQ(unlock->nextLessonName(), next);
            EXPECT_EQ(unlock->currentLessonName(), store->getItemByID("1-0-0-0-0-0").titleChs);
            EXPECT_EQ(unlock->enterButton->currentTitle(), "立即前往" + next);
            unlock->learnMoreAction();  // stay: the mission's own popover follows
            // The screen has put up another popover, so it is fetched again. The unlock cases then
            // go on to the success checks in the last branch.
            popover = vc->endPopover();
        }
        if (kind == "fail") {
            auto fail = std::dynamic_pointer_cast<QNMissionFailPopover>(popover);
            ASSERT_TRUE(fail);
            EXPECT_EQ(fail->title(), "闯关失败");
            EXPECT_EQ(fail->buttonTitle(), "重来");
            fail->btnAction();  // again: the mission restarts at card 0 with no grades
            EXPECT_EQ(vc->currentCardIndex(), 0);
            EXPECT_TRUE(vc->progress().empty());
        } else if (kind == "not saved") {
            auto notice = std::dynamic_pointer_cast<QNCardNoticePopover>(popover);
            ASSERT_TRUE(notice);
            EXPECT_EQ(notice->title(), "保存失败");
            EXPECT_EQ(notice->text(), "这次的星星没能保存下来，请稍后再闯一次。");
            EXPECT_EQ(notice->buttonTitle(), "我知道了");
            // The text between the title and the button, clear of both.
            EXPECT_GE(notice->textLabel->frame().minY(), notice->titleLabel->frame().maxY());
            EXPECT_LE(notice->textLabel->frame().maxY(), notice->button->frame().minY());
        } else if (kind == "achievement") {
            auto achieve = std::dynamic_pointer_cast<QNAchievePopover>(popover);
            ASSERT_TRUE(achieve);
            EXPECT_EQ(achieve->buttonTitle(), "领取");
            EXPECT_FALSE(achieve->hidden());
            EXPECT_TRUE(achieve->timer) << "ribbons fall while it is shown";
            EXPECT_FALSE(achieve->complete) << "its end leaves the card screen as it is";
        } else {
            auto success = std::dynamic_pointer_cast<QNMissionSuccessPopover>(popover);
            ASSERT_TRUE(success);
            // In the case that keeps the best, this is 1 although the store holds 3.
            EXPECT_EQ(success->starNum(), stars) << "the stars of this end, not the stored best";
            EXPECT_EQ(success->hasNext(), c.hasNext ? 1 : 0);
            EXPECT_EQ(success->buttonTitle(), "完成");
        }
        // The next case opens another screen in the same window, so this popover is put away
        // first.
        popover->setHidden(true);
    }
}

TEST_F(CardScreenTest, WithoutABadgePopoverTheLevelsEndSaysWhatTheBadgeSays) {
    serveProgress("0", json::object(), "ok");
    auto hooks = lessonsHooks();
    // An empty function stands for an app that has installed no badge popover, and the screen then
    // falls back to a plain notice.
    hooks.achievementPopover = {};
    installLessonsHooks(hooks);
    // Two grades of 3 give one star, the lowest pass, and nothing was stored for this mission, so
    // this is the first pass that earns the badge.
    auto vc = finishMission(kMission2, {{"0", 3}, {"1", 3}}, 2);
    auto notice = std::dynamic_pointer_cast<QNCardNoticePopover>(vc->endPopover());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title(), "恭喜");
    EXPECT_EQ(notice->text(), "获得本课徽章");
    EXPECT_EQ(notice->buttonTitle(), "领取");
    notice->setHidden(true);
}

TEST_F(CardScreenTest, MissionEndExchangesProgressWithTheAppServer) {
    struct Case {
        const char* name;
        std::string serverVersion;
        json document;
        std::string uploadReply;
        JWProgressExchange::Outcome outcome;
        int64_t localVersion;  // after, starting from 2
        bool merged;
    };
    // The row whose id is not a mission id stands between good ones, so finding the later rows in
    // the store shows that it does not stop the merge. The score 9 is beyond three stars and
    // checks that values are not clamped.
    const json newer = {{"version", 5},
                        {"lessonInfo",
                         {{{"id", kMission2}, {"lockStatus", 1}, {"score", 2}},
                          {{"id", "1-1-1-1-0-0/../x"}, {"lockStatus", 1}, {"score", 3}},
                          {{"id", "2-1-1-1-0-0"}, {"lockStatus", 1}, {"score", 9}},
                          {{"id", "2-1-0-0-0-0"}, {"lockStatus", 7}, {"score", 3}}}}};
    // The upload carries one more than the higher of the two versions: 2 becomes 3 when the server
    // is not newer, and 5 becomes 6 after a merge. The local version moves only when the upload is
    // accepted, so a refusal leaves it at 2.
    const std::vector<Case> cases = {
        {"server not newer", "2", json::object(), "ok", JWProgressExchange::Outcome::Uploaded, 3, false},
        {"server newer: merge first", "5", newer, "ok", JWProgressExchange::Outcome::Uploaded, 6, true},
        {"upload refused", "0", json::object(), "no", JWProgressExchange::Outcome::UploadRefused, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            sys::Database db(store->databasePath());
            ASSERT_TRUE(db.open());
            db.execute("delete from lesson_info");
            // Successful cases raise the stored version, so it is put back to 2 for each one.
            db.execute("update user_info set userDataVer = 2");
        }
        store = installCatalogue();
        // Confirms that installing the catalogue again kept the version just written, as the
        // expected numbers below count from it.
        ASSERT_EQ(store->getUserDataVer(), 2);
        serveProgress(c.serverVersion, c.document, c.uploadReply);
        std::optional<JWProgressExchange::Outcome> outcome;
        finishMission(kMission1, {{"0", 1}, {"1", 2}}, 2, &outcome);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(store->getUserDataVer(), c.localVersion);
        EXPECT_EQ(store->getMissionScoreById(kMission2), c.merged ? 2 : 0);
        // The server's rows land as sent, each under a mission id only.
        EXPECT_EQ(store->getMissionScoreById("2-1-1-1-0-0"), c.merged ? 9 : 0);
        EXPECT_EQ(store->getItemByID("2-1-0-0-0-0").score, c.merged ? 3 : 0);
        // The upload carries this mission's stars, saved before it was built.
        json uploaded;
        // Uploads of earlier cases are still recorded. Each match overwrites the last, which
        // leaves the newest upload, the one of this case.
        for (const auto& r : server.requestsTo("/sns"))
            if (r.param("method") == "updateUserMissionScore") uploaded = json::parse(r.param("scores"));
        ASSERT_TRUE(uploaded.is_object());
        EXPECT_EQ(uploaded["uid"], "u1");
        // Holds for the refused upload as well: it was sent as version 3, even though the store
        // stays at 2.
        EXPECT_EQ(uploaded["version"], (c.merged ? 5 : 2) + 1);
        bool sawMission = false;
        // Grades 1 and 2 earn 3 + 2 points over two cards, a mean of 2.5, hence 3 stars.
        for (const auto& row : uploaded["lessonInfo"]) sawMission = sawMission || (row["id"] == kMission1 && row["score"] == 3);
        EXPECT_TRUE(sawMission) << uploaded.dump();
    }
}

TEST_F(CardScreenTest, MergesAndMainThreadSavesDoNotLoseWrites) {
    // The exchange merges on a background queue while the main thread saves
    // scores: every save and every merged row is there at the end.
    const json newer = {{"version", 9}, {"lessonInfo", {{{"id", kMission2}, {"lockStatus", 1}, {"score", 3}}}}};
    // Version 9 is above the local one, so the exchange has to fetch and merge before it uploads.
    serveProgress("9", newer, "ok");
    auto done = std::make_shared<std::optional<JWProgressExchange::Outcome>>();
    JWProgressExchange::run(store, QNUpdateManager::progressServer(), [done](JWProgressExchange::Outcome o) { *done = o; });
    // The scores cycle through 1, 2 and 3 and end on 2. The store keeps the last value and not the
    // highest, so keeping the best stars is up to whoever calls this.
    for (int i = 0; i < 20; ++i) store->saveMissionScore(kMission1, 1 + i % 3);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done->has_value() && std::chrono::steady_clock::now() < end)
        if (!sys::MainLoop::shared().runOnce()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(*done, JWProgressExchange::Outcome::Uploaded);
    EXPECT_EQ(store->getMissionScoreById(kMission1), 2);  // the last save: 1 + 19 % 3
    EXPECT_EQ(store->getMissionScoreById(kMission2), 3);
    // The merge takes over the server's 9, and the accepted upload adds one.
    EXPECT_EQ(store->getUserDataVer(), 10);
}

}  // namespace
