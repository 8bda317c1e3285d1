#include "app/QNFileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <map>
#include <mutex>

#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/TestReset.h"

namespace {

constexpr const char* kBaseName = "SunFall";
constexpr const char* kResourcesName = "lorixResources";
constexpr const char* kLessonDataName = "lessonData";
constexpr const char* kHmmDataName = "HmmData";
constexpr const char* kCachesName = "sunfall";

std::recursive_mutex cacheLock;
auto& cache = *new std::map<std::string, std::string>();  // function name -> path

// Work out a folder once: compute() runs under the lock the first time.
template <class F>
std::string once(const char* name, F compute) {
    std::lock_guard<std::recursive_mutex> lock(cacheLock);
    static bool resetRegistered = false;
    if (!resetRegistered) {
        resetRegistered = true;
        sys::registerResetForTesting("QNFileManager", [] {
            std::lock_guard<std::recursive_mutex> l(cacheLock);
            cache.clear();
        });
    }
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    std::string path = compute();
    cache[name] = path;
    return path;
}

// Set by the set-up's thread, read by the main thread.
std::mutex packageProblemLock;
auto& packageProblem = *new std::string();

// The folder beside its parent, created (without intermediate folders) when missing.
std::string child(const std::string& parent, const char* name) {
    const std::string path = sys::joinPath(parent, name);
    if (!sys::fileExists(path)) sys::createDirectory(path, false);
    return path;
}

}  // namespace

std::string QNApplicationSupportDirectory() {
    return once("support", [] {
        const std::string path = sys::joinPath(sys::libraryDirectory(), "Application Support");
        if (!sys::fileExists(path)) sys::createDirectory(path, false);
        // The app cannot keep its data without it: try once more with parents.
        if (!sys::directoryExists(path)) sys::createDirectory(path, true);
        const char yes = '1';
        ::setxattr(path.c_str(), kQNExcludedFromBackupAttribute, &yes, 1, 0);  // errors ignored
        return path;
    });
}

std::string QNBaseDirectory() {
    return once("base", [] { return child(QNApplicationSupportDirectory(), kBaseName); });
}
std::string QNResourcesDirectory() {
    return once("resources", [] { return child(QNBaseDirectory(), kResourcesName); });
}
std::string QNLessonDataDirectory() {
    return once("lessonData", [] { return child(QNBaseDirectory(), kLessonDataName); });
}
std::string QNHmmDataDirectory() {
    return once("hmm", [] { return sys::joinPath(QNBaseDirectory(), kHmmDataName); });
}
std::string QNCachesDirectory() {
    return once("caches", [] { return child(sys::cachesDirectory(), kCachesName); });
}

std::string QNLessonDataPackageProblem() {
    std::lock_guard<std::mutex> lock(packageProblemLock);
    return packageProblem;
}

void QNNoteLessonDataPackageProblem(const std::string& why) {
    sys::registerResetForTesting("QNLessonDataPackageProblem", [] {
        std::lock_guard<std::mutex> lock(packageProblemLock);
        packageProblem.clear();
    });
    std::lock_guard<std::mutex> lock(packageProblemLock);
    packageProblem = why;
}

namespace {

// Renames from to to only while nothing is at to; false, with both left as
// they are, when something is.
bool renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // A file system without the flag. The target's name is claimed first, so
    // nothing that appears there meanwhile is replaced: a folder by making an
    // empty one, which a folder's rename may replace; anything else by a
    // hard link, which fails on an existing name.
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(to.c_str(), 0700) != 0) return false;
        if (::rename(from.c_str(), to.c_str()) == 0) return true;
        ::rmdir(to.c_str());
        return false;
    }
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace

void QNFileManager::moveDirectory(const std::string& source, const std::string& target) {
    if (renameWithoutReplacing(source, target) || errno != EXDEV) return;
    // Onto another file system: a copy beside the target, put in place whole.
    const std::string copy = target + ".moving-" + std::to_string(::getpid());
    sys::removeItem(copy);
    if (sys::copyItem(source, copy) && renameWithoutReplacing(copy, target))
        sys::removeItem(source);
    else
        sys::removeItem(copy);
}
