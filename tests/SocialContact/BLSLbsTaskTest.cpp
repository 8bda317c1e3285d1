/*
 * Looks up upload hosts at "/lbs" on a local server and checks how the result is reported and
 * shared. A BLSLbsTask does one look-up and passes reply, time, status, success code and network
 * type to a handler. The handler from BLSUploadManager turns these into a shared record that
 * uploads read. The monitor task repeats the look-up when the network changes, and the timer task
 * repeats it at a fixed interval. Manager and tasks are shared instances, so the fixture resets
 * them around each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "SocialContact/storage/BLSLbsTask.h"
#include "SocialContact/storage/BLSUploadManager.h"
#include "platform/sys/Reachability.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"

namespace {

using Reply = testsupport::HttpTestServer::Reply;
using Status = sys::Reachability::Status;

struct LbsOutcome {
    nlohmann::json reply;
    std::int32_t status = 0;
    // Success is reported as 0 and failure as 1, so the initial -1 reveals a handler that was
    // never called.
    std::int32_t succ = -1;
    std::optional<std::string> net;
};

class BLSLbsTaskTest : public testsupport::AppTest {
protected:
    testsupport::HttpTestServer server;
    void SetUp() override {
        BLSUploadManager::resetForTesting();
        server.start();
        BLSConfig conf;
        conf.BLSLbsHost = server.url("/");
        // The trailing slash is removed so that the configured host holds just scheme, address and
        // port, and the path "/lbs" can follow it.
        conf.BLSLbsHost.pop_back();
        conf.BLSSoTimeout = 5;
        BLSUploadManager::setGlobalConf(conf);
    }
    void TearDown() override {
        // The repeating tasks are reset while the server still runs, before the server and the
        // manager configuration they depend on go away.
        BLSLbsTimerTask::resetForTesting();
        BLSLbsNetMonitorTask::resetForTesting();
        server.stop();
        BLSUploadManager::resetForTesting();
    }
    // The handler writes to a local by reference and the result is returned at once. This works
    // because fetchUploaderHosts calls the handler before it returns, including after its retries.
    LbsOutcome fetch(const std::optional<std::string>& net = std::nullopt) {
        LbsOutcome out;
        BLSLbsTask task([&](const nlohmann::json& reply, std::int64_t, std::int32_t status, std::int32_t succ,
                            const std::optional<std::string>& n) { out = {reply, status, succ, n}; });
        task.fetchUploaderHosts(net);
        return out;
    }
    static constexpr const char* kReply = R"({"lbs":"http://10.1.2.3/lbs","upload":["http://127.0.0.1:9","http://h2"]})";
};

TEST_F(BLSLbsTaskTest, SuccessfulLookupReportsTheReply) {
    server.route("GET", "/lbs", Reply(200, kReply, "application/json"));
    const LbsOutcome out = fetch("wifi");
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.succ, 0);
    EXPECT_EQ(out.net, "wifi");
    EXPECT_EQ(out.reply["lbs"], "http://10.1.2.3/lbs");
    ASSERT_EQ(server.requestsTo("/lbs").size(), 1u);
    EXPECT_EQ(server.requestsTo("/lbs")[0].query, "version=1.0");
}

TEST_F(BLSLbsTaskTest, FailuresAndHowOftenTheyAreTried) {
    struct Case {
        const char* name;
        Reply reply;
        std::int32_t status;
        size_t attempts;
    };
    Reply broken(200, std::string(200, 'x'));
    broken.breakOff = true;
    // Only the broken connection is tried again, up to three requests in total, and ends with
    // status -1. An answer from the server is final after one request, even a 503. Two rows fail
    // with status 200, so success has to be read from succ and not from the status.
    const Case cases[] = {
        {"server error", Reply(503, "busy"), 503, 1},
        {"not json", Reply(200, "hello"), 200, 1},
        {"json but no object", Reply(200, "[1,2]"), 200, 1},
        {"broken connection", broken, -1, 3},
    };
    for (const Case& c : cases) {
        server.clearLog();
        server.route("GET", "/lbs", c.reply);
        const LbsOutcome out = fetch();
        EXPECT_EQ(out.status, c.status) << c.name;
        EXPECT_EQ(out.succ, 1) << c.name;
        EXPECT_TRUE(out.reply.is_null()) << c.name;
        EXPECT_EQ(server.requestsTo("/lbs").size(), c.attempts) << c.name;
    }
}

TEST_F(BLSLbsTaskTest, SharedRecordIsReportedByTheFirstUploadOnly) {
    auto handler = BLSUploadManager::lbsCompleteHandler();
    handler(nlohmann::json::parse(kReply), 12, 200, 0, std::string("3g"));
    // Reading the record also marks it as pushed: this first read returns hasPushed false and the
    // next one true. The copy is kept so that the checks below do not read again.
    const BLSLbsInfo first = BLSUploadManager::lbsInfo();
    EXPECT_FALSE(first.hasPushed);
    EXPECT_EQ(first.lbsIP, "http://10.1.2.3/lbs");
    EXPECT_EQ(first.uploaderHosts, (std::vector<std::string>{"http://127.0.0.1:9", "http://h2"}));
    EXPECT_EQ(first.lbsUseTime, 12);
    EXPECT_TRUE(BLSUploadManager::lbsInfo().hasPushed);

    // A failed look-up without a network type keeps the type and clears the hosts.
    handler(nullptr, 30, -1, 1, std::nullopt);
    const BLSLbsInfo failed = BLSUploadManager::lbsInfo();
    // A new look-up result makes the record unreported again, even when the look-up failed.
    EXPECT_FALSE(failed.hasPushed);
    EXPECT_FALSE(failed.uploaderHosts);
    EXPECT_FALSE(failed.lbsIP);
    EXPECT_EQ(failed.lbsHttpCode, -1);
    EXPECT_EQ(failed.lbsSucc, 1);
    EXPECT_EQ(failed.net, "3g");

    // An empty host list is no list: uploads then use the default hosts.
    handler(nlohmann::json::parse(R"({"lbs":"http://10.1.2.3/lbs","upload":[]})"), 1, 200, 0, std::nullopt);
    EXPECT_FALSE(BLSUploadManager::lbsInfo().uploaderHosts);
}

TEST_F(BLSLbsTaskTest, NetworkMonitorLooksUpOnlyOnARealChangeOfNetwork) {
    server.route("GET", "/lbs", Reply(200, kReply, "application/json"));
    // The handler may run on another thread than the test, so the list is guarded and count()
    // takes the lock for each reading.
    std::mutex m;
    std::vector<std::optional<std::string>> nets;
    auto monitor = BLSLbsNetMonitorTask::sharedInstanceAndRunWithCompleteHandler(
        [&](const nlohmann::json&, std::int64_t, std::int32_t, std::int32_t, const std::optional<std::string>& net) {
            std::lock_guard lock(m);
            nets.push_back(net);
        });
    auto count = [&] {
        std::lock_guard lock(m);
        return nets.size();
    };
    // Starting the monitor already causes one look-up, before any change of network.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return count() == 1; }));
    EXPECT_EQ(monitor->status(), BLSLbsNetMonitorTask::kWifi);

    // Losing WiFi and getting it back is no change of network: the status stays kWifi. The total
    // of two requests at the end confirms that no extra look-up was made here.
    sys::Reachability::shared().setStatus(Status::NotReachable);
    sys::Reachability::shared().setStatus(Status::ReachableViaWiFi);
    testsupport::pumpIdle();
    EXPECT_EQ(monitor->status(), BLSLbsNetMonitorTask::kWifi);

    sys::Reachability::shared().setStatus(Status::ReachableViaWWAN);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return count() == 2; }));
    // The lock is held to the end of the test. The mutex is not recursive, so count() must not be
    // called below this line.
    std::lock_guard lock(m);
    EXPECT_EQ(nets, (std::vector<std::optional<std::string>>{"wifi", "3g"}));
    EXPECT_EQ(server.requestsTo("/lbs").size(), 2u);
    EXPECT_EQ(BLSLbsNetMonitorTask::sharedInstanceAndRunWithCompleteHandler(nullptr), monitor);
}

TEST_F(BLSLbsTaskTest, PeriodicTaskLooksUpAtOnceAndAtEveryInterval) {
    server.route("GET", "/lbs", Reply(200, kReply, "application/json"));
    std::atomic<int> calls = 0;
    BLSLbsTimerTask::sharedInstanceAndRunWithCompleteHandler(
        [&](const nlohmann::json&, std::int64_t, std::int32_t, std::int32_t, const std::optional<std::string>& net) {
            EXPECT_FALSE(net);
            ++calls;
        });
    // The first look-up has finished when the call returns, as nothing was pumped in between.
    EXPECT_EQ(calls.load(), 1);
    // The interval is 7200 seconds. One second short of it there is still a single request, and
    // the last second triggers the next look-up.
    advanceSeconds(7199);
    testsupport::pumpIdle();
    EXPECT_EQ(server.requestsTo("/lbs").size(), 1u);
    advanceSeconds(1);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return calls.load() == 2; }));
}

}  // namespace
