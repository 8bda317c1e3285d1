/*
 * Checks upload statistics from a single record to the request that carries them. Record keys, the
 * choice of local address and the conversion of addresses to numbers are tested by direct calls.
 * The posting test goes through the shared timer task: records are pooled, virtual time is
 * advanced to fire the interval, and the post runs on the background pool towards a loopback
 * server. The upload manager and the timer task are shared by the whole process, so the fixture
 * resets both before and after its test.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <map>

#include <nlohmann/json.hpp>

#include "SocialContact/storage/BLSIPUtils.h"
#include "SocialContact/storage/BLSStatisticsItems.h"
#include "SocialContact/storage/BLSUploadManager.h"
#include "platform/sys/DispatchQueue.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"

namespace {

// Inflates in one call into a fixed 65536 byte buffer; a longer result would not reach
// Z_STREAM_END and would fail the expectation.
std::string gunzip(const std::string& in) {
    z_stream z{};
    // 31 is 15 + 16: the largest window, with a gzip header and trailer expected instead of
    // zlib's.
    inflateInit2(&z, 31);
    std::string out(1 << 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    // Cuts the buffer to the bytes written, or the JSON parser would meet trailing NULs.
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

BLSStatisticsItems firstUpload() {
    BLSStatisticsItems s;
    s.clientIP = "192.0.2.4";
    s.uploaderHosts = std::vector<std::string>{"http://10.0.0.1", "http://10.0.0.2"};
    s.lbsIP = "http://198.51.100.6/lbs";
    s.lbsUseTime = 40;
    s.lbsSucc = 1;
    s.lbsHttpCode = 503;
    s.uploaderStartTime = 1000;
    // 1250 - 1000 gives the 250 expected under "i".
    s.uploaderEndTime = 1250;
    s.uploaderHttpCode = 200;
    s.dataSize = 77;
    s.bucketName = "b%20x";
    return s;
}

TEST(BLSStatisticsTest, RecordKeysFollowWhatHappened) {
    auto first = firstUpload();
    EXPECT_EQ(first.toJson(),
              "{\n\"a\":\"ios\",\n\"b\":3221225988,\n\"c\":\"1.0\",\n\"d\":3325256710,\n\"e\":167772161,\n\"f\":77,\n"
              "\"h\":40,\n\"i\":250,\n\"j\":1,\n\"l\":503,\n\"q\":\"b%20x\"\n}");
    EXPECT_EQ(first.lbsIP, "198.51.100.6");

    auto later = firstUpload();
    // With this set, "d", "h", "j" and "l" are left out although their values are still in the
    // record.
    later.hasLbsPushed = true;
    later.uploaderSucc = 2;
    later.uploaderHttpCode = 0;
    later.uploaderIndex = 1;
    later.chunkRetryCount = 2;
    later.netEnv = "3g";
    const auto json = nlohmann::json::parse(later.toJson());
    for (const char* absent : {"d", "h", "j", "l", "p"}) EXPECT_FALSE(json.contains(absent)) << absent;
    EXPECT_EQ(json["k"], 2);
    EXPECT_EQ(json["m"], 0);
    EXPECT_EQ(json["n"], 1);
    EXPECT_EQ(json["o"], 2);
    // Upload index 1 selects the second host, 10.0.0.2.
    EXPECT_EQ(json["e"], 167772162);
    EXPECT_EQ(json["g"], "3g");
}

TEST(BLSStatisticsTest, LocalAddressComesFromTheInterfacesWithoutLoopback) {
    using Table = std::map<std::string, std::string>;
    struct IpCase {
        std::optional<Table> interfaces;
        bool preferIPv4;
        std::string expected;
    };
    // No table and a table with loopback alone both give 0.0.0.0. Otherwise en0 wins over pdp_ip0,
    // and pdp_ip0 over eth0. The preferred family is looked for across the interfaces first:
    // wlan0's IPv4 beats eth0's IPv6, which is used when no other address is left.
    const IpCase cases[] = {
        {std::nullopt, true, "0.0.0.0"},
        {Table{{"lo/ipv4", "127.0.0.1"}, {"lo/ipv6", "::1"}}, true, "0.0.0.0"},
        {Table{{"en0/ipv4", "192.168.1.5"}, {"en0/ipv6", "fe80::1"}, {"pdp_ip0/ipv4", "10.1.1.1"}}, true, "192.168.1.5"},
        {Table{{"en0/ipv4", "192.168.1.5"}, {"en0/ipv6", "fe80::1"}}, false, "fe80::1"},
        {Table{{"pdp_ip0/ipv4", "10.1.1.1"}, {"eth0/ipv4", "172.16.0.2"}}, true, "10.1.1.1"},
        {Table{{"lo/ipv4", "127.0.0.1"}, {"eth0/ipv6", "fe80::2"}, {"wlan0/ipv4", "172.16.0.9"}}, true, "172.16.0.9"},
        {Table{{"eth0/ipv6", "fe80::2"}, {"lo/ipv4", "127.0.0.1"}}, true, "fe80::2"},
    };
    for (const auto& c : cases) EXPECT_EQ(BLSIPUtils::localIPFrom(c.interfaces, c.preferIPv4), c.expected);

    // This machine: whatever it has, never a loopback address.
    const std::string mine = BLSIPUtils::localIP(true);
    EXPECT_FALSE(mine.starts_with("127.")) << mine;
    EXPECT_NE(mine, "::1");
    const auto all = BLSIPUtils::getIPAddresses();
    ASSERT_TRUE(all.has_value());
    // A machine may name its loopback interface differently, so the entry is checked where it
    // exists.
    if (all->contains("lo/ipv4")) {
        EXPECT_EQ(all->at("lo/ipv4"), "127.0.0.1");
    }
}

TEST(BLSStatisticsTest, IpToLong) {
    // 192 * 16777216 + 2 * 256 + 4 = 3221225988, above the signed 32-bit range.
    EXPECT_EQ(BLSIPToLong::ipToLong("192.0.2.4"), 3221225988);
    EXPECT_EQ(BLSIPToLong::ipToLong(std::nullopt), 0);
    EXPECT_EQ(BLSIPToLong::ipToLong(""), 0);
    // Zero is the answer for whatever is not exactly four parts from 0 to 255, a port suffix
    // included.
    for (const char* other : {"fe80::1", "host.example", "1.2.3", "1.2.3.4.5", "1.2.3.256", "127.0.0.1:8080"})
        EXPECT_EQ(BLSIPToLong::ipToLong(other), 0) << other;
}

class BLSStatPostTest : public testsupport::AppTest {
protected:
    testsupport::HttpTestServer server;
    void SetUp() override {
        BLSUploadManager::resetForTesting();
        BLSStatTimeTask::shared().resetForTesting();
        server.start();
        BLSConfig conf;
        conf.BLSLbsHost = server.url("/");
        conf.BLSLbsHost.pop_back();
        BLSUploadManager::setGlobalConf(conf);
    }
    void TearDown() override {
        BLSStatTimeTask::shared().resetForTesting();
        server.stop();
        BLSUploadManager::resetForTesting();
    }
};

TEST_F(BLSStatPostTest, PoolIsPostedGzippedOnTheIntervalAndEmptied) {
    server.route("POST", "/stat/sdk", testsupport::HttpTestServer::Reply(200, ""));
    BLSStatTimeTask::shared().run();
    // Each tick posts on the background pool. The first one must be over
    // before the records arrive: run late, it would take some of them and
    // split the pool into two posts.
    advanceSeconds(120);
    // Virtual time does not cover the work on the pool's threads, so this waits in real time.
    ASSERT_TRUE(sys::waitForBackgroundIdle(std::chrono::seconds(30)));
    EXPECT_TRUE(server.requestsTo("/stat/sdk").empty()) << "an empty pool is not posted";
    BLSStatTimeTask::shared().addAnStatItem(firstUpload());
    BLSStatTimeTask::shared().addAnStatItem(firstUpload());
    advanceSeconds(120);
    ASSERT_TRUE(server.waitForRequests("/stat/sdk", 1));
    ASSERT_TRUE(sys::waitForBackgroundIdle(std::chrono::seconds(30)));
    const auto requests = server.requestsTo("/stat/sdk");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "version=1.0");
    EXPECT_EQ(requests[0].header("Content-Encoding"), "gzip");
    // The test server inflates a gzip body itself when it can.
    const std::string& body = requests[0].body;
    const auto doc = nlohmann::json::parse(body.starts_with("{") ? body : gunzip(body));
    EXPECT_EQ(doc["items"].size(), 2u);
    EXPECT_EQ(doc["items"][0]["b"], 3221225988);
    // No value means that the posted records have left the pool.
    EXPECT_FALSE(BLSStatTimeTask::shared().toJson());
}

}  // namespace
