// What the two instance providers build for the ad kit, and that the kit
// builds through whichever providers are shared, so a test can swap them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ads/QNAdDestinationDisplayAgent.h"
#include "ads/QNAdLog.h"
#include "ads/QNAdPositioning.h"
#include "ads/QNAdServerCommunicator.h"
#include "ads/QNCollectionViewAdPlacer.h"
#include "ads/QNCoreInstanceProvider.h"
#include "ads/QNInstanceProvider.h"
#include "ads/QNMultiAdsRequest.h"
#include "ads/QNMultiInstanceProvider.h"
#include "ads/QNMultiNetworkProvider.h"
#include "ads/QNNativeAdRequest.h"
#include "ads/QNNativePositionSource.h"
#include "ads/QNStreamAdPlacer.h"
#include "ads/QNTableViewAdPlacer.h"
#include "ads/QNURLResolver.h"
#include "ads/QNVarnoNativeCustomEvent.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/WebView.h"
#include "tests/ads/PlacerTestSupport.h"
#include "tests/support/LogLines.h"

namespace {

using ui::IndexPath;

// Successes and failures go into one list, so a failure also ends the wait, and its message then
// appears in the failed comparison with "clear".
struct ProviderCommunicatorCalls : QNAdServerCommunicatorDelegate {
    std::vector<std::string> networkTypes;
    void communicatorDidReceiveAdConfiguration(const std::shared_ptr<QNAdConfiguration>& c) override {
        networkTypes.push_back(c->networkType);
    }
    void communicatorDidFailWithError(const sys::Error& e) override { networkTypes.push_back("error " + e.message); }
};

// Only the identity of this owner is tested. It has no view controller to offer, so it is of no
// use for a check that really presents something.
struct ProviderAgentOwner : QNAdDestinationDisplayAgentDelegate {
    std::shared_ptr<ui::ViewController> viewControllerForPresentingModalView() override { return nullptr; }
    void displayAgentWillPresentModal() override {}
    void displayAgentWillLeaveApplication() override {}
    void displayAgentDidDismissModal() override {}
};

struct ProviderSourceDelegate : QNNativeAdSourceDelegate {
    void adSourceDidFinishRequest(QNNativeAdSource&) override {}
};

// Failures are not recorded; they show up as an ads list that stays empty.
struct ProviderMultiEventCalls : QNMultiCustomEventDelegate {
    std::vector<nlohmann::json> ads;
    void multiCustomEventDidLoadAds(const std::vector<nlohmann::json>& loaded) override { ads = loaded; }
    void multiCustomEventDidFailToLoadAdsWithError(const sys::Error&) override {}
};

// Both timers of the timer check call the same target, so ticks is the sum of their firings.
struct TimerTarget {
    int ticks = 0;
    void tick() { ++ticks; }
};

// Adds to the placer fixture a fixed positioning, the placement it should lead to and a named
// rendering class, so that a check can recognise its own arguments in what a factory returns.
class InstanceProviders : public placertest::PlacerTest {
protected:
    std::shared_ptr<QNClientAdPositioning> positioning = [] {
        auto p = QNClientAdPositioning::positioning();
        p->addFixedIndexPath({0, 2});
        p->addFixedIndexPath({1, 0});
        return p;
    }();
    // The same two paths as in positioning, grouped by section: section 0 holds {0, 2} and section
    // 1 holds {1, 0}. A path added to one has to be added to the other.
    const QNStreamAdPlacementData::PathMap positioned{{0, {{0, 2}}}, {1, {{1, 0}}}};
    QNAdRenderingClass rendering = QNAdRenderingClass::of<placertest::TitleAdCell>("TitleAdCell");
};

// Each factory has a row with its own check. The checks are void lambdas, so a failed ASSERT
// leaves only its own row and the remaining factories are still tried. The row that changes the
// user agent and resets its provider comes last.
TEST_F(InstanceProviders, EachFactoryBuildsItsObjectWithTheArgumentsPassedThrough) {
    auto& core = QNCoreInstanceProvider::sharedProvider();
    auto& instance = QNInstanceProvider::sharedProvider();
    auto& multi = QNMultiInstanceProvider::sharedProvider();
    struct Row {
        const char* factory;
        std::function<void()> check;
    };
    const std::vector<Row> rows = {
        {"communicator",
         [&] {
             auto delegate = std::make_shared<ProviderCommunicatorCalls>();
             // The provider takes the delegate as a weak pointer, so the local variable has to
             // keep it alive until the answer has arrived.
             auto communicator = core.buildQNAdServerCommunicatorWithDelegate(delegate);
             ASSERT_TRUE(communicator);
             EXPECT_FALSE(communicator->loading());
             communicator->loadURL(*sys::Url::parse(adServer.url("/tarsel/request.s")));
             ASSERT_TRUE(testsupport::pumpUntil([&] { return !delegate->networkTypes.empty(); }));
             EXPECT_EQ(delegate->networkTypes, std::vector<std::string>{"clear"});
         }},
        {"timer",
         [&] {
             auto target = std::make_shared<TimerTarget>();
             auto repeating = core.buildQNTimerWithTimeInterval(2.0, target, &TimerTarget::tick, true);
             auto once = core.buildQNTimerWithTimeInterval(3.0, target, &TimerTarget::tick, false);
             // The interval can be read before the timer is scheduled. Building a timer does not
             // start it; scheduleNow() does, for each of the two.
             EXPECT_EQ(repeating->initialTimeInterval(), 2.0);
             EXPECT_FALSE(repeating->isScheduled()) << "on no run loop yet";
             ASSERT_TRUE(repeating->scheduleNow());
             ASSERT_TRUE(once->scheduleNow());
             advanceSeconds(6.5);  // the repeating one at 2, 4 and 6, the other at 3
             EXPECT_EQ(target->ticks, 4);
             target.reset();  // held weakly: firing into nothing
             // This moves time from 6.5 to 8.5 seconds, past the repeating timer's next firing at
             // 8, which now finds its target gone and has to pass without effect.
             advanceSeconds(2);
             // A repeating timer stays scheduled even when its target is gone, so it is taken off
             // the run loop here, before the later rows run.
             repeating->invalidate();
         }},
        {"URL resolver",
         [&] {
             auto resolver = core.buildQNURLResolver();
             ASSERT_TRUE(resolver);
             // The first resolver is still held, so the second cannot have been given the same
             // address by chance; equal pointers would mean a shared object.
             EXPECT_NE(core.buildQNURLResolver(), resolver) << "a new one each time";
         }},
        {"destination display agent",
         [&] {
             auto owner = std::make_shared<ProviderAgentOwner>();
             auto agent = core.buildQNAdDestinationDisplayAgentWithDelegate(owner);
             ASSERT_TRUE(agent);
             EXPECT_EQ(agent->delegate.lock(), owner);
             // The agent comes with a resolver nobody passed in. This is why building an agent
             // also shows up as a resolver in the counts of the second test.
             EXPECT_TRUE(agent->resolver());
         }},
        {"native ad source",
         [&] {
             auto delegate = std::make_shared<ProviderSourceDelegate>();
             auto source = instance.buildNativeAdSourceWithDelegate(delegate);
             ASSERT_TRUE(source);
             EXPECT_EQ(source->delegate.lock(), delegate);
             // A queue comes into being with the first load for its ad unit; before that the
             // lookup gives null.
             EXPECT_FALSE(source->queueForAdUnitIdentifier("home")) << "nothing loaded yet";
         }},
        {"position source",
         [&] {
             auto source = instance.buildNativePositioningSource();
             ASSERT_TRUE(source);
             EXPECT_EQ(source->retryCount(), 0u);
             EXPECT_NE(instance.buildNativePositioningSource(), source) << "a new one each time";
         }},
        {"placement data",
         [&] {
             // The positioning is passed as a plain pointer because it may be absent. Null is a
             // valid argument and gives placement data without any desired positions, as the last
             // line of this check shows.
             auto data = instance.buildStreamAdPlacementDataWithPositioning(positioning.get());
             ASSERT_TRUE(data);
             EXPECT_EQ(data->desiredOriginalPositions(), positioned);
             EXPECT_TRUE(data->originalAdIndexPaths().empty());
             EXPECT_TRUE(instance.buildStreamAdPlacementDataWithPositioning(nullptr)->desiredOriginalPositions().empty());
         }},
        {"stream placer",
         [&] {
             auto viewController = std::make_shared<ui::ViewController>();
             // The positioning goes in by reference and the placer keeps a copy, so changes the
             // caller makes to its own object later do not reach the placer.
             auto placer = instance.buildStreamAdPlacerWithViewController(viewController, *positioning, rendering);
             ASSERT_TRUE(placer);
             EXPECT_EQ(placer->viewController.lock(), viewController);
             EXPECT_EQ(placer->defaultAdRenderingClass().name, "TitleAdCell");
             // The copy must keep its derived type. Had it been copied as the base class, this
             // cast would give null.
             ASSERT_TRUE(std::dynamic_pointer_cast<QNClientAdPositioning>(placer->adPositioning()));
             EXPECT_NE(placer->adPositioning(), positioning) << "a copy";
             EXPECT_EQ(placer->adPositioning()->fixedPositions(), positioning->fixedPositions());
             EXPECT_EQ(placer->adPlacementData().desiredOriginalPositions(), positioned);
             ASSERT_TRUE(placer->adSource());
             // The placer makes itself the delegate of the source it was built with, which is how
             // it hears of finished ad requests.
             EXPECT_EQ(placer->adSource()->delegate.lock(), placer);
             // Section counts are not derived from the positioning; a new placer has none, even
             // though positions for sections 0 and 1 are already wanted.
             EXPECT_TRUE(placer->sectionCounts().empty());
         }},
        {"multi-ads custom event",
         [&] {
             // Events are built from a class name, so a kind must be registered before it can be
             // found. The single native kind is registered too, so that its refusal further down
             // is due to its being the wrong kind and not to its being unknown.
             QNVarnoMultiAdsCustomEvent::registerKind();
             QNVarnoNativeCustomEvent::registerKind();
             auto delegate = std::make_shared<ProviderMultiEventCalls>();
             auto event = multi.buildMultiAdsCustomEventFromCustomClass(kQNVarnoMultiAdsCustomEventClass, delegate);
             ASSERT_TRUE(std::dynamic_pointer_cast<QNVarnoMultiAdsCustomEvent>(event));
             EXPECT_EQ(event->delegate.lock(), delegate);
             // The braces make an array with one object in it, {"title": "a"}, hence one ad. The
             // event answers before the call returns, so no pumping is needed.
             event->requestAdWithCustomEventInfo(nlohmann::json::array({{{"title", "a"}}}));
             EXPECT_EQ(delegate->ads.size(), 1u) << "answers the delegate it was given";
             // Neither a kind of the single native ad path nor an unknown
             // name is made, and each is named in the log.
             testsupport::LogLines log;
             for (const std::string name : {kQNVarnoNativeCustomEventClass, "NoSuchEvent"}) {
                 EXPECT_EQ(multi.buildMultiAdsCustomEventFromCustomClass(name, delegate), nullptr) << name;
                 // The name is part of the text looked for, so the line logged for the first
                 // refusal cannot satisfy the check for the second.
                 EXPECT_TRUE(log.any("VARNO: **** Custom Event Class: " + name +
                                     " does not extend QNMultiAdsCustomEvent ****"))
                     << name;
             }
         }},
        {"multi-ads configured request",
         [&] {
             // The web view's user agent, kept from the first use on.
             auto& network = QNMultiNetworkProvider::sharedProvider();
             // This first read fixes the user agent for the provider's lifetime, so it has to come
             // before the new default is registered on the next line.
             EXPECT_EQ(network.userAgent(), ui::WebView::kBaseUserAgent);
             sys::UserDefaults::standard().registerDefaults({{ui::WebView::kUserAgentKey, "TestAgent/1"}});
             auto request = network.buildConfiguredURLRequestWithURL(*sys::Url::parse(adServer.url("/x")));
             // The default registered above already says TestAgent/1, but the request still
             // carries the value kept from the first read.
             EXPECT_EQ(request.headers.get("User-Agent"), ui::WebView::kBaseUserAgent);
             EXPECT_TRUE(request.useCookies);
             EXPECT_EQ(request.url.string(), adServer.url("/x"));
             // Resetting discards the kept value. The provider is then fetched again, and this
             // time its first read finds the registered default.
             QNMultiNetworkProvider::resetForTesting();
             EXPECT_EQ(QNMultiNetworkProvider::sharedProvider().userAgent(), "TestAgent/1");
         }},
    };
    // The trace adds the factory's name to each failure, since the checks are anonymous lambdas.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.factory);
        row.check();
    }
}

// Providers that count what they build and build what the kit's own do.
class CountingCoreProvider : public QNCoreInstanceProvider {
public:
    // Mutable because the factories that count are const. Counts are compared as whole maps: a
    // thing that was not asked for has no entry, and an unexpected one makes the comparison fail
    // as surely as a wrong number.
    mutable std::map<std::string, int> built;
    std::shared_ptr<QNAdServerCommunicator> buildQNAdServerCommunicatorWithDelegate(
        std::weak_ptr<QNAdServerCommunicatorDelegate> delegate) const override {
        ++built["communicator"];
        return QNCoreInstanceProvider::buildQNAdServerCommunicatorWithDelegate(std::move(delegate));
    }
    // The probe is shared and not built anew, so this entry counts how often it is asked for, not
    // how many exist.
    std::shared_ptr<QNReachability> sharedQNReachability() override {
        ++built["reachability"];
        return QNCoreInstanceProvider::sharedQNReachability();
    }
    // This is the form taking a ready-made callable. The first test uses another one, with a
    // target and a member function.
    std::shared_ptr<QNTimer> buildQNTimerWithTimeInterval(double seconds, std::function<void()> call,
                                                          bool repeats) const override {
        ++built["timer"];
        return QNCoreInstanceProvider::buildQNTimerWithTimeInterval(seconds, std::move(call), repeats);
    }
    std::shared_ptr<QNURLResolver> buildQNURLResolver() const override {
        ++built["URL resolver"];
        return QNCoreInstanceProvider::buildQNURLResolver();
    }
    std::shared_ptr<QNAdDestinationDisplayAgent> buildQNAdDestinationDisplayAgentWithDelegate(
        std::weak_ptr<QNAdDestinationDisplayAgentDelegate> delegate) const override {
        // The base class does the real building, and the resolver the agent needs is then counted
        // under its own key. One agent built here thus accounts for two entries.
        ++built["display agent"];
        return QNCoreInstanceProvider::buildQNAdDestinationDisplayAgentWithDelegate(std::move(delegate));
    }
};

class CountingInstanceProvider : public QNInstanceProvider {
public:
    mutable std::map<std::string, int> built;
    // Counted and refused: the request that asked then fails.
    std::shared_ptr<QNNativeCustomEvent> buildNativeCustomEventFromCustomClass(
        const std::string&, const std::weak_ptr<QNNativeCustomEventDelegate>&) const override {
        // Null makes the request end with an invalid server response, a definite end the test can
        // wait for without a real ad being loaded.
        ++built["custom event"];
        return nullptr;
    }
    std::shared_ptr<QNNativeAdSource> buildNativeAdSourceWithDelegate(
        std::weak_ptr<QNNativeAdSourceDelegate> delegate) const override {
        ++built["ad source"];
        return QNInstanceProvider::buildNativeAdSourceWithDelegate(std::move(delegate));
    }
    std::shared_ptr<QNNativePositionSource> buildNativePositioningSource() const override {
        ++built["position source"];
        return QNInstanceProvider::buildNativePositioningSource();
    }
    std::unique_ptr<QNStreamAdPlacementData> buildStreamAdPlacementDataWithPositioning(
        const QNAdPositioning* positioning) const override {
        // Called when a stream placer is built and again when a load starts from fresh data, so
        // this count can run ahead of the number of placers.
        ++built["placement data"];
        return QNInstanceProvider::buildStreamAdPlacementDataWithPositioning(positioning);
    }
    std::shared_ptr<QNStreamAdPlacer> buildStreamAdPlacerWithViewController(
        std::weak_ptr<ui::ViewController> viewController, const QNAdPositioning& adPositioning,
        QNAdRenderingClass defaultAdRenderingClass) const override {
        ++built["stream placer"];
        return QNInstanceProvider::buildStreamAdPlacerWithViewController(std::move(viewController), adPositioning,
                                                                         std::move(defaultAdRenderingClass));
    }
};

// Counterpart of the refusing factory above for the multi-ads path. It has its own map, so a
// request that went to the wrong provider would show up in both comparisons.
class CountingMultiInstanceProvider : public QNMultiInstanceProvider {
public:
    mutable std::map<std::string, int> built;
    // Counted and refused: the request that asked then fails.
    std::shared_ptr<QNMultiAdsCustomEvent> buildMultiAdsCustomEventFromCustomClass(
        const std::string&, const std::weak_ptr<QNMultiCustomEventDelegate>&) const override {
        ++built["multi-ads custom event"];
        return nullptr;
    }
};

TEST_F(InstanceProviders, TheKitBuildsThroughTheSharedProviders) {
    // The test keeps its own pointers because it reads the counters at the end and then compares
    // addresses with the providers that replace these.
    auto core = std::make_shared<CountingCoreProvider>();
    auto instance = std::make_shared<CountingInstanceProvider>();
    auto multi = std::make_shared<CountingMultiInstanceProvider>();
    QNCoreInstanceProvider::setSharedProviderForTesting(core);
    QNInstanceProvider::setSharedProviderForTesting(instance);
    QNMultiInstanceProvider::setSharedProviderForTesting(multi);
    // If the swap had not taken effect, the counts below would say nothing, so the test stops here
    // in that case.
    ASSERT_EQ(&QNCoreInstanceProvider::sharedProvider(), core.get());
    ASSERT_EQ(&QNInstanceProvider::sharedProvider(), instance.get());
    using Server = testsupport::HttpTestServer;
    // The answer depends on the ad unit: "json" gets an ad that needs a custom event, anything
    // else a clear one. The placers' unit "home" therefore adds nothing to the custom event
    // counts.
    adServer.route("GET", "/tarsel/request.s", [](const Server::Request& r) {
        return Server::Reply(200, "{}", "text/plain", {{"X-Adtype", r.param("id") == "json" ? "json" : "clear"}});
    });

    // A native ad request answered with an ad of the kit's own network: its
    // communicator, the probe asked for the connection type while its URL is
    // built, and its custom event (refused here).
    std::optional<sys::Error> failure;
    // The test does not hold on to the request; its pointer is gone at the end of this statement.
    // The handler has to be called all the same, so the running request must not depend on the
    // caller to keep it alive.
    QNNativeAdRequest::requestWithAdUnitIdentifier("json")->startWithCompletionHandler(
        [&](const auto&, const auto&, const std::optional<sys::Error>& error) { failure = error; });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(failure->code, QNNativeAdErrorInvalidServerResponse);
    // The same for a multi-ads request: a communicator, a probe ask and
    // its custom event, refused by the multi-ads provider.
    failure.reset();
    QNMultiAdsRequest::requestWithAdUnitIdentifier("json", 2)->startMultiAdsWithCompletionHandler(
        [&](const auto&, const std::optional<sys::Error>& error) { failure = error; });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(failure->code, QNNativeAdErrorInvalidServerResponse);

    // A table placer asking the server for positions: its stream placer with
    // source and placement data, then at the load fresh placement data, a
    // position source, its poll, and the source's first ad request.
    auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 480));
    // No positioning is passed, which is what makes this placer ask the server for one. The
    // collection placer further down is given fixed positions, and so only one position source is
    // counted for the two.
    auto tablePlacer = QNTableViewAdPlacer::placerWithTableView(table, {}, rendering);
    tablePlacer->loadAdsForAdUnitID("home");
    // The queue exists only once loading has begun, so it is fetched after the load. It joins the
    // fixture's queues so that settleQueues() can deal with it at the end.
    queues.push_back(tablePlacer->streamAdPlacer()->adSource()->queueForAdUnitIdentifier("home"));
    // A collection placer polls from the start; an ad's adapter has its
    // display agent (with a resolver) and, shown, the ad checks its view; a
    // bare agent has a resolver.
    auto collection = std::make_shared<ui::CollectionView>(ui::Rect(0, 0, 320, 480),
                                                           std::make_shared<ui::CollectionViewFlowLayout>());
    auto content = std::make_shared<placertest::ContentRows>();
    collection->setDataSource(content);
    auto collectionPlacer = QNCollectionViewAdPlacer::placerWithCollectionView(
        collection, {}, *positioning, QNAdRenderingClass::of<placertest::TitleAdItem>("TitleAdItem"));
    // Preparing the ad for display starts the timer that watches its view, the third of the three
    // timers counted.
    placertest::makeAd("shown")->prepareForDisplayInView(std::make_shared<ui::View>(ui::Rect(0, 0, 10, 10)));
    // This call makes the agent directly and not through the provider, so it adds a resolver to
    // the counts but no display agent.
    QNAdDestinationDisplayAgent::agentWithDelegate(std::make_shared<ProviderAgentOwner>());

    // Two placers give two stream placers and two ad sources. Placement data comes to three: one
    // for each placer as it is built, and one more when the table placer loads.
    EXPECT_EQ(instance->built, (std::map<std::string, int>{{"stream placer", 2},
                                                           {"ad source", 2},
                                                           {"placement data", 3},
                                                           {"position source", 1},
                                                           {"custom event", 1}}));
    EXPECT_EQ(multi->built, (std::map<std::string, int>{{"multi-ads custom event", 1}}));
    // Communicators and probe asks are three each: the native request, the multi-ads request and
    // the table source's first ad request. The timers are the polls of the two placers and the
    // view check of the shown ad. The resolvers are that of the ad's display agent and that of the
    // bare agent.
    EXPECT_EQ(core->built, (std::map<std::string, int>{{"communicator", 3},
                                                       {"reachability", 3},
                                                       {"timer", 3},
                                                       {"display agent", 1},
                                                       {"URL resolver", 2}}));

    // The next test starts from the kit's own providers again.
    tablePlacer.reset();
    // The placers go before the queues are settled, so that their polls and sources do not start
    // new work while the old is running out.
    collectionPlacer.reset();
    settleQueues();
    // Restarting the app home is what brings the kit's own providers back, so it must come before
    // the three checks that follow.
    home.restart();
    // The counting providers are still held by this test, so a new provider cannot have been given
    // one of their addresses; a match could only mean that the old one is still in place.
    EXPECT_NE(&QNCoreInstanceProvider::sharedProvider(), core.get());
    EXPECT_NE(&QNInstanceProvider::sharedProvider(), instance.get());
    EXPECT_NE(&QNMultiInstanceProvider::sharedProvider(), multi.get());
}

}  // namespace
