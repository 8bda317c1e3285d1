/*
 * Checks the statistics logger against a loopback HTTP server. Logged actions become database
 * rows, and the post queue sends the waiting rows as one JSON batch on the first event of a day or
 * once more than ten wait; a reply of 200 deletes them, and other outcomes keep them. The logger
 * is a shared instance with a stored day, so tests that use it reset it afterwards. The later
 * tests look at the event text, the stored rows and the version, escape and date helpers without a
 * server.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "platform/sys/OperationQueue.h"
#include "platform/sys/Reachability.h"
#include "platform/sys/UserDefaults.h"
#include "profile/QNStats.h"
#include "profile/QNStatsDatabase.h"
#include "profile/QNStatsUtils.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"

namespace {

constexpr const char* kLogPath = "/doroz/log/add";

class Stats : public testsupport::AppTest {
protected:
    testsupport::HttpTestServer server;
    // The route reads this when a request arrives, so a test can change the reply midway without a
    // new route.
    int status = 200;

    void SetUp() override {
        server.route("POST", kLogPath, [this](const testsupport::HttpTestServer::Request&) {
            return testsupport::HttpTestServer::Reply(status);
        });
        server.start();
        QNStats::sharedInstance().setup([this](QNStats& s) {
            s.logServer = server.url(kLogPath);
            s.keyfrom = "sunfall.1.0.ios";
            s.category = "sunfall";
            // The & and = are deliberate: sent unescaped, this would arrive as a device ID of
            // "dev" and a separate field "id".
            s.deviceID = "dev&id=1";
        });
    }
    void TearDown() override { QNStats::resetForTesting(); }

    QNStats& stats() { return QNStats::sharedInstance(); }
    long long cached() { return QNStatsDatabase::sharedInstance().logsCount(true); }
    // Rows are posted on a queue, so counts read before it drains may be too early. A failed
    // assertion here leaves only this helper; the calling test runs on.
    void settle() { ASSERT_TRUE(stats().postQueue().waitUntilAllFinished(std::chrono::seconds(20))); }
    std::vector<testsupport::HttpTestServer::Request> posts() { return server.requestsTo(kLogPath); }
    void logN(int n) {
        for (int i = 0; i < n; ++i) stats().logAction("event" + std::to_string(i), {{"n", i}});
        settle();
    }
    // The first event of the day goes out alone; afterwards the day is done.
    void spendTodaysPost() {
        logN(1);
        ASSERT_EQ(posts().size(), 1u);
        server.clearLog();
    }
};

TEST_F(Stats, FirstEventOfAFreshInstallIsPostedAndTheDayRecorded) {
    logN(1);
    auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    const auto& r = sent[0];
    EXPECT_EQ(r.param("count"), "1");
    EXPECT_EQ(r.param("imei"), "dev&id=1");
    EXPECT_EQ(r.param("deviceid"), "dev&id=1");
    EXPECT_EQ(r.param("model"), "iPhone");
    EXPECT_EQ(r.param("vendor"), "appstore");
    EXPECT_EQ(r.param("method"), "batchLog");
    EXPECT_EQ(r.param("category"), "sunfall");
    EXPECT_EQ(r.param("keyfrom"), "sunfall.1.0.ios");
    EXPECT_EQ(r.param("screen"), "375x667");
    auto batch = nlohmann::json::parse(r.param("batchLog"));
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0]["action"], "event0");
    // Logged as the number 0, it arrives as text.
    EXPECT_EQ(batch[0]["n"], "0");
    EXPECT_EQ(batch[0]["source"], "sunfall");
    EXPECT_EQ(cached(), 0);
    EXPECT_EQ(sys::UserDefaults::standard().stringForKey(QNStats::kLastUpdateDateKey),
              QNStatsUtils::getToday());
}

// With today's post spent, ten rows still wait; the eleventh passes the limit, and the batch
// carries all eleven.
TEST_F(Stats, EleventhWaitingEventPostsEveryRow) {
    spendTodaysPost();
    logN(10);
    EXPECT_TRUE(posts().empty());
    EXPECT_EQ(cached(), 10);
    stats().logAction("eleventh", nlohmann::json::object());
    settle();
    auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("count"), "11");
    EXPECT_EQ(nlohmann::json::parse(sent[0].param("batchLog")).size(), 11u);
    EXPECT_EQ(cached(), 0);
}

TEST_F(Stats, AnAnswerOtherThan200KeepsEveryRow) {
    // 201 is a success in HTTP terms, yet the rows are kept: only 200 counts as delivered.
    for (int code : {201, 500}) {
        SCOPED_TRACE(code);
        status = code;
        server.clearLog();
        // Without a recorded day the next event is again the first of its day, so it posts at
        // once.
        stats().lastUpdateDate.reset();
        // Rows pile up across the loop: 0 and then 1 before each round, 2 after it, and the
        // stopped server below makes 3.
        const long long before = cached();
        logN(1);
        EXPECT_EQ(posts().size(), 1u);
        EXPECT_EQ(cached(), before + 1);
    }
    // A server that is gone keeps them too.
    server.stop();
    stats().lastUpdateDate.reset();
    logN(1);
    EXPECT_EQ(cached(), 3);
}

// Twelve events on a fresh day meet both reasons to post, yet nothing goes out while offline.
TEST_F(Stats, OfflineEventsWaitUntilTheNetworkReturns) {
    sys::Reachability::shared().setStatus(sys::Reachability::Status::NotReachable);
    logN(12);
    EXPECT_TRUE(posts().empty());
    EXPECT_EQ(cached(), 12);
    sys::Reachability::shared().setStatus(sys::Reachability::Status::ReachableViaWWAN);
    logN(1);
    auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    // One post with all 13 shows that the network's return sends nothing by itself; the next event
    // does.
    EXPECT_EQ(sent[0].param("count"), "13");
    EXPECT_EQ(cached(), 0);
}

TEST_F(Stats, FirstEventOfANewDayPosts) {
    spendTodaysPost();
    logN(3);
    EXPECT_TRUE(posts().empty());
    // Three rows are below the limit, so only the change of day can explain the post of 3 + 1
    // rows.
    advance(std::chrono::hours(24));
    logN(1);
    auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("count"), "4");
    EXPECT_EQ(cached(), 0);
    EXPECT_EQ(stats().lastUpdateDate, QNStatsUtils::getToday());
}

TEST_F(Stats, TheStoredDaySurvivesARestart) {
    spendTodaysPost();
    // Drops the instance along with its day in memory, so the new one has to read the day from the
    // stored defaults. A single event stays below the row limit, so silence means the day was
    // recognised.
    QNStats::resetForTesting();
    home.restart();
    stats().logServer = server.url(kLogPath);
    logN(1);
    EXPECT_TRUE(posts().empty());
}

TEST_F(Stats, ReservedCharactersArriveIntact) {
    // In a form body & ends a field, + reads as a space and % starts an escape; the quotes test
    // the JSON inside it.
    stats().logAction("a&b=c+d%", {{"postId", "http://x/?p=1&q=2"}, {"quote", "say \"hi\""}});
    settle();
    auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    auto batch = nlohmann::json::parse(sent[0].param("batchLog"));
    EXPECT_EQ(batch[0]["action"], "a&b=c+d%");
    EXPECT_EQ(batch[0]["postId"], "http://x/?p=1&q=2");
    EXPECT_EQ(batch[0]["quote"], "say \"hi\"");
}

TEST_F(Stats, AFailedSinglePostIsStoredAndGoesWithTheNextEvent) {
    status = 500;
    // Created as not cacheable, so it is posted on its own, with its text in a "click" field and
    // no batch around it.
    stats().logEvent(QNStatsClientEvent::createEvent(1, std::string("tap"), false));
    ASSERT_TRUE(server.waitForRequests(kLogPath, 1));
    EXPECT_EQ(posts()[0].param("click"), "tap");
    // The row is written after the reply: wait for it, bounded.
    auto& db = QNStatsDatabase::sharedInstance();
    // At most 2000 waits of 5 ms, about ten seconds, so a row that never appears fails the
    // assertion below instead of hanging.
    for (int i = 0; i < 2000 && db.logsCount(false) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(db.logsCount(false), 1);
    status = 200;
    server.clearLog();
    // With today marked as done, "next" gives no reason to post its own row. The batch of one
    // therefore holds just the stored tap.
    stats().lastUpdateDate = QNStatsUtils::getToday();
    stats().logAction("next", nlohmann::json::object());
    ASSERT_TRUE(server.waitForRequests(kLogPath, 1));
    for (int i = 0; i < 2000 && db.logsCount(false) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(db.logsCount(false), 0);
    auto batch = nlohmann::json::parse(posts()[0].param("batchLog"));
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0]["click"], "tap");
}

class StatsForms : public testsupport::AppTest {};

TEST_F(StatsForms, QueryEventText) {
    // Null becomes the text "null" and 3 becomes "3". The caller's own "date" wins over the
    // event's time, which the plain event below shows in that field.
    auto e = QNStatsClientQueryEvent::createEvent(
        0, std::string("go"), {{"empty", ""}, {"none", nullptr}, {"num", 3}, {"date", "d"}, {"t", "x"}}, true);
    auto j = nlohmann::json::parse(e->toJSON());
    EXPECT_EQ(j, nlohmann::json({{"action", "go"}, {"none", "null"}, {"num", "3"}, {"date", "d"}, {"t", "x"}}));
    auto plain = QNStatsClientEvent::createEvent(2, std::string("12"), true);
    EXPECT_EQ(plain->toJSON(), "{\"duration\":\"12\",\"date\":\"" + plain->time + "\"}");
    EXPECT_FALSE(QNStatsClientEvent::createEvent(7, std::string("x"), true)->category);
}

TEST_F(StatsForms, RowsReadBackAsStored) {
    auto& db = QNStatsDatabase::sharedInstance();
    db.insertLog(*QNStatsClientQueryEvent::createEvent(1, std::string("k"), {{"a", "b"}}, true));
    db.insertLog(std::string("action"), std::string("p"), "2020-01-01 00:00:00", true);
    auto rows = db.logsOfCacheable(true);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->rowType(), 1);
    // The cast relies on row type 1 meaning an event that carries a query.
    EXPECT_EQ(static_cast<QNStatsClientQueryEvent&>(*rows[0]).query, nlohmann::json({{"a", "b"}}));
    EXPECT_EQ(rows[1]->logType, "p");
    // The row was stored and found as cacheable, but the object read back doesn't say so; the flag
    // passed to the look-up is what counts.
    EXPECT_FALSE(rows[1]->isCachable);
    // The type filter finds the first row alone: type 1 is stored as "click", while the second was
    // stored as "action".
    EXPECT_EQ(db.logsOfCacheable(true, std::string("click")).size(), 1u);
    EXPECT_TRUE(db.deleteLogs(rows));
    EXPECT_EQ(db.logsCount(true), 0);
    EXPECT_EQ(db.getTransHistoryCount(), 0);
}

TEST_F(StatsForms, DurationNamesAndCommunityStyles) {
    // Today is marked as done and the network is off, so nothing is posted and all six rows stay
    // readable.
    QNStats::sharedInstance().lastUpdateDate = QNStatsUtils::getToday();
    sys::Reachability::shared().setStatus(sys::Reachability::Status::NotReachable);
    QNStats::sharedInstance().logDuration(12345.9, nlohmann::json::object());
    QNStats::sharedInstance().logDuration(-0.5, nlohmann::json::object());
    // No 64-bit whole number: "0", never a conversion past the range.
    for (double none : {1e300, -1e300, std::numeric_limits<double>::infinity(), std::nan("")})
        QNStats::sharedInstance().logDuration(none, nlohmann::json::object());
    auto rows = QNStatsDatabase::sharedInstance().logsOfCacheable(true);
    ASSERT_EQ(rows.size(), 6u);
    // Fractions are cut, not rounded: 12345.9 gives 12345, and -0.5 gives 0.
    EXPECT_EQ(rows[0]->logType, "12345");
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i]->logType, "0") << i;
    // This fixture has no tear-down of its own for the logger, so the day set above is dropped
    // here.
    QNStats::resetForTesting();

    struct Case { std::string text; bool image; double audio; const char* style; };
    // Audio counts only above 0.001, so that length alone is still "err" while 0.002 is audio.
    // Several parts are joined in the order audio, image, text.
    for (const Case& c : {Case{"", false, 0, "err"}, Case{"t", false, 0, "only_text"},
                          Case{"", true, 0, "only_image"}, Case{"", false, 0.001, "err"},
                          Case{"", false, 0.002, "only_audio"}, Case{"t", true, 2, "audio_and_image_and_text"}}) {
        EXPECT_EQ(QNStats::communityStyle(c.text, c.image, c.audio), c.style) << c.text << c.image << c.audio;
    }
}

TEST(StatsUtils, VersionsEscapesAndTheDay) {
    // The result is 0 for older, 1 for equal and 2 for newer. Parts compare as numbers, so 1.10 is
    // newer than 1.9, and a version with fewer parts is older than its longer form.
    EXPECT_EQ(QNStatsVersionCompare::compareVersion("1.2", "1.2.0"), 0);
    EXPECT_EQ(QNStatsVersionCompare::compareVersion("1.10", "1.9"), 2);
    EXPECT_EQ(QNStatsVersionCompare::compareVersion("1.2", "1.2"), 1);
    EXPECT_EQ(QNStatsVersionCompare::compareVersion("1.2.1", "1.3"), 0);
    EXPECT_EQ(QNStatsUtils::decodeFromPercentEscapeString("a+b%26"), "a b&");
    EXPECT_EQ(stringFromMD5(""), std::nullopt);
    EXPECT_EQ(stringFromMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");

    // The day of the last post is written with the week-based year, so it
    // reads a year off in the days around New Year.
    using namespace std::chrono;
    sys::Clock::setTimeZoneOffset(0);
    // 30 December 2024 is the Monday of week 1 of 2025, and 1 January 2021 falls in week 53 of
    // 2020; the June date shows the usual case, where both years agree.
    for (auto [when, day] : {std::pair{year{2024} / 12 / 30, "2025-12-30"}, std::pair{year{2021} / 1 / 1, "2020-01-01"},
                             std::pair{year{2021} / 6 / 15, "2021-06-15"}}) {
        testsupport::ScopedVirtualClock clock(sys_days{when} + hours{12});
        EXPECT_EQ(QNStatsUtils::getToday(), day);
    }
    // Restores the default offset, which would otherwise carry over into later tests.
    sys::Clock::setTimeZoneOffset(std::nullopt);
}

}  // namespace
