/*
 * Drives JWProgressExchange::run against a loopback HTTP server and checks which requests go out,
 * what is uploaded and which version the store holds afterwards. The fixture answers POST /sns by
 * the form's method field, from three strings that a test sets before it runs an exchange, so one
 * route serves version check, download and upload. A JWProgressServer is a set of three callbacks,
 * and pointing one of them at a dead address makes that single step fail. Results are read back
 * from the server's request log and from the store, whose version is expected to move when an
 * upload is answered with "ok".
 */
#include "LessonStoreFixture.h"

#include <optional>

#include "lessons/JWProgressExchange.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/MainLoop.h"
#include "tests/support/HttpTestServer.h"

using nlohmann::json;
using namespace lessons_test;
using Outcome = JWProgressExchange::Outcome;

namespace {

// Posts the exchange's forms to a base URL the way the app's server API
// does: any reply that arrives is a success with its text.
JWProgressServer serverAt(const std::string& base) {
    // Base and reply are captured by value, since the callbacks outlive this call and a reply can
    // come in after send has returned.
    auto post = [base](const std::string& path, sys::HttpFields fields, JWProgressServer::Reply reply) {
        auto request = sys::HttpRequest::formPost(*sys::Url::parse(base + "/" + path), fields);
        // Three calls that each run into this limit take 9 seconds, which stays inside the 20 that
        // exchange() waits.
        request.timeout = std::chrono::seconds(3);
        // No idle connection left behind for the server to wait on at stop.
        request.headers.set("Connection", "close");
        sys::HttpClient::shared().send(request, [reply](const sys::HttpResponse& r) { reply(!r.error, r.text()); });
    };
    JWProgressServer s;
    s.getUserDataVersion = [post](const std::string& path, const std::string& method, const std::string& uid,
                                  JWProgressServer::Reply reply) { post(path, {{"method", method}, {"uid", uid}}, reply); };
    // One callback can serve both requests because the method name travels as a form field, and
    // the route tells them apart by it.
    s.getUserMissionScore = s.getUserDataVersion;
    s.updateUserMissScore = [post](const std::string& path, const std::string& method, const std::string& uid,
                                   const std::string& scores, JWProgressServer::Reply reply) {
        post(path, {{"method", method}, {"uid", uid}, {"scores", scores}}, reply);
    };
    return s;
}

// A base URL where nothing listens: every call fails to arrive.
std::string deadBase() {
    testsupport::HttpTestServer gone;
    gone.start();
    // Taken while the server runs and has an address; after the stop that address has no listener.
    const std::string base = gone.url("");
    gone.stop();
    return base;
}

}  // namespace

class Exchange : public LessonStore {
protected:
    void SetUp() override {
        LessonStore::SetUp();
        store->addLessonData(readJson("catalogue.json"), false);
        // The handler reads the three reply strings when a request comes in, so a test may change
        // them between two exchanges. A method outside the three gets status 400.
        server.route("POST", "/sns", [this](const testsupport::HttpTestServer::Request& r) {
            testsupport::HttpTestServer::Reply reply;
            const std::string method = r.param("method");
            if (method == "getUserDataVersion") reply.body = serverVersion;
            else if (method == "getUserMissionScore") reply.body = download;
            else if (method == "updateUserMissionScore") reply.body = uploadReply;
            else reply.status = 400;
            return reply;
        });
        server.start();
    }
    void TearDown() override {
        // The route's handler holds this fixture, so the server stops before the base class takes
        // its part down.
        server.stop();
        LessonStore::TearDown();
    }

    // Turns the shared main loop until the callback has filled outcome. If it does not come within
    // 20 seconds the expectation fails, and NoUser is just a value to return.
    Outcome exchange(JWProgressServer api) {
        std::optional<Outcome> outcome;
        JWProgressExchange::run(store, std::move(api), [&](Outcome o) { outcome = o; });
        EXPECT_TRUE(sys::MainLoop::shared().runUntil([&] { return outcome.has_value(); }, std::chrono::seconds(20)));
        return outcome.value_or(Outcome::NoUser);
    }
    // Lists the methods in the order they arrived and checks the user id of each request on the
    // way.
    std::vector<std::string> methodsCalled() {
        std::vector<std::string> out;
        for (const auto& r : server.requestsTo("/sns")) {
            EXPECT_EQ(r.param("uid"), "u1");
            out.push_back(r.param("method"));
        }
        return out;
    }
    // Gives the first upload in the log, not the latest, so a test with several exchanges has to
    // clear the log to see a later one. Null if there was none.
    json uploaded() {
        for (const auto& r : server.requestsTo("/sns"))
            if (r.param("method") == "updateUserMissionScore") return json::parse(r.param("scores"));
        return nullptr;
    }
    // Writes the table directly, past the store's methods; with no where clause it changes each
    // row of user_info.
    void setLocalVersion(int v) { exec("update user_info set userDataVer=?", {v}); }

    testsupport::HttpTestServer server;
    std::string serverVersion = "0";
    std::string download;
    std::string uploadReply = "ok";
};

using Calls = std::vector<std::string>;

// Both sides start at version 0, so there is no download and the upload carries 0 + 1 = 1. With no
// score saved, scoreInfo is an empty array and not null.
TEST_F(Exchange, NothingNewerOnTheServerUploadsVersionOne) {
    EXPECT_EQ(exchange(serverAt(server.url(""))), Outcome::Uploaded);
    EXPECT_EQ(methodsCalled(), (Calls{"getUserDataVersion", "updateUserMissionScore"}));
    const json doc = uploaded();
    EXPECT_EQ(doc["version"], 1);
    EXPECT_EQ(doc["uid"], "u1");
    EXPECT_EQ(doc["scoreInfo"], json::array());
    EXPECT_EQ(doc["lessonInfo"].size(), store->getUserLessonInfo().size());
    EXPECT_EQ(store->getUserDataVer(), 1);
}

TEST_F(Exchange, NewerServerCopyIsMergedThenUploaded) {
    // Local 5 is behind the server's 7, so the copy is fetched, and the new version counts on from
    // the higher one: 7 + 1 = 8, not 6.
    setLocalVersion(5);
    store->saveMissionScore("1-1-1-1-0-0", 3);
    serverVersion = "7";
    download = json{{"version", 7},
                    {"lessonInfo",
                     {{{"id", "1-1-1-1-0-0"}, {"lockStatus", 1}, {"score", 1}},
                      {{"id", "1-1-1-2-0-0"}, {"lockStatus", 1}, {"score", 2}}}}}
                   .dump();
    EXPECT_EQ(exchange(serverAt(server.url(""))), Outcome::Uploaded);
    EXPECT_EQ(methodsCalled(), (Calls{"getUserDataVersion", "getUserMissionScore", "updateUserMissionScore"}));
    EXPECT_EQ(store->getMissionScoreById("1-1-1-1-0-0"), 3) << "a merge never lowers a score";
    EXPECT_EQ(store->getMissionScoreById("1-1-1-2-0-0"), 2);
    EXPECT_EQ(uploaded()["version"], 8);
    EXPECT_EQ(store->getUserDataVer(), 8);
}

TEST_F(Exchange, WhatTheVersionReplySaysDecidesTheDownload) {
    struct Case {
        int local;
        std::string remote;
        bool downloads;
    };
    // A download needs a number above the local version. Text and negatives count as nothing
    // newer, while " 9\n" is read as 9 despite its white space.
    for (const Case& c : {Case{0, "0", false}, Case{3, "3", false}, Case{4, "3", false}, Case{0, "x", false},
                          Case{0, "-2", false}, Case{0, "1", true}, Case{2, " 9\n", true}}) {
        SCOPED_TRACE(c.remote);
        // Set anew in each round, since the upload before it has raised the stored version.
        setLocalVersion(c.local);
        server.clearLog();
        serverVersion = c.remote;
        download = "{}";
        EXPECT_EQ(exchange(serverAt(server.url(""))), Outcome::Uploaded);
        const auto calls = methodsCalled();
        EXPECT_EQ(calls.size(), c.downloads ? 3u : 2u);
    }
}

TEST_F(Exchange, UnreadableDownloadIsNotMergedButTheUploadFollows) {
    serverVersion = "4";
    download = "<html>Server error</html>";
    EXPECT_EQ(exchange(serverAt(server.url(""))), Outcome::Uploaded);
    EXPECT_EQ(methodsCalled().size(), 3u);
    // The server's 4 is not taken over with an unreadable document, so the count goes on from the
    // local 0.
    EXPECT_EQ(uploaded()["version"], 1);
    EXPECT_EQ(store->getUserDataVer(), 1);
}

TEST_F(Exchange, DownloadWithBrokenUtf8IsRepairedAndMerged) {
    serverVersion = "2";
    // The bytes ff and fe occur nowhere in valid UTF-8. They sit in a field the merge does not
    // need, yet would make the JSON parser reject the whole document.
    download = "{\"version\":2,\"lessonInfo\":[{\"id\":\"1-1-1-2-0-0\",\"lockStatus\":1,\"score\":2,\"note\":\"a\xff\xfe\"}]}";
    EXPECT_EQ(exchange(serverAt(server.url(""))), Outcome::Uploaded);
    EXPECT_EQ(store->getMissionScoreById("1-1-1-2-0-0"), 2);
    EXPECT_EQ(store->getUserDataVer(), 3);
    // Each bad byte becomes one replacement character: two for the cut-off e2 82, three for the
    // surrogate ed a0 80, while the valid c3 a9 stays. The literals are split because b and c
    // would be read as further hex digits.
    EXPECT_EQ(JWProgressExchange::replaceInvalidUtf8("a\xff" "b\xc3\xa9\xe2\x82" "c\xed\xa0\x80"),
              "a\xEF\xBF\xBD" "b\xc3\xa9\xEF\xBF\xBD\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(Exchange, RefusedUploadKeepsTheVersion) {
    setLocalVersion(3);
    // Only the exact text "ok" counts as accepted; a trailing newline or capitals are a refusal,
    // just like an empty reply.
    for (const char* reply : {"fail", "ok\n", "OK", ""}) {
        SCOPED_TRACE(reply);
        uploadReply = reply;
        EXPECT_EQ(exchange(serverAt(server.url(""))), Outcome::UploadRefused);
        EXPECT_EQ(store->getUserDataVer(), 3);
    }
    uploadReply = "ok";
    EXPECT_EQ(exchange(serverAt(server.url(""))), Outcome::Uploaded);
    EXPECT_EQ(uploaded()["version"], 4) << "the next exchange sends the same version again";
    EXPECT_EQ(store->getUserDataVer(), 4);
}

TEST_F(Exchange, FailedCheckOrDownloadEndsWithoutUpload) {
    const std::string dead = deadBase();
    // A working server with one callback swapped, so the other steps could still succeed and would
    // show up in the log.
    JWProgressServer noCheck = serverAt(server.url(""));
    noCheck.getUserDataVersion = serverAt(dead).getUserDataVersion;
    EXPECT_EQ(exchange(noCheck), Outcome::CheckFailed);
    EXPECT_TRUE(methodsCalled().empty());

    serverVersion = "5";
    JWProgressServer noDownload = serverAt(server.url(""));
    noDownload.getUserMissionScore = serverAt(dead).getUserMissionScore;
    EXPECT_EQ(exchange(noDownload), Outcome::DownloadFailed);
    EXPECT_EQ(methodsCalled(), Calls{"getUserDataVersion"});

    // Back to nothing newer, so the download is skipped and the failure falls on the upload.
    serverVersion = "0";
    JWProgressServer noUpload = serverAt(server.url(""));
    noUpload.updateUserMissScore = serverAt(dead).updateUserMissScore;
    EXPECT_EQ(exchange(noUpload), Outcome::UploadFailed);
    EXPECT_EQ(store->getUserDataVer(), 0);
}

TEST_F(Exchange, NoUserSendsNothing) {
    // A store opened without a user id over the same documents.
    store = std::make_shared<JWDataManager>(std::nullopt, documents);
    EXPECT_EQ(exchange(serverAt(server.url(""))), Outcome::NoUser);
    EXPECT_TRUE(server.requests().empty());
}
