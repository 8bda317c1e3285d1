// The ad kit's shared helpers, log, identity and providers (with the
// Twitter availability probe).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/QNAdHelpers.h"
#include "ads/QNAdLog.h"
#include "ads/QNAdvertisingInfo.h"
#include "ads/QNCoreInstanceProvider.h"
#include "ads/QNIdentityProvider.h"
#include "ads/QNInstanceProvider.h"
#include "ads/QNNativeAdRequestTargeting.h"
#include "platform/sys/Device.h"
#include "platform/sys/Log.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/WebView.h"
#include "tests/support/AppHome.h"

namespace {

// Drives the ad kit's free helpers (view geometry, hashing, URL queries), the identity strings,
// the masking log and the two shared providers. What these answer depends on process-wide state:
// the advertising info, user defaults, the log sink, the device and the application's installed
// schemes. The tests therefore set that state first, call the code, and then compare. Several
// answers are kept after the first use, so a changed setting shows only after a provider reset, a
// restart of the app home or a reset of the probe.
class AdKitBasics : public testsupport::AppTest {};

// Builds the chain window, container, view. The container sits in between so that a test can hide
// an ancestor while the view itself stays visible.
struct WindowWithView {
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
    std::shared_ptr<ui::View> container = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480));
    std::shared_ptr<ui::View> view = std::make_shared<ui::View>(ui::Rect(0, 0, 100, 100));
    WindowWithView() {
        window->addSubview(container);
        container->addSubview(view);
    }
};

TEST_F(AdKitBasics, OverlapByFractionCountsTheHalfInsideAndNotLess) {
    WindowWithView w;
    struct Case { double x; bool half; };
    // The window is 320 wide: x = 270 leaves 50 of 100 inside, 271 leaves 49.
    for (auto c : {Case{0, true}, Case{270, true}, Case{271, false}, Case{-50, true}, Case{-51, false}}) {
        // The height lies wholly inside, so the width alone decides. At x = -50 columns 0 to 50
        // remain, exactly half, and the limit counts as overlapping; at -51 only 49 of 100 remain.
        w.view->setFrame(ui::Rect(c.x, 0, 100, 100));
        EXPECT_EQ(QNViewOverlapsWindowByFraction(*w.view, 0.5), c.half) << c.x;
    }
    // x = 400 lies past the right edge at 320, so the view does not show although nothing in its
    // chain is hidden.
    w.view->setFrame(ui::Rect(400, 0, 100, 100));
    EXPECT_FALSE(QNViewOverlapsWindow(*w.view));
    EXPECT_FALSE(QNViewIsShowing(*w.view));
}

TEST_F(AdKitBasics, HiddenAncestorOrNoWindowMeansNotShowing) {
    WindowWithView w;
    EXPECT_TRUE(QNViewIsShowing(*w.view));
    EXPECT_EQ(QNEnclosingWindowOfView(*w.view), w.window);
    w.container->setHidden(true);
    EXPECT_TRUE(QNViewHasHiddenSuperview(*w.view));
    EXPECT_FALSE(QNViewIsShowing(*w.view));
    EXPECT_TRUE(QNViewOverlapsWindow(*w.view));  // hidden-ness is not geometry

    // This view is never added to a window, so there is nothing to measure its frame against.
    auto loose = std::make_shared<ui::View>(ui::Rect(0, 0, 10, 10));
    EXPECT_EQ(QNEnclosingWindowOfView(*loose), nullptr);
    EXPECT_FALSE(QNViewIsShowing(*loose));
    EXPECT_FALSE(QNViewOverlapsWindow(*loose));
    // A bare ratio test would pass at fraction 0, since 0 >= 0. The missing window has to be
    // answered before the fraction is compared.
    EXPECT_FALSE(QNViewOverlapsWindowByFraction(*loose, 0));
}

TEST_F(AdKitBasics, Sha1HexAndScreenScale) {
    // A SHA-1 digest has 20 bytes, hence 40 lowercase hex digits. Bytes below 16, such as 0d, 07
    // and 09 here, must keep their leading zero.
    EXPECT_EQ(QNHexSHA1OfString(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(QNHexSHA1OfString("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Non-ASCII keys hash their own bytes, so they do not share one file.
    EXPECT_NE(QNHexSHA1OfString("http://x/图"), QNHexSHA1OfString("http://x/片"));
    sys::Device::current().screenScale = 2;
    EXPECT_EQ(QNMainScreenScale(), 2.0);
}

TEST_F(AdKitBasics, QueryDictionaryAndSchemes) {
    // Traced by key: a occurs twice and the later value 4 wins; b has no equals sign and makes no
    // entry; c=2=3 keeps only the part up to the second equals sign; in d the percent escapes
    // decode while the plus stays a plus and does not become a space.
    auto url = sys::Url::parse("http://h/p?a=1&b&c=2=3&a=4&d=%E5%9B%BE+x&e=%FF");
    ASSERT_TRUE(url);
    auto q = qn_queryAsDictionary(*url);
    EXPECT_EQ(q.at("a"), "4");
    EXPECT_EQ(q.at("c"), "2");
    EXPECT_EQ(q.count("b"), 0u);
    EXPECT_EQ(q.at("d"), "图+x");
    EXPECT_EQ(q.at("e"), "%FF");  // kept as written when it does not decode

    // Schemes compare without regard to case but as a whole: telprompt begins with tel and still
    // must not count as a telephone scheme.
    EXPECT_TRUE(qn_hasTelephoneScheme(*sys::Url::parse("TEL:123")));
    EXPECT_FALSE(qn_hasTelephoneScheme(*sys::Url::parse("telprompt:123")));
    EXPECT_TRUE(qn_hasTelephonePromptScheme(*sys::Url::parse("TelPrompt:123")));
    EXPECT_TRUE(qn_isSafeForLoadingWithoutUserAction(*sys::Url::parse("about:blank")));
    EXPECT_FALSE(qn_isSafeForLoadingWithoutUserAction(*sys::Url::parse("myapp://x")));
}

TEST_F(AdKitBasics, ViewAdLinkDoesNotOwnTheAd) {
    auto view = std::make_shared<ui::View>(ui::Rect(0, 0, 1, 1));
    // Any shared object stands in for the ad here; the link only keeps a weak hold.
    auto ad = std::shared_ptr<QNNativeAd>(std::make_shared<int>(1), reinterpret_cast<QNNativeAd*>(8));
    // The ad shares the int's reference count but points at the made-up address 8, so it may be
    // compared and released but must not be dereferenced.
    qn_setNativeAd(*view, ad);
    EXPECT_EQ(qn_nativeAd(*view), ad);
    qn_removeNativeAd(*view);
    EXPECT_EQ(qn_nativeAd(*view), nullptr);
    qn_setNativeAd(*view, ad);
    // This drops the last strong reference, so the link has to read as null without a call to
    // qn_removeNativeAd.
    ad.reset();
    EXPECT_EQ(qn_nativeAd(*view), nullptr);
}

TEST_F(AdKitBasics, IdentifierFormsAndPersistence) {
    auto& info = QNAdvertisingInfo::current();
    info.advertisingIdentifier = "1e2d3c4b-aaaa-bbbb-cccc-0123456789ab";
    info.advertisingTrackingEnabled = false;
    // The lowercase input comes back in upper case behind a 4-character prefix: 4 + 36 = 40.
    // Switching tracking off does not withhold the identifier.
    std::string id = QNIdentityProvider::identifier();
    EXPECT_EQ(id, "ifa:1E2D3C4B-AAAA-BBBB-CCCC-0123456789AB");
    EXPECT_EQ(id.size(), 40u);
    EXPECT_EQ(QNIdentityProvider::obfuscatedIdentifier(), "ifa:XXXX");
    EXPECT_FALSE(QNIdentityProvider::advertisingTrackingEnabled());

    // Without an advertising identifier the tracking flag is not consulted: it is still false from
    // above, yet tracking reads as enabled.
    info.hasAdvertisingIdentifier = false;
    EXPECT_TRUE(QNIdentityProvider::advertisingTrackingEnabled());
    std::string stored = QNIdentityProvider::identifier();
    EXPECT_EQ(stored.rfind("varno:", 0), 0u);
    EXPECT_EQ(stored.size(), 6u + 36u);
    EXPECT_EQ(QNIdentityProvider::obfuscatedIdentifier(), "varno:XXXX");

    // After the restart the identifier can only match if it was persisted. The missing-identifier
    // setting is applied again so that the stored form is asked for, not the ifa one.
    home.restart();
    QNAdvertisingInfo::current().hasAdvertisingIdentifier = false;
    EXPECT_EQ(QNIdentityProvider::identifier(), stored);
    // Removing the stored key makes the next read produce a new value, which shows that the old
    // one is not also held in memory.
    sys::UserDefaults::standard().removeObjectForKey(QNIdentityProvider::kStoredIdentifierKey);
    EXPECT_NE(QNIdentityProvider::identifier(), stored);
}

TEST_F(AdKitBasics, LogWritesInfoUpMaskedAndDropsDebug) {
    std::vector<std::string> lines;
    // The system log lets debug lines through here, so the absence of the debug line below is the
    // ad log's own doing.
    sys::setLogLevel(sys::LogLevel::Debug);
    sys::setLogSink([&](sys::LogLevel, const std::string& line) { lines.push_back(line); });
    std::string id = QNIdentityProvider::identifier();
    QNLogDebug("never %d", 1);
    // The identifier appears twice so that masking only its first occurrence would fail.
    QNLogInfo("loaded %s twice: %s", id.c_str(), id.c_str());
    QNLogError("failed %d", 7);
    // The sink captures the local vector by reference and must be removed before that vector goes
    // out of scope, also when the assertion below ends the test early.
    sys::setLogSink(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("VARNO: loaded ifa:XXXX twice: ifa:XXXX"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find(id), std::string::npos);
    EXPECT_NE(lines[1].find("VARNO: failed 7"), std::string::npos);

    auto err = QNNativeAdError(QNNativeAdErrorContentDisplayError, "no view");
    EXPECT_EQ(err, (sys::Error{"a.mirelo.nativeads", -1100, "no view"}));
}

TEST_F(AdKitBasics, CarrierInfoPersistsAndNoSimRemovesEveryKey) {
    // The carrier is set before the provider is fetched, because starting the provider begins the
    // read. The result arrives only while the loop is pumped, so the first look is still empty.
    QNAdvertisingInfo::current().setCarrier({"Carrier A", "cn", "460", "01"});
    auto& provider = QNCoreInstanceProvider::sharedProvider();
    EXPECT_TRUE(provider.sharedCarrierInfo().empty());  // nothing from a previous launch
    ASSERT_TRUE(testsupport::pumpUntil([&] { return provider.sharedCarrierInfo().size() == 4; }));
    EXPECT_EQ(provider.sharedCarrierInfo()["mobileCountryCode"], "460");

    // The next launch starts from the stored values, then a SIM-less read empties them.
    QNCoreInstanceProvider::resetForTesting();
    QNAdvertisingInfo::current().setCarrier({});
    auto& next = QNCoreInstanceProvider::sharedProvider();
    // Nothing has been pumped since the new provider started, so this value can only come from
    // storage and not from the new, empty read.
    EXPECT_EQ(next.sharedCarrierInfo()["carrierName"], "Carrier A");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return next.sharedCarrierInfo().empty(); }));
    // The stored entry stays as an empty object; the key itself is not removed.
    EXPECT_EQ(sys::UserDefaults::standard().objectForKey("com.mirelo.carrierinfo"), nlohmann::json::object());
}

TEST_F(AdKitBasics, ProvidersKeepOneObjectPerKindAndConfigureRequests) {
    struct Probe {};
    int made = 0;
    auto make = [&] { ++made; return std::make_shared<Probe>(); };
    auto& core = QNCoreInstanceProvider::sharedProvider();
    auto a = core.singletonForClass<Probe>(make);
    // The second request must return the kept object without running the factory, hence made stays
    // at 1.
    EXPECT_EQ(core.singletonForClass<Probe>(make), a);
    EXPECT_EQ(made, 1);
    // Each provider keeps its own objects, so the same type asked of the other one runs the
    // factory again.
    auto b = QNInstanceProvider::sharedProvider().singletonForClass<Probe>(make);
    EXPECT_NE(a, b);
    EXPECT_EQ(made, 2);

    // This system has no ad alert manager to build.
    EXPECT_EQ(core.buildQNAdAlertManagerWithDelegate({}), nullptr);
    EXPECT_EQ(core.buildQNAdAlertGestureRecognizerWithTarget([](ui::GestureRecognizer&) {}), nullptr);

    // Requests carry what the platform's web view sends, fixed at first use
    // for the life of the process.
    EXPECT_EQ(core.userAgent(), ui::WebView::kBaseUserAgent);
    // This default changes after userAgent() was first read, so the running provider keeps its old
    // answer and only the one made after the reset picks up the new text.
    sys::UserDefaults::standard().registerDefaults({{ui::WebView::kUserAgentKey, "TestAgent/1"}});
    EXPECT_EQ(core.userAgent(), ui::WebView::kBaseUserAgent);
    QNCoreInstanceProvider::resetForTesting();
    auto req = QNCoreInstanceProvider::sharedProvider().buildConfiguredURLRequestWithURL(
        *sys::Url::parse("http://127.0.0.1/x"));
    EXPECT_EQ(req.headers.get("User-Agent"), "TestAgent/1");
    EXPECT_TRUE(req.useCookies);
}

TEST_F(AdKitBasics, TwitterProbeTakesThePlatformsAnswerOnceUntilReset) {
    // The answer is read from the account field at each call, so the test can sign in after the
    // composer has been installed.
    struct Composer : QNTweetComposeViewControllerClass {
        bool account = false;
        bool canSendTweet() const override { return account; }
    };
    auto& core = QNCoreInstanceProvider::sharedProvider();
    // This platform has no tweet compose screen: at most the client counts.
    EXPECT_EQ(QNCoreInstanceProvider::tweetComposeVCClass(), nullptr);
    EXPECT_FALSE(QNCoreInstanceProvider::deviceHasTwitterIntegration());
    EXPECT_FALSE(core.isNativeTwitterAccountPresent());
    EXPECT_FALSE(core.isTwitterInstalled());
    EXPECT_EQ(core.twitterAvailabilityOnDevice(), QNTwitterAvailabilityNone);

    // The first answer is kept: a client installed since is seen after a reset.
    ui::Application::setInstalledSchemes({"twitter"});
    EXPECT_FALSE(core.isTwitterInstalled());
    core.resetTwitterAppInstallCheck();
    EXPECT_TRUE(core.isTwitterInstalled());
    EXPECT_EQ(core.twitterAvailabilityOnDevice(), QNTwitterAvailabilityApp);
    ui::Application::setInstalledSchemes({});
    // The scheme is gone again, but the kept answer stands until the next reset.
    EXPECT_TRUE(core.isTwitterInstalled());

    // A compose screen counts once it can send.
    auto composer = std::make_shared<Composer>();
    QNCoreInstanceProvider::setTweetComposeVCClassForTesting(composer);
    // Integration needs only a compose class; an account also needs canSendTweet() to say yes.
    EXPECT_TRUE(QNCoreInstanceProvider::deviceHasTwitterIntegration());
    EXPECT_FALSE(core.isNativeTwitterAccountPresent());
    composer->account = true;
    // The two halves differ in age: the client bit is the kept answer although its scheme was
    // removed, while the native bit follows the account just switched on. The reset below makes
    // the client be probed again, which leaves only the native bit.
    EXPECT_EQ(core.twitterAvailabilityOnDevice(), QNTwitterAvailabilityApp | QNTwitterAvailabilityNative);
    core.resetTwitterAppInstallCheck();
    EXPECT_EQ(core.twitterAvailabilityOnDevice(), QNTwitterAvailabilityNative);
}

TEST_F(AdKitBasics, DesiredAssetsKeepOnlyKnownNames) {
    auto t = QNNativeAdRequestTargeting::targeting();
    EXPECT_FALSE(t.keywords || t.location || t.desiredAssets());
    // An unknown name is dropped without rejecting the set, so {title, price} is kept as {title}.
    t.setDesiredAssets(std::set<std::string>{"title", "price"});
    EXPECT_EQ(*t.desiredAssets(), (std::set<std::string>{"title"}));
}

}  // namespace
