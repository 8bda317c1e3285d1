// Native ads: properties, the impression rule on the virtual clock, clicks,
// adapters that count for themselves, and one request end to end against a
// loopback ad server.
#include <gtest/gtest.h>

#include "ads/QNAdHelpers.h"
#include "ads/QNAdServerURLBuilder.h"
#include "ads/QNCustomEventRegistry.h"
#include "ads/QNInstanceProvider.h"
#include "ads/QNMultiAdsRequest.h"
#include "ads/QNNativeAdRequest.h"
#include "platform/sys/Reachability.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LogLines.h"

namespace {

using Reply = testsupport::HttpTestServer::Reply;

// Follows native ads from their JSON to the counted impression and click, first with adapters
// built by hand and then through whole requests. In the NativeAd tests tick() moves virtual time
// to drive the visibility poll, while tracker hits travel to a loopback server and are waited for.
// The request tests run on the real clock: SetUp points the ad server host setting at their own
// server, recorder() collects results in outcomes, and run() pumps until one is there. The JSON
// built here serves both halves, as adapter input and as the body of a server answer.
nlohmann::json adJson(const std::string& impUrl) {
    return {{"imptracker", {impUrl}}, {"clktracker", "http://c/t"}, {"clk", "http://c/land"},
            {"title", "Learn"}, {"starrating", 4.5}};
}

// The JSON must be one the adapter accepts, since create() answers null for a malformed ad and the
// result is used straight away. The impression trackers are handed from the adapter to the ad
// here; without that step the ad would have none of the body's addresses to call.
std::shared_ptr<QNNativeAd> makeAd(const nlohmann::json& json) {
    auto adapter = QNVarnoNativeAdAdapter::create(json);
    EXPECT_TRUE(adapter);
    auto ad = QNNativeAd::create(adapter);
    ad->addImpressionTrackers(adapter->impressionTrackers());
    return ad;
}

// The view starts at the window's origin and fits inside it, so it counts as visible until a test
// hides or moves it. Reachability is shared by the whole process, hence the reset after a test
// that may have set it.
class NativeAd : public testsupport::AppTest {
protected:
    testsupport::HttpTestServer server;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
    std::shared_ptr<ui::View> view = std::make_shared<ui::View>(ui::Rect(0, 0, 100, 100));
    void SetUp() override {
        server.start();
        window->addSubview(view);
    }
    void TearDown() override { sys::Reachability::shared().resetForTesting(); }
    // Four ticks make one second of virtual time.
    void tick() { advanceSeconds(0.25); }
};

TEST_F(NativeAd, PropertiesStarRatingAndIdentifiers) {
    // Identifiers come from a counter shared by all ads, so it is set back to get "0" and "1"
    // whatever ran before.
    QNNativeAd::resetAdCounterForTesting();
    auto ad = makeAd(adJson("http://i/1"));
    EXPECT_EQ(ad->adIdentifier(), "0");
    EXPECT_EQ(makeAd(adJson("http://i/1"))->adIdentifier(), "1");
    // The tracker and click addresses are left out of the properties; what remains is the content
    // meant for display.
    EXPECT_EQ(ad->properties(), (nlohmann::json{{"title", "Learn"}, {"starrating", 4.5}}));
    EXPECT_EQ(ad->defaultActionURL()->string(), "http://c/land");
    EXPECT_EQ(ad->starRating(), 4.5);
    ui::Label title, cta;
    // The JSON has no call-to-action text. The old text shows that loading a missing value empties
    // the label instead of leaving it as it was.
    cta.setText("old");
    ad->loadTitleIntoLabel(title);
    ad->loadCallToActionTextIntoLabel(cta);
    EXPECT_EQ(title.text(), "Learn");
    EXPECT_EQ(cta.text(), "");
    // One rating above the range, one below it and one of the wrong type: all three give no
    // rating, and the ad itself is still made.
    for (nlohmann::json bad : {nlohmann::json(5.5), nlohmann::json(-1), nlohmann::json("4")}) {
        auto j = adJson("http://i/1");
        j["starrating"] = bad;
        EXPECT_EQ(makeAd(j)->starRating(), std::nullopt) << bad;
    }
    auto justOver = adJson("http://i/1");
    // Neighbouring single-precision values near 5 lie about 0.0000005 apart, so this rounds to
    // exactly 5 and passes the upper limit. The rating handed back is still the unrounded double.
    justOver["starrating"] = 5.00000001;  // 5 in single precision
    EXPECT_EQ(makeAd(justOver)->starRating(), 5.00000001);
    struct Case { const char* name; nlohmann::json json; };
    auto noClk = adJson("x");
    noClk.erase("clktracker");
    auto emptyImp = adJson("x");
    emptyImp["imptracker"] = nlohmann::json::array();
    // The adapter is called directly because makeAd() needs one that was accepted. A missing click
    // tracker, an impression list with nothing in it and an array in place of an object are each
    // enough for a refusal.
    for (const auto& c : {Case{"no clktracker", noClk}, Case{"empty imptracker", emptyImp},
                          Case{"array at top", nlohmann::json::array({adJson("x")})}})
        EXPECT_EQ(QNVarnoNativeAdAdapter::create(c.json), nullptr) << c.name;
}

TEST_F(NativeAd, ImpressionNeedsOneSecondOfConsecutiveHalfVisibility) {
    auto ad = makeAd(adJson(server.url("/imp")));
    ad->prepareForDisplayInView(view);
    EXPECT_EQ(qn_nativeAd(*view), ad);
    // 0.9 s visible, one hidden tick, 0.9 s visible again: no impression.
    for (int i = 0; i < 4; ++i) tick();
    // The view is visible for eight ticks in all, two seconds, but the hidden tick splits them
    // into two runs of four. An impression rule that added up the visible time would fire here.
    view->setHidden(true);
    tick();
    view->setHidden(false);
    for (int i = 0; i < 4; ++i) tick();
    EXPECT_FALSE(ad->hasTrackedImpression());
    // 40 % inside the window is not visible.
    view->setFrame(ui::Rect(280, 0, 100, 100));
    // From x = 280 the 320-wide window leaves room for 40 of the view's 100 points, less than
    // half. Eight ticks are twice the time needed, so the missing impression is due to the area
    // and not to the wait.
    for (int i = 0; i < 8; ++i) tick();
    EXPECT_FALSE(ad->hasTrackedImpression());
    view->setFrame(ui::Rect(0, 0, 100, 100));
    // Five ticks, 1.25 s, are enough where the runs of four above were not.
    for (int i = 0; i < 5; ++i) tick();
    EXPECT_TRUE(ad->hasTrackedImpression());
    ASSERT_TRUE(server.waitForRequests("/imp"));
    // The poll is checked one tick after the impression has been counted, and by then it has
    // stopped.
    tick();
    EXPECT_FALSE(ad->isPollingVisibility());
    // An ad counts one impression in its life: asking again sends nothing, so the server's total
    // stays at one.
    ad->trackImpression();
    EXPECT_EQ(server.requestsTo("/imp").size(), 1u);
}

TEST_F(NativeAd, SecondAdOnAViewDetachesTheFirst) {
    auto first = makeAd(adJson(server.url("/imp1")));
    auto second = makeAd(adJson(server.url("/imp2")));
    first->prepareForDisplayInView(view);
    tick();
    // A view belongs to one ad at a time. Preparing the second ad on it makes that ad the view's
    // own and clears the first ad's associated view.
    second->prepareForDisplayInView(view);
    EXPECT_EQ(qn_nativeAd(*view), second);
    EXPECT_EQ(first->associatedView(), nullptr);
    // The first ad polls on with no view, which is never seen.
    EXPECT_TRUE(first->isPollingVisibility());
    EXPECT_TRUE(second->isPollingVisibility());
    // Six ticks, 1.5 s, would have been enough for either ad, so the first one's missing
    // impression comes from having lost its view.
    for (int i = 0; i < 6; ++i) tick();
    EXPECT_FALSE(first->hasTrackedImpression());
    EXPECT_TRUE(second->hasTrackedImpression());
    EXPECT_TRUE(first->isPollingVisibility());
}

TEST_F(NativeAd, ClickOfflineShowsAlertAndTracksNothing) {
    auto json = adJson("http://i/1");
    // Without a landing address the ad has nothing to display, which the online half of the test
    // needs to provoke its error. The tracking address set below stays valid, so a counted click
    // can still be seen at the server.
    json.erase("clk");
    auto ad = makeAd(json);
    ad->engagementTrackingURL = sys::Url::parse(server.url("/clk"));
    sys::Reachability::shared().setStatus(sys::Reachability::Status::NotReachable);
    bool called = false;
    ad->displayContentWithCompletion([&](bool, std::optional<sys::Error>) { called = true; });
    // Offline, the completion is not called at all, not even with an error; the alert is the sole
    // response.
    EXPECT_FALSE(called);
    EXPECT_FALSE(ad->hasTrackedClick());
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->title, "温馨提示");
    // The list of alerts is shared, so it is emptied before the next attempt.
    ui::AlertView::resetForTesting();

    sys::Reachability::shared().setStatus(sys::Reachability::Status::ReachableViaWiFi);
    std::optional<sys::Error> error;
    // The flag becomes true only if the completion reports failure. It is checked without pumping
    // the loop, so the completion has to run before the call returns.
    ad->displayContentWithCompletion([&](bool ok, std::optional<sys::Error> e) { called = !ok; error = e; });
    EXPECT_TRUE(called);
    // The click is counted even though the display failed: tracking does not depend on a usable
    // landing address.
    EXPECT_TRUE(ad->hasTrackedClick());
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, (sys::Error{"a.mirelo.nativeads", -1100, "Cannot display content without a valid URL."}));
    EXPECT_TRUE(server.waitForRequests("/clk"));
}

// An adapter of another network that may count impressions and clicks
// itself; it writes down what the ad tells it.
class SelfTrackingAdapter : public QNNativeAdAdapter {
public:
    // The list of calls is held by reference and belongs to the test, so it has to outlive the
    // adapter. Sharing it with the view puts the calls of both into one order.
    SelfTrackingAdapter(bool impressions, bool clicks, std::vector<std::string>& calls)
        : impressions_(impressions), clicks_(clicks), calls_(calls) {}
    const nlohmann::json& properties() const override { return properties_; }
    const std::optional<sys::Url>& defaultActionURL() const override { return url_; }
    // A yes here tells the ad to leave impressions to the adapter: the ad then does not poll the
    // view and does not call trackImpression(). The click flag works the same way for
    // trackClick().
    bool enableThirdPartyImpressionTracking() const override { return impressions_; }
    bool enableThirdPartyClickTracking() const override { return clicks_; }
    void trackImpression() override { calls_.push_back("adapter impression"); }
    void trackClick() override { calls_.push_back("adapter click"); }
    void willAttachToView(const std::shared_ptr<ui::View>&) override { calls_.push_back("will attach"); }
    // The delegate is the ad itself and is held weakly, so the adapter does not keep its ad alive.
    std::weak_ptr<QNNativeAdAdapterDelegate> delegate() const override { return delegate_; }
    void setDelegate(std::weak_ptr<QNNativeAdAdapterDelegate> d) override { delegate_ = std::move(d); }

private:
    bool impressions_, clicks_;
    std::vector<std::string>& calls_;
    // Set to an object on purpose, as a default-constructed json value is null.
    nlohmann::json properties_ = nlohmann::json::object();
    std::optional<sys::Url> url_;
    std::weak_ptr<QNNativeAdAdapterDelegate> delegate_;
};

// A view that also takes part in rendering, so that the ad asks it to lay out its assets. It
// writes into the same list as the adapter, which lets the test check that the adapter hears of
// the view before the layout.
class AdView : public ui::View, public QNNativeAdRendering {
public:
    explicit AdView(std::vector<std::string>& calls) : ui::View(ui::Rect(0, 0, 100, 100)), calls_(calls) {}
    void layoutAdAssets(QNNativeAd&) override { calls_.push_back("layout"); }

private:
    std::vector<std::string>& calls_;
};

TEST_F(NativeAd, AnAdapterThatCountsForItselfIsLeftToDoSo) {
    // Without a connection a click ends in an alert and the completion is not called, so the
    // status is fixed before the cases run.
    sys::Reachability::shared().setStatus(sys::Reachability::Status::ReachableViaWiFi);
    struct Case {
        bool impressions, clicks;
        std::vector<std::string> calls;  // what the adapter hears, in order
    } cases[] = {
        {false, false, {"will attach", "layout", "adapter impression", "adapter click"}},
        {true, false, {"will attach", "layout", "adapter click"}},
        {false, true, {"will attach", "layout", "adapter impression"}},
        {true, true, {"will attach", "layout"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "impressions " << c.impressions << " clicks " << c.clicks);
        // Both paths get the same number because n is raised in the second one, after the first
        // has read it: /imp0 with /clk0, then /imp1 with /clk1. A wait can therefore not be met by
        // a request from an earlier case.
        const std::string imp = "/imp" + std::to_string(n), clk = "/clk" + std::to_string(n++);
        std::vector<std::string> calls;
        auto adapter = std::make_shared<SelfTrackingAdapter>(c.impressions, c.clicks, calls);
        auto ad = QNNativeAd::create(adapter);
        // Creating the ad also makes it the adapter's delegate. The cases below rely on this to
        // report impressions and clicks back through it.
        EXPECT_EQ(adapter->delegate().lock(), ad);
        ad->addImpressionTrackers({server.url(imp)});
        ad->engagementTrackingURL = sys::Url::parse(server.url(clk));
        auto adView = std::make_shared<AdView>(calls);
        window->addSubview(adView);
        ad->prepareForDisplayInView(adView);
        // Polling starts only if the ad has to count the impression itself.
        EXPECT_EQ(ad->isPollingVisibility(), !c.impressions);

        // Visible long enough: only the ad's own poll counts it.
        for (int i = 0; i < 6; ++i) tick();
        EXPECT_EQ(ad->hasTrackedImpression(), !c.impressions);
        // The adapter's report takes the place of the poll: it marks the impression and calls the
        // ad's own trackers, so the server is hit in all four cases.
        if (c.impressions) adapter->delegate().lock()->nativeAdWillLogImpression(*adapter);
        EXPECT_TRUE(ad->hasTrackedImpression());
        EXPECT_TRUE(server.waitForRequests(imp));

        bool done = false;
        // This adapter has no default action address, yet the display is expected to end well and
        // before the call returns.
        ad->displayContentWithCompletion([&](bool ok, std::optional<sys::Error> e) { done = ok && !e; });
        EXPECT_TRUE(done);
        EXPECT_EQ(ad->hasTrackedClick(), !c.clicks);
        // Clicks follow the same rule as impressions: the ad counts at once, or waits for the
        // adapter's word, and either way the tracking address is called.
        if (c.clicks) adapter->delegate().lock()->nativeAdDidClick(*adapter);
        EXPECT_TRUE(ad->hasTrackedClick());
        EXPECT_TRUE(server.waitForRequests(clk));
        // The whole list is compared, so an extra or misplaced call fails too. An adapter that
        // counts for itself must not be told to count again, which is why its entry is missing
        // from the expected calls.
        EXPECT_EQ(calls, c.calls);
        adView->removeFromSuperview();
    }
}

TEST_F(NativeAd, TheProviderMakesNativeCustomEventsOnlyAndHandsThemTheirDelegate) {
    // The callbacks do nothing, since the test is about which delegate the event is given and
    // starts no load.
    struct Delegate : QNNativeCustomEventDelegate {
        void nativeCustomEventDidLoadAd(const std::shared_ptr<QNNativeAd>&) override {}
        void nativeCustomEventDidFailToLoadAdWithError(const sys::Error&) override {}
    };
    QNVarnoNativeCustomEvent::registerKind();
    auto delegate = std::make_shared<Delegate>();
    auto& provider = QNInstanceProvider::sharedProvider();
    testsupport::LogLines log;
    auto event = provider.buildNativeCustomEventFromCustomClass(kQNVarnoNativeCustomEventClass, delegate);
    ASSERT_TRUE(std::dynamic_pointer_cast<QNVarnoNativeCustomEvent>(event));
    // The event refers to its delegate weakly, so the test's own pointer is what keeps it alive up
    // to this check.
    EXPECT_EQ(event->delegate.lock(), delegate);
    EXPECT_TRUE(log.lines.empty());
    // A kind that is no custom event, and none at all, are named in the error.
    for (auto [name, named] : {std::pair{"NSObject", "NSObject"}, std::pair{"", "(null)"}}) {
        // An unknown name and an empty one both give null. They differ in the log, where the empty
        // name is written as "(null)".
        EXPECT_EQ(provider.buildNativeCustomEventFromCustomClass(name, delegate), nullptr) << named;
        EXPECT_TRUE(log.any(std::string("VARNO: **** Custom Event Class: ") + named +
                            " does not extend QNNativeCustomEvent ****"))
            << named;
    }
}

// Results go into a vector rather than a single slot, so a handler called twice shows up as a
// second entry.
class NativeAdRequestTest : public testsupport::AppRealClockTest {
protected:
    testsupport::HttpTestServer server;
    struct Outcome {
        std::shared_ptr<QNNativeAd> ad;
        std::optional<sys::Error> error;
    };
    std::vector<Outcome> outcomes;

    void SetUp() override {
        server.start();
        sys::UserDefaults::standard().setObject("127.0.0.1:" + std::to_string(server.port()),
                                                QNAdServerURLBuilder::kAdServerHostKey);
    }
    // Captures the fixture, so a request started with this handler must be finished before the
    // test ends.
    QNNativeAdRequest::Handler recorder() {
        return [this](auto&, auto& ad, auto& error) { outcomes.push_back({ad, error}); };
    }
    void serveAd(const std::string& path, Reply reply) { server.route("GET", path, std::move(reply)); }
    // Expects outcomes to be empty on entry. With an old result still in it the wait would end at
    // once, so tests that run more than one request clear it first.
    Outcome run(std::shared_ptr<QNNativeAdRequest> request = nullptr) {
        if (!request) request = QNNativeAdRequest::requestWithAdUnitIdentifier("unit1");
        request->startWithCompletionHandler(recorder());
        request.reset();  // the started request keeps itself alive
        EXPECT_TRUE(testsupport::pumpUntil([&] { return !outcomes.empty(); }));
        // Gives a second, unwanted callback the chance to arrive before the results are counted.
        testsupport::pumpIdle();
        EXPECT_EQ(outcomes.size(), 1u);
        return outcomes.empty() ? Outcome{} : outcomes.back();
    }
    // The type header comes first and the caller's headers follow. The body's impression tracker
    // points at this server, so its address can be compared with what the finished ad holds.
    Reply jsonAnswer(testsupport::HttpTestServer::Headers extra) {
        testsupport::HttpTestServer::Headers h{{"X-Adtype", "json"}};
        h.insert(h.end(), extra.begin(), extra.end());
        return Reply(200, adJson(server.url("/imp")).dump(), "application/json", h);
    }
};

TEST_F(NativeAdRequestTest, JsonAnswerGivesAnAdWithHeaderTrackers) {
    serveAd("/tarsel/request.s", jsonAnswer({{"X-Clickthrough", server.url("/click")},
                                            {"X-Imptracker", server.url("/imp2")}}));
    // The answer's configuration is written at info level, the kit's level.
    std::vector<std::string> info;
    // Level and sink are settings of the whole process: the level is saved here and put back after
    // the run. The sink refers to a local list, so it is taken off before that list goes away.
    const auto level = sys::logLevel();
    sys::setLogLevel(sys::LogLevel::Info);
    sys::setLogSink([&](sys::LogLevel at, const std::string& line) {
        if (at == sys::LogLevel::Info) info.push_back(line);
    });
    auto out = run();
    sys::setLogSink(nullptr);
    sys::setLogLevel(level);
    EXPECT_TRUE(std::any_of(info.begin(), info.end(),
                            [](const std::string& l) { return l.find("VARNO: <QNAdConfiguration: ") != l.npos; }));
    ASSERT_TRUE(out.ad) << (out.error ? out.error->message : "");
    EXPECT_FALSE(out.error);
    // The click-through header becomes the ad's click tracking address, while the impression
    // header is added to the tracker from the body, giving two.
    EXPECT_EQ(out.ad->engagementTrackingURL->string(), server.url("/click"));
    EXPECT_EQ(out.ad->impressionTrackers(), (std::set<std::string>{server.url("/imp"), server.url("/imp2")}));
    EXPECT_EQ(server.requestsTo("/tarsel/request.s").at(0).param("id"), "unit1");
}

TEST_F(NativeAdRequestTest, FailuresMapToKitCodes) {
    struct Case { const char* name; Reply reply; long code; };
    // The cases after the first separate what can go wrong. The second has a good body and lacks
    // just the click-through header, the third has the header and a cut-off body, and both map to
    // -1001. A failed HTTP status has its own code, -1000.
    const Case cases[] = {
        {"clear", Reply(200, "", "text/plain", {{"X-Adtype", "clear"}}), -1002},
        {"no click-through header", jsonAnswer({}), -1001},
        {"body not JSON", Reply(200, "{", "application/json", {{"X-Adtype", "json"}, {"X-Clickthrough", "http://c/"}}), -1001},
        {"outside network, no failover", Reply(200, "", "text/plain", {{"X-Adtype", "admob_native"}}), -1001},
        {"server error", Reply(500), -1000},
    };
    for (const auto& c : cases) {
        outcomes.clear();
        serveAd("/tarsel/request.s", c.reply);
        auto out = run();
        EXPECT_FALSE(out.ad) << c.name;
        ASSERT_TRUE(out.error) << c.name;
        EXPECT_EQ(out.error->code, c.code) << c.name;
        EXPECT_EQ(out.error->domain, "a.mirelo.nativeads") << c.name;
    }
}

TEST_F(NativeAdRequestTest, FailoversAreFollowedAsLongAsTheServerSendsThem) {
    // Five outside networks in a row, none of which this app has, then the
    // kit's own ad.
    constexpr int kHops = 5;
    serveAd("/tarsel/request.s",
            Reply(200, "", "text/plain", {{"X-Adtype", "admob_native"}, {"X-Failurl", server.url("/fail/1")}}));
    // Address i sends the request on to i + 1, so /fail/1 to /fail/5 name an outside network and
    // /fail/6 holds the ad. Getting it takes six failovers after the first request.
    for (int i = 1; i <= kHops; ++i)
        serveAd("/fail/" + std::to_string(i),
                Reply(200, "", "text/plain",
                      {{"X-Adtype", "admob_native"}, {"X-Failurl", server.url("/fail/" + std::to_string(i + 1))}}));
    serveAd("/fail/" + std::to_string(kHops + 1), jsonAnswer({{"X-Clickthrough", server.url("/click")}}));
    auto out = run();
    EXPECT_TRUE(out.ad) << (out.error ? out.error->message : "");
    // One request for each address shows that no step was skipped or asked for twice.
    for (int i = 1; i <= kHops + 1; ++i) EXPECT_EQ(server.requestsTo("/fail/" + std::to_string(i)).size(), 1u) << i;

    // A failover address that is no web address is not followed.
    outcomes.clear();
    serveAd("/tarsel/request.s",
            Reply(200, "", "text/plain", {{"X-Adtype", "admob_native"}, {"X-Failurl", "file:///etc/passwd"}}));
    // The result is the same -1001 as for an outside network with no failover address at all.
    out = run();
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->code, -1001);
}

TEST_F(NativeAdRequestTest, AKindOfTheMultiAdsPathIsLoggedAndFailedOver) {
    // Registered so that the name is known to the app; what the native path objects to is the
    // kind, not a missing entry.
    QNVarnoMultiAdsCustomEvent::registerKind();
    testsupport::LogLines log;
    serveAd("/tarsel/request.s", Reply(200, "", "text/plain",
                                       {{"X-Adtype", "custom"},
                                        {"X-Custom-Event-Class-Name", kQNVarnoMultiAdsCustomEventClass},
                                        {"X-Failurl", server.url("/fail")}}));
    serveAd("/fail", jsonAnswer({{"X-Clickthrough", server.url("/click")}}));
    // A kind of the wrong path does not end the request. It is logged, the failover address is
    // asked once, and the ad found there is what the handler receives.
    auto out = run();
    EXPECT_TRUE(out.ad);
    EXPECT_EQ(server.requestsTo("/fail").size(), 1u);
    EXPECT_TRUE(log.any("VARNO: **** Custom Event Class: QNVarnoMultiAdsCustomEvent does not extend "
                        "QNNativeCustomEvent ****"));
    // The multi-ads path writes its own kind's name into the same line.
    EXPECT_EQ(QNCustomEventRegistry::shared().makeMulti(kQNVarnoNativeCustomEventClass), nullptr);
    EXPECT_TRUE(log.any("VARNO: **** Custom Event Class: QNVarnoNativeCustomEvent does not extend "
                        "QNMultiAdsCustomEvent ****"));
}

TEST_F(NativeAdRequestTest, SecondStartWhileLoadingHandsTheRunningLoadToTheNewHandler) {
    serveAd("/tarsel/request.s", jsonAnswer({{"X-Clickthrough", server.url("/click")}}));
    testsupport::LogLines log;
    auto request = QNNativeAdRequest::requestWithAdUnitIdentifier("unit1");
    std::vector<Outcome> first;
    request->startWithCompletionHandler([&](auto&, auto& ad, auto& e) { first.push_back({ad, e}); });
    // Nothing has pumped the loop since the first start, so that load is still open. The second
    // start replaces the handler and the stored URL but sends nothing, which is why the server
    // later sees one request without a sequence number.
    request->startForAdSequence(7, recorder());
    EXPECT_TRUE(log.any("Native ad request is already loading an ad. Wait for previous load to finish."));
    EXPECT_EQ(request->URL()->queryValue("seq"), "7") << "the newer URL is stored";
    // The count stays at one because the second start joined the running load. Its return to zero
    // further down shows that the load was also closed just once.
    EXPECT_EQ(QNNativeAdRequest::requestsInFlight(), 1);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !outcomes.empty(); }));
    testsupport::pumpIdle();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].ad);
    EXPECT_TRUE(first.empty()) << "the first handler is never called";
    EXPECT_EQ(server.requestsTo("/tarsel/request.s").size(), 1u);
    EXPECT_EQ(server.requestsTo("/tarsel/request.s").at(0).param("seq"), "") << "the running load is the first";
    EXPECT_EQ(QNNativeAdRequest::requestsInFlight(), 0);
    // With no handler there is nobody to answer, so no load begins and the request stays idle.
    request->startWithCompletionHandler(nullptr);  // refused without a handler
    EXPECT_FALSE(request->loading());
}

}  // namespace
