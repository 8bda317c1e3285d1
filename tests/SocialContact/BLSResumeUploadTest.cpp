/*
 * Runs whole uploads of BLSResumeUpload against two local servers and checks requests, progress,
 * records and statistics. A file goes out in chunks: each POST carries offset and context, and the
 * server's reply says where the next chunk starts. The hosts come from the shared record in
 * BLSUploadManager, and a failing host is given up for the next one in the list. A recorder lets a
 * later upload continue an earlier one. Manager and BLSStatTimeTask are shared, so they are reset
 * before and after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "SocialContact/storage/BLSBase64.h"
#include "SocialContact/storage/BLSFileRecorder.h"
#include "SocialContact/storage/BLSIPUtils.h"
#include "SocialContact/storage/BLSResumeRecord.h"
#include "SocialContact/storage/BLSResumeUpload.h"
#include "SocialContact/storage/BLSUploadManager.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"

namespace {

using Reply = testsupport::HttpTestServer::Reply;
using Request = testsupport::HttpTestServer::Request;
// 0x20000 is 131072 bytes. The tests rely on this being the chunk size in force unless they change
// the configuration.
constexpr std::uint32_t kChunk = 0x20000;

struct Result {
    // Empty until the completion has run, which is also how a second completion is noticed.
    std::optional<BLSResponseInfo> info;
    std::string key;
    nlohmann::json reply;
};

class BLSResumeUploadTest : public testsupport::AppTest {
protected:
    testsupport::HttpTestServer a, b;
    std::shared_ptr<BLSHttpManager> http = std::make_shared<BLSHttpManager>();

    void SetUp() override {
        BLSUploadManager::resetForTesting();
        BLSStatTimeTask::shared().resetForTesting();
        a.start();
        b.start();
        // The list must be set after the reset above. Server b joins only in the test that puts it
        // into the list.
        setHosts({host(a)});
    }
    void TearDown() override {
        a.stop();
        b.stop();
        BLSUploadManager::resetForTesting();
        BLSStatTimeTask::shared().resetForTesting();
    }
    static std::string host(const testsupport::HttpTestServer& s) { return "http://127.0.0.1:" + std::to_string(s.port()); }
    static void setHosts(std::vector<std::string> hosts) {
        // Writes the hosts straight into the shared record, so no look-up takes place.
        BLSUploadManager::updateLbsInfo("http://10.0.0.1/lbs", std::move(hosts), 5, 0, 200, std::nullopt);
    }
    Result upload(std::uint32_t size, std::shared_ptr<BLSRecorderDelegate> recorder = nullptr,
                  std::shared_ptr<BLSUploadOption> option = nullptr) {
        auto data = std::make_shared<std::vector<std::uint8_t>>(size);
        // Byte i is i * 7 modulo 256, so the content depends on the position and a test can tell
        // which part of the file arrived.
        for (std::uint32_t i = 0; i < size; ++i) (*data)[i] = static_cast<std::uint8_t>(i * 7);
        auto result = std::make_shared<Result>();
        // Bucket and key contain a space and a slash to exercise the escaping. Records planted by
        // the tests must use the key "rk" and the modification time 1700000000 given here, or they
        // would not be found or not fit.
        auto up = std::make_shared<BLSResumeUpload>(
            BLSResumeUpload::readData(data), size, "http", "my bucket", "a/b.mp3", "tok",
            [result](const BLSResponseInfo& info, const std::string& key, const nlohmann::json& reply) {
                EXPECT_FALSE(result->info) << "completion called twice";
                *result = {info, key, reply};
            },
            option, sys::TimePoint(std::chrono::seconds(1700000000)), recorder, "rk", http);
        up->run();
        // The upload finishes asynchronously, so the main loop is pumped until the completion has
        // run. The local pointer keeps the upload alive until then.
        EXPECT_TRUE(testsupport::pumpUntil([&] { return result->info.has_value(); }));
        return *result;
    }
    // The test server logs and routes the decoded path of "/my%20bucket/a%2Fb.mp3".
    static constexpr const char* kPath = "/my bucket/a/b.mp3";
};

TEST_F(BLSResumeUploadTest, ChunksFollowTheServersOffsetAndContext) {
    a.route("POST", kPath, [](const Request& r) {
        if (r.param("offset") == "0")
            return Reply(200, R"({"offset":131072.0,"context":"c+1/="})", "application/json");  // a whole number
        // The last offset is 131073, the full file size, which marks the upload as finished.
        return Reply(200, R"({"offset":131073,"context":"c2","requestID":"r9","callbackRetMsg":")" +
                              BLSBase64::encodeString("done") + "\"}",
                     "application/json");
    });
    // Progress comes from the HTTP client's worker while each body goes out.
    std::mutex progressMutex;
    std::vector<float> progress;
    auto option = std::make_shared<BLSUploadOption>(
        "audio/mpeg",
        [&](const std::string& key, float p) {
            std::lock_guard lock(progressMutex);
            EXPECT_EQ(key, "a%2Fb.mp3");
            progress.push_back(p);
        },
        std::nullopt, nullptr);
    // One byte more than a chunk gives the smallest upload with two requests.
    const Result r = upload(kChunk + 1, nullptr, option);
    ASSERT_TRUE(r.info->isOK()) << r.info->description();
    // The completion receives the key in its escaped form, not as it was passed in.
    EXPECT_EQ(r.key, "a%2Fb.mp3");
    EXPECT_EQ(r.info->callbackRetMsg(), "done");
    EXPECT_EQ(r.reply["requestID"], "r9");
    const auto requests = a.requestsTo(kPath);
    ASSERT_EQ(requests.size(), 2u);
    // The first request has no context, because only a reply can supply one. complete is false as
    // one byte remains after this chunk.
    EXPECT_EQ(requests[0].query, "offset=0&complete=false&version=1.0");
    EXPECT_EQ(requests[0].body.size(), kChunk);
    EXPECT_EQ(requests[0].header("x-bls-token"), "tok");
    EXPECT_EQ(requests[0].header("Content-Type"), "audio/mpeg");
    EXPECT_TRUE(requests[0].header("User-Agent").starts_with("Bls"));
    EXPECT_EQ(requests[1].query, "offset=131072&complete=true&context=c+1/=&version=1.0");  // as the server gave it
    ASSERT_EQ(requests[1].body.size(), 1u);
    // The single byte is the one at position 131072. 131072 * 7 is a multiple of 256, so its value
    // is 0.
    EXPECT_EQ(static_cast<std::uint8_t>(requests[1].body[0]), static_cast<std::uint8_t>(kChunk * 7));
    std::lock_guard lock(progressMutex);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The end of the first chunk must appear as a progress value of its own, before the final 1.0.
    EXPECT_NE(std::find(progress.begin(), progress.end(), 131072.0f / 131073.0f), progress.end());
    EXPECT_EQ(progress.back(), 1.0f);

    const auto stats = BLSStatTimeTask::shared().takeItems();
    // There is one item for the whole upload, not one per chunk, and uploaderSucc 0 stands for
    // success.
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].uploaderSucc, 0);
    EXPECT_EQ(stats[0].dataSize, kChunk + 1);
    EXPECT_EQ(stats[0].bucketName, "my%20bucket");
    EXPECT_EQ(stats[0].clientIP, BLSIPUtils::localIP(true));
}

TEST_F(BLSResumeUploadTest, ProgressRisesWithinAChunkWhileItsBodyIsSent) {
    // A chunk of several megabytes leaves in many writes.
    constexpr std::uint32_t kBigChunk = 0x600000;
    // The current configuration is copied and changed in one field, so the other settings stay in
    // force.
    BLSConfig conf = BLSUploadManager::globalConf();
    conf.BLSChunkSize = kBigChunk;
    BLSUploadManager::setGlobalConf(conf);
    a.route("POST", kPath, [](const Request& r) {
        // 0x600000 is 6291456, the end of the first chunk, and 6291466 is the full size with the
        // 10 extra bytes.
        return Reply(200, r.param("offset") == "0" ? R"({"offset":6291456,"context":"c"})" : R"({"offset":6291466})",
                     "application/json");
    });
    std::mutex progressMutex;
    std::vector<float> progress;
    auto option = std::make_shared<BLSUploadOption>([&](const std::string&, float p) {
        std::lock_guard lock(progressMutex);
        progress.push_back(p);
    });
    const Result r = upload(kBigChunk + 10, nullptr, option);
    ASSERT_TRUE(r.info->isOK()) << r.info->description();
    std::lock_guard lock(progressMutex);
    const float firstChunkEnd = static_cast<float>(kBigChunk) / static_cast<float>(kBigChunk + 10);
    const auto withinFirst = std::count_if(progress.begin(), progress.end(), [&](float p) { return p < firstChunkEnd; });
    EXPECT_GE(withinFirst, 2) << "progress only at the end of the chunk";
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // Sorted and without equal neighbours means strictly rising, so no progress value may be
    // reported twice.
    EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end()) << "a repeated value";
    EXPECT_EQ(progress.back(), 1.0f);
}

TEST_F(BLSResumeUploadTest, EmptyAndExactChunkFilesEndInOneChunk) {
    a.route("POST", kPath, [](const Request& r) {
        // The reply has to match the file size: 0 for the empty body and 131072 for the full
        // chunk.
        return Reply(200, std::string(R"({"offset":)") + (r.param("offset") == "0" && r.body.empty() ? "0" : "131072") + "}",
                     "application/json");
    });
    // An empty file still needs one request to be created, and a file of exactly one chunk must
    // not be followed by an empty second one. In both cases the first request already says
    // complete=true.
    for (std::uint32_t size : {0u, kChunk}) {
        a.clearLog();
        const Result r = upload(size);
        EXPECT_TRUE(r.info->isOK()) << size;
        ASSERT_EQ(a.requestsTo(kPath).size(), 1u) << size;
        EXPECT_EQ(a.requestsTo(kPath)[0].query, "offset=0&complete=true&version=1.0") << size;
    }
}

TEST_F(BLSResumeUploadTest, RetriesMoveToTheNextHostAndStopAtTheLast) {
    a.route("POST", kPath, Reply(503, "{}", "application/json"));
    b.route("POST", kPath, Reply(503, "{}", "application/json"));
    setHosts({host(a), host(b)});
    Result r = upload(10);
    EXPECT_EQ(r.info->statusCode(), 503);
    // Each host gets two attempts. That makes four requests, the first try and three retries,
    // which matches the chunkRetryCount of 3. uploaderIndex counts from 0, so 1 is the second
    // host.
    EXPECT_EQ(a.requestsTo(kPath).size(), 2u);
    EXPECT_EQ(b.requestsTo(kPath).size(), 2u);
    auto stats = BLSStatTimeTask::shared().takeItems();
    EXPECT_EQ(stats.at(0).chunkRetryCount, 3);
    EXPECT_EQ(stats.at(0).uploaderIndex, 1);
    EXPECT_EQ(stats.at(0).uploaderSucc, 1);

    a.clearLog();
    b.clearLog();
    b.route("POST", kPath, Reply(200, R"({"offset":10})", "application/json"));
    setHosts({host(a), host(b)});
    EXPECT_TRUE(upload(10).info->isOK());
    // Host a is still tried twice before the move, then b succeeds at its first attempt.
    EXPECT_EQ(a.requestsTo(kPath).size(), 2u);
    EXPECT_EQ(b.requestsTo(kPath).size(), 1u);

    a.clearLog();
    a.route("POST", kPath, Reply(520, "{}", "application/json"));
    setHosts({host(a), host(b)});
    // Status 520 is not retried, so the upload ends after one request although a second host is
    // available.
    EXPECT_EQ(upload(10).info->statusCode(), 520);
    EXPECT_EQ(a.requestsTo(kPath).size(), 1u);
}

TEST_F(BLSResumeUploadTest, ResumesFromARecordAndForgetsItWhenTheContextIsGone) {
    auto recorder = BLSFileRecorder::fileRecorderWithFolder(home.path() + "/rec");
    // The record fits the upload below in size and time and says that the first chunk is already
    // stored under the context "old".
    BLSResumeRecord::record(recorder, "rk", {kChunk + 5, kChunk, 1700000000, "old"});
    // Before it resumes, the upload asks with GET how far the server got. The POST then sends the
    // remaining 5 bytes, which leads to the offset 131077.
    a.route("GET", kPath, Reply(200, R"({"offset":131072})", "application/json"));
    a.route("POST", kPath, Reply(200, R"({"offset":131077,"context":"c3"})", "application/json"));
    EXPECT_TRUE(upload(kChunk + 5, recorder).info->isOK());
    auto log = a.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].query, "uploadContext&context=old&version=1.0");
    EXPECT_EQ(log[1].query, "offset=131072&complete=true&context=old&version=1.0");
    // After a successful upload the record is removed, as nothing is left to resume.
    EXPECT_FALSE(recorder->get("rk"));

    BLSResumeRecord::record(recorder, "rk", {kChunk + 5, kChunk, 1700000000, "old"});
    // A 404 to the GET means that the server no longer knows the context. The upload fails and
    // drops the record, so a later attempt is not tied to the lost context.
    a.route("GET", kPath, Reply(404, "{}", "application/json"));
    EXPECT_TRUE(upload(kChunk + 5, recorder).info->isContextNotExist());
    EXPECT_FALSE(recorder->get("rk"));
}

TEST_F(BLSResumeUploadTest, CancellationAfterAChunkKeepsTheRecord) {
    auto recorder = BLSFileRecorder::fileRecorderWithFolder(home.path() + "/rec");
    bool cancel = false;
    a.route("POST", kPath, [&](const Request&) {
        // The flag is set while the first chunk is being answered, so that chunk still succeeds
        // and the cancellation takes effect before the second is sent.
        cancel = true;
        return Reply(200, R"({"offset":131072,"context":"c1"})", "application/json");
    });
    auto option = std::make_shared<BLSUploadOption>(std::nullopt, nullptr, std::nullopt, [&] { return cancel; });
    const Result r = upload(kChunk + 1, recorder, option);
    EXPECT_TRUE(r.info->isCancelled());
    EXPECT_EQ(a.requestsTo(kPath).size(), 1u);
    // The record was written after the accepted chunk and survives the cancellation, so a new
    // upload could go on at offset 131072 with the context "c1".
    const auto rec = BLSResumeRecord::recoveryFromRecord(recorder, "rk", kChunk + 1, 1700000000);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->offset, kChunk);
    EXPECT_EQ(rec->context, "c1");
    // uploaderSucc 2 marks a cancelled upload, next to 0 for success and 1 for failure.
    EXPECT_EQ(BLSStatTimeTask::shared().takeItems().at(0).uploaderSucc, 2);
}

TEST_F(BLSResumeUploadTest, BadOffsetsEndTheUpload) {
    // The first body names an offset far beyond the 10 bytes of the file, the second names none at
    // all.
    for (const char* body : {R"({"offset":99})", R"({"context":"c"})"}) {
        a.clearLog();
        a.route("POST", kPath, Reply(200, body, "application/json"));
        const Result r = upload(10);
        EXPECT_FALSE(r.info->isOK()) << body;
        // The check sets an upper limit instead of an exact count: a server that keeps sending
        // such replies must not hold the upload in an endless loop.
        EXPECT_LE(a.requestsTo(kPath).size(), static_cast<size_t>(BLSResumeUpload::kMaxStalledReplies)) << body;
    }
}

}  // namespace
