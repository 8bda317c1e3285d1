/*
 * Drives uploads against a loopback server that plays both the look-up host and the storage host.
 * The fixture stores the server's address in the user defaults, and the look-up reply names the
 * same server for uploads, so each file comes back to it. Completions arrive off the main thread
 * and write into a shared outcome under its mutex, while the test pumps until the outcome is
 * filled. The manager is shared by the process and is reset around each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "SocialContact/storage/BLSLbsTask.h"
#include "SocialContact/storage/BLSUploadManager.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Files.h"
#include "platform/sys/UserDefaults.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"

namespace {

using Reply = testsupport::HttpTestServer::Reply;

// Written by the completing thread and polled by the test thread. A set info marks the upload as
// finished, so the polling has to hold m.
struct UploadOutcome {
    std::mutex m;
    std::optional<BLSResponseInfo> info;
    std::string key;
    bool onMain = false;
};

class BLSUploadManagerTest : public testsupport::AppTest {
protected:
    testsupport::HttpTestServer server;
    // Taken while the fixture is built, on the thread that runs the test, for completions to
    // compare themselves with.
    std::thread::id mainThread = std::this_thread::get_id();
    void SetUp() override {
        BLSUploadManager::resetForTesting();
        server.start();
        std::string base = server.url("/");
        base.pop_back();
        // Must be stored before a test creates its manager, because the shared one does its
        // look-up on creation.
        sys::UserDefaults::standard().setObject(base, BLSConfig::kLbsHostKey);
        server.route("GET", "/lbs",
                     Reply(200, R"({"lbs":"http://127.0.0.1/lbs","upload":[")" + base + "\"]}", "application/json"));
    }
    void TearDown() override {
        sys::DispatchQueue::global().sync([] {});
        server.stop();
        BLSUploadManager::resetForTesting();
    }
    BLSUploadManager::Completion into(std::shared_ptr<UploadOutcome> out) {
        // The outcome is captured by shared pointer, so a completion that comes after a timed-out
        // wait still writes to live memory.
        return [out, main = mainThread](const BLSResponseInfo& info, const std::string& key, const nlohmann::json&) {
            std::lock_guard lock(out->m);
            out->info = info;
            out->key = key;
            out->onMain = std::this_thread::get_id() == main;
        };
    }
    std::shared_ptr<UploadOutcome> wait(std::shared_ptr<UploadOutcome> out) {
        // The completion fills its fields under one hold of the lock, so once info is seen the key
        // and the thread flag are there as well.
        EXPECT_TRUE(testsupport::pumpUntil([&] {
            std::lock_guard lock(out->m);
            return out->info.has_value();
        }));
        return out;
    }
};

TEST_F(BLSUploadManagerTest, ArgumentErrors) {
    BLSUploadManager manager;
    const std::string file = home.path() + "/voice.mp3";
    sys::writeFile(file, "abc");
    struct Case {
        std::string path, bucket, key, token;
        std::int32_t status;
        // Null where the status alone is checked.
        const char* message;
    };
    // The rows also fix the order of the checks. With everything empty the missing input is
    // reported, so the path comes first; with bucket and token both empty the token is reported,
    // so it comes before bucket and key.
    const Case cases[] = {
        {file, "", "k", "t", -3, "bucket or key is empty"},
        {file, "", "k", "", -3, "no token"},
        {"", "b", "k", "t", -3, "no input data"},
        {"", "", "", "", -3, "no input data"},
        {home.path() + "/missing.mp3", "b", "k", "t", -4, nullptr},
    };
    for (const Case& c : cases) {
        auto out = std::make_shared<UploadOutcome>();
        manager.putFileByHttp(c.path, c.bucket, c.key, c.token, into(out), nullptr);
        wait(out);
        EXPECT_EQ(out->info->statusCode(), c.status) << c.path << c.bucket;
        if (c.message) {
            EXPECT_EQ(out->info->errorText(), c.message);
        }
        EXPECT_EQ(out->key, c.key);
        // Even an upload refused for its arguments is answered off the main thread.
        EXPECT_FALSE(out->onMain);
    }
    // Without a completion there is nowhere to report to, so this misuse throws instead.
    EXPECT_THROW(manager.putFileByHttp(file, "b", "k", "t", nullptr, nullptr), std::invalid_argument);
}

TEST_F(BLSUploadManagerTest, SharedManagerUploadsAFileToTheLookedUpHost) {
    std::atomic<int> keyGenCalls = 0;
    auto manager = BLSUploadManager::sharedInstanceWithRecorder(nullptr, [&](const std::string& k, const std::string&) {
        ++keyGenCalls;
        return k;
    });
    // A second call returns the existing manager, whatever arguments it brings.
    EXPECT_EQ(BLSUploadManager::sharedInstanceWithRecorder(nullptr, nullptr), manager);
    // The look-up at creation has happened; the network monitor may add its
    // own in the background when the network reads as Wi-Fi.
    EXPECT_GE(server.requestsTo("/lbs").size(), 1u);
    server.route("POST", "/voice/v1.mp3", Reply(200, R"({"offset":3})", "application/json"));
    const std::string file = home.path() + "/voice.mp3";
    sys::writeFile(file, "abc");
    auto out = std::make_shared<UploadOutcome>();
    manager->putFileByHttp(file, "voice", "v1.mp3", "tok", into(out), nullptr);
    wait(out);
    EXPECT_TRUE(out->info->isOK()) << out->info->description();
    EXPECT_EQ(server.requestsTo("/voice/v1.mp3").at(0).body, "abc");
    EXPECT_EQ(keyGenCalls.load(), 0);  // no record store: the key itself

    // Each chunk is read from the file as it goes out: a file cut short
    // after the first chunk ends the upload instead of sending bytes read
    // before.
    const std::uint32_t chunk = BLSUploadManager::globalConf().BLSChunkSize;
    // Ten bytes more than one chunk, so a complete upload would take two requests.
    sys::writeFile(file, std::string(chunk + 10, 'x'));
    server.route("POST", "/voice/v2.mp3", [&](const testsupport::HttpTestServer::Request&) {
        // Runs before the first chunk is answered, so the file is already five bytes long when the
        // client wants to read from offset chunk, and it finds nothing there.
        sys::writeFile(file, "short");
        return Reply(200, R"({"offset":)" + std::to_string(chunk) + R"(,"context":"c"})", "application/json");
    });
    out = std::make_shared<UploadOutcome>();
    manager->putFileByHttp(file, "voice", "v2.mp3", "tok", into(out), nullptr);
    wait(out);
    EXPECT_EQ(out->info->statusCode(), BLSResponseInfo::kFileError) << out->info->description();
    EXPECT_EQ(server.requestsTo("/voice/v2.mp3").size(), 1u);

    // The file is the one opened when the upload began: one put in its
    // place meanwhile (a new recording removes the old file and writes
    // anew) is not what the later chunks carry.
    sys::writeFile(file, std::string(chunk + 10, 'a'));
    server.route("POST", "/voice/v3.mp3", [&](const testsupport::HttpTestServer::Request& r) {
        // The second chunk starts at a non-zero offset. Answering chunk + 10, the full length,
        // ends the upload.
        if (r.param("offset") != "0") return Reply(200, R"({"offset":)" + std::to_string(chunk + 10) + "}", "application/json");
        // The removal matters: writing over the file would change the one the upload has open, as
        // the case before shows. After it, the new content belongs to a different file.
        sys::removeItem(file);
        sys::writeFile(file, std::string(chunk + 10, 'b'));
        return Reply(200, R"({"offset":)" + std::to_string(chunk) + R"(,"context":"c"})", "application/json");
    });
    out = std::make_shared<UploadOutcome>();
    manager->putFileByHttp(file, "voice", "v3.mp3", "tok", into(out), nullptr);
    wait(out);
    EXPECT_TRUE(out->info->isOK()) << out->info->description();
    const auto sent = server.requestsTo("/voice/v3.mp3");
    ASSERT_EQ(sent.size(), 2u);
    // The last ten bytes are still the old file's 'a', not the 'b' now found at the path.
    EXPECT_EQ(sent[1].body, std::string(10, 'a'));
}

// The client's requests go with the connection's cookie handling: what a
// storage host set comes back to it with the later look-up, chunk and
// statistics requests.
TEST_F(BLSUploadManagerTest, TheStorageHostsCookiesGoBackWithEveryRequest) {
    std::string base = server.url("/");
    base.pop_back();
    // Replaces the fixture's route with one that sets a cookie. It has to be in place before the
    // manager is created, since that first look-up is what receives the cookie.
    server.route("GET", "/lbs",
                 Reply(200, R"({"lbs":"http://127.0.0.1/lbs","upload":[")" + base + "\"]}", "application/json",
                       {{"Set-Cookie", "bls=1; Path=/"}}));
    server.route("POST", "/voice/c.mp3", Reply(200, R"({"offset":3})", "application/json"));
    server.route("POST", "/stat/sdk", Reply(200, ""));
    auto manager = BLSUploadManager::sharedInstanceWithRecorder(nullptr, nullptr);
    const std::string file = home.path() + "/c.mp3";
    sys::writeFile(file, "abc");
    auto out = std::make_shared<UploadOutcome>();
    manager->putFileByHttp(file, "voice", "c.mp3", "tok", into(out), nullptr);
    wait(out);
    ASSERT_TRUE(out->info->isOK()) << out->info->description();
    EXPECT_EQ(server.requestsTo("/voice/c.mp3").at(0).header("Cookie"), "bls=1");
    // The finished upload has left a statistics record, and passing the interval makes the timer
    // post it.
    advanceSeconds(BLSUploadManager::globalConf().BLSMoniterInterval);
    // The post comes from another thread, so it must have arrived before at(0) reads it.
    ASSERT_TRUE(server.waitForRequests("/stat/sdk", 1));
    EXPECT_EQ(server.requestsTo("/stat/sdk").at(0).header("Cookie"), "bls=1");
    // A further look-up made directly, with its result ignored. The request has been made by the
    // time the call returns, so back() below is a look-up later than the one that set the cookie.
    BLSLbsTask([](const nlohmann::json&, std::int64_t, std::int32_t, std::int32_t, const std::optional<std::string>&) {
    }).fetchUploaderHosts(std::nullopt);
    EXPECT_EQ(server.requestsTo("/lbs").back().header("Cookie"), "bls=1");
}

}  // namespace
