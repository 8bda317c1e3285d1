// Reachability probe, null-free JSON reading and the ad server's URLs.
#include <gtest/gtest.h>

#include "ads/QNAdServerURLBuilder.h"
#include "ads/QNAdvertisingInfo.h"
#include "ads/QNCoreInstanceProvider.h"
#include "ads/QNJSONReading.h"
#include "ads/QNReachability.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Device.h"
#include "platform/sys/Reachability.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Application.h"
#include "tests/support/AppHome.h"

namespace {

using R = QNReachability;

// Checks what goes into an ad request: how reachability flags become a status, how JSON is read
// with or without its nulls, and the exact text of the built URLs. The fixture pins the inputs
// that the URL builder gathers from shared objects, such as time zone, host, app version, device
// and identifier, so whole strings can be compared. The carrier is the exception: the provider
// reads it asynchronously, so the tests that compare full request URLs call settleCarrier before
// they build one.
class AdRequestUrl : public testsupport::AppTest {
protected:
    void SetUp() override {
        // The offset is in seconds: 8 * 3600 = 28800, which appears in the URLs as z=+0800. The
        // space in the version and the comma in the model below are there to be escaped, as %20
        // and %2C.
        sys::Clock::setTimeZoneOffset(8 * 3600);
        sys::UserDefaults::standard().setObject("ads.test", QNAdServerURLBuilder::kAdServerHostKey);
        sys::Bundle::main().setInfo("CFBundleShortVersionString", "2.3 beta");
        sys::Device::current().modelCode = "iPhone7,2";
        sys::Device::current().screenScale = 2;
        QNAdvertisingInfo::current().advertisingIdentifier = "0a1b2c3d-0000-4000-8000-00000000abcd";
    }
    void TearDown() override {
        // These objects outlive the test, so values left in them would leak into whichever test
        // runs next.
        sys::Clock::setTimeZoneOffset(std::nullopt);
        sys::Device::current().resetForTesting();
        sys::Bundle::main().resetForTesting();
        sys::Reachability::shared().resetForTesting();
    }
    // Waits for the carrier read of the provider's start to land.
    void settleCarrier(const QNCarrier& carrier) {
        // The carrier must be in place before the provider is first fetched, since its start
        // begins the read.
        QNAdvertisingInfo::current().setCarrier(carrier);
        auto& p = QNCoreInstanceProvider::sharedProvider();
        // Double negation turns each optional into 0 or 1, so n is the number of fields present: 4
        // for a full carrier, 0 for an empty one.
        size_t n = !!carrier.carrierName + !!carrier.isoCountryCode + !!carrier.mobileCountryCode +
                   !!carrier.mobileNetworkCode;
        ASSERT_TRUE(testsupport::pumpUntil([&] { return p.sharedCarrierInfo().size() == n; }));
        // With an empty carrier the wait above can succeed at once, before the read has landed;
        // this lets the pending work finish.
        testsupport::pumpIdle();
    }
};

TEST_F(AdRequestUrl, ReachabilityFlagRules) {
    struct Case { std::uint32_t flags; int network; int wifi; };
    // A required connection blocks the network status unless the link is WWAN or comes up on
    // traffic; on demand does not help when intervention is needed. Local Wi-Fi needs both the
    // reachable and the direct flag, so direct alone gives 0 for both.
    const Case cases[] = {
        {0, 0, 0},
        {R::kReachable, 1, 0},
        {R::kReachable | R::kConnectionRequired, 0, 0},
        {R::kReachable | R::kConnectionRequired | R::kIsWWAN, 1, 0},
        {R::kReachable | R::kConnectionRequired | R::kConnectionOnTraffic, 1, 0},
        {R::kReachable | R::kConnectionRequired | R::kConnectionOnDemand | R::kInterventionRequired, 0, 0},
        {R::kReachable | R::kIsDirect, 1, 1},
        {R::kIsDirect, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(R::networkStatusForFlags(c.flags), c.network) << c.flags;
        EXPECT_EQ(R::localWiFiStatusForFlags(c.flags), c.wifi) << c.flags;
    }
    auto shared = QNCoreInstanceProvider::sharedProvider().sharedQNReachability();
    EXPECT_EQ(QNCoreInstanceProvider::sharedProvider().sharedQNReachability(), shared);
    EXPECT_TRUE(shared->localWiFiRef());
    EXPECT_TRUE(shared->hasWifi());
    // The shared object gave its Wi-Fi answer before this change and must give a different one
    // after it, so the status is not kept from the first call.
    sys::Reachability::shared().setStatus(sys::Reachability::Status::ReachableViaWWAN);
    EXPECT_FALSE(shared->hasWifi());
    EXPECT_EQ(R::reachabilityWithAddress()->currentReachabilityStatus(), 1);
}

TEST_F(AdRequestUrl, JsonReadingRemovesNullsOnlyWithoutErrorOut) {
    // Nulls vanish from arrays as well as objects, so elements move up: c goes from three entries
    // to two. The object that held only y stays as an empty object.
    const char* text = R"({"a": null, "b": {"x": null, "n": 1}, "c": [null, {"y": null}, [null, 2]]})";
    auto cleaned = qn_JSONObjectWithData(text, true);
    ASSERT_TRUE(cleaned);
    EXPECT_EQ(*cleaned, nlohmann::json::parse(R"({"b": {"n": 1}, "c": [{}, [2]]})"));
    sys::Error err;
    // Passing an error object switches the null removal off even though the flag is still true, so
    // such callers must cope with nulls in the result.
    auto kept = qn_JSONObjectWithData(text, true, &err);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, nlohmann::json::parse(text));
    EXPECT_FALSE(qn_JSONObjectWithData("{oops", true, &err));
    EXPECT_FALSE(err.message.empty());
    EXPECT_FALSE(qn_JSONObjectWithData("", true));
    // Only an object or an array stands at the top of what is read.
    for (const char* bare : {"5", "\"text\"", "true", "null"}) {
        sys::Error bareErr;
        EXPECT_FALSE(qn_JSONObjectWithData(bare, true, &bareErr)) << bare;
        EXPECT_FALSE(bareErr.message.empty()) << bare;
    }
    EXPECT_TRUE(qn_JSONObjectWithData("[]", true));
}

TEST_F(AdRequestUrl, RequestUrlsByteExact) {
    // No carrier means no cn, iso, mnc or mcc, which would otherwise stand between av and dn in
    // the tail.
    settleCarrier({});
    const std::string base =
        "http://ads.test/tarsel/request.s?v=1&udid=ifa:0A1B2C3D-0000-4000-8000-00000000ABCD&id=unit%20a&nsv=1.0.0";
    const std::string device = "&sc_a=2.0&z=+0800";
    const std::string tail = "&ct=2&av=2.3%20beta&dn=iPhone7%2C2";
    struct Case {
        const char* name;
        std::optional<std::string> keywords;
        std::optional<QNLocation> location;
        std::vector<std::string> assets;
        // -1 leaves the parameter out, whereas 0 is a real value and is sent, as seq=0 and ran=0
        // show. Account 21 together with seq -1 yields no ran either.
        std::int64_t seq, account;
        bool mulna;
        std::vector<std::string> cids;
        std::string expected;
    };
    // Blanks, tabs and the wide space are trimmed from the ends of the keywords, and q is left out
    // if nothing remains; a newline is kept as %0A. For a location, a positive accuracy adds lla,
    // zero sends ll alone, and a negative one drops the location altogether.
    const Case cases[] = {
        {"bare", std::nullopt, std::nullopt, {}, -1, -1, false, {},
         base + "&o=p" + device + tail},
        {"white-space keywords", "  \t\u3000 ", std::nullopt, {}, -1, 21, false, {},
         base + "&o=p" + device + tail},
        {"a newline is no white space", "\nx", std::nullopt, {}, -1, -1, false, {},
         base + "&q=%0Ax&o=p" + device + tail},
        {"keywords keep & and =", " vendor:'AppStore' AND a=b&c ", std::nullopt, {}, 0, 0, false, {},
         base + "&q=vendor:'AppStore'%20AND%20a=b&c&o=p" + device + tail + "&seq=0&ran=0"},
        {"location with accuracy", std::nullopt, QNLocation{39.9, -116.5, 10}, {"title", "mainimage"}, 5, 20, true,
         {"c1", "c2"},
         base + "&o=p" + device + "&ll=39.9,-116.5&lla=10" + tail +
             "&assets=title,mainimage&seq=5&mulna=1&ran=20&cid=c1,c2"},
        {"accuracy zero", std::nullopt, QNLocation{1.25, 2, 0}, {}, -1, -1, false, {},
         base + "&o=p" + device + "&ll=1.25,2" + tail},
        {"accuracy negative", std::nullopt, QNLocation{1, 2, -1}, {}, -1, -1, false, {},
         base + "&o=p" + device + tail},
    };
    for (const auto& c : cases) {
        auto url = QNAdServerURLBuilder::URLWithAdUnitID("unit a", c.keywords, c.location, "nsv", "1.0.0", false,
                                                         c.assets, c.seq, c.mulna, c.account, c.cids);
        ASSERT_TRUE(url) << c.name;
        EXPECT_EQ(url->string(), c.expected) << c.name;
    }
}

TEST_F(AdRequestUrl, TrackingLimitCarrierOrientationAndImpressionUrl) {
    // The ampersand in the carrier name must be escaped as %26, or it would end the cn value
    // early. Keywords, in contrast, keep theirs.
    settleCarrier({"China & Co", "cn", "460", "01"});
    auto& info = QNAdvertisingInfo::current();
    // These settings show up as dnt=1, o=l and, for WWAN, ct=3 where the other test has ct=2. The
    // short form also sends its version as nv and adds no seq, mulna, ran or cid.
    info.advertisingTrackingEnabled = false;
    info.statusBarOrientation = ui::InterfaceOrientation::LandscapeLeft;
    sys::Reachability::shared().setStatus(sys::Reachability::Status::ReachableViaWWAN);
    auto url = QNAdServerURLBuilder::URLWithAdUnitIDTesting("u", std::nullopt, std::nullopt, false);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->string(),
              "http://ads.test/tarsel/request.s?v=1&udid=ifa:0A1B2C3D-0000-4000-8000-00000000ABCD&id=u&nv=1.0.0"
              "&o=l&sc_a=2.0&z=+0800&dnt=1&ct=3&av=2.3%20beta&cn=China%20%26%20Co&iso=cn&mnc=01&mcc=460"
              "&dn=iPhone7%2C2");

    EXPECT_EQ(QNAdServerURLBuilder::URLWithversion("1.0.0", false)->string(), "http://ads.test/tarsel/mimpr.s?v=1");
    // The testing flag picks its own host and ignores the one stored in the fixture.
    EXPECT_EQ(QNAdServerURLBuilder::URLWithversion("1.0.0", true)->string(),
              "http://ads-test.mirelo.com/tarsel/mimpr.s?v=1");
}

TEST_F(AdRequestUrl, TheOrientationParameterFollowsThePlatformsStatusBar) {
    using O = ui::InterfaceOrientation;
    // Only the two portrait values give p. Unknown falls on the landscape side, so p is not the
    // default.
    const std::pair<O, const char*> cases[] = {
        {O::LandscapeLeft, "&o=l"}, {O::PortraitUpsideDown, "&o=p"}, {O::LandscapeRight, "&o=l"},
        {O::Unknown, "&o=l"},       {O::Portrait, "&o=p"},
    };
    for (const auto& [orientation, expected] : cases) {
        // The orientation is changed between calls on the shared application, so the builder has
        // to read it afresh each time.
        ui::Application::shared().setStatusBarOrientation(orientation);
        EXPECT_EQ(QNAdServerURLBuilder::queryParameterForOrientation(), expected) << static_cast<int>(orientation);
    }
}

}  // namespace
