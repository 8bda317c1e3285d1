// The boot ad screen and the level list's ad row, on virtual time with the
// app's routes stubbed: countdown, fade, completion once, skip, the tap to
// the web page, the share shortener, the panel's pan, and the row's labels,
// badge, tap and impression.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "ads/QNADBootViewController.h"
#include "ads/QNADManager.h"
#include "ads/QNADTableCell.h"
#include "ads/QNVarnoNativeCustomEvent.h"
#include "app/QNRoutes.h"
#include "app/QNSharePicture.h"
#include "kit/XNavigator.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Files.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/WebView.h"
#include "tests/support/AppHome.h"
#include "tests/support/AskedLimits.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/Pixels.h"
#include "tests/support/UiTest.h"

namespace {

using Reply = testsupport::HttpTestServer::Reply;
using json = nlohmann::json;

// A loopback host that takes connections and never answers: the kernel
// completes each handshake into the listening socket's queue, where nothing
// ever reads or writes.
class SilentHost {
public:
    // The zeroed address leaves the port at 0, so bind lets the kernel pick a free port, and
    // getsockname then writes the real one back into the same struct. The calls have to run in
    // this order.
    SilentHost() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The chain stops at the first call that fails. ADD_FAILURE records the failure without
        // leaving the constructor, so the object is still built and its destructor can close
        // whatever socket there is.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            ADD_FAILURE() << "no silent host";
        port_ = ntohs(address.sin_port);
    }
    // The socket must stay open as long as a test expects silence. Once it is closed, new
    // connections to the port are refused at once instead of waiting.
    ~SilentHost() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would hold the same descriptor, and the second destructor would close a number that
    // may by then belong to something else.
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    // -1 stands for no socket, the value ::socket also returns on failure, so the destructor needs
    // just the one test.
    int fd_ = -1;
    int port_ = 0;
};

// Fixture for both the boot screen and the ad row. The app's routes are replaced by stubs that
// note what was opened, and one loopback server stands in for the ad host, the link shortener, the
// pictures and the trackers.
class AdScreens : public testsupport::AppTest {
protected:
    testsupport::HttpTestServer server;
    std::shared_ptr<ui::NavigationController> nav;
    // Filled by the route stubs in SetUp, in the order the routes are opened. A test that runs
    // several passes must clear it itself.
    std::vector<std::pair<std::string, json>> opened;  // routes opened, with their query
    // Raised by the closure that pushBootScreen hands to the screen. It adds up over all boot
    // screens of one test, so a second screen that completes is expected to bring it to 2.
    int completions = 0;

    // The server starts first because its port goes into both host settings, and the settings and
    // stubs must be in place before a test creates a screen.
    void SetUp() override {
        server.start();
        sys::UserDefaults::standard().setObject("127.0.0.1:" + std::to_string(server.port()),
                                                QNADManager::kServerHostKey);
        sys::UserDefaults::standard().setObject("127.0.0.1:" + std::to_string(server.port()),
                                                QNADBootViewController::kShortenerHostKey);
        auto navigator = XNavigator::navigator();
        // Each stub captures the route pointer by value, since the loop variable is gone when a
        // link is opened later. It returns an empty controller, so a route that is opened still
        // adds a real entry to the navigation stack.
        for (const char* route : {routes::kOperationInfo, routes::kLoading})
            navigator->urlMap().from(route, [this, route](const std::string&, const json& q, const auto&) {
                opened.emplace_back(route, q);
                return std::make_shared<ui::ViewController>();
            });
        // The stack starts with one plain controller. A size of 1 later therefore means that the
        // boot screen has left and nothing else was pushed.
        nav = ui::NavigationController::createWithRoot(std::make_shared<ui::ViewController>());
        navigator->setRootViewController(nav);
        navigator->window()->makeKeyAndVisible();
    }
    // The manager is a shared instance that outlives the fixture, so an ad object set by one test
    // would otherwise still be current in the next.
    void TearDown() override {
        QNADManager::resetForTesting();
        server.stop();
    }
    // The manager's current item, with its image on disk.
    std::shared_ptr<QNADItem> currentItem(const std::string& link = "http://l/1") {
        // The ad's window is set around the test clock, from one second ago to an hour ahead. The
        // few seconds a test advances stay well inside it.
        long long now = sys::Clock::millisSince1970();
        auto manager = QNADManager::sharedInstance();
        auto object = std::make_shared<QNADObject>(json{{"ads", json::array({{{"advId", "a1"},
                                                                               {"startTime", std::to_string(now - 1000)},
                                                                               {"endTime", std::to_string(now + 3600000)},
                                                                               {"mimeSrc", server.url("/img.png")},
                                                                               {"startLink", "http://start/1"},
                                                                               {"link", link}}})}});
        // at() throws if the object parsed no ads, which stops the test here rather than at a
        // confusing later check.
        auto item = object->ads.at(0);
        // The file is written at the path the item itself names, so the screen can show the
        // picture without a download. Its width of 8 pixels is what the countdown test looks for.
        item->path = QNADObject::imagePath("a1");
        auto png = ui::Image(8, 4).pngData();
        sys::writeFile(item->path, std::string(png.begin(), png.end()));
        // The returned pointer is the very item the manager's object holds. Tests rely on this:
        // they change its title or picture address afterwards and the screen sees the change.
        manager->setAdObject(object);
        return item;
    }
    std::shared_ptr<QNADBootViewController> pushBootScreen() {
        // Style 0 is the boot screen with its completion. The panel tests create style 1
        // themselves, without a completion and without pushing it. The layout call forces the view
        // to exist before a test looks at it.
        auto boot = QNADBootViewController::create(0, [this] { ++completions; });
        nav->pushViewController(boot, false);
        boot->view()->layoutIfNeeded();
        return boot;
    }
    static std::string label(const QNADBootViewController& vc) { return vc.skipLabel()->attributedText().string(); }
    // Points from the label's top to its first row of ink, and from its
    // last row of ink to its bottom.
    static std::pair<int, int> inkMargins(const XLabel& label) {
        // Scans the label's drawn contents one row at a time. With a height of 20 and ink in rows
        // 6 to 13, the result is 6 above and 20 - 1 - 13 = 6 below. A label with no contents or no
        // ink gives -1 for both.
        auto image = label.contents();
        if (!image) return {-1, -1};
        const ui::Size size = label.bounds().size;
        std::vector<int> inked;
        for (int y = 0; y < int(size.height); ++y)
            if (testsupport::countPixels(*image, ui::Rect(0, y, size.width, 1), testsupport::isInk) > 0)
                inked.push_back(y);
        if (inked.empty()) return {-1, -1};
        return {inked.front(), int(size.height) - 1 - inked.back()};
    }
};

TEST_F(AdScreens, BootScreenCountsDownFadesAndCompletesOnce) {
    currentItem();
    auto boot = pushBootScreen();
    EXPECT_TRUE(boot->skipButton()->hidden());
    advanceSeconds(0.8);
    ASSERT_TRUE(boot->adImageView()->image());
    EXPECT_EQ(boot->adImageView()->image()->pixelWidth(), 8);
    EXPECT_FALSE(boot->skipButton()->hidden());
    EXPECT_TRUE(boot->shareButton()->hidden());
    EXPECT_EQ(boot->duration(), 2);
    // The button is already showing here, but no number stands in it yet. The first number is seen
    // a second later, and it equals the duration of 2.
    EXPECT_EQ(label(*boot), "跳过   ");
    advanceSeconds(1);
    EXPECT_EQ(label(*boot), "跳过2S");
    // The words stand in the middle of the pill, not at its top.
    const auto [above, below] = inkMargins(*boot->skipLabel());
    // This check also rejects the -1 pair that inkMargins returns for a blank label. The
    // comparison below would accept that pair, since both its values are equal.
    EXPECT_GT(above, 2);
    EXPECT_NEAR(above, below, 2);
    testsupport::keepPicture(*ui::renderView(*boot->view(), 2), "boot_screen_2s");
    advanceSeconds(1);
    EXPECT_EQ(label(*boot), "跳过1S");
    advanceSeconds(1);  // 3.8 s: the fade starts
    // The view's alpha takes its final value as soon as the fade is set going, while the
    // completion waits for the fade to end. Hence 0 here with no completion counted yet.
    EXPECT_EQ(boot->view()->alpha(), 0);
    EXPECT_EQ(completions, 0);
    advanceSeconds(0.3);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    // Hiding a screen that has already finished must not report a second time. The extra second
    // leaves ample time for another fade of 0.3 s to end.
    boot->hideAD();
    advanceSeconds(1);
    EXPECT_EQ(completions, 1);
}

TEST_F(AdScreens, SkipFadesAtOnceAndWithoutAnAdTheScreenLeavesAfterAMoment) {
    currentItem();
    auto boot = pushBootScreen();
    advanceSeconds(1.0);
    // Just the first tap has to be delivered. The second result is ignored on purpose: whether or
    // not the button still takes touches, the completion count below must come out as 1.
    ASSERT_TRUE(testsupport::tap(boot->skipButton()));
    testsupport::tap(boot->skipButton());
    EXPECT_FALSE(boot->isCountingDown());
    advanceSeconds(0.3);
    EXPECT_EQ(completions, 1);

    // An object parsed from empty JSON has no ads, so the next boot screen finds no current item.
    QNADManager::sharedInstance()->setAdObject(std::make_shared<QNADObject>(json::object()));
    auto empty = pushBootScreen();
    // These 1.4 s are far short of the 3.8 s a countdown needs before its fade, so the second
    // completion cannot come from counting down.
    advanceSeconds(0.8 + 0.3 + 0.3);
    EXPECT_EQ(completions, 2);
    EXPECT_FALSE(empty->adImageView()->image());
}

TEST_F(AdScreens, ImageTapOpensThePageAndRebuildsTheStack) {
    // The login state is read from the stored user name, and an empty name counts as logged out.
    // It decides whether a loading screen is put beneath the web page.
    for (bool loggedIn : {true, false}) {
        opened.clear();
        sys::UserDefaults::standard().setObject(loggedIn ? "ann" : "", "username");
        auto item = currentItem();
        // With the title gone, the page must fall back to the general word for promotion, which is
        // the title expected below.
        item->title.clear();
        auto boot = pushBootScreen();
        advanceSeconds(0.8);
        boot->adTapRecognizer()->tap({10, 10});
        // A fatal check, because the lines below index the first entry. The web page's route is
        // the first one opened, even when a loading screen ends up beneath it in the stack.
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened[0].first, routes::kOperationInfo);
        EXPECT_EQ(opened[0].second["URL"], "http://start/1");
        EXPECT_EQ(opened[0].second["isAD"], "YES");
        EXPECT_EQ(opened[0].second["Title"], "推广");
        EXPECT_EQ(opened[0].second["QNImage"], server.url("/img.png"));
        // first screen, (loading screen,) web page
        EXPECT_EQ(nav->viewControllers().size(), loggedIn ? 3u : 2u) << loggedIn;
        // Five seconds exceed the 4.1 s of a full countdown and fade. A timer left running after
        // the tap would have raised the completion count by then.
        advanceSeconds(5);
        EXPECT_EQ(completions, 0);
        // Cuts the stack back to its root so that the second pass counts its controllers from one
        // again.
        nav->setViewControllers({nav->viewControllers().front()}, false);
    }
}

TEST_F(AdScreens, ShareShortensLongLinksAndKeepsThemWhenTheShortenerFails) {
    // The prefix is 20 characters long, so 31 more make 51, one above the length that is still
    // shared unchanged.
    const std::string longLink = "http://example.test/" + std::string(31, 'a');  // 51 characters
    ASSERT_EQ(longLink.size(), 51u);
    // Sharing reads the ad's picture as well as shortening its link, so the picture needs an
    // answer too.
    server.route("GET", "/img.png", Reply(200, "png", "image/png"));
    struct Case {
        Reply reply;
        std::string link;
    };
    // The failing shortener must leave the long link alone, and the working one replaces it in the
    // item itself. Each pass makes a new item, so no pass starts from a link that was already
    // shortened.
    for (const auto& c : {Case{Reply(500, "oops"), longLink}, Case{Reply(200, "http://s.test/1"), "http://s.test/1"}}) {
        server.route("GET", "/generateOShort", c.reply);
        auto item = currentItem(longLink);
        auto panel = QNADBootViewController::create(1);
        panel->view()->layoutIfNeeded();
        EXPECT_FALSE(panel->shareButton()->hidden());
        panel->share();
        // The shortener answers later, on the main loop, so the content has to be waited for. A
        // link short enough to skip that step is ready as soon as share() returns.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return panel->shareContent().has_value(); }));
        EXPECT_EQ(item->link, c.link);
        EXPECT_EQ(panel->shareContent()->weiboText, " " + c.link);
        // The log keeps the requests of both passes, so the last entry is the one to compare. It
        // must carry the long link whole, although the item's own link may have been replaced by
        // now.
        EXPECT_EQ(server.requestsTo("/generateOShort").back().param("q"), longLink);
        // Hiding the panel does two things at once: it drops the share content and moves the view
        // one full width to the left, just off the screen.
        panel->hideAD();
        EXPECT_FALSE(panel->shareContent());
        EXPECT_EQ(panel->view()->frame().origin.x, -panel->view()->frame().size.width);
    }
    // The limit counts characters, not bytes: 50 of them are shared as they are.
    std::string fifty = "http://example.test/";
    // Each of these characters takes three bytes in UTF-8. The link has 20 + 30 = 50 characters
    // but 20 + 90 = 110 bytes, so a limit on bytes would send it to the shortener.
    for (int i = 0; i < 30; ++i) fifty += "课";
    // The requests of the two passes above would otherwise spoil the check that this link causes
    // none.
    server.clearLog();
    currentItem(fifty);
    auto panel = QNADBootViewController::create(1);
    panel->view()->layoutIfNeeded();
    panel->share();
    ASSERT_TRUE(panel->shareContent());
    EXPECT_EQ(panel->shareContent()->weiboText, " " + fifty);
    EXPECT_TRUE(server.requestsTo("/generateOShort").empty());
}

// Only the picture itself goes with a share: an error page's body, or a
// file named by an address that is not a web one, is no picture.
TEST_F(AdScreens, ShareTakesThePictureOnlyFromASuccessfulWebReply) {
    // The file really exists and holds "local". If the share did read file addresses, that word
    // would turn up in the picture data and fail the comparison.
    const std::string outside = sys::joinPath(home.path(), "outside.png");
    ASSERT_TRUE(sys::writeFile(outside, "local"));
    struct Case {
        const char* name;
        Reply reply;
        std::string address;  // empty: the server's picture
        std::string picture;
    };
    const Case cases[] = {
        {"the picture", Reply(200, "png", "image/png"), "", "png"},
        {"a missing picture's page", Reply(404, "not here", "text/html"), "", ""},
        {"a failing server's page", Reply(500, "oops", "text/html"), "", ""},
        {"a file of the device", Reply(200, "png", "image/png"), "file://" + outside, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("GET", "/img.png", c.reply);
        auto item = currentItem();
        // Changes the manager's own item, so the panel created next uses this address. An empty
        // address keeps the server's picture.
        if (!c.address.empty()) item->mimeSrc = c.address;
        auto panel = QNADBootViewController::create(1);
        panel->view()->layoutIfNeeded();
        panel->share();
        // The content must be there even when the picture is refused: a missing picture does not
        // stop the share.
        ASSERT_TRUE(panel->shareContent());
        EXPECT_EQ(std::string(panel->shareContent()->imageData.begin(), panel->shareContent()->imageData.end()),
                  c.picture);
        panel->hideAD();
    }
}

// The panel's share reads its picture on the main thread, as the settings
// screen's does: a host that never answers holds the screen for the share
// picture's short wait, not the client's minute, and the sheet then opens
// without a picture. The test cuts the wait it sees, so as not to sit it out.
TEST_F(AdScreens, ASilentPictureHostHoldsTheShareOnlyForTheSharePicturesWait) {
    SilentHost silent;
    // Notes the limits that a request asks for and then cuts the wait to 300 ms. The test can so
    // check the real limit without spending it.
    testsupport::AskedLimits asked(std::chrono::milliseconds(300));
    server.route("GET", "/img.png", Reply(200, "png", "image/png"));
    struct Case {
        const char* name;
        std::string address;
        std::string picture;
    };
    const Case cases[] = {
        {"a host that never answers", silent.url("/img.png"), ""},
        {"the picture served", server.url("/img.png"), "png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the noted limits so that the checks below see what this pass asked for, not the
        // one before.
        asked.clear();
        currentItem()->mimeSrc = c.address;
        auto panel = QNADBootViewController::create(1);
        panel->view()->layoutIfNeeded();
        // Uses the real clock, not the virtual one, because a blocking read on the main thread
        // takes real time. The bound of 30 s is loose for slow machines, yet still half the
        // client's minute.
        const auto started = std::chrono::steady_clock::now();
        panel->share();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        // The limit that was asked for is compared, not the time that passed, since the wait
        // itself was cut short. The size cap is checked the same way, for the answering host too.
        EXPECT_EQ(asked.deadline(), std::chrono::milliseconds(QNSharePicture::kWait).count());
        EXPECT_EQ(asked.cap(), ui::WebView::kMaxImageBytes);
        ASSERT_TRUE(panel->shareContent());
        EXPECT_EQ(std::string(panel->shareContent()->imageData.begin(), panel->shareContent()->imageData.end()),
                  c.picture);
        panel->hideAD();
    }
}

TEST_F(AdScreens, PanelHidesOncePerHalfScreenOfLeftwardPan) {
    currentItem();
    const double half = ui::Screen::bounds().size.width / 2;
    struct Case {
        const char* name;
        std::vector<double> moves;  // leftward distances from the start, one Changed each
        int hides;
    };
    // On a screen 320 wide, half is 160. Moves to 150 and 160 do not pass it; 161 does, and 171
    // and 201 are just 10 and 40 further. In the last case 322 lies 161 beyond the first hide,
    // which is past half again and makes two.
    const Case cases[] = {
        {"at half", {half - 10, half}, 0},
        {"past half, then on", {half + 1, half + 11, half + 41}, 1},
        {"past half twice over", {half + 1, 2 * half + 2}, 2},
    };
    for (const auto& c : cases) {
        int hides = 0;
        auto panel = QNADBootViewController::create(1);
        panel->setHideHandler([&] { ++hides; });
        panel->view()->layoutIfNeeded();
        auto pan = panel->panRecognizer();
        ASSERT_TRUE(pan->fire(ui::GestureState::Began, {300, 100})) << c.name;
        // A leftward distance m becomes the point 300 - m. The points go straight to the
        // recognizer, so an x below zero does no harm.
        for (double m : c.moves) pan->fire(ui::GestureState::Changed, {300 - m, 100});
        // Ends where the last move stopped. The end adds no distance, so the hides counted come
        // from the moves.
        pan->fire(ui::GestureState::Ended, {300 - c.moves.back(), 100});
        EXPECT_EQ(hides, c.hides) << c.name;
    }
}

// Stands in for the ad's earlier owner. The row test needs an object that stays alive, to see
// whether the row takes the ad away from it.
class Detail : public QNNativeAdDelegate {
public:
    std::shared_ptr<ui::ViewController> viewControllerForPresentingModalView() override { return nullptr; }
};

TEST_F(AdScreens, AdRowShowsTheAdAndOpensItsPageWithOneTrackedClick) {
    server.route("GET", "/clk", Reply(200));
    server.route("GET", "/imp", Reply(200));
    auto window = XNavigator::navigator()->window();
    auto cell = ui::makeCell<QNADTableCell>(ui::TableViewCellStyle::Default, "ad");
    cell->setFrame(ui::Rect(0, 0, 320, QNADTableCell::sizeWithMaximumWidth(320).height));
    window->addSubview(cell);
    // Builds an ad without an ad source, so the tracker addresses are copied from the adapter by
    // hand. The properties come in by value, which lets the two trackers be added without touching
    // the caller's JSON.
    auto make = [&](json props) {
        props["imptracker"] = {server.url("/imp")};
        props["clktracker"] = server.url("/clk");
        auto adapter = QNVarnoNativeAdAdapter::create(props);
        auto ad = QNNativeAd::create(adapter);
        ad->addImpressionTrackers(adapter->impressionTrackers());
        ad->engagementTrackingURL = adapter->engagementTrackingURL();
        return ad;
    };
    auto ad = make({{"clk", "http://land.test/a%20b"}, {"title", "Learn"}});
    auto detail = std::make_shared<Detail>();
    ad->delegate = detail;
    cell->layoutAdAssets(*ad);
    EXPECT_EQ(ad->associatedView(), cell) << "the row is watched by the ad";
    EXPECT_EQ(cell->titleLabel->text(), "Learn");
    EXPECT_EQ(cell->descLabel->text(), "");
    EXPECT_EQ(cell->difficultLabel->text(), "赞助商广告");
    EXPECT_FALSE(cell->adIcon()->hidden());
    // The list's style-1 promotion row, laid out as that row is, with the
    // badge on the picture's bottom right corner.
    auto plain = ui::makeCell<QNOperationTableCellStyle1>(ui::TableViewCellStyle::Default, "op");
    // The plain row gets the same frame and the same words, so any difference in the frames
    // compared below comes from the layout and not from the text.
    plain->setFrame(cell->frame());
    plain->titleLabel->setText("Learn");
    plain->difficultLabel->setText("赞助商广告");
    cell->layoutIfNeeded();
    plain->layoutIfNeeded();
    using Views = std::pair<std::shared_ptr<ui::View>, std::shared_ptr<ui::View>>;
    for (const auto& [mine, theirs] : {Views{cell->imageView, plain->imageView},
                                       Views{cell->titleLabel, plain->titleLabel},
                                       Views{cell->difficultLabel, plain->difficultLabel},
                                       Views{cell->difficultIconView, plain->difficultIconView}})
        EXPECT_EQ(mine->frame(), theirs->frame());
    // The picture's frame is given in the content view's coordinates and the badge's in the row's,
    // so one must be converted before they are compared.
    const ui::Rect picture = cell->contentView()->convertRectTo(cell->imageView->frame(), cell.get());
    // The badge is 50 by 20, flush with the picture's right edge and 3.5 points above its bottom.
    // With a picture ending at y = 80, it would run from 56.5 to 76.5.
    EXPECT_EQ(cell->adIcon()->frame(), ui::Rect(picture.maxX() - 50, picture.maxY() - 3.5 - 20, 50, 20));
    EXPECT_EQ(cell->words(), "推广");
    EXPECT_EQ(cell->imageUrl(), "");
    // The detail object is still alive in this scope, so an expired pointer means the ad no longer
    // points to it and not that its owner was destroyed.
    EXPECT_TRUE(ad->delegate.expired());
    EXPECT_FALSE(ad->hasTrackedImpression()) << "laying out is no impression";
    // The impression needs the row to stay in view for a while, so the clock has to move on before
    // it is counted.
    advanceSeconds(1.25);
    EXPECT_TRUE(ad->hasTrackedImpression());

    // Two taps open the page twice, but the ad reports its click once. The total of tracker
    // requests at the end of the test shows that.
    cell->tapRecognizer()->tap({5, 5});
    cell->tapRecognizer()->tap({5, 5});
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].second["URL"], "http://land.test/a%20b");
    EXPECT_EQ(opened[0].second["isAD"], "YES");
    EXPECT_EQ(opened[0].second["Title"], "Learn");
    EXPECT_TRUE(ad->hasTrackedClick());
    ASSERT_TRUE(server.waitForRequests("/clk"));

    // The row reused for another ad: the new one is attached and clicked.
    auto next = make({{"clk", "http://land.test/b"}, {"text", "Words"}});
    // Attaches the second ad from the ad's side, where the first was attached by calling the row.
    // The row must let go of the first ad, or later taps would be credited to the wrong one.
    next->prepareForDisplayInView(cell);
    EXPECT_EQ(cell->ad(), next);
    EXPECT_EQ(ad->associatedView(), nullptr);
    EXPECT_EQ(cell->descLabel->text(), "Words");
    cell->tapRecognizer()->tap({5, 5});
    EXPECT_TRUE(next->hasTrackedClick());
    ASSERT_TRUE(server.waitForRequests("/clk", 2));
    // Three taps on two ads leave two requests, one for each ad.
    EXPECT_EQ(server.requestsTo("/clk").size(), 2u);
    // Image loads ask the main thread whether the row still shows their ad.
    EXPECT_TRUE(testsupport::pumpUntil([] { return sys::backgroundTaskCount() == 0; }));
}

}  // namespace
