/*
 * Checks how a status code and a reply body are judged by BLSResponseInfo: as success, as worth a
 * retry, as a lost context or as an error with a text. Negative statuses arise in the client, the
 * others are HTTP codes from the server. A 200 counts as success only if its body is usable JSON,
 * so many checks pair a good status with a bad body. The objects are built from their arguments
 * alone, and the tests share no state.
 */
#include <gtest/gtest.h>

#include "SocialContact/storage/BLSResponseInfo.h"
#include "tests/support/Bytes.h"

namespace {

using testsupport::bytesOf;

TEST(BLSResponseInfoTest, Predicates) {
    struct Case {
        std::int32_t status;
        bool retry;
        bool contextLost;
    };
    // The rows sit at the edges of the retry rule: 499 is not retried, while 500 and 519 are. 520
    // is an exception between the retried 519 and 521. Of these statuses only 404 means that the
    // upload context is gone.
    for (const Case& c : {Case{-1, true, false}, Case{-2, false, false}, Case{404, false, true},
                          Case{499, false, false}, Case{500, true, false}, Case{503, true, false},
                          Case{519, true, false}, Case{520, false, false}, Case{521, true, false}}) {
        const BLSResponseInfo info(c.status, std::vector<std::uint8_t>{});
        EXPECT_EQ(info.couldRetry(), c.retry) << c.status;
        EXPECT_EQ(info.isContextNotExist(), c.contextLost) << c.status;
        EXPECT_FALSE(info.isOK()) << c.status;
    }
    EXPECT_TRUE(BLSResponseInfo::cancel().isCancelled());
    EXPECT_TRUE(BLSResponseInfo::responseInfoWithNetError({"sys.http", 3, "refused"}).isConnectionBroken());
}

TEST(BLSResponseInfoTest, SuccessfulReplyDecodesItsFields) {
    // The server sends callbackRetMsg as Base64 and the accessor returns it decoded, while
    // requestID comes back unchanged.
    const BLSResponseInfo info(200, bytesOf(R"({"offset":5,"requestID":"r-1","callbackRetMsg":"5L2g5aW9IG9r"})"));
    EXPECT_TRUE(info.isOK());
    EXPECT_FALSE(info.error());
    EXPECT_EQ(info.requestID(), "r-1");
    EXPECT_EQ(info.callbackRetMsg(), "你好 ok");
}

TEST(BLSResponseInfoTest, UnusableReplyBodiesAreErrors) {
    const BLSResponseInfo empty(200, std::vector<std::uint8_t>{});
    EXPECT_FALSE(empty.isOK());
    // A 200 without a body is an error but not worth a retry. The error keeps the HTTP code 200,
    // so the code alone does not tell success from failure.
    EXPECT_FALSE(empty.couldRetry());
    EXPECT_EQ(empty.errorText(), "no response json");
    EXPECT_EQ(empty.error()->code, 200);
    EXPECT_EQ(empty.error()->domain, BLSResponseInfo::kErrorDomain);

    const BLSResponseInfo text(200, bytesOf("plain words"));
    EXPECT_FALSE(text.isOK());
    EXPECT_EQ(text.errorText(), "plain words");

    // A bare JSON value is no JSON document: a 200 carrying one is no success.
    for (const char* body : {"5", "\"ok\"", "true", "null"}) {
        const BLSResponseInfo bareValue(200, bytesOf(body));
        EXPECT_FALSE(bareValue.isOK()) << body;
        EXPECT_EQ(bareValue.errorText(), body);
        // The error text is the body as it was sent, quotes included, whatever the status.
        const BLSResponseInfo refused(403, bytesOf(body));
        EXPECT_EQ(refused.errorText(), body);
    }

    const BLSResponseInfo serverJson(403, bytesOf(R"({"requestID":"r-9","message":"denied"})"));
    EXPECT_EQ(serverJson.requestID(), "r-9");
    EXPECT_EQ(serverJson.error()->code, 403);
    // When the server refuses with a JSON object, its fields are available through the error's
    // userInfo. Without a body, as with the 502 below, userInfo is null.
    EXPECT_EQ(serverJson.error()->userInfo["message"], "denied");

    const BLSResponseInfo bare(502, std::vector<std::uint8_t>{});
    EXPECT_TRUE(bare.error()->userInfo.is_null());

    // An error page in another encoding than UTF-8 is kept and described.
    for (const std::int32_t status : {200, 503}) {
        const BLSResponseInfo foreign(status, std::vector<std::uint8_t>{0xB7, 0xFE, 0xCE, 0xF1, '!'});
        EXPECT_FALSE(foreign.isOK());
        // The error text returns the bytes unchanged, while the description replaces what is not
        // UTF-8 with U+FFFD and keeps the "!" that follows.
        EXPECT_EQ(foreign.errorText(), "\xB7\xFE\xCE\xF1!");
        EXPECT_NE(foreign.description().find("\uFFFD!"), std::string::npos) << status;
    }
}

TEST(BLSResponseInfoTest, ClientStatusesCarryTheirMessages) {
    const auto invalid = BLSResponseInfo::responseInfoWithInvalidArgument("no token");
    // Client statuses seen here are -2 for a cancelled upload, -3 for an invalid argument and -4
    // for a file error.
    EXPECT_EQ(invalid.statusCode(), -3);
    EXPECT_EQ(invalid.errorText(), "no token");
    EXPECT_EQ(invalid.error()->code, -3);
    const auto file = BLSResponseInfo::responseInfoWithFileError({"sys.file", 2, "no such file"});
    EXPECT_EQ(file.statusCode(), -4);
    EXPECT_EQ(file.error()->message, "no such file");

    const std::string text = BLSResponseInfo::cancel().description();
    // No server reply is behind a cancellation, so the request ID is printed as "(null)".
    EXPECT_TRUE(text.starts_with("status: -2, requestId: (null), error: ")) << text;
    EXPECT_NE(text.find("cancelled by user"), std::string::npos) << text;
}

}  // namespace
