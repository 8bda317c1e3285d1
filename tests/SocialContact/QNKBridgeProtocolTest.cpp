// The message protocol across the real boundary: the shipped page half runs
// in the web view's script engine against the native bridge.
#include <gtest/gtest.h>

#include "SocialContact/bridge/QNKWebViewJavascriptBridge.h"
#include "platform/sys/Files.h"
#include "platform/sys/MainLoop.h"
#include "tests/support/LogLines.h"
#include "tests/support/UiTest.h"

namespace qnk_bridge_protocol_test {

using nlohmann::json;

// A page that records what reaches it: every raw message, the payloads of
// its "record" handler, and the answers to its own calls.
const char* const kRecordingPage = R"HTML(<html><head><title>Bridge page</title>
<script>
var rawMessages = [], recorded = [], answers = [];
document.addEventListener('WebViewJavascriptBridgeReady', function (event) {
  var bridge = event.bridge;
  var handle = bridge._handleMessageFromNative;
  bridge._handleMessageFromNative = function (text) { rawMessages.push(text); handle(text); };
  bridge.registerHandler('record', function (data, respond) { recorded.push(data); respond({ got: data }); });
  bridge.registerHandler('silent', function (data, respond) { respond(); });
});
function call(name, data, wantsAnswer) {
  WebViewJavascriptBridge.callHandler(name, data, wantsAnswer ? function (a) { answers.push(a); } : undefined);
}
</script></head><body>A page</body></html>)HTML";

// Each test has a page file in its own home folder and a bridge attached to the web view before
// that page is loaded. Messages travel when the main loop runs, so a test pumps after a page call
// and then reads the page's arrays.
class QNKBridgeProtocolTest : public testsupport::UiTest {
protected:
    std::shared_ptr<ui::WebView> webView = std::make_shared<ui::WebView>(ui::Rect(0, 0, 320, 480));
    std::shared_ptr<QNKWebViewJavascriptBridge> bridge;
    std::string pagePath;

    void SetUp() override {
        pagePath = home.path() + "/page.html";
        ASSERT_TRUE(sys::writeFile(pagePath, kRecordingPage));
        // Attached before the load, so that calls made until then can be held; tests that need a
        // default handler replace this bridge, also before loading.
        bridge = QNKWebViewJavascriptBridge::bridgeForWebView(webView);
    }
    void load() {
        webView->loadRequest(sys::Url::fromFilePath(pagePath));
        sys::MainLoop::shared().runUntilIdle();
    }
    json pageValue(const std::string& expression) {
        // The value crosses as JSON text. Parsing without exceptions turns an undefined result
        // into a discarded value, so a comparison fails where a throw would end the test.
        return json::parse(webView->evaluate("JSON.stringify(" + expression + ")"), nullptr, false);
    }
    void pump() { sys::MainLoop::shared().runUntilIdle(); }
};

TEST_F(QNKBridgeProtocolTest, HeldMessagesArriveInOrderAfterTheFirstLoadWithCallbackIds) {
    std::vector<json> nativeAnswers;
    // The page is not loaded yet, so these three calls have to be held by the bridge. The
    // callbacks write to a local vector and must be answered before the test ends.
    bridge->callHandler("record", "first", [&](const json& a) { nativeAnswers.push_back(a); });
    bridge->callHandler("record", "second");
    bridge->callHandler("record", {{"n", 3}}, [&](const json& a) { nativeAnswers.push_back(a); });
    // The page's half of the bridge is not there before the load.
    EXPECT_EQ(webView->evaluate("typeof WebViewJavascriptBridge"), "undefined");
    load();
    pump();
    EXPECT_EQ(pageValue("recorded"), json::parse(R"(["first","second",{"n":3}])"));
    const json raw = pageValue("rawMessages");
    ASSERT_EQ(raw.size(), 3u);
    // Each raw message is itself a JSON string, hence the second parse. Ids are counted over the
    // calls that want an answer: the second call has none, so the third gets number 2.
    EXPECT_EQ(json::parse(raw[0].get<std::string>())["callbackId"], "objc_cb_1");
    EXPECT_FALSE(json::parse(raw[1].get<std::string>()).contains("callbackId"));
    EXPECT_EQ(json::parse(raw[2].get<std::string>())["callbackId"], "objc_cb_2");
    EXPECT_EQ(nativeAnswers, (std::vector<json>{{{"got", "first"}}, {{"got", {{"n", 3}}}}}));
    // A callback is dropped once it has been answered.
    EXPECT_EQ(bridge->pendingCallbacks(), 0u);

    // After the first load messages go out at once.
    bridge->callHandler("record", "later");
    // Read without pumping first, which shows that the message was not queued.
    EXPECT_EQ(pageValue("recorded").back(), "later");
}

TEST_F(QNKBridgeProtocolTest, PayloadsCrossBothWaysUnchanged) {
    // Quotes, backslashes and line breaks would end or alter a script literal if passed on bare.
    // U+2028 and U+2029 are legal in JSON but were line ends in older JavaScript. The last six
    // characters spell an escape as plain text and must not turn into a separator.
    const std::string tricky = "back\\slash \"double\" 'single' line\nreturn\rform\f ls\u2028ps\u2029 中文 \\u2028";
    json nativeGot;
    bridge->registerHandler("native", [&](const json& data, const auto& respond) {
        nativeGot = data;
        respond(data);
    });
    load();
    bridge->callHandler("record", tricky);
    EXPECT_EQ(pageValue("recorded[0]"), tricky);
    // Sends back what the page received, so the string goes from native to page, to native again,
    // and to the page once more as the answer.
    webView->evaluate("call('native', recorded[0], true)");
    pump();
    EXPECT_EQ(nativeGot, tricky);
    EXPECT_EQ(pageValue("answers"), json::array({tricky}));
}

TEST_F(QNKBridgeProtocolTest, UnknownHandlersAreAnsweredOnlyWhenAsked) {
    load();
    webView->evaluate("call('nobody', {}, false)");
    pump();
    // Without a callback id there is nobody to answer, so nothing is sent to the page.
    EXPECT_EQ(pageValue("rawMessages.length"), 0);
    webView->evaluate("call('nobody', {}, true)");
    pump();
    EXPECT_EQ(pageValue("answers"), json::parse(R"([{"code":1004,"errMsg":"interface unregister"}])"));
    const json raw = json::parse(pageValue("rawMessages[0]").get<std::string>());
    // The answer carries the page's own id. Page ids start with "cb_" and native ones with
    // "objc_cb_", so the two sides' ids cannot be mixed up.
    EXPECT_TRUE(raw["responseId"].get<std::string>().starts_with("cb_"));
}

// Fields of another type than the page half writes are still given: a
// number names no handler and no waiting callback, and an id is answered as
// it came.
TEST_F(QNKBridgeProtocolTest, FieldsOfAnotherTypeNameNothingOfOursAndIdsComeBackAsSent) {
    std::vector<json> defaultGot, recordGot;
    // A default handler is installed to show that it is not used: a handler name of the wrong type
    // is not treated as a missing name.
    bridge = QNKWebViewJavascriptBridge::bridgeForWebView(webView, {}, [&](const json& data, const auto&) {
        defaultGot.push_back(data);
    });
    bridge->registerHandler("record", [&](const json& data, const auto& respond) {
        recordGot.push_back(data);
        respond("ok");
    });
    load();
    // Fed straight into the bridge, because the page half does not write such messages: a numeric
    // handler name with a proper id, an answer to a numeric id, and a proper call whose id is a
    // number.
    bridge->receiveQueue(R"([{"handlerName":5,"data":1,"callbackId":"c1"},{"responseId":7,"data":2},)"
                         R"({"handlerName":"record","data":3,"callbackId":9}])");
    pump();
    std::vector<json> sent;
    for (const auto& raw : pageValue("rawMessages")) sent.push_back(json::parse(raw.get<std::string>()));
    EXPECT_TRUE(defaultGot.empty());
    EXPECT_EQ(recordGot, std::vector<json>{3});
    // Two answers for three messages. The numeric name counts as unregistered, the stray answer
    // causes nothing, and 9 comes back as a number, not as "9".
    EXPECT_EQ(sent, (std::vector<json>{{{"responseId", "c1"}, {"data", {{"code", 1004}, {"errMsg", "interface unregister"}}}},
                                       {{"responseId", 9}, {"data", "ok"}}}));
}

TEST_F(QNKBridgeProtocolTest, CallsOfOneQueueRunInOrderAndAnEmptyAnswerIsNull) {
    std::vector<std::string> order;
    bridge->registerHandler("a", [&](const json&, const auto& respond) {
        order.push_back("a start");
        // Answering in the middle of a handler must not start the next message; "a end" has to
        // come before "b".
        respond(nullptr);
        order.push_back("a end");
    });
    bridge->registerHandler("b", [&](const json&, const auto&) { order.push_back("b"); });
    load();
    webView->evaluate("call('a', 1, true); call('b', 2, true);");
    pump();
    EXPECT_EQ(order, (std::vector<std::string>{"a start", "a end", "b"}));
    EXPECT_EQ(pageValue("answers"), json::array({nullptr}));
    // A default json is already null, so a different start value is needed to tell a null answer
    // from no answer.
    json pageAnswer = "unset";
    // The page's handler responds without an argument, and that reaches the native side as null.
    bridge->callHandler("silent", 1, [&](const json& a) { pageAnswer = a; });
    pump();
    EXPECT_TRUE(pageAnswer.is_null());
}

TEST_F(QNKBridgeProtocolTest, DefaultHandlerAndOtherCommandsOfTheScheme) {
    json defaultGot;
    bridge = QNKWebViewJavascriptBridge::bridgeForWebView(webView, {}, [&](const json& data, const auto& respond) {
        defaultGot = data;
        respond(data);
    });
    load();
    // send names no handler, which is what leads to the default one.
    webView->evaluate("WebViewJavascriptBridge.send({x: 1}, function (a) { answers.push(a); })");
    pump();
    EXPECT_EQ(defaultGot, json({{"x", 1}}));
    EXPECT_EQ(pageValue("answers"), json::parse(R"([{"x":1}])"));
    // The refused navigation is still counted as a request, so the next check proves that the view
    // was asked at all.
    const size_t before = webView->requests().size();
    webView->evaluate("location.href = 'wvjbscheme://SOMETHING_ELSE/x'");
    pump();
    ASSERT_EQ(webView->requests().size(), before + 1);
    EXPECT_EQ(webView->url().filePath(), pagePath);  // refused: the page stays
}

TEST_F(QNKBridgeProtocolTest, PagesOutsideTheFilterAreNeitherReadNorSent) {
    bool called = false;
    bridge->registerHandler("native", [&](const json&, const auto&) { called = true; });
    // The test page has a file address, so a filter that wants https turns it away in both
    // directions.
    bridge->pageFilter = [](const sys::Url& page) { return page.hasScheme("https"); };
    load();
    webView->evaluate("call('native', 1, true)");
    pump();
    EXPECT_FALSE(called);
    bridge->callHandler("record", "x");
    // The array exists because the page's own script ran; it stays empty because the native
    // message was not delivered.
    EXPECT_EQ(pageValue("recorded"), json::array());
}

TEST_F(QNKBridgeProtocolTest, QueuesThatAreNotArraysOfMessagesAreRefused) {
    std::vector<json> called;
    bridge->registerHandler("native", [&](const json& data, const auto&) { called.push_back(data); });
    // Well-formed JSON, but 100000 levels deep. It is expected to be refused in the same way as
    // text that is no JSON, both as the whole queue and as the data of a message.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        std::string queue;
        const char* logged;
    };
    const Case cases[] = {
        {"not json", "Invalid discarded received"},
        {R"({"handlerName":"native"})", "Invalid object received"},
        {deep, "Invalid discarded received"},
        {R"([{"handlerName":"native","data":)" + deep + "}]", "Invalid discarded received"},
        {R"([5,{"handlerName":"native","data":1}])", "Invalid number received: 5"},
    };
    for (const auto& c : cases) {
        // A fresh log for each case, so that a line from an earlier one cannot satisfy the check.
        testsupport::LogLines log;
        bridge->receiveQueue(c.queue);
        pump();
        EXPECT_TRUE(log.any(c.logged)) << c.queue.substr(0, 40);
    }
    // The single call comes from the last row: the bare 5 is logged and dropped, while the message
    // beside it is still handled.
    EXPECT_EQ(called, std::vector<json>{1});
}

TEST(QNKBridgeLog, LongMessagesAreCutAfterFiveHundredCharacters) {
    // The limit itself is not cut; 501 characters are the first length that gets the mark.
    EXPECT_EQ(QNKWebViewJavascriptBridge::logLine("SEND", std::string(500, 'a')), "WVJB SEND: " + std::string(500, 'a'));
    EXPECT_EQ(QNKWebViewJavascriptBridge::logLine("RCVD", std::string(501, 'b')),
              "WVJB RCVD: " + std::string(500, 'b') + " [...]");
    // Characters, not bytes: 500 Chinese characters stand whole, the 501st is cut.
    std::string chinese;
    // Each of these takes three bytes in UTF-8, so the text is 1500 bytes long and a limit counted
    // in bytes would cut it.
    for (int i = 0; i < 500; ++i) chinese += "回";
    EXPECT_EQ(QNKWebViewJavascriptBridge::logLine("SEND", chinese), "WVJB SEND: " + chinese);
    EXPECT_EQ(QNKWebViewJavascriptBridge::logLine("SEND", chinese + "复"), "WVJB SEND: " + chinese + " [...]");
}

}  // namespace qnk_bridge_protocol_test
