// The app's folders and file utilities.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <functional>
#include <vector>

#include "app/MireloFileManager.h"
#include "app/QNFileManager.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "tests/app/AppServerFixture.h"

using testsupport::HttpTestServer;

namespace {

// Exercises the folder getters and file helpers on a real file tree: a helper is called, then
// lower-level sys calls show what it left on disk. Steps within one test build on each other, so a
// file written early is what a later copy, listing or move works on. The download tests go through
// a loopback server and check two things together, the returned success flag and the file at the
// target path.
class DirectoriesTest : public testsupport::AppTest {};

TEST_F(DirectoriesTest, ResourcesFolderBringsItsParentsIntoBeing) {
    const std::string support = sys::joinPath(sys::libraryDirectory(), "Application Support");
    // Clearing the parent first makes the existence check below meaningful: both SunFall and
    // lorixResources must be created by the getter itself.
    sys::removeItem(support);
    const std::string resources = QNResourcesDirectory();
    EXPECT_EQ(resources, support + "/SunFall/lorixResources");
    EXPECT_TRUE(sys::directoryExists(resources));
    EXPECT_EQ(QNBaseDirectory(), support + "/SunFall");
    char flag = 0;
    // getxattr returns the number of bytes read, or -1 when the attribute is absent or
    // unsupported. The value is therefore checked only where one byte could be read.
    if (::getxattr(support.c_str(), kQNExcludedFromBackupAttribute, &flag, 1) == 1) {
        EXPECT_EQ(flag, '1');
    }

    EXPECT_EQ(QNLessonDataDirectory(), support + "/SunFall/lessonData");
    EXPECT_TRUE(sys::directoryExists(QNLessonDataDirectory()));
    EXPECT_EQ(QNCachesDirectory(), sys::joinPath(sys::cachesDirectory(), "sunfall"));
    EXPECT_TRUE(sys::directoryExists(QNCachesDirectory()));
    // The model folder is only named here.
    EXPECT_EQ(QNHmmDataDirectory(), support + "/SunFall/HmmData");
    EXPECT_FALSE(sys::fileExists(QNHmmDataDirectory()));
}

TEST_F(DirectoriesTest, PathsAreWorkedOutOnceAndNotRecreated) {
    const std::string lessons = QNLessonDataDirectory();
    // The getter has already run once, so the second call returns the same path without putting
    // the folder back. Code that deletes this folder has to recreate it before writing there.
    sys::removeItem(lessons);
    EXPECT_EQ(QNLessonDataDirectory(), lessons);
    EXPECT_FALSE(sys::fileExists(lessons));
}

TEST_F(DirectoriesTest, FileUtilities) {
    const std::string docs = MireloFileManager::getDocumentDir();
    EXPECT_FALSE(MireloFileManager::deleteFile(docs + "/missing"));
    EXPECT_FALSE(MireloFileManager::deleteFile(""));
    EXPECT_FALSE(MireloFileManager::checkFileExists(""));
    // An empty name is refused outright, so the folder itself is not mistaken for the file.
    EXPECT_FALSE(MireloFileManager::checkFileExists(docs, ""));

    // Neither a nor b exists yet. Both levels must be made here, because the write below needs
    // them.
    MireloFileManager::checkDirectory(docs + "/a/b");
    EXPECT_TRUE(sys::directoryExists(docs + "/a/b"));
    ASSERT_TRUE(sys::writeFile(docs + "/a/b/f.txt", "x"));
    EXPECT_TRUE(MireloFileManager::checkFileExists(docs + "/a/b", "f.txt"));

    std::optional<sys::Error> error;
    EXPECT_TRUE(MireloFileManager::copyFileAtPath(docs + "/a", docs + "/c", &error));
    EXPECT_EQ(sys::readFile(docs + "/c/b/f.txt"), "x");
    // The first copy created c, so the same call now fails and fills in the error. A copy neither
    // merges into nor replaces an existing target.
    EXPECT_FALSE(MireloFileManager::copyFileAtPath(docs + "/a", docs + "/c", &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(MireloFileManager::contentsOfDirectoryAtPath(docs + "/a/b"), std::vector<std::string>{"f.txt"});
    // c still holds b/f.txt, so this also shows that a folder is deleted along with its contents.
    EXPECT_TRUE(MireloFileManager::deleteFile(docs + "/c"));
    EXPECT_FALSE(sys::fileExists(docs + "/c"));

    QNFileManager::moveDirectory(docs + "/a", docs + "/moved");
    EXPECT_TRUE(sys::fileExists(docs + "/moved/b/f.txt"));
    QNFileManager::moveDirectory(docs + "/none", docs + "/other");  // ignored
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(MireloFileManager::getFileBaseURL().rfind("file:///", 0), 0u);
}

TEST_F(DirectoriesTest, AMoveOntoAnythingThatExistsFailsAndLeavesBoth) {
    const std::string docs = sys::documentsDirectory();
    const std::string from = docs + "/from", to = docs + "/to";
    const auto makeFile = [](const std::string& p, const char* text) { sys::writeFile(p, text); };
    const auto makeFolder = [](const std::string& p, const char* file) {
        sys::createDirectory(p, false);
        // The file's name doubles as its text, so "moved" and "kept" tell source from target. An
        // empty name leaves the folder empty.
        if (*file) sys::writeFile(p + "/" + file, file);
    };
    // What is at a path: a file's text, or a folder's names.
    const auto contents = [](const std::string& p) {
        // Both kinds become a list of strings, so one comparison serves files and folders. A
        // missing path gives {"?"}, while an empty folder gives {}, so a lost empty folder would
        // be noticed.
        return sys::directoryExists(p) ? sys::listDirectory(p) : std::vector{sys::readFile(p).value_or("?")};
    };
    struct Case {
        const char* name;
        std::function<void()> makeSource, makeTarget;
    };
    const std::vector<Case> cases{
        {"a folder onto a file", [&] { makeFolder(from, "moved"); }, [&] { makeFile(to, "kept"); }},
        {"a folder onto an empty folder", [&] { makeFolder(from, "moved"); }, [&] { makeFolder(to, ""); }},
        {"a folder onto a folder", [&] { makeFolder(from, "moved"); }, [&] { makeFolder(to, "kept"); }},
        {"a file onto a file", [&] { makeFile(from, "moved"); }, [&] { makeFile(to, "kept"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case is expected to leave both paths in place, so they are cleared before
        // the next shapes are built.
        sys::removeItem(from);
        sys::removeItem(to);
        c.makeSource();
        c.makeTarget();
        // The snapshot must be taken before the move, as unchanged contents are the evidence here
        // that the move was refused.
        const auto source = contents(from), target = contents(to);
        QNFileManager::moveDirectory(from, to);
        EXPECT_EQ(contents(from), source);
        EXPECT_EQ(contents(to), target);
    }
}

class SyncDownloadTest : public testsupport::AppRealClockTest {
protected:
    void SetUp() override {
        server.start();
        apptest::closeConnections();
    }
    HttpTestServer server;
};

TEST_F(SyncDownloadTest, OnlyATwoHundredReplyIsWritten) {
    server.route("GET", "/data", HttpTestServer::Reply{200, "payload", "application/octet-stream"});
    server.route("GET", "/gone", HttpTestServer::Reply{404, "<html>not found</html>", "text/html"});
    const std::string dir = sys::documentsDirectory();
    EXPECT_TRUE(MireloFileManager::syncDownloadFile(server.url("/data"), dir, "data.bin"));
    EXPECT_EQ(sys::readFile(dir + "/data.bin"), "payload");
    // An empty body with status 200 still counts as success and must leave a file of zero length,
    // not a missing one.
    server.route("GET", "/empty", HttpTestServer::Reply{200, "", "application/octet-stream"});
    EXPECT_TRUE(MireloFileManager::syncDownloadFile(server.url("/empty"), dir, "empty.bin"));
    EXPECT_EQ(sys::readFile(dir + "/empty.bin"), "");
    EXPECT_FALSE(MireloFileManager::syncDownloadFile(server.url("/gone"), dir, "gone.bin"));
    EXPECT_FALSE(sys::fileExists(dir + "/gone.bin"));
    // The address answers 200, as shown above, so the refusal comes from the name, which would
    // climb out of dir.
    EXPECT_FALSE(MireloFileManager::syncDownloadFile(server.url("/data"), dir, "../escape.bin"));
    EXPECT_FALSE(MireloFileManager::syncDownloadFile("", dir, "x"));
}

}  // namespace
