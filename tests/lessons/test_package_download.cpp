// Mission package download against the loopback server: progress into a
// partial file, resume with Range, unpacking into the level folder, and the
// refusals (wrong content type, bad ids, hostile entries).
#include <gtest/gtest.h>

#include "app/QNFileManager.h"
#include "lessons/QNLessonDownLoad.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "tests/app/AppServerFixture.h"
#include "tests/app/ZipFixture.h"
#include "tests/support/AppHome.h"
#include "tests/support/HttpTestServer.h"

using testsupport::HttpTestServer;

namespace {

constexpr const char* kMission = "3-2-1-4-0-1";

// The callbacks of downloader() write into the fields below, and waitForOutcome() polls them. They
// capture the fixture by pointer, so a download has to end within its test. Nothing clears the
// fields between two downloads of one test; a test that loops has to reset them itself.
class PackageDownloadTest : public testsupport::AppTest {
protected:
    void SetUp() override {
        server.start();
        apptest::closeConnections();
        // The observer tells on which thread unpacking runs. The value stays unset as long as no
        // unpacking was tried, which lets a test tell "not at all" from "off the main thread".
        QNLessonDownLoad::setUnzipObserverForTesting([this](bool onMain) { unzipOnMain = onMain; });
    }
    void TearDown() override { server.stop(); }

    std::string package(const std::vector<testzip::Entry>& entries) {
        return testzip::zipBytes(entries, sys::joinPath(home.path(), "scratch.zip"));
    }
    std::shared_ptr<QNLessonDownLoad> downloader(const std::string& id, const std::string& url) {
        // Failure comes in two forms: a sys::Error when there is no usable exchange, such as a
        // refused id, and the HttpResponse when a reply came but no package could be unpacked from
        // it. They go to separate fields so that tests can tell which one happened.
        return QNLessonDownLoad::create(
            id, [this](float p) { progress.push_back(p); }, url,
            [this](auto&, const sys::HttpResponse&) { succeeded = true; },
            [this](auto&, const QNLessonDownLoad::FailureReason& why) {
                if (auto* e = std::get_if<sys::Error>(&why))
                    error = *e;
                else
                    failedReply = std::get<sys::HttpResponse>(why);
            });
    }
    bool waitForOutcome() {
        // Any of the three outcomes ends the wait, so a test must still check which one it was. A
        // true result says no more than that the download is over.
        return testsupport::pumpUntil([&] { return succeeded || error || failedReply; }, std::chrono::seconds(20));
    }
    // This is where the finished zip lies until it is unpacked. While bytes are still coming in,
    // they go to the same name with ".part" added.
    std::string tmpZip() { return sys::joinPath(sys::temporaryDirectory(), std::string("download/") + kMission + ".zip"); }

    HttpTestServer server;
    std::vector<float> progress;
    bool succeeded = false;
    std::optional<sys::Error> error;
    std::optional<sys::HttpResponse> failedReply;  // a package that came but did not unpack
    std::optional<bool> unzipOnMain;
};

TEST_F(PackageDownloadTest, DownloadsWithProgressUnpacksIntoTheLevelFolderAndRemovesTheZip) {
    const std::string json = R"({"items":[{"type":"choice"}]})";
    server.serveFile("/pkg/3-2-1-4-0-1.zip",
                     package({{"3-2-1-4-0-1/", ""}, {"3-2-1-4-0-1/3-2-1-4-0-1.json", json},
                              {"3-2-1-4-0-1/a.mp3", std::string(200000, 'a')}}),
                     "application/zip");
    auto d = downloader(kMission, server.url("/pkg/3-2-1-4-0-1.zip"));
    // Creating the downloader makes the folder, before show() sends anything.
    EXPECT_TRUE(sys::directoryExists(sys::joinPath(sys::temporaryDirectory(), "download")));
    d->show();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_TRUE(succeeded) << (error ? error->message : "");

    // The level folder takes the first two numbers and the last of the mission id, with zeros
    // between: 3-2-1-4-0-1 goes into 3-2-0-0-0-1.
    const std::string level = sys::joinPath(QNLessonDataDirectory(), "3-2-0-0-0-1");
    EXPECT_EQ(QNLessonDownLoad::missionFolderPath(kMission), level + "/3-2-1-4-0-1");
    EXPECT_EQ(sys::readFile(*QNLessonDownLoad::missionFilePath(kMission)), json);
    EXPECT_TRUE(sys::directoryExists(level + "/3-2-1-4-0-1"));
    EXPECT_FALSE(sys::fileExists(tmpZip()));
    EXPECT_FALSE(sys::fileExists(tmpZip() + ".part"));
    ASSERT_FALSE(progress.empty());
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
    // Comparing the optional with false checks two things: unpacking did run, and it ran off the
    // main thread. An unset value would fail here.
    EXPECT_EQ(unzipOnMain, false);
}

TEST_F(PackageDownloadTest, APausedDownloadResumesWithARangeRequest) {
    std::string media(300000, '\0');
    unsigned seed = 7;
    // The media is filled with pseudo-random bytes from a fixed seed. They hardly compress, so the
    // zip stays well above the 64 KB at which the server holds, and a piece lost or repeated at
    // the seam would show in the comparison at the end.
    for (auto& c : media) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    const std::string bytes = package({{"3-2-1-4-0-1/3-2-1-4-0-1.json", "{}"}, {"3-2-1-4-0-1/a.mp3", media}});
    const long long first = 64 * 1024;
    server.serveFile("/pkg.zip", bytes, "application/zip", first);
    auto d = downloader(kMission, server.url("/pkg.zip"));
    d->show();
    // Progress times the size gives the bytes received. Waiting for all 65536 makes the start of
    // the resumed request exact; pausing earlier would give some smaller number.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !progress.empty() && progress.back() * bytes.size() >= first; }));
    d->pauseDownLoad();
    d->pauseDownLoad();  // once is enough
    EXPECT_TRUE(d->isPaused());
    d->restartDownLoad();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_TRUE(succeeded) << (error ? error->message : "");
    const auto seen = server.requestsTo("/pkg.zip");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].hasHeader("Range"));
    // With 65536 bytes on disk the second request asks for "bytes=65536-", the first byte not yet
    // received.
    EXPECT_EQ(seen[1].header("Range"), "bytes=" + std::to_string(first) + "-");
    EXPECT_EQ(sys::readFile(*QNLessonDownLoad::missionFolderPath(kMission) + "/a.mp3"), media);
}

TEST_F(PackageDownloadTest, AnErrorPageOrAnotherTypeLeavesAnEmptyFileAndFailsWithTheReply) {
    struct Case {
        int status;
        const char* type;
    };
    // Each case is refused for its own reason: a good status with the wrong type, a bad status
    // with the wrong type, and a bad status with the right type. One mismatch is enough.
    for (const Case c : {Case{200, "text/html"}, Case{503, "text/html"}, Case{404, "application/zip"}}) {
        SCOPED_TRACE(c.status);
        server.route("GET", "/pkg.zip", HttpTestServer::Reply{c.status, "<html>maintenance</html>", c.type});
        ASSERT_TRUE(sys::createDirectory(sys::deletingLastPathComponent(tmpZip())));
        // A package from an earlier attempt lies in the way. It must not be unpacked as if it were
        // the new reply, and the empty file expected below shows it is gone.
        ASSERT_TRUE(sys::writeFile(tmpZip(), "an old whole package"));
        // Without these resets the wait would return at once on the previous case's reply.
        failedReply.reset();
        unzipOnMain.reset();
        auto d = downloader(kMission, server.url("/pkg.zip"));
        d->show();
        ASSERT_TRUE(waitForOutcome());
        ASSERT_TRUE(failedReply) << (error ? error->message : "");
        EXPECT_EQ(failedReply->status, c.status);
        EXPECT_FALSE(succeeded);
        EXPECT_EQ(sys::readFile(tmpZip()), "");  // stays until the next attempt deletes it
        EXPECT_FALSE(sys::fileExists(sys::joinPath(QNLessonDataDirectory(), "3-2-0-0-0-1")));
        // Unpacking is still tried, on the empty file, and its failure is what leads to the reply
        // being reported.
        EXPECT_EQ(unzipOnMain, false);
    }
}

TEST_F(PackageDownloadTest, HostileEntriesAreRefusedAndNothingLeavesTheLevelFolder) {
    server.serveFile("/pkg.zip",
                     package({{"3-2-1-4-0-1/3-2-1-4-0-1.json", "{}"}, {"../../evil.json", "x"},
                              {"3-2-1-4-0-1/link", "/", true}}),
                     "application/zip");
    auto d = downloader(kMission, server.url("/pkg.zip"));
    d->show();
    ASSERT_TRUE(waitForOutcome());
    ASSERT_TRUE(failedReply);
    EXPECT_EQ(failedReply->status, 200);
    EXPECT_FALSE(sys::fileExists(sys::joinPath(QNLessonDataDirectory(), "3-2-0-0-0-1/3-2-1-4-0-1")));
    // The climbing entry is looked for both in the lesson data folder, one step above the level
    // folder, and in the base directory.
    EXPECT_FALSE(sys::fileExists(sys::joinPath(QNBaseDirectory(), "evil.json")));
    EXPECT_FALSE(sys::fileExists(sys::joinPath(QNLessonDataDirectory(), "evil.json")));
    EXPECT_FALSE(sys::fileExists(tmpZip()));  // the zip opened, so it is gone
}

TEST_F(PackageDownloadTest, MissionIdsAreCheckedBeforeAnyPathIsBuilt) {
    // The ids climb upwards, have five parts instead of six, carry a path behind a valid id, use
    // letters for numbers, or are empty.
    for (const std::string id : {"../../../x", "3-2-1-4-0", "3-2-1-4-0-1/..", "a-b-c-d-e-f", ""}) {
        EXPECT_EQ(QNLessonDownLoad::temporaryZipPath(id), std::nullopt) << id;
        EXPECT_EQ(QNLessonDownLoad::missionFolderPath(id), std::nullopt) << id;
        EXPECT_FALSE(QNLessonDownLoad::unzipFile(id)) << id;
        // The error of the previous id has to go first, or the wait would end before this one was
        // reported.
        error.reset();
        auto d = downloader(id, server.url("/pkg.zip"));
        d->show();
        ASSERT_TRUE(waitForOutcome());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, QNLessonDownLoad::BadMissionId);
    }
    // The address given was a working one on this server, so no request at all means the id was
    // refused before the network was used.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PackageDownloadTest, NotAZipLeavesTheFileAndFails) {
    server.route("GET", "/pkg.zip", HttpTestServer::Reply{200, "this is no zip", "application/zip"});
    auto d = downloader(kMission, server.url("/pkg.zip"));
    d->show();
    ASSERT_TRUE(waitForOutcome());
    ASSERT_TRUE(failedReply);
    // The failure carries a reply with status 200: the transfer was in order, and it was the
    // content that could not be opened.
    EXPECT_EQ(failedReply->status, 200);
    EXPECT_TRUE(sys::fileExists(tmpZip()));  // kept until the next attempt deletes it
}

}  // namespace
