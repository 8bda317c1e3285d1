/*
 * Checks how QNDictAudioManager downloads, caches and plays the sound of a word, against a local
 * HTTP server. SetUp points the dictionary host setting at that server. play() has each callback
 * add a tagged name to events, and seen() pumps until a given name has arrived. The tests then
 * compare the order of events, the requests the server received and the files in the cache.
 */
#include <gtest/gtest.h>

#include "app/QNServerConfig.h"
#include "app/QNSessionKeys.h"
#include "kit/XAudioManager.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Files.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/UserDefaults.h"
#include "pronunciation/QNDictAudioManager.h"
#include "pronunciation/QNDictWord.h"
#include "tests/pronunciation/DictFixture.h"
#include "tests/support/AppHome.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/HttpTestServer.h"

using namespace testsupport;
using dicttest::word;

namespace {

class DictAudioTest : public AppTest {
protected:
    HttpTestServer server;
    std::vector<std::string> events;

    void SetUp() override {
        server.start();
        auto wav = silentWav(0.5);
        const std::string sound(wav.begin(), wav.end());
        // The audio parameter picks the reply: "slow" is held back for 20 seconds so that another
        // request can overtake it, and "gone" is a 404 with a web page as its body. The handler
        // keeps its own copy of the sound because it outlives SetUp.
        server.route("GET", "/dictvoice", [sound](const HttpTestServer::Request& r) {
            if (r.param("audio") == "slow") return HttpTestServer::Reply(200, sound, "audio/wav", {}, std::chrono::seconds(20));
            if (r.param("audio") == "gone") return HttpTestServer::Reply(404, "<html>not here</html>", "text/html");
            return HttpTestServer::Reply(200, sound, "audio/wav");
        });
        auto& d = sys::UserDefaults::standard();
        d.setObject(server.url("/"), QNServerConfig::kDictWebHostKey);
        // The test server's address counts as the maker's own, so requests to it carry the session
        // headers.
        d.setObject(nlohmann::json::array({"127.0.0.1"}), QNServerConfig::kMakerDomainsKey);
        d.setObject("sess", kQNSessionKey);
        d.setObject("login", kQNLoginKey);
    }
    void TearDown() override {
        // The order matters: playback is cancelled and its queue drained before the server stops.
        // The callbacks hold a pointer to this fixture, so background work has to end before it is
        // destroyed.
        XAudioManager::cancel();
        EXPECT_TRUE(pumpUntil([] { return XAudioManager::sharedQueue().operationCount() == 0; }));
        server.stop();
        EXPECT_TRUE(sys::waitForBackgroundIdle(std::chrono::seconds(10)));
    }
    std::function<void()> note(std::string what) {
        return [this, what] { events.push_back(what); };
    }
    void play(const std::string& query, const std::string& tag) {
        QNDictAudioManager::sharedInstance().play(query, nullptr, note(tag + ":failed"), note(tag + ":start"),
                                                  note(tag + ":complete"));
    }
    bool seen(const std::string& what) {
        // The limit of 30 seconds is longer than the 20 seconds of the slow reply.
        return pumpUntil([&] { return std::find(events.begin(), events.end(), what) != events.end(); },
                         std::chrono::seconds(30));
    }
};

}  // namespace

TEST_F(DictAudioTest, DownloadsOncePerRun) {
    // For a single word realPhone() gives "apple&type=2". The same text ends the query and names
    // the cached file, _audio_apple&type=2_.
    const std::string apple = word("apple")->realPhone();
    play(apple, "a");
    ASSERT_TRUE(seen("a:complete"));
    EXPECT_EQ(events, (std::vector<std::string>{"a:start", "a:complete"}));
    auto got = server.requestsTo("/dictvoice");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].query, "audio=apple&type=2");
    EXPECT_EQ(got[0].header("LEXO_SESS"), "sess");
    EXPECT_EQ(got[0].header("LEXO_LOGIN"), "login");
    EXPECT_TRUE(sys::fileExists(QNDictAudioManager::basePath() + "/_audio_apple&type=2_"));

    // Again in the same run: from the cache.
    events.clear();
    bool finished = false;
    QNDictAudioManager::sharedInstance().play(apple, [&] { finished = true; }, nullptr, note("b:start"),
                                              note("b:complete"));
    // With the sound in the cache, the first callback has already run when play() returns, so
    // nothing is pumped here. The complete callback still needs the wait below.
    EXPECT_TRUE(finished);
    ASSERT_TRUE(seen("b:complete"));
    EXPECT_EQ(server.requestsTo("/dictvoice").size(), 1u);

    // A new run starts with an empty cache and downloads again.
    home.restart();
    EXPECT_FALSE(QNDictAudioManager::sharedInstance().existAudioFile(apple));
    play(apple, "c");
    ASSERT_TRUE(seen("c:complete"));
    EXPECT_EQ(server.requestsTo("/dictvoice").size(), 2u);
}

TEST_F(DictAudioTest, PhraseHasNoTypeAndSessionStaysWithTheMaker) {
    sys::UserDefaults::standard().setObject(nlohmann::json::array({"example.org"}), QNServerConfig::kMakerDomainsKey);
    play(word("ice cream")->realPhone(), "p");
    ASSERT_TRUE(seen("p:complete"));
    auto got = server.requestsTo("/dictvoice");
    ASSERT_EQ(got.size(), 1u);
    // The space is percent-encoded, and a phrase gets no &type=2.
    EXPECT_EQ(got[0].query, "audio=ice%20cream");
    EXPECT_FALSE(got[0].hasHeader("LEXO_SESS"));
}

TEST_F(DictAudioTest, FailuresPlayNothingAndCacheNothing) {
    play("gone", "g");
    ASSERT_TRUE(seen("g:failed"));
    // The body of the 404 must not be kept as a sound.
    EXPECT_FALSE(QNDictAudioManager::sharedInstance().existAudioFile("gone"));

    server.stop();
    play("apple", "x");
    ASSERT_TRUE(seen("x:failed"));
    // A 404 and an unreachable server end alike: one failed callback, with no start and no
    // complete.
    EXPECT_EQ(events, (std::vector<std::string>{"g:failed", "x:failed"}));
}

TEST_F(DictAudioTest, SecondTapCancelsTheFirstDownload) {
    play("slow", "s");
    // Waits until the first request has reached the server, so that the second tap meets a
    // download under way.
    ASSERT_TRUE(server.waitForRequests("/dictvoice", 1));
    play("fast", "f");
    ASSERT_TRUE(seen("f:complete"));
    // A cancelled download reports failed, so its caller still gets an answer.
    ASSERT_TRUE(seen("s:failed"));
    EXPECT_EQ(std::count(events.begin(), events.end(), "s:start"), 0);
    EXPECT_FALSE(QNDictAudioManager::sharedInstance().existAudioFile("slow"));
}
