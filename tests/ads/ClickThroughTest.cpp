// Click-throughs against a loopback server: the resolver's rules on every
// hop, each destination of the display agent with its delegate calls, the
// call confirmation, the ad browser and the progress overlay.
#include <gtest/gtest.h>

#include <future>

#include "ads/QNAdDestinationDisplayAgent.h"
#include "app/StorePages.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Window.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/Pixels.h"
#include "tests/support/UiTest.h"
#include "tests/support/WebPages.h"

namespace {

using Reply = testsupport::HttpTestServer::Reply;

// Notes the agent's delegate calls as words in one list, so that a test can check their order as
// well as their number.
class Owner : public QNAdDestinationDisplayAgentDelegate {
public:
    // Left null, it makes the agent find no screen to present from.
    std::shared_ptr<ui::ViewController> presenter;
    std::vector<std::string> calls;
    std::shared_ptr<ui::ViewController> viewControllerForPresentingModalView() override { return presenter; }
    void displayAgentWillPresentModal() override { calls.push_back("present"); }
    void displayAgentWillLeaveApplication() override { calls.push_back("leave"); }
    void displayAgentDidDismissModal() override { calls.push_back("dismiss"); }
};

class ClickThrough : public testsupport::AppTest {
protected:
    testsupport::HttpTestServer server;
    // The size matters to the overlay tests: the centre is at (160, 240), and half the longer side
    // is 240.
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
    std::shared_ptr<QNAdDestinationDisplayAgent> agent;

    // The store host is set and mapped before the agent exists, so even a test's first click is
    // resolved with it.
    void SetUp() override {
        server.start();
        owner->presenter = std::make_shared<ui::ViewController>();
        window->setRootViewController(owner->presenter);
        window->makeKeyAndVisible();
        // The store's item pages live on a host of the test's choosing.
        sys::UserDefaults::standard().setObject("store.test", QNURLResolver::kStoreItemHostKey);
        // The mapping sends the made-up store host to the loopback server. Should the app fetch a
        // store page after all, the request would reach the server's log and be counted.
        sys::HttpClient::shared().mapHost("store.test", "127.0.0.1");
        agent = QNAdDestinationDisplayAgent::agentWithDelegate(owner);
    }
    // The client is shared by the whole process, so the host mapping has to be taken back after
    // each test.
    void TearDown() override { sys::HttpClient::shared().resetForTesting(); }

    std::string storeUrl(const std::string& rest) { return server.urlWithHost("store.test", rest); }
    // The parsed address is dereferenced unchecked, so tests must pass well-formed ones.
    void click(const std::string& url) { agent->displayDestinationForURL(*sys::Url::parse(url)); }
    // A click-through is settled once the last call is something other than "present", that is, a
    // leave or a dismissal. Calls must be cleared before a new click, or an old dismissal would
    // satisfy this at once.
    bool settled() {
        return testsupport::pumpUntil([&] { return !owner->calls.empty() && owner->calls.back() != "present"; });
    }
    std::vector<std::string> calls() const { return owner->calls; }
    using Calls = std::vector<std::string>;
};

TEST_F(ClickThrough, RedirectChainToAStoreItemOpensTheProductSheetWithoutFetchingIt) {
    server.route("GET", "/r1", Reply(302, "", "text/plain", {{"Location", "/r2"}}));
    // The first hop gives a relative address and the second an absolute one on the store's host.
    // The chain is fetched up to the store link, which is then recognised by its address alone.
    server.route("GET", "/r2", Reply(301, "", "text/plain", {{"Location", storeUrl("/app/learn/id123")}}));
    click(server.url("/r1"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return agent->storeKitController() != nullptr; }));
    EXPECT_EQ(agent->storeKitController()->productParameters(), (nlohmann::json{{"id", "123"}}));
    EXPECT_EQ(owner->presenter->presentedViewController(), agent->storeKitController());
    EXPECT_FALSE(agent->storeKitController()->shouldAutorotate());
    // Opening the item needs its number, not its page, so the store address must not appear in the
    // server's log.
    EXPECT_EQ(server.requestsTo("/app/learn/id123").size(), 0u);
    EXPECT_EQ(calls(), Calls{"present"});
    // The agent stays busy as long as the sheet is up, not just while it resolves the address.
    // That is why the second click below starts no request.
    EXPECT_TRUE(agent->isLoadingDestination());

    click(server.url("/r1"));  // busy: ignored
    EXPECT_EQ(server.requestsTo("/r1").size(), 1u);
    // Closing the sheet is what reports the dismissal and makes the agent free for the next click.
    agent->storeKitController()->finish();
    EXPECT_EQ(calls(), (Calls{"present", "dismiss"}));
    EXPECT_FALSE(agent->isLoadingDestination());
}

TEST_F(ClickThrough, WebPagesOpenTheBrowserDecodedByTheirCharset) {
    // "中文" in GBK.
    const std::string gbk = "\xD6\xD0\xCE\xC4";
    server.route("GET", "/gbk", Reply(200, gbk, "text/html; charset=GBK"));
    server.route("GET", "/quoted", Reply(200, gbk, "text/html; charset=\"GBK\""));
    // The same path as the store item of the test above, but asked for with mt=12. With that
    // parameter it is no store item, so it is fetched and shown like an ordinary page.
    server.route("GET", "/app/learn/id123", Reply(200, "mac item", "text/html"));
    struct Case {
        std::string url, text;
    };
    for (const auto& c : {Case{server.url("/gbk"), "中文"}, Case{server.url("/quoted"), ""},
                          Case{storeUrl("/app/learn/id123?mt=12"), "mac item"}}) {
        owner->calls.clear();
        click(c.url);
        // Waits for both the browser and its presentation, because done() below is expected to
        // take it off the screen again.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return agent->browserController() &&
                                                         owner->presenter->presentedViewController(); }))
            << c.url;
        auto browser = agent->browserController();
        EXPECT_EQ(browser->HTMLString(), c.text) << c.url;
        EXPECT_EQ(browser->URL().string(), c.url);
        // Has the browser load its view before it is closed.
        browser->view();
        browser->done();
        EXPECT_EQ(calls(), (Calls{"present", "dismiss"})) << c.url;
        EXPECT_EQ(owner->presenter->presentedViewController(), nullptr);
        // Lets the work left over from this pass run out before the next click.
        testsupport::pumpIdle();
    }
}

TEST_F(ClickThrough, OtherDestinationsAndTheirDelegateCalls) {
    ui::Application::setInstalledSchemes({"tel", "telprompt", "mailto", "myapp"});
    struct Case {
        std::string url;
        Calls calls;
        std::string opened;  // "" for nothing opened
    };
    // The first address carries its target percent-encoded in a parameter, and the decoded target
    // is what gets opened. The next three open as they stand. The last two end in a dismissal: no
    // installed app takes the scheme, or there is no number to call.
    const Case cases[] = {
        {"varnonativebrowser://navigate?url=http%3A%2F%2Fland.test%2Fp", {"present", "leave"}, "http://land.test/p"},
        {"http://maps.example/?q=1", {"present", "leave"}, "http://maps.example/?q=1"},
        {"mailto:a@b.test", {"present", "leave"}, "mailto:a@b.test"},
        {"myapp://open", {"present", "leave"}, "myapp://open"},
        {"unknownapp://x", {"present", "dismiss"}, ""},
        {"tel:", {"present", "dismiss"}, ""},  // no number: back to idle
    };
    for (const auto& c : cases) {
        owner->calls.clear();
        ui::Application::resetForTesting();
        // Set again after the reset, which comes first so that the list of opened addresses starts
        // empty for each case.
        ui::Application::setInstalledSchemes({"tel", "telprompt", "mailto", "myapp"});
        click(c.url);
        // Checked straight after the click, without running the main loop: none of these addresses
        // needs a request to be resolved.
        EXPECT_EQ(calls(), c.calls) << c.url;
        EXPECT_FALSE(agent->isLoadingDestination()) << c.url;
        auto opened = ui::Application::openedURLs();
        EXPECT_EQ(opened.empty() ? "" : opened.back(), c.opened) << c.url;
    }
}

TEST_F(ClickThrough, CallsAskFirst) {
    ui::Application::setInstalledSchemes({"tel", "telprompt"});
    // Both call schemes lead to the same question. The number alone is shown in it, and after the
    // answer it is opened as a plain tel address.
    click("telprompt://12345");
    ASSERT_TRUE(agent->telephoneConfirmationController());
    EXPECT_EQ(agent->telephoneConfirmationController()->alertView()->message, "12345");
    ASSERT_TRUE(testsupport::answerAlert("Are you sure you want to call?", "Call"));
    // A confirmed call reports both that the app is left and that the modal is gone, in this
    // order. A cancelled one reports the dismissal alone.
    EXPECT_EQ(calls(), (Calls{"present", "leave", "dismiss"}));
    EXPECT_EQ(ui::Application::openedURLs(), std::vector<std::string>{"tel://12345"});

    owner->calls.clear();
    click("tel:555");
    ASSERT_TRUE(testsupport::answerAlert("555", "Cancel"));
    EXPECT_EQ(calls(), (Calls{"present", "dismiss"}));
    EXPECT_FALSE(agent->isLoadingDestination());
}

TEST_F(ClickThrough, RedirectsGoAsFarAsAConnectionFollowsThemAndFailuresReturnToIdle) {
    // As many redirects as a connection follows land on the page.
    for (int i = 1; i <= sys::kMaxRedirects; ++i)
        server.route("GET", "/hop" + std::to_string(i),
                     Reply(i % 2 ? 302 : 307, "", "text/plain", {{"Location", "/hop" + std::to_string(i + 1)}}));
    server.route("GET", "/hop" + std::to_string(sys::kMaxRedirects + 1), Reply(200, "landed", "text/html"));
    click(server.url("/hop1"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return agent->browserController() != nullptr; }));
    EXPECT_EQ(agent->browserController()->HTMLString(), "landed");
    agent->browserController()->done();
    EXPECT_EQ(calls(), (Calls{"present", "dismiss"}));

    // One more fails the click-through.
    owner->calls.clear();
    // A page that leads to itself never ends by its own doing, so the limit must stop it.
    server.route("GET", "/loop", Reply(302, "", "text/plain", {{"Location", "/loop"}}));
    click(server.url("/loop"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(calls(), (Calls{"present", "dismiss"}));
    // The first request plus one for each redirect followed. The answer to the last of them is one
    // redirect too many, and it fails the click-through instead of causing another request.
    EXPECT_EQ(server.requestsTo("/loop").size(), 1u + sys::kMaxRedirects);

    // A 3xx a connection does not follow is the page itself.
    owner->calls.clear();
    // The reply names a location as well, so the test shows that the status decides and not the
    // header.
    server.route("GET", "/choices", Reply(300, "pick one", "text/html", {{"Location", "/loop"}}));
    click(server.url("/choices"));
    // The text is part of the condition because the agent may still hold the browser of an earlier
    // click, which would satisfy the other parts too soon.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return agent->isLoadingDestination() && agent->browserController() &&
                                                    agent->browserController()->HTMLString() == "pick one"; }));
    agent->browserController()->done();

    owner->calls.clear();
    server.stop();
    // Now the connection itself fails, with no reply at all. The outcome is the same as for too
    // many redirects: a dismissal and an idle agent.
    click("http://127.0.0.1:1/gone");
    ASSERT_TRUE(settled());
    EXPECT_EQ(calls(), (Calls{"present", "dismiss"}));
    EXPECT_FALSE(agent->isLoadingDestination());
}

TEST_F(ClickThrough, WithNoScreenToPresentFromTheClickThroughFailsAndTheNextTapIsTaken) {
    server.route("GET", "/page", Reply(200, "page", "text/html"));
    // Both ways of presenting are tried without a screen: the browser for the page and the product
    // sheet for the store item.
    owner->presenter = nullptr;
    for (const std::string& url : {server.url("/page"), storeUrl("/app/learn/id123")}) {
        owner->calls.clear();
        click(url);
        ASSERT_TRUE(settled()) << url;
        // The start is reported before the missing screen is noticed, so a dismissal must follow
        // it. An owner that paused its work on the first call can then resume.
        EXPECT_EQ(calls(), (Calls{"present", "dismiss"})) << url;
        EXPECT_FALSE(agent->isLoadingDestination()) << url;
    }
}

TEST_F(ClickThrough, StoreIdentifierRules) {
    struct Case {
        const char* url;
        std::optional<std::string> id;
    };
    // The number comes from the last path part, "id" followed by digits, or from the id parameter.
    // A letter among the digits, no digits at all, mt=12 or a foreign host each mean that the link
    // is no store item.
    const Case cases[] = {
        {"http://store.test/app/x/id42", "42"},
        {"http://store.test/app/x?id=77", "77"},
        {"http://store.test/app/x/id42?mt=12", std::nullopt},
        {"http://store.test/app/x/id4a2", std::nullopt},
        {"http://store.test/app/x/id", std::nullopt},
        {"http://links.store.example/link?id=9", "9"},
        {"http://other.test/id42", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QNURLResolver::storeItemIdentifierForURL(*sys::Url::parse(c.url)), c.id) << c.url;
    EXPECT_EQ(QNURLResolver::safariURLForURL(*sys::Url::parse("varnonativebrowser://navigate?url=http://a/?b=1")),
              "http://a/?b") << "an unencoded '=' cuts the target";
}

// With no host settings, a link to the app's own store page (the one its
// rating row opens) is a store item, and the maps hosts open in their app.
TEST_F(ClickThrough, TheBuiltInHostsKnowTheAppsOwnStorePageAndTheMaps) {
    // Takes back the host that SetUp stored, so the built-in one applies.
    sys::UserDefaults::standard().removeObjectForKey(QNURLResolver::kStoreItemHostKey);
    EXPECT_EQ(QNURLResolver::storeItemIdentifierForURL(*sys::Url::parse(storepages::appPage())), "0");
    // Without the setting, store.test is a host like any other. The link ends in a proper item
    // number and still must not count.
    EXPECT_EQ(QNURLResolver::storeItemIdentifierForURL(*sys::Url::parse("https://store.test/us/app/id42")),
              std::nullopt);
    // The host must match as a whole: a longer name that merely begins with the maps host is
    // refused, and so is a page whose path contains the word.
    for (const auto& [url, map] : std::vector<std::pair<std::string, bool>>{{"http://maps.example/?q=1", true},
                                                                            {"https://www.atlas.example/p", true},
                                                                            {"http://maps.example.org/", false},
                                                                            {"http://land.test/maps", false}})
        EXPECT_EQ(QNURLResolver::URLShouldOpenInApplication(*sys::Url::parse(url)), map) << url;
}

TEST_F(ClickThrough, OverlayCloseButtonShowsFourSecondsAfterEachShow) {
    auto overlay = agent->overlayView();
    overlay->show();
    EXPECT_EQ(overlay->superview(), window);
    advanceSeconds(3.9);
    EXPECT_TRUE(overlay->closeButton()->hidden());
    // The first show's reveal comes due at 4.0 s, while the overlay is hidden. The next show, at
    // 4.9 s, must hide the button again and count its own four seconds.
    overlay->hide();
    advanceSeconds(1);
    EXPECT_EQ(overlay->superview(), nullptr);
    overlay->show();
    advanceSeconds(3.5);
    EXPECT_TRUE(overlay->closeButton()->hidden());
    // Now 4.1 s after the second show, just past the four seconds.
    advanceSeconds(0.6);
    EXPECT_FALSE(overlay->closeButton()->hidden());
    // A reveal is never withdrawn: after a quick hide and a new show, the
    // earlier show's reveal brings the button back before 4 s of the new one.
    overlay->hide();
    advanceSeconds(0.5);
    overlay->show();
    advanceSeconds(1);
    overlay->hide();
    advanceSeconds(0.5);
    overlay->show();
    EXPECT_TRUE(overlay->closeButton()->hidden());
    // Counted from the first of these two shows, this is 1 + 0.5 + 2.6 = 4.1 s, just past its
    // reveal, yet it is no more than 2.6 s into the second.
    advanceSeconds(2.6);
    EXPECT_FALSE(overlay->closeButton()->hidden());

    // Its close button cancels a click-through under way.
    overlay->hide();
    // The long delay keeps the click-through waiting well after the close button has appeared, so
    // there is still something to cancel.
    server.route("GET", "/slow", Reply(200, "late", "text/html", {}, std::chrono::milliseconds(20000)));
    click(server.url("/slow"));
    // The click itself shows the overlay, again with its button hidden for the first four seconds.
    EXPECT_TRUE(overlay->closeButton()->hidden());
    advanceSeconds(4.1);
    // With the status bar showing, the button sits 20 points lower.
    EXPECT_EQ(overlay->closeButton()->center().y, overlay->closeButtonPortraitCenter().y + 20);
    overlay->closeButton()->tap();
    EXPECT_EQ(calls(), (Calls{"present", "dismiss"}));
    EXPECT_FALSE(agent->isLoadingDestination());
    server.stop();
}

TEST_F(ClickThrough, TheOverlayDimsTheWindowAroundItsShadowedBox) {
    auto overlay = agent->overlayView();
    overlay->show();
    // Gives the overlay time to finish appearing, since the alphas below are those of its final
    // state.
    advanceSeconds(0.5);
    testsupport::keepPicture(*ui::renderView(*window, 2), "overlay");
    // Drawn at scale 1, so a pixel's position equals its point and the cases can use window
    // coordinates directly.
    const auto shot = ui::renderView(*overlay, 1);
    // Clear near the box, darker outwards, and the end radius's darkness
    // (half the longer side, 240 points) holds beyond it, into the corners.
    struct Case { ui::Point at; double alpha; } cases[] = {
        {{160, 240 - 120}, QNProgressOverlayView::dimmingAlphaAt(0.5)},
        {{160, 240 - 200}, QNProgressOverlayView::dimmingAlphaAt(200.0 / 240)},
        {{2, 2}, QNProgressOverlayView::dimmingAlphaAt(1)},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(shot->pixelAt(int(c.at.x), int(c.at.y)).alpha, c.alpha, 0.02) << c.at.x << "," << c.at.y;
    EXPECT_NEAR(QNProgressOverlayView::dimmingAlphaAt(1), 0.49, 0.01);
    // The box's shadow falls below it, where the dimming alone is nearly clear.
    EXPECT_LT(QNProgressOverlayView::dimmingAlphaAt(36.0 / 240), 0.05);
    // At 36 points below the centre the dimming alone stays under 0.05, so an alpha above 0.15
    // must come from the shadow.
    EXPECT_GT(shot->pixelAt(160, 240 + 36).alpha, 0.15);
    overlay->hide();
    advanceSeconds(0.5);
}

TEST_F(ClickThrough, TheBrowserDrawsTheAdsPage) {
    server.route("GET", "/landing", Reply(200, testsupport::articlePage("春季口语课"), "text/html; charset=utf-8"));
    // The page asks for its photo in a request of its own, so the server needs both routes.
    server.route("GET", testsupport::kArticlePhotoPath, Reply(200, testsupport::articlePhotoPng(), "image/png"));
    click(server.url("/landing"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return agent->browserController() && owner->presenter->presentedViewController(); }));
    auto browser = agent->browserController();
    auto& web = *browser->webView();
    // The title comes from the page's own markup, so this waits until the page has been read and
    // not merely fetched.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !web.isLoading() && web.title() == "春季口语课"; }));
    EXPECT_FALSE(browser->spinner()->isAnimating());
    auto photo = web.frameOfElement("photo");
    ASSERT_TRUE(photo);
    // The element's frame is relative to the web view, while the picture taken below shows the
    // whole window.
    const ui::Rect onScreen = web.convertRectTo(*photo, window.get());
    // The picture arrives after the page, where the page puts it.
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        // The window is drawn anew on each try, because the photo may come in after the page is
        // already complete.
        auto shot = ui::renderView(*window, 2);
        testsupport::keepPicture(*shot, "ad_browser");
        // The photo covers 240 by 120 points, and at scale 2 each point is four pixels, 115200 in
        // all. Nine tenths of them, 103680, must have the photo's colour, which leaves room for
        // softened edges.
        return testsupport::countPixels(*shot, onScreen, testsupport::isColor(testsupport::articlePhotoShownColor())) >
               0.9 * 240 * 120 * 4;
    }));
    browser->done();
    testsupport::pumpIdle();
}

// Counts the dismissals without acting on them, so the browser stays on the screen after the first
// Done and the test can try the second way of closing.
class BrowserOwner : public QNAdBrowserControllerDelegate {
public:
    int dismissals = 0;
    void dismissBrowserController(QNAdBrowserController&, bool) override { ++dismissals; }
};

TEST_F(ClickThrough, BrowserCountsLoadsAndKeepsCancelledOnesSilent) {
    // The first answer waits for the test, so the load is surely in flight
    // when the counts are read (a fast answer would otherwise end it first).
    std::promise<void> answer;
    // A shared future can be copied into the handler and waited on more than once. The reload
    // further down may call the handler again, and it then gets its answer without delay.
    std::shared_future<void> answered = answer.get_future().share();
    server.route("GET", "/page", [answered](const testsupport::HttpTestServer::Request&) {
        answered.wait();
        return Reply(200, "<p>hi</p>", "text/html");
    });
    auto browserOwner = std::make_shared<BrowserOwner>();
    auto browser = QNAdBrowserController::create(*sys::Url::parse(server.url("/page")), "", browserOwner);
    owner->presenter->presentViewController(browser, false);
    testsupport::pumpIdle();
    auto& web = *browser->webView();
    EXPECT_EQ(browser->webViewLoadCount(), 1);
    EXPECT_TRUE(browser->spinner()->isAnimating());
    // Calls the delegate method by hand, as a second load inside the page would. The count goes to
    // 2, the page's own end brings it back to 1, and the finish called by hand below brings it to
    // 0.
    browser->webViewDidStartLoad(web);  // a frame of the page
    // Must come before the wait below, because the server's handler is held until the promise is
    // fulfilled.
    answer.set_value();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !web.isLoading(); }));
    EXPECT_EQ(browser->webViewLoadCount(), 1);
    EXPECT_TRUE(browser->spinner()->isAnimating()) << "the frame is still loading";
    browser->webViewDidFinishLoad(web);
    EXPECT_FALSE(browser->spinner()->isAnimating());
    EXPECT_TRUE(browser->safariButton()->enabled());

    // A stopped load fails with -999, silently; the spinner stops.
    web.reload();
    // Stopping right after the reload ends that load as a failure. It must lower the count just as
    // a finished load does, or the spinner would go on turning.
    web.stopLoading();
    EXPECT_EQ(browser->webViewLoadCount(), 0);
    EXPECT_FALSE(browser->spinner()->isAnimating());

    // Safari twice: the sheet shows, then goes without opening anything.
    browser->safari();
    ASSERT_TRUE(browser->actionSheet());
    browser->safari();
    EXPECT_FALSE(browser->actionSheet());
    EXPECT_TRUE(ui::Application::openedURLs().empty());

    browser->done();
    EXPECT_EQ(browserOwner->dismissals, 1);
    // The browser does not keep its delegate alive, so dropping this last reference leaves it
    // without one.
    browserOwner.reset();  // no delegate: Done dismisses the browser itself
    browser->done();
    testsupport::pumpIdle();
    EXPECT_EQ(owner->presenter->presentedViewController(), nullptr);
}

}  // namespace
