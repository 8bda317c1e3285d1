// The feedback chat and the feedback form against a loopback feedback
// service: what reaches the service, what the learner sees on success and
// on failure, and the conversation in the service's order.
#include <gtest/gtest.h>

#include <mutex>

#include "app/QNServerConfig.h"
#include "kit/Palette.h"
#include "kit/QNKeyboardDoneBar.h"
#include "kit/XAppearance.h"
#include "kit/XTableLoadMoreView.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "profile/FeedbackViewController.h"
#include "profile/JWFeedBackController.h"
#include "app/QNAnalyticsKit.h"
#include "profile/QNFeedbackKit.h"
#include "tests/profile/ProfileScreenFixture.h"
#include "tests/support/HttpTestServer.h"

namespace {

using nlohmann::json;
using Reply = testsupport::HttpTestServer::Reply;

// The feedback service: keeps the posted messages after the team's answers
// it was given, and answers the conversation in that order.
class FeedbackService {
public:
    // Registers both routes with a bare pointer to this object, so it has to stay alive as long as
    // the server can still call them. The handlers and the methods below take the same lock before
    // they touch the lists or the flag.
    explicit FeedbackService(testsupport::HttpTestServer& server) {
        server.route("POST", QNFeedbackKit::kPostPath, [this](const testsupport::HttpTestServer::Request& r) {
            std::lock_guard lock(m_);
            // Checked before anything is stored: a refused post leaves both the posted bodies and
            // the conversation as they were, which the tests count on when they compare sizes
            // after a failure.
            if (failing) return Reply(500, "down");
            auto body = json::parse(r.body, nullptr, false);
            posted.push_back(body);
            json message = body["message"];
            // The id counts what the conversation already holds, seeded messages included: the
            // first post into an empty conversation is "r1", a post after three seeded messages
            // "r4".
            message["reply_id"] = "r" + std::to_string(messages.size() + 1);
            // Stored as the app sent it, plus the id, so the next fetch of the conversation gives
            // the learner's message back with its own type and time.
            messages.push_back(message);
            return Reply(200, json{{"reply_id", message["reply_id"]}}.dump(), "application/json");
        });
        server.route("GET", QNFeedbackKit::kConversationPath, [this](const testsupport::HttpTestServer::Request&) {
            // The failing flag is not looked at here: only posts are refused, and the conversation
            // can still be fetched while sending fails.
            std::lock_guard lock(m_);
            return Reply(200, json{{"messages", messages}}.dump(), "application/json");
        });
    }
    // Puts an answer of the team at the end of the conversation. The text doubles as the reply id,
    // so two answers with the same text would share one.
    void answer(const std::string& text, long long at) {
        std::lock_guard lock(m_);
        messages.push_back({{"content", text}, {"type", "dev_reply"}, {"created_at", at}, {"reply_id", text}});
    }
    // Seeds a message of the learner without a post: it shows up in the conversation but never in
    // postedBodies(), and it carries no reply id.
    void learner(const std::string& text, long long at) {
        std::lock_guard lock(m_);
        messages.push_back({{"content", text}, {"type", "user_reply"}, {"created_at", at}});
    }
    // Returns a copy made under the lock, so a test can index it freely while further posts come
    // in.
    std::vector<json> postedBodies() {
        std::lock_guard lock(m_);
        return posted;
    }
    void setFailing(bool f) {
        std::lock_guard lock(m_);
        failing = f;
    }

private:
    std::mutex m_;
    // Made an array from the start: a default json value is null, and an empty conversation would
    // then go out as null instead of an empty list.
    json messages = json::array();
    // Whole request bodies, with the app key and the learner's details, while the conversation
    // above keeps only the message part of each.
    std::vector<json> posted;
    bool failing = false;
};

// Gives the chat and the form the same loopback server, stored in the user defaults under two host
// keys, so a test tells their requests apart by path alone.
class FeedbackScreens : public profiletest::ScreenTest {
protected:
    testsupport::HttpTestServer server;
    // Declared after the server and so destroyed before it. The server's routes point into this
    // object, which is why TearDown has to stop the server first.
    std::unique_ptr<FeedbackService> service;
    void SetUp() override {
        ScreenTest::SetUp();
        // The order matters: the server runs before its address is written to the defaults, and
        // the defaults are written before a test opens a screen that reads them.
        server.start();
        service = std::make_unique<FeedbackService>(server);
        auto& d = sys::UserDefaults::standard();
        d.setObject(server.url(""), QNFeedbackKit::kHostKey);
        d.setObject(server.url(""), JWFeedBackController::kFormHostKey);
        d.setObject("test-key", QNServerConfig::kFeedbackAppKeyKey);
        route<FeedbackViewController>(FeedbackViewController::kRoute);
        QNAnalyticsKit::shared().clearRecords();
    }
    // The service's handlers go after the server stopped answering.
    void TearDown() override { server.stop(); }
    // Counts over the server's whole log by exact path, the query not being part of it. A test
    // that looks at one step alone takes the count before it and compares the difference.
    size_t requestsTo(const std::string& path) const {
        size_t n = 0;
        for (const auto& r : server.requests())
            if (r.path == path) ++n;
        return n;
    }
    // The texts and sides of the chat's rows, top to bottom.
    static std::vector<std::pair<std::string, bool>> rows(FeedbackViewController& chat) {
        std::vector<std::pair<std::string, bool>> out;
        // Before the first fetch has ended there is no section, and front() on an empty list is
        // undefined. The result is then the same as for a loaded chat without messages; a test
        // that must tell the two apart looks at items() itself.
        if (chat.items().empty()) return out;
        for (size_t i = 0; i < chat.items().front().size(); ++i) {
            // Goes through the table's cells instead of the items, so the texts compared are those
            // the learner would read. A row without a message cell is skipped, and the result can
            // be shorter than the item list.
            auto cell = std::dynamic_pointer_cast<FeedbackMessageCellBase>(
                chat.tableView()->cellForRow(ui::IndexPath::forRow(int(i), 0)));
            if (!cell) continue;
            // True stands for the right-hand cell, the learner's own side; false for the team's.
            out.emplace_back(cell->contentLabel->text(), bool(std::dynamic_pointer_cast<FeedbackMessageCellRight>(cell)));
        }
        return out;
    }
    // An absent hint reads as empty text, so waiting for a certain wording needs no separate check
    // for a missing overlay.
    static std::string hint(FeedbackViewController& chat) {
        auto hud = ui::ProgressHUD::HUDForView(chat.view());
        return hud ? hud->displayedText() : std::string();
    }
};

TEST_F(FeedbackScreens, ChatListsTheConversationInServiceOrderAndRefreshes) {
    // Seeded before the screen opens, so that its very first fetch brings all three.
    service->learner("应用闪退了", 1700000000000LL);
    service->answer("请问是哪个版本？", 1700000060000LL);
    service->learner("2.1.0", 1700000120000LL);
    auto chat = std::dynamic_pointer_cast<FeedbackViewController>(openURL(FeedbackViewController::kRoute));
    ASSERT_TRUE(chat);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return rows(*chat).size() == 3; }));
    using Row = std::pair<std::string, bool>;
    EXPECT_EQ(rows(*chat), (std::vector<Row>{{"应用闪退了", true}, {"请问是哪个版本？", false}, {"2.1.0", true}}));
    auto first = std::dynamic_pointer_cast<FeedbackMessageCellBase>(chat->tableView()->cellForRow(ui::IndexPath::forRow(0, 0)));
    EXPECT_EQ(first->timeLabel->text(), FeedbackMessageCellBase::timeText(1700000000000LL));
    // A short conversation stays at the top.
    EXPECT_EQ(chat->tableView()->contentOffset().y, 0);
    auto image = picture(*chat, "feed_back");
    // A rough check that the screen was really drawn: a blank view would come out in far fewer
    // colours.
    EXPECT_GT(colours(*image), 8u);

    // A message without a type is an answer; a pull rebuilds the list.
    service->answer("已修复，请更新", 1700000180000LL);
    // The new answer is known to the service alone until this pull fetches the conversation again;
    // the three earlier rows must come back with it, not twice.
    chat->prlmWrapper()->triggerPullToRefresh();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return rows(*chat).size() == 4; }));
    EXPECT_EQ(rows(*chat).back(), Row("已修复，请更新", false));
    FeedbackMessageItem untyped(json{{"content", "x"}});
    EXPECT_EQ(untyped.cellClass().name, xCellClass<FeedbackMessageCellLeft>().name);
    // A time is read as the model base reads a number field: text too.
    struct Time {
        // Kept as json so that one table can hold a fraction, digits in a text and a word.
        // 1700000000000.9 loses its fraction, "1700000000000" is read as the number, and "soon"
        // gives 0 instead of an error.
        json value;
        std::int64_t at;
    };
    for (const Time& t : {Time{1700000000000.9, 1700000000000LL}, Time{"1700000000000", 1700000000000LL}, Time{"soon", 0}})
        EXPECT_EQ(FeedbackMessageItem(json{{"content", "x"}, {"created_at", t.value}}).created_at, t.at) << t.value;
}

TEST_F(FeedbackScreens, ChatSendsAndKeepsTheTextWhenSendingFails) {
    auto chat = std::dynamic_pointer_cast<FeedbackViewController>(openURL(FeedbackViewController::kRoute));
    ASSERT_TRUE(chat);
    // Lets the opening fetch reach the service and its answer be handled before anything is typed.
    // Its end rebuilds the list, which could otherwise fall into the middle of the sending below.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return requestsTo(QNFeedbackKit::kConversationPath) == 1; }));
    testsupport::pumpIdle();

    chat->messageTextField->typeText("想要更多课程");
    ASSERT_TRUE(testsupport::tapButtonWithTitle(chat->view(), "发送"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return rows(*chat).size() == 1; }));
    const auto bodies = service->postedBodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The key SetUp put into the user defaults; the chat opened by its route is handed none.
    EXPECT_EQ(bodies[0]["appkey"], "test-key");
    EXPECT_EQ(bodies[0]["message"]["content"], "想要更多课程");
    EXPECT_EQ(bodies[0]["message"]["type"], "user_reply");
    EXPECT_TRUE(bodies[0]["message"]["created_at"].is_number());
    EXPECT_FALSE(bodies[0].contains("user_info")) << "the route's chat is told no learner";
    EXPECT_EQ(rows(*chat).back(), (std::pair<std::string, bool>("想要更多课程", true)));
    // Only a message that was taken empties the field. The cases below check that the text stays
    // when sending fails.
    EXPECT_EQ(chat->messageTextField->text(), "");

    // The last field is the total of bodies stored since the test began, not those of the case: it
    // stays at 1, the message sent above. The service that is down is asked once and refuses; an
    // empty text never leaves the app, yet the learner sees the same hint.
    struct Case {
        const char* name;
        std::string text;
        bool serviceDown;
        size_t posts;
    } cases[] = {{"service refuses", "第二条", true, 1}, {"empty field", "", false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in each case, so the second one also puts the service back to work for the chat
        // shown by the kit further down.
        service->setFailing(c.serviceDown);
        chat->messageTextField->setText(c.text);
        // The request log is never cleared in this test, so only the difference tells what this
        // tap sent.
        const size_t before = requestsTo(QNFeedbackKit::kPostPath);
        ASSERT_TRUE(testsupport::tapButtonWithTitle(chat->view(), "发送"));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return hint(*chat) == "发送失败"; }));
        EXPECT_EQ(requestsTo(QNFeedbackKit::kPostPath) - before, c.serviceDown ? 1u : 0u);
        EXPECT_EQ(chat->messageTextField->text(), c.text);
        EXPECT_EQ(rows(*chat).size(), 1u);
        EXPECT_EQ(service->postedBodies().size(), c.posts);
        // Lets the hint run out before the next case: both wait for the same wording, and one left
        // over would meet the next wait before anything had happened.
        advanceSeconds(1.5);
    }

    // Shown by the kit from a screen with who the learner is, the chat
    // sends that beside each message.
    auto host = top();
    // Here the key and the learner's details come as arguments, and the chat is presented over the
    // navigation controller instead of pushed, so it is looked up as the presented screen.
    QNFeedbackKit::shared().showFeedbackScreen(*host, "test-key", {{"user_name", "amy"}});
    auto told = std::dynamic_pointer_cast<FeedbackViewController>(host->navigationController()->presentedViewController());
    ASSERT_TRUE(told);
    picture(*told, "feed_back_presented");
    told->messageTextField->typeText("签到");
    ASSERT_TRUE(testsupport::tapButtonWithTitle(told->view(), "发送"));
    // The second body stored: the first message and this one. The refused message and the empty
    // one were never kept.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return service->postedBodies().size() == 2; }));
    EXPECT_EQ(service->postedBodies().back()["user_info"], (json{{"user_name", "amy"}}));
}

// A conversation without a message shows its empty list under the bar once
// its fetch has ended, the service out of reach or nothing said yet alike:
// no words of the screen's own over it. The first message sent is its row.
TEST_F(FeedbackScreens, AnEmptyChatShowsItsEmptyList) {
    // The order counts: the reachable service comes last, because the chat left over from the loop
    // sends a message afterwards.
    const struct {
        const char* name;
        std::string host;
        const char* shot;
    } cases[] = {
        {"service out of reach", "http://127.0.0.1:1", "feed_back_offline"},
        {"nothing said yet", server.url(""), "feed_back_empty"},
    };
    std::shared_ptr<FeedbackViewController> chat;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the host SetUp stored, and does so before the screen opens, as the fetch starts
        // with it.
        sys::UserDefaults::standard().setObject(c.host, QNFeedbackKit::kHostKey);
        chat = std::dynamic_pointer_cast<FeedbackViewController>(openURL(FeedbackViewController::kRoute));
        ASSERT_TRUE(chat);
        // The fetch's end rebuilds the list: one section, no row.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !chat->items().empty(); }));
        // Would also hold before the fetch had ended, hence the wait for a section first.
        EXPECT_TRUE(rows(*chat).empty());
        EXPECT_EQ(XShownEmptyMessage(*chat->tableView()), "");
        picture(*chat, c.shot);
    }
    chat->messageTextField->typeText("你好");
    ASSERT_TRUE(testsupport::tapButtonWithTitle(chat->view(), "发送"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return rows(*chat).size() == 1; }));
}

TEST_F(FeedbackScreens, ChatBarFollowsTheKeyboard) {
    auto chat = std::dynamic_pointer_cast<FeedbackViewController>(openURL(FeedbackViewController::kRoute));
    ASSERT_TRUE(chat);
    const double h = chat->view()->bounds().size.height;
    EXPECT_EQ(chat->bottomBar->frame().maxY(), h);
    // Stands in for the keyboard: its end frame as x, y, width and height, with the top 216 points
    // above the screen's lower edge. The bar's bottom then has to move from h to h - 216.
    sys::NotificationCenter::shared().post(FeedbackViewController::kKeyboardWillChangeFrameNotification,
                                           json{{"endFrame", json::array({0, ui::Screen::bounds().size.height - 216, 375, 216})}});
    EXPECT_EQ(chat->bottomBar->frame().maxY(), h - 216);
    chat->messageTextField->becomeFirstResponder();
    // The test posts no second frame: the drag alone has to end the editing and bring the bar back
    // down to h.
    chat->tableView()->beginDragging();
    chat->tableView()->dragTo(ui::Point{0, 5});
    EXPECT_FALSE(chat->messageTextField->isFirstResponder());
    EXPECT_EQ(chat->bottomBar->frame().maxY(), h);
    chat->tableView()->endDragging();
}

// Presents the form over a screen of the app, so that leaving it can be seen as the presented
// screen going away.
class FeedbackForm : public FeedbackScreens {
protected:
    std::shared_ptr<JWFeedBackController> form;
    void SetUp() override {
        FeedbackScreens::SetUp();
        form = std::make_shared<JWFeedBackController>();
        // The form needs a screen to be presented from, so the chat is opened if no navigation
        // controller is in front yet. The casts to void only give both branches the same type.
        nav->frontNavigationController() ? void() : void(openURL(FeedbackViewController::kRoute));
        nav->frontNavigationController()->topViewController()->presentViewController(form, false);
        testsupport::pumpIdle();
    }
    // Counts the form's own request in the server's log. The copy that goes through the feedback
    // kit has another path and is counted by postedBodies().
    size_t formPosts() const { return requestsTo("/feedback"); }
};

TEST_F(FeedbackForm, EmptyCommentIsRefusedAndASubmitReachesBothEndpoints) {
    EXPECT_EQ(form->title(), "意见反馈");
    EXPECT_FALSE(form->commitButton->enabled());
    EXPECT_TRUE(form->cardQue->highlighted());
    // The comment's 8 points above the text add to the text's own 8.
    EXPECT_EQ(form->queField->placeholderLabel->frame().minY(), 16);
    // Called directly, because the button is disabled and a tap would not get this far: the method
    // has to refuse an empty comment by itself.
    form->commitUP();
    ASSERT_TRUE(testsupport::answerAlert("请填写反馈内容", "确定"));
    auto image = picture(*form, "feedback_form");
    EXPECT_GT(colours(*image), 8u);
    // The submit button has no title: its pictures carry the word, and it
    // takes their size.
    const auto submit = form->commitButton->backgroundImageForState(ui::StateDisabled);
    EXPECT_EQ(submit->name(), "btn_submit_disable");
    EXPECT_EQ(form->commitButton->frame().size, submit->size());
    EXPECT_EQ(form->commitButton->frame().size, (ui::Size{200, 44}));
    EXPECT_EQ(form->commitButton->currentTitle(), "");

    // Blanks count as a comment; empty e-mail and contact go as they are.
    form->queField->typeText("   ");
    EXPECT_TRUE(form->commitButton->enabled());
    EXPECT_FALSE(form->cardQue->highlighted());
    ASSERT_TRUE(testsupport::tap(form->commitButton));
    // One submit sends two requests that may arrive in either order, so both counts are waited for
    // together.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return formPosts() == 1 && service->postedBodies().size() == 1; }));
    const auto kitBody = service->postedBodies().front();
    EXPECT_EQ(kitBody["message"]["content"], "   ");
    EXPECT_EQ(kitBody["message"]["contact"], (json{{"email", ""}, {"tel", ""}}));
    for (const auto& r : server.requests())
        if (r.path == "/feedback") {
            // Only the two fixed parameters stand in the query: nothing the learner typed shows in
            // the address.
            EXPECT_EQ(r.query, "backurl=manual&prodtype=sunfall.ios.client");
            EXPECT_EQ(r.param("reporter"), "");
            EXPECT_EQ(r.param("email"), "");
            EXPECT_EQ(r.param("comment"), "   ");
        }
    ASSERT_TRUE(testsupport::answerAlert("感谢支持,您的意见已提交成功!", "继续反馈"));

    // "继续反馈" empties the inputs and leaves the button as it was.
    form->mailText->typeText("learner@example.com");
    form->telText->typeText("13000000000");
    form->queField->typeText("发音评分太严格");
    EXPECT_FALSE(form->cardMail->highlighted());
    ASSERT_TRUE(testsupport::tap(form->commitButton));
    // Both counts run on from the first submit, hence 2.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return formPosts() == 2 && service->postedBodies().size() == 2; }));
    EXPECT_EQ(service->postedBodies().back()["message"]["contact"],
              (json{{"email", "learner@example.com"}, {"tel", "13000000000"}}));
    // Either request can be the last in the log, so the reporter is read only when that one is the
    // form's.
    EXPECT_EQ(server.requests().back().path == "/feedback" ? server.requests().back().param("reporter") : "13000000000",
              "13000000000");
    ASSERT_TRUE(testsupport::answerAlert("感谢支持,您的意见已提交成功!", "继续反馈"));
    EXPECT_EQ(form->queField->text(), "");
    EXPECT_EQ(form->mailText->text(), "");
    EXPECT_TRUE(form->commitButton->enabled());
    // The button stayed enabled over an emptied comment, so here the method's own check is what
    // keeps an empty comment from going out.
    form->commitUP();
    EXPECT_TRUE(testsupport::answerAlert("请填写反馈内容", "确定"));
}

TEST_F(FeedbackForm, TheLearnerIsThankedWhenTheServicesAreDownAndCanLeave) {
    // Stopped once the form is up, so only the submit meets the dead services. TearDown stops the
    // server a second time, which stop() has to bear.
    server.stop();
    form->queField->typeText("建议");
    ASSERT_TRUE(testsupport::tap(form->commitButton));
    ASSERT_TRUE(testsupport::answerAlert("感谢支持,您的意见已提交成功!", "返回上一层"));
    testsupport::pumpIdle();
    // Leaving through the alert has to dismiss the form itself, not just the alert.
    EXPECT_FALSE(nav->frontNavigationController()->topViewController()->presentedViewController());
}

TEST_F(FeedbackForm, AnInputBelowTheKeyboardLiftsThePage) {
    // B is where the page rests, right under the navigation bar; the inputs' frames are measured
    // inside the page, so B is added to compare them with the keyboard's top.
    const double B = form->qnNavigationBarHeight(), H = form->view()->bounds().size.height;
    // The keyboard's top just below the contact input's bottom: no move; a
    // taller keyboard lifts the page by the overlap.
    const double contactBottom = form->telText->frame().maxY();
    // One "完成" bar over the keyboard of the three inputs, and the caret in the brand green.
    auto bar = std::dynamic_pointer_cast<QNKeyboardDoneBar>(form->queField->inputAccessoryView);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->doneButton->currentTitle(), "完成");
    const ui::Color green = XColorWithHex(palette::kBrandGreen);
    EXPECT_EQ(form->queField->tintColor, green);
    for (const auto& field : {form->mailText, form->telText}) {
        // The same object, not an equal one: the inputs share a single bar and its button.
        EXPECT_EQ(field->inputAccessoryView, bar);
        EXPECT_EQ(field->tintColor, green);
    }
    // Every layout for the keyboard, a move or none, and the way back, runs
    // in a 0.3-s animation.
    for (double keyboard : {H - (contactBottom + B) - 0.5, 400.0}) {
        // Posted before the input gets the focus: the form has to remember the keyboard's frame
        // and use it when the editing starts.
        sys::NotificationCenter::shared().post(JWFeedBackController::kKeyboardDidChangeFrameNotification,
                                               json{{"endFrame", json::array({0, H - keyboard, 375, keyboard})}});
        // Cleared just before the focus, so that exactly one entry in the log means exactly one
        // animation for it.
        ui::View::clearAnimationLog();
        form->telText->becomeFirstResponder();
        // For the first keyboard the top lies half a point below the input: the overlap is -0.5,
        // truncated to 0, and the page stays at B. The 400-point one gives contactBottom + B - H +
        // 400, and the page rises by its whole points.
        const double over = std::trunc(contactBottom + B - (H - keyboard));
        EXPECT_EQ(form->feedScrollView->frame().origin.y, over >= 1 ? B - over : B) << keyboard;
        EXPECT_EQ(ui::View::animationLog(), std::vector<double>{0.3}) << keyboard;
        if (over >= 1) picture(*form, "feedback_form_lifted");
        ASSERT_TRUE(testsupport::tap(bar->doneButton));  // puts the keyboard away
        EXPECT_FALSE(form->telText->isFirstResponder());
        ui::View::clearAnimationLog();
        // Null means that no input is being edited, and the page goes back to B. The log was
        // cleared again because putting the keyboard away may have animated already.
        form->layoutForInput(nullptr);
        EXPECT_EQ(form->feedScrollView->frame().origin.y, B);
        EXPECT_EQ(ui::View::animationLog(), std::vector<double>{0.3}) << keyboard;
    }
    EXPECT_TRUE(JWFeedBackController::isMobileNumber("13000000000"));
    // The second digit decides here: 13 at the start is taken, 12 is not. In the addresses below,
    // the one without a dot in its domain is refused.
    EXPECT_FALSE(JWFeedBackController::isMobileNumber("12000000000"));
    EXPECT_TRUE(JWFeedBackController::isValidateEmail("a.b@example.com"));
    EXPECT_FALSE(JWFeedBackController::isValidateEmail("a@b"));
}

}  // namespace
