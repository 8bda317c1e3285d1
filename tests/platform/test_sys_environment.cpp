/*
 * Checks the sys file, bundle and device helpers against a real file system, mostly inside the
 * home that the AppTest fixture supplies. Such tests build paths from home.path() or the folder
 * functions, change the disk, then read the result back. Some call home.restart() midway to tell
 * what is kept on disk, such as the device identifier, from what is dropped, such as a test value
 * for free space. The cases that put a FIFO in a file's place run under a 20 second limit, since
 * opening one can block.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>

#include "platform/sys/Bundle.h"
#include "platform/sys/Device.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "tests/support/AppHome.h"
#include "tests/support/FileSizeCap.h"

using namespace std::chrono_literals;
using testsupport::AppTest;

using SandboxTest = AppTest;

TEST_F(SandboxTest, FoldersLiveUnderTheHomeAndAreCreatedOnDemand) {
    const std::string h = home.path();
    EXPECT_EQ(sys::homeDirectory(), h);
    // This has to come before the table below, whose initializers call the folder functions and so
    // create the folders.
    EXPECT_FALSE(sys::directoryExists(h + "/Library/Caches"));
    const std::pair<std::string, std::string> cases[] = {
        {sys::documentsDirectory(), h + "/Documents"},
        {sys::applicationSupportDirectory(), h + "/Library/Application Support"},
        {sys::cachesDirectory(), h + "/Library/Caches"},
        {sys::temporaryDirectory(), h + "/tmp"},
        {sys::appGroupContainer("group.mirelo.sunfall"), h + "/Shared/AppGroup/group.mirelo.sunfall"},
    };
    for (const auto& [got, want] : cases) {
        EXPECT_EQ(got, want);
        EXPECT_TRUE(sys::directoryExists(want)) << want;
    }
    // A group name that would climb out of the shared folder yields an empty path, not a folder
    // elsewhere.
    EXPECT_EQ(sys::appGroupContainer("../escape"), "");
    EXPECT_EQ(sys::appGroupContainer(".."), "");
    // What stands for a folder that must not be written: nothing can be
    // made there, and it names the folder it stands for.
    const std::string tmp = h + "/tmp";
    EXPECT_FALSE(sys::createDirectory(sys::nowhere(tmp)));
    // Marking a path twice equals marking it once, and fromNowhere undoes the mark while leaving
    // ordinary paths alone.
    EXPECT_EQ(sys::nowhere(sys::nowhere(tmp)), sys::nowhere(tmp));
    EXPECT_EQ(sys::fromNowhere(sys::nowhere(tmp)), tmp);
    EXPECT_EQ(sys::fromNowhere(tmp), tmp);
    // Sharing its first letters with /dev/null does not make a path a marked one, so this comes
    // back unchanged.
    EXPECT_EQ(sys::fromNowhere("/dev/nullish/x"), "/dev/nullish/x");
}

TEST(SandboxHome, EnvironmentChoosesTheDefaultHome) {
    const char* old = std::getenv("SUNFALL_HOME");
    // The value is copied because the setenv and unsetenv calls below may invalidate the pointer
    // that getenv returned. After that, old serves only as a flag that the variable was set.
    std::string saved = old ? old : "";
    setenv("SUNFALL_HOME", "/tmp/sunfall-env-home", 1);
    EXPECT_EQ(sys::homeDirectory(), "/tmp/sunfall-env-home");
    unsetenv("SUNFALL_HOME");
    if (const char* h = std::getenv("HOME")) {
        EXPECT_EQ(sys::homeDirectory(), std::string(h) + "/.sunfall");
    }
    if (old) setenv("SUNFALL_HOME", saved.c_str(), 1);
}

TEST_F(SandboxTest, FileHelpersWriteListMoveAndRemove) {
    const std::string dir = sys::joinPath(sys::documentsDirectory(), "lorixDB/");
    ASSERT_TRUE(sys::createDirectory(dir));
    const std::string a = sys::joinPath(dir, "a.json"), b = sys::joinPath(dir, "b.json");
    ASSERT_TRUE(sys::writeFileAtomically(a, "{\"x\":1}"));
    ASSERT_TRUE(sys::writeFileAtomically(a, "{\"x\":2}"));
    EXPECT_EQ(sys::readFile(a), "{\"x\":2}");
    EXPECT_EQ(sys::listDirectory(dir), (std::vector<std::string>{"a.json"}));  // no temporaries left
    ASSERT_TRUE(sys::writeFile(b, "old"));
    EXPECT_TRUE(sys::moveItem(a, b));  // replaces the target
    EXPECT_EQ(sys::readFile(b), "{\"x\":2}");
    EXPECT_FALSE(sys::fileExists(a));
    EXPECT_EQ(sys::fileSize(b), 7u);
    ASSERT_TRUE(sys::createDirectory(dir + "/sub/deeper"));
    ASSERT_TRUE(sys::writeFile(dir + "/sub/deeper/c", "12345"));
    // Paths are relative to dir, and folders are listed as well as the files inside them.
    EXPECT_EQ(sys::subpaths(dir), (std::vector<std::string>{"b.json", "sub", "sub/deeper", "sub/deeper/c"}));
    // The 7 bytes of b.json plus the 5 bytes of c; the folders themselves add nothing.
    EXPECT_EQ(sys::totalFileSize(dir), 12u);
    EXPECT_TRUE(sys::copyItem(dir + "/sub", dir + "/copy"));
    EXPECT_EQ(sys::readFile(dir + "/copy/deeper/c"), "12345");
    EXPECT_TRUE(sys::removeItem(dir));
    EXPECT_FALSE(sys::fileExists(dir));
    EXPECT_TRUE(sys::removeItem(dir));  // nothing there is success
    EXPECT_EQ(sys::readFile(dir + "/missing"), std::nullopt);
    // With false as second argument a missing parent is a failure. The folder was removed above,
    // so x/y has no parent to go into.
    EXPECT_FALSE(sys::createDirectory(dir + "/x/y", false));
}

// A file written in place is the app's own: a symlink in its place is not
// written through (the file it names stays as it was, the link stays), and
// a FIFO in its place is neither waited on nor written into.
TEST_F(SandboxTest, WritingInPlaceNeitherFollowsALinkNorWaitsOnAFifo) {
    const std::string outside = sys::joinPath(home.path(), "outside.txt");
    const std::string folder = sys::documentsDirectory();
    ASSERT_TRUE(sys::writeFile(outside, "the learner's own"));
    const struct {
        const char* what;
        // Puts the row's entry at the given path before the write is tried, and returns whether
        // that worked.
        std::function<bool(const std::string&)> make;
        // Whether writeFile must succeed on that entry.
        bool written;
    } rows[] = {
        {"a link to a file", [&](const std::string& p) { return symlink(outside.c_str(), p.c_str()) == 0; }, false},
        {"a link to nothing",
         [&](const std::string& p) { return symlink((outside + ".new").c_str(), p.c_str()) == 0; }, false},
        {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }, false},
        {"a file", [](const std::string& p) { return sys::writeFile(p, "an older, longer text"); }, true},
        {"nothing", [](const std::string&) { return true; }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = sys::joinPath(folder, std::string("entry-") + row.what);
        ASSERT_TRUE(row.make(path));
        struct stat before {};
        // lstat looks at the link itself, so a link to nothing still counts as present. Only the
        // "nothing" row leaves this false.
        const bool was = lstat(path.c_str(), &before) == 0;
        // The write runs in a child process, so a blocked open fails this row after 20 seconds and
        // does not hang the whole run. The child hands back its result as an exit code, 0 for a
        // successful write and 1 for a refusal.
        EXPECT_EQ(testsupport::exitCodeInChildWithin([&] { return sys::writeFile(path, "new") ? 0 : 1; }, 20s), row.written ? 0 : 1);
        EXPECT_EQ(sys::readFile(outside), "the learner's own");
        // The link to nothing names this path, so a write that followed it would create the file
        // here.
        EXPECT_FALSE(sys::fileExists(outside + ".new"));
        struct stat after {};
        // An entry is there afterwards if it was there before or the write made it. For "nothing"
        // that means false before and true now.
        ASSERT_EQ(lstat(path.c_str(), &after) == 0, was || row.written);
        // In the "a file" row the old text is longer than "new", so bytes left from it would show
        // up here. For refused rows only the file type bits are compared, which proves that the
        // link or FIFO was not replaced.
        if (row.written)
            EXPECT_EQ(sys::readOwnFile(path), "new");
        else
            EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << "what was there went";
    }
}

TEST_F(SandboxTest, FileDatesFollowTheVirtualClock) {
    const std::string f = sys::joinPath(sys::cachesDirectory(), "ad.jpg");
    ASSERT_TRUE(sys::writeFile(f, "img"));
    // The comparison can be exact because the virtual clock does not move between the write and
    // this check.
    EXPECT_EQ(sys::modificationDate(f), sys::Clock::now());
    advance(std::chrono::hours(24 * 7));
    // Advancing the clock leaves the stored date alone, so the file is now exactly 7 days old,
    // until touch stamps it again.
    EXPECT_EQ(sys::Clock::now() - *sys::modificationDate(f), std::chrono::hours(24 * 7));
    ASSERT_TRUE(sys::touch(f));
    EXPECT_EQ(sys::modificationDate(f), sys::Clock::now());
}

TEST_F(SandboxTest, FileSystemSpaceComesFromTheSystemOrTheTestValue) {
    auto real = sys::fileSystemSpace(home.path());
    ASSERT_TRUE(real.has_value());
    EXPECT_GT(real->total, 0u);
    EXPECT_LE(real->free, real->total);
    sys::setFileSystemSpaceForTesting(sys::FileSystemSpace{100, 40});
    EXPECT_EQ(sys::fileSystemSpace(home.path())->free, 40u);
    home.restart();  // test values do not leak into the next test
    // The total is compared and not the free space, which other processes can change between the
    // two readings.
    EXPECT_EQ(sys::fileSystemSpace(home.path())->total, real->total);
}

TEST(PathText, ComponentsAndExtensions) {
    EXPECT_EQ(sys::lastPathComponent("/a/b.txt"), "b.txt");
    EXPECT_EQ(sys::lastPathComponent("/a/b/"), "b");
    EXPECT_EQ(sys::deletingLastPathComponent("/a/b"), "/a");
    EXPECT_EQ(sys::deletingLastPathComponent("/a"), "/");
    EXPECT_EQ(sys::pathExtension("x/level.tar.gz"), "gz");
    // A leading dot marks a hidden file and does not start an extension, while in level.tar.gz
    // only the part after the last dot counts.
    EXPECT_EQ(sys::pathExtension("x/.hidden"), "");
    EXPECT_EQ(sys::joinPath("/a/", "/b"), "/a/b");
}

TEST_F(SandboxTest, BundleReadsInfoFromItsResourcesFolder) {
    auto& bundle = sys::Bundle::main();
    EXPECT_FALSE(bundle.identifier().empty());
    EXPECT_FALSE(bundle.shortVersion().empty());

    const std::string res = sys::joinPath(home.path(), "bundle");
    ASSERT_TRUE(sys::createDirectory(res + "/Honors"));
    ASSERT_TRUE(sys::writeFile(res + "/Info.json",
                               R"({"CFBundleShortVersionString":"3.0.1","CFBundleName":"Test"})"));
    ASSERT_TRUE(sys::writeFile(res + "/rules.txt", "r"));
    bundle.setResourcePath(res);
    EXPECT_EQ(bundle.shortVersion(), "3.0.1");
    EXPECT_EQ(bundle.name(), "Test");
    EXPECT_EQ(bundle.identifier(), "com.mirelo.sunfall");  // built-in value kept
    EXPECT_EQ(bundle.pathForResource("rules", "txt"), res + "/rules.txt");
    EXPECT_EQ(bundle.pathForResource("Honors"), res + "/Honors");
    EXPECT_EQ(bundle.pathForResource("missing", "txt"), "");
    // A value set directly wins over the 3.0.1 read from Info.json.
    bundle.setInfo(sys::Bundle::kShortVersionKey, "9.9");
    EXPECT_EQ(bundle.shortVersion(), "9.9");
}

TEST_F(SandboxTest, DeviceIdentifierIsStablePerHomeAndSettable) {
    auto& device = sys::Device::current();
    const std::string id = device.identifier();
    // Upper-case canonical form of a random (version 4) UUID.
    ASSERT_EQ(id.size(), 36u);
    for (size_t i = 0; i < id.size(); ++i) {
        // The hyphens split the 36 characters into groups of 8, 4, 4, 4 and 12, which puts them at
        // indexes 8, 13, 18 and 23.
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        EXPECT_TRUE(dash ? id[i] == '-' : std::isxdigit(id[i]) && !std::islower(id[i])) << id;
    }
    EXPECT_EQ(id[14], '4');
    // Index 19 opens the fourth group. The UUID variant fixes its two top bits as 10, which leaves
    // 8, 9, A or B.
    EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;
    home.restart();
    EXPECT_EQ(device.identifier(), id);
    // A FIFO in the file's place is no identifier, and never waited on: a
    // new one takes its place.
    {
        const std::string file = sys::joinPath(sys::libraryDirectory(), "device-identifier");
        const testsupport::FifoGuard guard({home.path()}, std::chrono::seconds(20));
        // mkfifo fails on an existing path, so the stored identifier has to go first.
        ASSERT_TRUE(sys::removeItem(file));
        ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        // The restart makes the next call look at the disk again, where it now meets the FIFO.
        home.restart();
        const std::string fresh = device.identifier();
        EXPECT_FALSE(guard.released()) << "the identifier waited on a FIFO";
        EXPECT_EQ(fresh.size(), 36u);
        EXPECT_NE(fresh, id);
        // Surviving another restart shows that the new identifier was stored, not just made up for
        // one call.
        home.restart();
        EXPECT_EQ(device.identifier(), fresh);
    }
    device.setIdentifier("fixed");
    EXPECT_EQ(device.identifier(), "fixed");
    EXPECT_NE(sys::newUUID(), sys::newUUID());
    EXPECT_EQ(device.systemVersionNumber(), 8.0);
    device.systemVersion = "7.1.2";
    // Only major and minor count, so "7.1.2" becomes 7.1.
    EXPECT_DOUBLE_EQ(device.systemVersionNumber(), 7.1);
    EXPECT_FALSE(device.modelCode.empty());
    EXPECT_FALSE(device.en0LinkAddress.has_value());
}
