#include "platform/sys/JsonObjectFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/sys/Files.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Log.h"

namespace sys {

using nlohmann::json;

namespace {
constexpr const char* kLockSuffix = ".lock";
constexpr const char* kDamagedSuffix = ".corrupt";
// A write holds the lock for a few milliseconds; one held far longer is
// held by a process stopped inside its write.
constexpr std::chrono::milliseconds kLockWait{5000};
// While one is, each change waits this part of it.
constexpr int kShortWaitDivisor = 20;
// How often a wait looks again, at the most.
constexpr std::chrono::milliseconds kLongestPause{5};
std::atomic<std::chrono::milliseconds::rep> lockWaitMs{kLockWait.count()};

enum class Wait { Held, TimedOut, Failed };

// An exclusive flock on fd, waited for until deadline.
Wait lockBefore(int fd, std::chrono::steady_clock::time_point deadline) {
    std::chrono::steady_clock::duration pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Wait::Held;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return Wait::Failed;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return Wait::TimedOut;
        std::this_thread::sleep_for(std::min(pause, deadline - now));
        pause = std::min<std::chrono::steady_clock::duration>(pause * 2, kLongestPause);
    }
}

// Every change replaces the file by a new one; one written in place (by an
// older version, or by hand) shows in its size or its dates.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}
}  // namespace

// The writers' lock as one change holds it: the folder's, the lock file's,
// both or neither; busy when another held one past the wait. Sound when
// one is held and none is busy: no other writer comes between its read
// and its write.
class JsonObjectFile::Lock {
public:
    Lock() = default;
    Lock(Lock&& other) noexcept
        : folder(std::exchange(other.folder, -1)), file(std::exchange(other.file, -1)), busy(other.busy) {}
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
        for (const int fd : {folder, file})
            if (fd >= 0) ::close(fd);
    }
    bool sound() const { return !busy && (folder >= 0 || file >= 0); }

    int folder = -1;
    int file = -1;
    bool busy = false;
};

void JsonObjectFile::setLockWaitForTesting(std::optional<std::chrono::milliseconds> wait) {
    lockWaitMs = wait.value_or(kLockWait).count();
}

JsonObjectFile::JsonObjectFile(std::string path, mode_t mode, Damaged damaged, std::string what)
    : path_(std::move(path)), what_(std::move(what)), mode_(mode), damagedFiles_(damaged) {
    refreshLocked(false);
}

JsonObjectFile::~JsonObjectFile() { forget(); }

void JsonObjectFile::setPath(std::string path) {
    forget();
    kept_.reset();
    lost_ = false;
    values_ = json::object();
    swept_ = false;
    lockTrouble_ = false;
    path_ = std::move(path);
    refreshLocked(false);
}

const json& JsonObjectFile::values() {
    refreshLocked(false);
    return kept_ ? *kept_ : values_;
}

bool JsonObjectFile::refresh() { return refreshLocked(false); }

bool JsonObjectFile::refreshLocked(bool haveLock) {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return false;
        // Changes kept against no file still are.
        if (known_.any) replaced();
        forget();
        values_ = json::object();
        return true;
    }
    if (known_.any && sameFile(st, known_.st)) return true;
    replaced();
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
    const Lock held = haveLock ? Lock() : lock();
    if (!haveLock && !held.sound()) return;
    struct stat now {};
    if (::lstat(path_.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino &&
        ::rename(path_.c_str(), aside.c_str()) == 0)
        known_ = {};
}

void JsonObjectFile::replaced() {
    if (!kept_) return;
    // Written over what the other wrote, they would undo it: a sign-out
    // would give the next learner the session of the one before.
    logError("%s %s was changed by another process while changes made here waited to be written: they are "
             "dropped, not written over it",
             what_.c_str(), path_.c_str());
    kept_.reset();
    lost_ = true;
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

JsonObjectFile::Lock JsonObjectFile::lock() {
    const std::string folder = deletingLastPathComponent(path_);
    createDirectory(folder, true);
    auto wait = std::chrono::milliseconds(lockWaitMs.load());
    if (lockTrouble_) wait /= kShortWaitDivisor;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    Lock held;
    const auto lockOrClose = [&](int fd) {
        if (fd < 0) return -1;
        const Wait got = lockBefore(fd, deadline);
        if (got == Wait::Held) return fd;
        held.busy = held.busy || got == Wait::TimedOut;
        ::close(fd);
        return -1;
    };
    held.folder = lockOrClose(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Made only to stand in for the folder's: another user's run would
    // otherwise leave one its owner cannot open.
    const bool create = held.folder < 0 && !held.busy;
    held.file = lockOrClose(::open((path_ + kLockSuffix).c_str(),
                                   O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0),
                                   mode_));
    const bool trouble = !held.sound();
    if (trouble && !lockTrouble_) {
        if (held.busy)
            logWarn("%s: another process has held its lock for over %lld ms; changes wait until it lets go",
                    path_.c_str(), static_cast<long long>(wait.count()));
        else
            logWarn("%s: neither its folder nor %s%s can be locked; written without a lock", path_.c_str(),
                    path_.c_str(), kLockSuffix);
    }
    lockTrouble_ = trouble;
    if (!trouble && !swept_) {
        removeDeadReplacements(path_);
        swept_ = true;
    }
    return held;
}

bool JsonObjectFile::change(const std::function<bool(json&)>& edit) {
    const Lock held = lock();
    // Read even while another holds the lock (every write replaces the
    // file whole); a damaged file is set aside only under it.
    const bool read = refreshLocked(!held.busy);
    json next = kept_ ? *kept_ : values_;
    if (!edit(next) && !kept_) return true;
    // Written over a holder's, the change would be lost again when the
    // holder goes on and writes what it read before.
    const int fd = held.busy ? -1 : replaceFileDurably(path_, next.dump(2), mode_);
    const int why = held.busy ? EWOULDBLOCK : errno;
    if (fd >= 0) {
        // Written: a file not known by its descriptor is read afresh.
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            know(fd, st);
        } else {
            ::close(fd);
            forget();
        }
        kept_.reset();
        values_ = std::move(next);
        return true;
    }
    // Nothing is lost where the file holds the values already (no file
    // holds none); a damaged one only stands for none, and is still to be
    // replaced.
    const bool sound = read && (held_ >= 0 || !known_.any);
    if (sound && next == values_) {
        kept_.reset();
        return true;
    }
    // Said once, not at every change while it lasts.
    if (!kept_)
        logError("cannot write %s %s (%s): changes are kept until it can be written", what_.c_str(), path_.c_str(),
                 whyUnwritten(why).c_str());
    kept_ = std::move(next);
    errno = why;
    return false;
}

bool JsonObjectFile::flush() {
    if (kept_ && !change([](json&) { return false; })) return false;
    if (!lost_) return true;
    errno = kChangedByAnother;
    return false;
}

std::string JsonObjectFile::whyUnwritten(int error) {
    if (error == EWOULDBLOCK) return "another process holds its lock";
    if (error == kChangedByAnother) return "another process changed it while changes made here waited to be written";
    return std::strerror(error);
}

}  // namespace sys
