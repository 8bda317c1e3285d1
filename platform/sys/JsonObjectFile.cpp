#include "platform/sys/JsonObjectFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys/Files.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Log.h"

namespace sys {

using nlohmann::json;

namespace {
constexpr const char* kLockSuffix = ".lock";
constexpr const char* kDamagedSuffix = ".corrupt";

// Every change replaces the file by a new one; one written in place (by an
// older version, or by hand) shows in its size or its dates.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}
}  // namespace

JsonObjectFile::JsonObjectFile(std::string path, mode_t mode, Damaged damaged)
    : path_(std::move(path)), mode_(mode), damagedFiles_(damaged) {
    refreshLocked(false);
}

JsonObjectFile::~JsonObjectFile() { forget(); }

void JsonObjectFile::setPath(std::string path) {
    forget();
    values_ = json::object();
    path_ = std::move(path);
    refreshLocked(false);
}

const json& JsonObjectFile::values() {
    refreshLocked(false);
    return values_;
}

bool JsonObjectFile::refresh() { return refreshLocked(false); }

bool JsonObjectFile::refreshLocked(bool haveLock) {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return false;
        forget();
        values_ = json::object();
        return true;
    }
    if (known_.any && sameFile(st, known_.st)) return true;
    const int fd = openRegularFile(path_, false);
    if (fd < 0) {
        if (errno == EINVAL) {
            damaged(st, "is not a regular file", haveLock);
            return true;
        }
        if (errno != ENOENT) return false;
        forget();
        values_ = json::object();
        return true;
    }
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    const auto text = readOpenFile(fd, kOwnFileMaxBytes);
    if (!text) {
        const bool tooLarge = errno == EFBIG;
        ::close(fd);
        if (!tooLarge) return false;
        damaged(st, "is larger than any written here", haveLock);
        return true;
    }
    json parsed = sys::parseJson(*text);
    if (!parsed.is_object()) {
        ::close(fd);
        damaged(st, "is not a JSON object", haveLock);
        return true;
    }
    values_ = std::move(parsed);
    know(fd, st);
    return true;
}

void JsonObjectFile::damaged(const struct stat& st, const char* why, bool haveLock) {
    forget();
    values_ = json::object();
    // Until it changes, the same file is not looked at again.
    known_ = {true, st};
    if (damagedFiles_ == Damaged::Replace) return;
    const std::string aside = path_ + kDamagedSuffix;
    logWarn("%s %s; kept as %s, and started empty", path_.c_str(), why, aside.c_str());
    // Under the lock, and only the file found damaged: another process may
    // have set it aside already and written a sound one in its place.
    const int held = haveLock ? -1 : lock();
    if (!haveLock && held < 0) return;
    struct stat now {};
    if (::lstat(path_.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino &&
        ::rename(path_.c_str(), aside.c_str()) == 0)
        known_ = {};
    if (held >= 0) ::close(held);
}

void JsonObjectFile::know(int fd, const struct stat& st) {
    forget();
    held_ = fd;
    known_ = {true, st};
}

void JsonObjectFile::forget() {
    if (held_ >= 0) ::close(held_);
    held_ = -1;
    known_ = {};
}

int JsonObjectFile::lock() {
    createDirectory(deletingLastPathComponent(path_), true);
    const std::string path = path_ + kLockSuffix;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, mode_);
    if (fd < 0) return -1;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        ::close(fd);
        return -1;
    }
    return fd;
}

bool JsonObjectFile::change(const std::function<bool(json&)>& edit) {
    const int held = lock();
    if (held >= 0) refreshLocked(true);
    json next = values_;
    if (!edit(next)) {
        if (held >= 0) ::close(held);
        return true;
    }
    bool written = false;
    if (held >= 0) {
        const int fd = replaceFileDurably(path_, next.dump(2), mode_);
        struct stat st {};
        written = fd >= 0 && ::fstat(fd, &st) == 0;
        if (written)
            know(fd, st);
        else if (fd >= 0)
            ::close(fd);
        ::close(held);
    }
    values_ = std::move(next);
    return written;
}

}  // namespace sys
