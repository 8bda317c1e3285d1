// The settings screen through its route: its rows and what each does, the
// logout against the account service's own logout, and the reminder switch
// against a loopback push registration server and MQTT broker.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "QNPushServer/QNPushClient.h"
#include "QNPushServer/QNPushConfig.h"
#include "app/QNAuthServer.h"
#include "app/QNCredentialStore.h"
#include "app/QNDotManager.h"
#include "app/QNRoutes.h"
#include "app/QNServerConfig.h"
#include "app/QNSharePicture.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/CookieStore.h"
#include "platform/sys/Device.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/WebView.h"
#include "profile/FeedbackViewController.h"
#include "profile/QNAboutViewController.h"
#include "app/QNAnalyticsKit.h"
#include "profile/QNFeedbackKit.h"
#include "profile/QNMYDViewController.h"
#include "profile/QNSettingViewController.h"
#include "profile/QNShareKit.h"
#include "tests/profile/ProfileScreenFixture.h"
#include "tests/support/AskedLimits.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/MosquittoBroker.h"
#include "tests/support/RealtimeClients.h"

namespace {

using nlohmann::json;
using profiletest::OtherScreen;

// Gives the settings screen a working set of routes: settings, survey and about lead to their real
// controllers, the other targets to a plain OtherScreen. A test opens the screen through its
// route, as the app would, and reaches rows by index.
class SettingsScreen : public profiletest::ScreenTest {
protected:
    testsupport::HttpTestServer server;
    void SetUp() override {
        ScreenTest::SetUp();
        server.start();
        route<QNSettingViewController>(QNSettingViewController::kRoute);
        route<QNMYDViewController>(routes::kSatisfy);
        route<QNAboutViewController>(routes::kAbout);
        route<OtherScreen>(routes::kCacheManage);
        route<OtherScreen>(routes::kOperationInfo);
        route<OtherScreen>(routes::kFeedBack);
        route<OtherScreen>("QN://home");
        // A screen below the settings screen gives the back button and the pops in the tests
        // something to return to.
        openURL("QN://home");
        // Comes last, so that events recorded during set-up don't count in a test.
        QNAnalyticsKit::shared().clearRecords();
    }
    // Gives null when the route leads to another kind of screen, which is why callers assert the
    // result before using it.
    std::shared_ptr<QNSettingViewController> open() {
        return std::dynamic_pointer_cast<QNSettingViewController>(openURL(QNSettingViewController::kRoute));
    }
    // The screen has one section, and its headers count as rows: 1 is the logout, 3 the reminder,
    // 7 feedback, 9 rating and 10 sharing. An index past the end throws instead of reading beyond
    // the list.
    static std::shared_ptr<XTableViewCellItem> row(QNSettingViewController& s, int i) {
        return s.items().front().items.at(size_t(i));
    }
    // Goes through the table's selection and not the item's action, so rows that carry no action
    // can be tapped too.
    static void tapRow(QNSettingViewController& s, int i) { s.tableView()->selectRowByTap(ui::IndexPath::forRow(i, 0)); }
};

TEST_F(SettingsScreen, RowsInOrderWithTheirLookAndRoutes) {
    auto s = open();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->title(), "设置");
    // A null route means that no path is expected. The row may still react through a block, as the
    // rating and sharing rows do.
    struct Row {
        const char* title;
        enum { Header, Basic, Remind } kind;
        bool indicator;
        const char* route;
    };
    // An entry's position here is its row index in the table, so a row added or moved also shifts
    // the fixed indexes passed to tapRow() in the other tests.
    const Row rows[] = {
        {"账户", Row::Header, false, nullptr},         {"退出账号", Row::Basic, false, nullptr},
        {"基本设置", Row::Header, false, nullptr},     {"学习提醒", Row::Remind, false, nullptr},
        {"清理缓存", Row::Basic, true, routes::kCacheManage}, {"产品改进", Row::Header, false, nullptr},
        {"满意度调查", Row::Basic, true, routes::kSatisfy}, {"意见反馈", Row::Basic, true, nullptr},
        {"其他", Row::Header, false, nullptr},         {"评分支持下吧", Row::Basic, true, nullptr},
        {"推荐给朋友", Row::Basic, true, nullptr},     {"关于Sunfall", Row::Basic, true, routes::kAbout},
    };
    ASSERT_EQ(s->items().size(), 1u);
    ASSERT_EQ(s->items().front().size(), std::size(rows));
    for (int i = 0; i < int(std::size(rows)); ++i) {
        SCOPED_TRACE(rows[i].title);
        auto item = row(*s, i);
        auto cell = s->tableView()->cellForRow(ui::IndexPath::forRow(i, 0));
        ASSERT_TRUE(cell);
        if (rows[i].kind == Row::Header) {
            auto header = std::dynamic_pointer_cast<QNSettingTableHeaderView>(cell);
            ASSERT_TRUE(header);
            EXPECT_EQ(header->titleLable->text(), rows[i].title);
            EXPECT_FALSE(item->action || item->actionBlock);
            // A header is a different kind of cell, so the checks below, which need a
            // QNSettingBasicCell, can't apply to it.
            continue;
        }
        auto basic = std::dynamic_pointer_cast<QNSettingBasicCell>(cell);
        ASSERT_TRUE(basic);
        EXPECT_EQ(basic->titleLabel->text(), rows[i].title);
        EXPECT_EQ(!basic->indicatorView->hidden(), rows[i].indicator);
        // The reminder cell also passes the cast to QNSettingBasicCell above, so this second cast
        // is what tells the two apart, in both directions: a plain row must not be a reminder cell
        // either.
        EXPECT_EQ(bool(std::dynamic_pointer_cast<QNSettingRemindCell>(cell)), rows[i].kind == Row::Remind);
        EXPECT_EQ(item->action ? item->action->urlPath : std::string(), rows[i].route ? rows[i].route : "");
    }
    // A header or the reminder row does nothing when tapped.
    const size_t depth = nav->frontNavigationController()->viewControllers().size();
    // Headers sit at 0, 2, 5 and 8, the reminder at 3. The stack depth was taken before these
    // taps, and the alert check catches a tap that opens no screen but asks a question.
    for (int i : {0, 2, 3, 5, 8}) tapRow(*s, i);
    testsupport::pumpIdle();
    EXPECT_EQ(nav->frontNavigationController()->viewControllers().size(), depth);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());

    auto image = picture(*s, "setting");
    // A blank or nearly flat rendering has few colours, so this catches a screen that was laid out
    // but not drawn.
    EXPECT_GT(colours(*image), 8u);
    tapRow(*s, 6);
    testsupport::pumpIdle();
    EXPECT_TRUE(std::dynamic_pointer_cast<QNMYDViewController>(top()));
    // Brings the settings screen back to the top without an animation, so its back button can be
    // tapped at once.
    nav->frontNavigationController()->popViewControllerAnimated(false);

    // The back button drops the rows (their blocks hold the screen) and pops.
    ASSERT_TRUE(testsupport::tap(s->backButton()));
    testsupport::pumpIdle();
    EXPECT_TRUE(s->items().empty());
    EXPECT_NE(top(), s);
}

TEST_F(SettingsScreen, ScrolledToTheEndTheWholeFooterShows) {
    auto s = open();
    ASSERT_TRUE(s);
    auto root = s->view();
    // Frames are read right after this, so the layout has to be done first; the same holds after
    // the scroll below.
    root->layoutIfNeeded();
    auto table = s->tableView();
    auto footer = table->tableFooterView();
    ASSERT_TRUE(footer);
    const double screen = root->bounds().height();
    // Below the rows, the footer reaches under the screen's bottom edge; its
    // picture is centred in it 15 points from the left, the motto 5 points
    // right of the picture and centred on it.
    EXPECT_GT(footer->convertRectTo(footer->bounds(), root.get()).maxY(), screen);
    ASSERT_EQ(footer->subviews().size(), 2u);
    const auto team = footer->subviews()[0], motto = footer->subviews()[1];
    EXPECT_EQ(team->frame().minX(), 15);
    EXPECT_DOUBLE_EQ(team->center().y, footer->bounds().height() / 2);
    EXPECT_DOUBLE_EQ(motto->center().y, team->center().y);
    EXPECT_EQ(motto->frame().minX(), team->frame().maxX() + 5);
    // The furthest scroll position is the content height less the visible height: 900 points of
    // content in a 600 point table give 300. With 500 points the difference is -100, and the lower
    // bound of 0 keeps the table at its top.
    table->setContentOffset({0, std::max(0.0, table->contentSize().height - table->bounds().height())});
    root->layoutIfNeeded();
    picture(*s, "setting_scrolled");
    // Converted afresh, because the earlier conversion described the footer before the scroll.
    const ui::Rect shown = footer->convertRectTo(footer->bounds(), root.get());
    EXPECT_LE(shown.maxY(), screen);
    EXPECT_GE(shown.minY(), table->frame().minY());
    // The screen's edge alone isn't enough: a table that ends above it could cut off a footer that
    // still lies within the screen.
    const ui::Rect visible = table->convertRectTo(table->bounds(), root.get());
    EXPECT_LE(shown.maxY(), visible.maxY()) << "the footer within the table's own bounds";
}

TEST_F(SettingsScreen, RatingSharingAndFeedbackRows) {
    auto s = open();
    ASSERT_TRUE(s);
    tapRow(*s, 9);
    ASSERT_FALSE(ui::Application::openedURLs().empty());
    EXPECT_EQ(ui::Application::openedURLs().back(), QNSettingViewController::appStoreURL());
    // The comparison above would pass whatever appStoreURL() returns, so the query part is also
    // checked against a literal.
    EXPECT_NE(ui::Application::openedURLs().back().find("?l=zh&ls=1&mt=8"), std::string::npos);

    // The sheet waits for the picture, as long as the ad panel's share does;
    // a failed download gives none.
    {
        // Lives in its own block, so the deadline and size cap read from it belong to the first
        // download and not to the failing one that follows.
        const testsupport::AskedLimits asked;
        server.route("GET", "/vud/sunfall/share/share_app.jpg",
                     testsupport::HttpTestServer::Reply(200, "JPEGBYTES", "image/jpeg"));
        // The picture is fetched from the stored content host, so this has to point at the
        // loopback server before the row is tapped.
        sys::UserDefaults::standard().setObject(server.url(""), "SFStaticContentHost");
        tapRow(*s, 10);
        EXPECT_EQ(asked.deadline(), std::chrono::milliseconds(QNSharePicture::kWait).count());
        EXPECT_EQ(asked.cap(), ui::WebView::kMaxImageBytes);
    }
    // The content host still points at this server, so the next download fails. The second sheet
    // must come up all the same, just without a picture.
    server.stop();
    tapRow(*s, 10);
    auto sheets = QNShareKit::shared().sheets();
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(std::string(sheets[0].image.begin(), sheets[0].image.end()), "JPEGBYTES");
    EXPECT_TRUE(sheets[1].image.empty());
    EXPECT_EQ(sheets[0].text, QNSettingViewController::kShareText);
    EXPECT_EQ(sheets[0].targets, (std::vector<std::string>{"sina", "wxtimeline", "wxsession", "qq"}));
    const json data = QNShareKit::shared().platformData();
    const std::string site = QNServerConfig::productWebHost();
    // These four targets carry the site in a link field. The sina entry carries it inside the text
    // instead, followed by the page name, so a change of host has to reach both forms.
    for (const char* t : {"qq", "qzone", "wxsession", "wxtimeline"}) EXPECT_EQ(data[t]["url"], site) << t;
    EXPECT_EQ(data["sina"]["text"], std::string(QNSettingViewController::kShareText) + site + "lorix.html");
    // Taking the first record also shows that neither opening the screen nor tapping the rating
    // row recorded an event before the share.
    EXPECT_EQ(QNAnalyticsKit::shared().eventNames().front(), "setting_share");

    // Feedback: system 9 and later are sent to the Weibo page, older ones to
    // the feedback kit's screen; either way the red dot goes.
    QNDotManager::sharedInstance()->setIsHidden(false);
    sys::Device::current().systemVersion = "9.0";
    tapRow(*s, 7);
    EXPECT_EQ(QNFeedbackKit::shared().screensShown(), 0);
    EXPECT_TRUE(QNDotManager::sharedInstance()->isHidden());
    ASSERT_TRUE(testsupport::answerAlert("求反馈", "去微博反馈"));
    testsupport::pumpIdle();
    auto web = std::dynamic_pointer_cast<XViewController>(top());
    ASSERT_TRUE(web);
    EXPECT_EQ(web->navigatorQuery(), (json{{"URL", QNSettingViewController::weiboPageURL()}, {"Title", "Sunfall"}}));
    // Back to the settings screen, since the next branch expects the kit's screen to be presented
    // over it.
    nav->frontNavigationController()->popViewControllerAnimated(false);

    // The dot is shown again because the first branch hid it; without this the last check would
    // pass on that earlier result.
    QNDotManager::sharedInstance()->setIsHidden(false);
    sys::Device::current().systemVersion = "8.4";
    tapRow(*s, 7);
    EXPECT_EQ(QNFeedbackKit::shared().screensShown(), 1);
    EXPECT_TRUE(std::dynamic_pointer_cast<FeedbackViewController>(s->navigationController()->presentedViewController()))
        << "the kit's screen comes up over the settings screen";
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_TRUE(QNDotManager::sharedInstance()->isHidden());
}

// Everything a logout can touch: account keys, another key, the credential
// values and a cookie.
void seedAccount() {
    auto& d = sys::UserDefaults::standard();
    // Each value is built from its own key, so a value that ends up under the wrong key shows in
    // the comparison.
    for (const char* key : {"imageurl_big", "localImg_big", "username", "imageurl", "from", "userid", "copyVersion"})
        d.setObject(std::string("v-") + key, key);
    // The control: a logout must leave this key alone.
    d.setObject("kept", "someOtherKey");
    QNCredentialStore::setObject("pc-value", QNAuthServer::kCredentialKey);
    QNCredentialStore::setObject("sess-value", QNAuthServer::kSessionKey);
    QNCredentialStore::setObject("login-value", QNAuthServer::kLoginKey);
    sys::Cookie cookie;
    cookie.name = "LEXO_SESS";
    cookie.value = "sess-value";
    cookie.domain = "mirelo.com";
    cookie.path = "/";
    sys::HttpClient::shared().cookieStore()->setCookie(cookie);
}

// Packs defaults, credentials and cookies into one JSON value, so two states compare with a single
// equality. The defaults are taken whole, which also catches a key that a logout adds. Cookies
// enter only as a count.
json accountState() {
    json creds;
    for (const char* key : {QNAuthServer::kCredentialKey, QNAuthServer::kSessionKey, QNAuthServer::kLoginKey})
        creds[key] = QNCredentialStore::objectForKey(key);
    return {{"defaults", sys::UserDefaults::standard().dictionaryRepresentation()},
            {"credentials", creds},
            {"cookies", sys::HttpClient::shared().cookieStore()->cookies().size()}};
}

// Runs two logouts from the same seeded state. The first calls the account service directly, and
// its outcome, with the listed keys overlaid, becomes the expected state; the second goes through
// the row and must match. If the service later clears more, the expectation follows without an
// edit here.
TEST_F(SettingsScreen, LogoutClearsWhatTheAccountServiceClearsAndTheListedKeys) {
    // What the account service's logout leaves.
    seedAccount();
    QNAuthServer::sharedInstance().logout();
    json expected = accountState();
    // The keys are assigned, not erased, so each of them must still be present in the defaults
    // after the screen's logout; a removed key would make the states unequal.
    for (const char* key : {"imageurl_big", "localImg_big", "username", "imageurl", "from", "userid", "copyVersion"})
        expected["defaults"][key] = "";

    // The service's logout has already cleared the first seed. Without a second one the screen's
    // logout would start from a cleared state and prove little.
    seedAccount();
    // Taken before the screen opens, so the check after the refusal also shows that opening it
    // changes none of this state.
    const json before = accountState();
    auto s = open();
    ASSERT_TRUE(s);
    tapRow(*s, 1);
    // The event belongs to the tap, not to the answer: it is there while the question is still
    // open.
    EXPECT_EQ(QNAnalyticsKit::shared().eventNames(), std::vector<std::string>{"setting_logout"});
    ASSERT_TRUE(testsupport::answerAlert("确认退出？", "否"));
    EXPECT_EQ(accountState(), before);

    tapRow(*s, 1);
    ASSERT_TRUE(testsupport::answerAlert("确认退出？", "是"));
    EXPECT_EQ(accountState(), expected);
    // These checks read the expected state, which the line above showed equal to the real one.
    // They guard against an expectation that is itself wrong, such as a service logout that wipes
    // unrelated keys.
    EXPECT_EQ(expected["defaults"]["someOtherKey"], "kept");
    EXPECT_TRUE(QNCredentialStore::objectForKey(QNAuthServer::kCredentialKey).is_null());
    EXPECT_EQ(expected["cookies"], 0);
    auto last = QNAnalyticsKit::shared().records().back();
    EXPECT_EQ(last.name, "setting_logout");
    // Compared as an optional, so an event sent without a label would fail.
    EXPECT_EQ(last.label, std::optional<std::string>(""));
}

// The push registration server answers on the loopback HTTP server; the
// realtime client the registration brings up connects to a real broker.
class ReminderSwitch : public SettingsScreen {
protected:
    testsupport::MosquittoBroker broker;
    void SetUp() override {
        SettingsScreen::SetUp();
        broker.start();
        // The addresses are stored before a test first uses the push client, so both the
        // registration and the realtime connection go to the loopback servers.
        auto& d = sys::UserDefaults::standard();
        d.setObject("127.0.0.1", QNPushConfig::kRealtimeHostKey);
        d.setObject("127.0.0.1", QNPushConfig::kRealtimeDefaultAddressKey);
        d.setInteger(broker.port(), QNPushConfig::kRealtimePortKey);
        d.setObject(server.url(""), QNPushConfig::kRegisterBaseURLKey);
        server.route("GET", "/register", testsupport::HttpTestServer::Reply(200, R"({"mask":1})", "application/json"));
    }
    void TearDown() override {
        // Fetched before the reset, because afterwards the push client no longer leads to the one
        // the test used. It may be null if no realtime client came up. The broker stops last, so
        // the client ends while its broker is still there.
        auto client = QNPushClient::sharedInstance()->lumaraClient();
        QNPushClient::resetForTesting();
        if (client) EXPECT_TRUE(testsupport::endRealtimeClient(*client));
        broker.stop();
    }
    // The HTTP server can be asked for other paths too, so only the registration path counts.
    size_t registrations() const {
        size_t n = 0;
        for (const auto& r : server.requests())
            if (r.path == "/register") ++n;
        return n;
    }
    // Waits for at least n and returns false if the wait runs out. It doesn't notice a surplus,
    // which is why the test also compares exact counts.
    bool waitForRegistrations(size_t n) {
        return testsupport::pumpUntil([&] { return registrations() >= n; });
    }
};

TEST_F(ReminderSwitch, OnAtFirstAndEachSwitchOnRegistersTheTokenOnce) {
    // Empty until the callback runs, so the wait below can tell no answer yet from an answer of
    // false.
    std::optional<bool> registered;
    // The token is handed over only here. The switch is given none, so finding it in the later
    // requests shows that the push client kept it.
    QNPushClient::sharedInstance()->registerDeviceTokenComplete("ab12cd", [&](bool ok) { registered = ok; });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return registered.has_value(); }));
    ASSERT_EQ(registrations(), 1u);

    auto s = open();
    ASSERT_TRUE(s);
    auto cell = std::dynamic_pointer_cast<QNSettingRemindCell>(s->tableView()->cellForRow(ui::IndexPath::forRow(3, 0)));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->switchButton->isOn());  // no stored choice: on
    EXPECT_EQ(cell->titleLabel->text(), "学习提醒");

    auto& d = sys::UserDefaults::standard();
    testsupport::tap(cell->switchButton);  // off: stored, nothing sent
    EXPECT_FALSE(cell->switchButton->isOn());
    EXPECT_EQ(d.objectForKey(QNSettingRemindCell::kPushStateKey), json(false));
    // Gives a wrongly sent request the chance to go out before the count is compared.
    testsupport::pumpIdle();
    EXPECT_EQ(registrations(), 1u);

    testsupport::tap(cell->switchButton);  // on: registered again, once
    EXPECT_EQ(d.objectForKey(QNSettingRemindCell::kPushStateKey), json(true));
    ASSERT_TRUE(waitForRegistrations(2));
    // Off and on again: two taps, but one more registration, from 2 to 3.
    testsupport::tap(cell->switchButton);
    testsupport::tap(cell->switchButton);
    ASSERT_TRUE(waitForRegistrations(3));
    // The condition never holds, so this runs for the full 300 ms, time for a surplus registration
    // to arrive before the exact count below.
    testsupport::pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(registrations(), 3u);
    for (const auto& r : server.requests())
        if (r.path == "/register") {
            EXPECT_NE(r.query.find("ab12cd"), std::string::npos);
        }
    auto names = QNAnalyticsKit::shared().eventNames();
    // Four taps, four events: switching off is recorded as well, though it registers nothing.
    EXPECT_EQ(std::count(names.begin(), names.end(), "setting_reminder"), 4);

    // A new cell reads the stored choice.
    d.setBool(false, QNSettingRemindCell::kPushStateKey);
    // The stored choice is false because a cell without one starts as on; a stored true couldn't
    // show that the cell had read it.
    QNSettingRemindCell fresh;
    EXPECT_FALSE(fresh.switchButton->isOn());
}

// With a bundle that holds none of their pictures, the settings and survey
// rows show what the look-up answers for each name, and nothing stands in:
// no card colour, no drawn chevron, no drawn check mark.
TEST_F(SettingsScreen, WithoutTheirPicturesTheRowsShowOnlyWhatTheLookUpAnswers) {
    const auto empty = std::filesystem::path(home.path()) / "empty";
    std::filesystem::create_directories(empty);
    // Set before the cells are built, so every picture they ask for is looked up in the empty
    // directory.
    sys::Bundle::main().setResourcePath(empty.string());
    QNSettingBasicCell row;
    row.setHighlighted(true);
    EXPECT_FALSE(row.bgView->backgroundColor());
    ASSERT_TRUE(row.bgView->displayedImage());
    EXPECT_EQ(row.bgView->displayedImage()->name(), "setting_cell_bg_h.png");
    // A look-up that finds no file still answers with an image. It keeps the requested name and is
    // marked as a placeholder, so the name shows which picture the highlighted state asked for.
    EXPECT_TRUE(row.bgView->displayedImage()->isPlaceholder());
    EXPECT_EQ(row.indicatorView->image()->name(), "setting_indicator.png");
    EXPECT_TRUE(row.indicatorView->subviews().empty());

    QNSatisfyTableCell survey;
    auto item = std::make_shared<QNSatisfyTableCellItem>();
    item->title = "9分";
    item->selected = true;
    // The cell picks its check mark picture from the item's selected flag, so the item is filled
    // in first.
    survey.setTableViewCellItem(item);
    EXPECT_EQ(survey.selectImageView->image()->name(), "checkbox-selected");
    EXPECT_FALSE(survey.selectImageView->backgroundColor());
    EXPECT_EQ(survey.selectImageView->layer().borderWidth, 0);
    EXPECT_EQ(survey.cellBackgroundColor(), ui::Color::clear()) << "the cell keeps its own colour";
}

}  // namespace
