// The app server's form-post API against the loopback server.
#include <gtest/gtest.h>

#include "app/QNHTTPResponseSerializer.h"
#include "app/SunFallServerAPI.h"
#include "kit/DeviceIdentifierAddition.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Device.h"
#include "tests/app/AppServerFixture.h"

using testsupport::HttpTestServer;

namespace {

class ServerAPITest : public apptest::AppServerTest {
protected:
    // done is kept apart from success, so that an answer reporting failure is not mistaken for one
    // that has yet to come.
    struct Outcome {
        bool done = false;
        bool success = false;
        QNServerReply reply;
    };
    // The block writes through a reference, so the Outcome must outlive the call. Tests declare it
    // first and then wait for it.
    QNServerResultBlock into(Outcome& out) {
        return [&out](bool success, const QNServerReply& reply) {
            out.done = true;
            out.success = success;
            out.reply = reply;
        };
    }
    Outcome wait(Outcome& out) {
        // A timeout is recorded but does not stop the test, so the checks that follow may see an
        // Outcome with done still false.
        EXPECT_TRUE(waitFor([&] { return out.done; }));
        return out;
    }
};

TEST_F(ServerAPITest, PostsUserAgentFieldsOwnFieldsAndSessionHeaders) {
    // Set before anything asks for the user agent fields. They are built once per process, so
    // tests that share a process must agree on the version, and the next test uses 2.1 as well.
    sys::Bundle::main().setInfo(sys::Bundle::kShortVersionKey, "2.1");
    signIn("s1", "l1");
    server.route("POST", "/sns", HttpTestServer::Reply{200, "ok", "text/html"});
    Outcome out;
    SunFallServerAPI::updateUserMissScore("sns", "updateUserMissionScore", "u1", R"({"version":1})", into(out));
    wait(out);
    EXPECT_TRUE(out.success);
    EXPECT_EQ(out.reply.text, "ok");

    const auto seen = server.requestsTo("/sns");
    ASSERT_EQ(seen.size(), 1u);
    const auto& r = seen[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.param("method"), "updateUserMissionScore");
    EXPECT_EQ(r.param("uid"), "u1");
    EXPECT_EQ(r.param("scores"), R"({"version":1})");
    EXPECT_EQ(r.param("appVer"), "2.1");
    // The version is built into this field too: "sunfall." + "2.1" + ".ios".
    EXPECT_EQ(r.param("keyfrom"), "sunfall.2.1.ios");
    EXPECT_EQ(r.param("imei"), uniqueDeviceIdentifier());
    // Width and height are sent as floating-point text with six decimals, not as whole numbers.
    EXPECT_EQ(r.param("screen"), "375.000000x667.000000");
    EXPECT_EQ(r.param("mid"), "8.0");
    EXPECT_EQ(r.param("vendor"), "AppStore");
    EXPECT_FALSE(r.param("model").empty());
    EXPECT_EQ(r.header("LEXO_SESS"), "s1");
    EXPECT_EQ(r.header("LEXO_LOGIN"), "l1");
    // The session travels in the two headers above and must not go out as a cookie as well.
    EXPECT_FALSE(r.hasHeader("cookie"));
}

TEST_F(ServerAPITest, UserAgentFieldsAreBuiltOncePerProcess) {
    sys::Bundle::main().setInfo(sys::Bundle::kShortVersionKey, "2.1");
    // Makes sure the fields exist before the version and system are changed below. Without this
    // call the later values could be the ones that get built in.
    const std::string before = SunFallServerAPI::userAgentInfoString();
    EXPECT_NE(before.find("appVer=2.1"), std::string::npos);
    EXPECT_NE(before.find("vendor=AppStore"), std::string::npos);
    EXPECT_NE(before.find("&"), std::string::npos);

    sys::Bundle::main().setInfo(sys::Bundle::kShortVersionKey, "9.9");
    sys::Device::current().systemVersion = "17.1";
    EXPECT_EQ(SunFallServerAPI::getUserAgentInfo()["appVer"], "2.1");
    EXPECT_EQ(SunFallServerAPI::getUserAgentInfo()["mid"], "8.0");
    EXPECT_EQ(SunFallServerAPI::userAgentInfoString(), before);

    server.route("POST", "/checkupdate", HttpTestServer::Reply{200, "lastest\n", "text/html"});
    Outcome out;
    SunFallServerAPI::checkBeepFile("checkupdate", "checkBeep", "u1", "0", into(out));
    wait(out);
    // A request sent after the change still carries the old version, so the kept fields are what
    // is posted and not just what the getters return.
    EXPECT_EQ(server.requestsTo("/checkupdate").at(0).param("appVer"), "2.1");
    EXPECT_EQ(server.requestsTo("/checkupdate").at(0).param("size"), "0");
    // The reply's text arrives untrimmed. A caller that compares it has to allow for the line end.
    EXPECT_EQ(out.reply.text, "lastest\n");
}

TEST_F(ServerAPITest, WithoutASessionNoHeaderFieldsAreSent) {
    server.route("POST", "/sns", HttpTestServer::Reply{200, "7", "text/html"});
    Outcome out;
    SunFallServerAPI::getUserDataVersion("sns", "getUserDataVersion", "u1", into(out));
    wait(out);
    EXPECT_TRUE(out.success);
    EXPECT_EQ(out.reply.text, "7");
    const auto r = server.requestsTo("/sns").at(0);
    EXPECT_FALSE(r.hasHeader("LEXO_SESS"));
    EXPECT_FALSE(r.hasHeader("LEXO_LOGIN"));
}

// An error status or an error page is a failure: its body never reaches the
// caller as a version number or a score document.
TEST_F(ServerAPITest, ErrorStatusesErrorPagesAndTransportErrorsFail) {
    // One path serves both calls, so the handler tells them apart by the posted method: the first
    // gets status 500, the second an HTML page under status 200.
    server.route("POST", "/sns", [](const HttpTestServer::Request& r) {
        if (r.param("method") == "getUserDataVersion") return HttpTestServer::Reply{500, "42", "text/html"};
        return HttpTestServer::Reply{200, "<html><body>Service unavailable</body></html>", "text/html"};
    });
    Outcome status, page, transport;
    SunFallServerAPI::getUserDataVersion("sns", "getUserDataVersion", "u1", into(status));
    SunFallServerAPI::getUserMissionScore("sns", "getUserMissionScore", "u1", into(page));
    wait(status);
    wait(page);
    EXPECT_FALSE(status.success);
    ASSERT_TRUE(status.reply.error);
    // The body "42" would pass for a data version, so it must not be handed over with the error.
    EXPECT_FALSE(status.reply.text);
    EXPECT_FALSE(page.success);
    // The status was 200 here; it is the content that marks the reply as an error page.
    EXPECT_EQ(page.reply.error->code, static_cast<long>(QNResponseError::ErrorPage));

    // Stopped only after both earlier answers are in, since they need the server. The next request
    // then fails in transport, without any HTTP status.
    server.stop();
    SunFallServerAPI::getLevelsInfo("checkupdate", "getLevelInfo", "u1", into(transport));
    wait(transport);
    EXPECT_FALSE(transport.success);
    EXPECT_TRUE(transport.reply.error);
}

TEST_F(ServerAPITest, TextThatIsNotUtf8ArrivesAsNothing) {
    // The byte 0xFF cannot occur in UTF-8, so the body has no valid reading as text.
    server.route("POST", "/sns", HttpTestServer::Reply{200, "\xff\xfe", "text/html"});
    Outcome out;
    SunFallServerAPI::getUserMissionScore("sns", "getUserMissionScore", "u1", into(out));
    wait(out);
    EXPECT_TRUE(out.success);
    // Success with no text is a possible outcome, so a caller has to test the text as well as the
    // flag.
    EXPECT_FALSE(out.reply.text);
}

}  // namespace
