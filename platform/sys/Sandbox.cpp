/*
 * Builds the paths of the app's folders from one home, which is looked up again at each request,
 * so a new home applies from the next call on. Ordinary folders are simply created when asked for.
 * A working folder is also checked: what cannot serve as one is moved aside and replaced, and a
 * symlink or file that stays put is answered with a path below a device, where writes fail.
 */
#include "platform/sys/Sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <mutex>

#include "platform/sys/Files.h"
#include "platform/sys/Log.h"

namespace sys {

namespace {
std::mutex gHomeMutex;
// Call with gHomeMutex held, since this hands out a reference to the shared string.
std::string& overrideHome() {
    // Never destroyed: background work writes under the home up to the end.
    static auto& path = *new std::string();
    return path;
}

std::string defaultHome() {
    // A variable that is set but empty counts as unset.
    if (const char* h = std::getenv("SUNFALL_HOME"); h && *h) return h;
    if (const char* h = std::getenv("HOME"); h && *h) return joinPath(h, ".sunfall");
    return "/tmp/.sunfall";
}

std::string ensured(const std::string& path) {
    createDirectory(path, true);
    return path;
}
}  // namespace

std::string homeDirectory() {
    std::lock_guard lk(gHomeMutex);
    return overrideHome().empty() ? defaultHome() : overrideHome();
}

void setHomeDirectory(const std::string& path) {
    std::lock_guard lk(gHomeMutex);
    overrideHome() = path;
}

// Only the slashes where the two parts meet are reduced: "/a" and "//b/c" give "/a/b/c", and "/"
// with "b" gives "/b". If one part is empty the other comes back unchanged.
std::string joinPath(const std::string& base, const std::string& component) {
    if (base.empty()) return component;
    if (component.empty()) return base;
    std::string out = withoutTrailingSlash(base);
    size_t start = 0;
    while (start < component.size() && component[start] == '/') ++start;
    if (out != "/") out += '/';
    out.append(component, start);
    return out;
}

std::string documentsDirectory() { return ensured(joinPath(homeDirectory(), "Documents")); }
std::string libraryDirectory() { return ensured(joinPath(homeDirectory(), "Library")); }
std::string applicationSupportDirectory() {
    return ensured(joinPath(homeDirectory(), "Library/Application Support"));
}
std::string cachesDirectory() { return ensured(joinPath(homeDirectory(), "Library/Caches")); }
std::string preferencesDirectory() {
    return ensured(joinPath(homeDirectory(), "Library/Preferences"));
}
std::string temporaryDirectory() { return workingFolder(joinPath(homeDirectory(), "tmp")); }

bool isWritableRealFolder(const std::string& given) {
    // With a trailing slash lstat would follow a symlink and report the folder it leads to, so the
    // slash goes first.
    const std::string path = withoutTrailingSlash(given);
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

namespace {
// A character device every system has: nothing below it is a folder.
constexpr std::string_view kNowhere = "/dev/null";

// The slash after the device name is required, so neither "/dev/null" itself nor "/dev/nullx"
// counts.
bool isNowhere(const std::string& path) {
    return path.size() > kNowhere.size() && path.compare(0, kNowhere.size(), kNowhere) == 0 &&
           path[kNowhere.size()] == '/';
}
}  // namespace

// For example, "/h/tmp" becomes "/dev/null/h/tmp", and fromNowhere() cuts those nine characters
// off again. A path already there is not nested a second time.
std::string nowhere(const std::string& path) {
    return isNowhere(path) ? path : joinPath(std::string(kNowhere), path);
}

std::string fromNowhere(const std::string& path) {
    return isNowhere(path) ? path.substr(kNowhere.size()) : path;
}

bool moveAside(const std::string& given, const std::string& then) {
    const std::string path = withoutTrailingSlash(given);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return false;
    const char* what = S_ISLNK(st.st_mode) ? "a symlink" : !S_ISDIR(st.st_mode) ? "not a folder" : "not writable";
    // Beside it under a name of its own (a folder that cannot be written
    // can still be renamed in its parent), replacing nothing.
    const std::string stem =
        path + ".moved-aside-" + std::to_string(::time(nullptr)) + "-" + std::to_string(::getpid());
    std::string moved;
    // Tries the plain stem, then "-1" up to "-99". RENAME_NOREPLACE makes the check for a taken
    // name and the rename one step, so nothing can appear in between and be overwritten.
    for (int n = 0; n < 100; ++n) {
        moved = n == 0 ? stem : stem + "-" + std::to_string(n);
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, moved.c_str(), RENAME_NOREPLACE) == 0) {
            logWarn("%s was %s: moved to %s%s", path.c_str(), what, moved.c_str(), then.c_str());
            return true;
        }
        // Only a taken name is worth another try; any other error ends the loop, and errno still
        // holds it for the log.
        if (errno != EEXIST) break;
    }
    logError("%s is %s, and cannot be moved aside to %s: %s; nothing is written there", path.c_str(), what,
             moved.c_str(), std::strerror(errno));
    return false;
}

std::string workingFolder(const std::string& given) {
    // The usual case returns without taking the lock.
    if (isWritableRealFolder(given)) return given;
    const std::string path = withoutTrailingSlash(given);
    // One thread of the app at a time, so two never move each other's new
    // folder aside.
    static std::mutex mending;
    std::lock_guard lock(mending);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        createDirectory(path, true);
        return given;
    }
    // Checked again under the lock, because another thread may have mended the folder while this
    // one waited.
    if (isWritableRealFolder(path)) return given;
    // After this, a folder or a missing path is still returned as given, even if unwritable; only
    // a symlink or file turns into the nowhere() path.
    if (moveAside(path, " and made again as a folder of the home") && !createDirectory(path, false))
        logError("%s cannot be made again: %s", path.c_str(), std::strerror(errno));
    // Still a symlink or a file: never followed, never written.
    return lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) ? given : nowhere(given);
}

int openRealFolder(const std::string& base, const std::string& path) {
    const std::string top = withoutTrailingSlash(base);
    // The prefix must end at a whole name: base "/a/b" accepts "/a/b" and "/a/b/c" but not
    // "/a/bc".
    if (path.compare(0, top.size(), top) != 0 || (path.size() > top.size() && path[top.size()] != '/' && top != "/"))
        return -1;
    int dir = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Takes one name per round; doubled slashes give empty names, which are skipped. From "/h",
    // the path "/h/a//b" opens "a" and then "b".
    for (size_t at = top.size(); dir >= 0 && at < path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string name = path.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == ".") continue;
        // Each name is opened relative to the folder already held open, so swapping a parent
        // meanwhile cannot redirect the walk. A ".." ends it with -1, as it would climb back up.
        const int next = name == ".." ? -1 : ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dir);
        // The previous descriptor is closed whether or not the next one opened, so the caller has
        // just the last to close.
        dir = next;
    }
    return dir;
}

std::string appGroupContainer(const std::string& group) {
    // The name becomes one folder name: nothing that could climb out of it.
    if (group.empty() || group == "." || group == ".." ||
        group.find('/') != std::string::npos || group.find('\0') != std::string::npos)
        return {};
    // Only an accepted name gets here, so a refused one creates no folder.
    return ensured(joinPath(homeDirectory(), "Shared/AppGroup/" + group));
}

}  // namespace sys
