// Unpacking zips from outside: hostile entry names and links are refused and
// nothing lands outside the destination.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "app/QNZipArchive.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "tests/app/ZipFixture.h"
#include "tests/support/AppHome.h"
#include "tests/support/FileSizeCap.h"

namespace fs = std::filesystem;

namespace {

// Builds small archives, unpacks them below the test's app home, and checks both the returned
// Result and what is left on disk. zip() writes to the same pkg.zip each time, so an archive has
// to be unpacked before the next one is built. The refusal and failure tests look at the
// destination and also at the places around it, since a correct Result alone would not show that
// nothing was written there.
class ZipTest : public testsupport::AppTest {
protected:
    std::string dir(const std::string& name) { return sys::joinPath(home.path(), name); }
    std::string zip(const std::vector<testzip::Entry>& entries) {
        const std::string path = dir("pkg.zip");
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a string.
        EXPECT_TRUE(testzip::writeZip(path, entries));
        return path;
    }
};

TEST_F(ZipTest, UnpacksFoldersAndFilesOverwritingOldOnes) {
    const std::string out = dir("out");
    ASSERT_TRUE(sys::createDirectory(out + "/m1"));
    ASSERT_TRUE(sys::writeFile(out + "/m1/m1.json", "old"));
    std::string deepest = "m1/";  // as deep as a name may go
    // "m1" is the first part and deep.txt the last, so the loop adds the cap less two. With a cap
    // of 5 the name would be m1/d/d/d/deep.txt, exactly 5 parts.
    for (size_t i = 2; i < QNZipArchive::kMaxNameDepth; ++i) deepest += "d/";
    deepest += "deep.txt";
    auto path = zip({{"m1/", ""}, {"m1/m1.json", R"({"items":[]})"}, {"m1/media/a.mp3", "AAA"}, {deepest, "D"}});
    EXPECT_EQ(QNZipArchive::unzip(path, out), QNZipArchive::Result::Unpacked);
    EXPECT_EQ(sys::readFile(out + "/m1/m1.json"), R"({"items":[]})");
    EXPECT_EQ(sys::readFile(out + "/m1/media/a.mp3"), "AAA");
    EXPECT_EQ(sys::readFile(out + "/" + deepest), "D");
}

TEST_F(ZipTest, HostileEntriesRefuseTheWholeArchive) {
    std::string deep;
    for (size_t i = 0; i < 2'000; ++i) deep += "a/";
    std::string deepest;  // one part past the cap
    // As many folders as the cap allows, so the file name added below makes one part too many.
    for (size_t i = 0; i < QNZipArchive::kMaxNameDepth; ++i) deepest += "a/";
    // The good ok.txt comes first in each archive, so a refusal that came only on reaching the
    // second entry would leave it behind. The third field marks an entry as a link, with its
    // content as the target.
    const std::vector<std::vector<testzip::Entry>> archives = {
        {{"ok.txt", "x"}, {"../escape.txt", "x"}},
        {{"ok.txt", "x"}, {"a/../../escape.txt", "x"}},
        {{"ok.txt", "x"}, {"/tmp/escape.txt", "x"}},
        {{"ok.txt", "x"}, {"..\\escape.txt", "x"}},
        {{"ok.txt", "x"}, {"C:/escape.txt", "x"}},
        {{"ok.txt", "x"}, {"link", "/etc", true}},
        {{"ok.txt", "x"}, {deep + "escape.txt", "x"}},
        {{"ok.txt", "x"}, {deepest + "escape.txt", "x"}},
    };
    for (size_t i = 0; i < archives.size(); ++i) {
        // The extra "level" keeps a one-step climb inside the app home, where it can be looked
        // for: for archive 0, "../escape.txt" from out0/level would land at out0/escape.txt.
        const std::string out = dir("out" + std::to_string(i)) + "/level";
        std::string message;
        EXPECT_EQ(QNZipArchive::unzip(zip(archives[i]), out, &message), QNZipArchive::Result::UnsafeEntry)
            << archives[i][1].name.substr(0, 64);
        EXPECT_FALSE(message.empty());
        EXPECT_FALSE(sys::fileExists(out + "/ok.txt"));
        EXPECT_FALSE(sys::fileExists(dir("out" + std::to_string(i)) + "/escape.txt"));
    }
}

TEST_F(ZipTest, ALinkAlreadyInTheFolderIsNotFollowed) {
    const std::string out = dir("out");
    const std::string outside = dir("outside");
    ASSERT_TRUE(sys::createDirectory(out));
    ASSERT_TRUE(sys::createDirectory(outside));
    // One link stands in for a folder on the way to a file, the other for the file itself.
    // target.txt does not exist, so writing through the second link would create it.
    fs::create_directory_symlink(outside, out + "/m1");
    fs::create_symlink(outside + "/target.txt", out + "/file.txt");
    EXPECT_EQ(QNZipArchive::unzip(zip({{"file.txt", "inside"}}), out), QNZipArchive::Result::Unpacked);
    EXPECT_FALSE(sys::fileExists(outside + "/target.txt"));
    EXPECT_EQ(sys::readFile(out + "/file.txt"), "inside");
    // A link in the file's own place is replaced, but a linked folder on the way makes the
    // unpacking fail.
    EXPECT_EQ(QNZipArchive::unzip(zip({{"m1/m1.json", "x"}}), out), QNZipArchive::Result::Failed);
    EXPECT_TRUE(sys::listDirectory(outside).empty());
    // A FIFO in a file's place is not waited on: the package fails.
    ASSERT_EQ(mkfifo((out + "/fifo.txt").c_str(), 0600), 0);
    const std::string package = zip({{"fifo.txt", "x"}});
    // Opening a FIFO to write can block until a reader comes, so the unpacking runs in a child
    // with a time limit and cannot hang the test run. Exit code 0 stands for Result::Failed.
    EXPECT_EQ(testsupport::exitCodeInChildWithin(
                  [&] { return QNZipArchive::unzip(package, out) == QNZipArchive::Result::Failed ? 0 : 1; },
                  std::chrono::seconds(20)),
              0);
    // The FIFO was there before, so the failed unpacking must neither replace nor remove it.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(out + "/fifo.txt")));
}

TEST_F(ZipTest, PackagesPastTheCapsAreRefusedWhole) {
    const std::string zeros(200'000, '\0');  // deflates to a few hundred bytes
    const QNZipArchive::Limits small{.maxBytes = 100'000, .maxRatio = 100, .ratioFloorBytes = 1'000};
    struct Case {
        const char* what;
        std::vector<testzip::Entry> entries;
        QNZipArchive::Limits limits;
        QNZipArchive::Result want;
    };
    // Each refusal isolates one limit. The 200,000 zeros pass the 100,000 byte cap while a ratio
    // of 1,000,000 stays out of the way; then a 1,000,000 byte cap lets them by, and the floor of
    // 1,000 brings the ratio into play. Fields left out keep their defaults.
    const Case cases[] = {
        {"past the cap", {{"a.txt", "x"}, {"big.bin", zeros}}, {.maxBytes = 100'000, .maxRatio = 1'000'000}, QNZipArchive::Result::TooLarge},
        {"past the ratio", {{"a.txt", "x"}, {"big.bin", zeros}}, {.maxBytes = 1'000'000, .ratioFloorBytes = 1'000}, QNZipArchive::Result::TooLarge},
        {"ratio under its floor", {{"a.txt", "x"}, {"big.bin", zeros}}, {.maxBytes = 1'000'000}, QNZipArchive::Result::Unpacked},
        {"within both", {{"a.txt", "x"}, {"small.bin", std::string(2'000, 'z')}}, small, QNZipArchive::Result::Unpacked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir("out") + "/level";
        std::string message;
        EXPECT_EQ(QNZipArchive::unzip(zip(c.entries), out, &message, c.limits), c.want) << message;
        EXPECT_EQ(sys::fileExists(out + "/a.txt"), c.want == QNZipArchive::Result::Unpacked);
        // "out" is only the parent of the destination, so this checks that a refusal leaves no
        // newly made parent folder either.
        EXPECT_EQ(sys::fileExists(dir("out")), c.want == QNZipArchive::Result::Unpacked);
        // Without this the next case would find a.txt and the folder of the one before.
        fs::remove_all(dir("out"));
    }
}

TEST_F(ZipTest, AFailurePartWayRemovesWhatItWrote) {
    const std::string out = dir("out");
    // A folder cannot be overwritten by a file of the same name, so the failure comes at the
    // second entry, after a.mp3 has had its turn.
    ASSERT_TRUE(sys::createDirectory(out + "/b.txt"));  // in the way of the second file
    ASSERT_TRUE(sys::writeFile(out + "/keep.txt", "mine"));
    std::string message;
    EXPECT_EQ(QNZipArchive::unzip(zip({{"m1/media/a.mp3", "AAA"}, {"b.txt", "B"}}), out, &message),
              QNZipArchive::Result::Failed);
    EXPECT_NE(message.find("b.txt"), std::string::npos) << message;
    // Folders made by this run go along with their files, while keep.txt and the b.txt folder,
    // which were there before, stay.
    EXPECT_FALSE(sys::fileExists(out + "/m1"));
    EXPECT_EQ(sys::readFile(out + "/keep.txt"), "mine");
    EXPECT_TRUE(fs::is_directory(out + "/b.txt"));
}

TEST_F(ZipTest, NotAZipCannotBeOpened) {
    // An error page saved under a zip's name and a path with no file give the same result.
    ASSERT_TRUE(sys::writeFile(dir("bad.zip"), "<html>error</html>"));
    EXPECT_EQ(QNZipArchive::unzip(dir("bad.zip"), dir("out")), QNZipArchive::Result::CannotOpen);
    EXPECT_EQ(QNZipArchive::unzip(dir("missing.zip"), dir("out")), QNZipArchive::Result::CannotOpen);
}

}  // namespace
