#include "platform/sys/Files.h"

#include "platform/sys/TestReset.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace sys {

namespace {
// Writes all of data at fd's offset; then, with a virtual clock installed,
// gives the file the clock's date (the file system's own stamp is right
// with the real one), on the descriptor so the file written is the one
// stamped.
bool writeAllStamped(int fd, std::string_view data) {
    for (size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    if (!Clock::current()->isVirtual()) return true;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    const timespec when{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    const timespec times[2] = {when, when};
    return ::futimens(fd, times) == 0;
}
}  // namespace

bool fileExists(const std::string& path, bool* isDirectory) {
    std::error_code ec;
    auto st = fs::status(path, ec);
    bool exists = !ec && fs::exists(st);
    if (isDirectory) *isDirectory = exists && fs::is_directory(st);
    return exists;
}

bool directoryExists(const std::string& path) {
    bool dir = false;
    return fileExists(path, &dir) && dir;
}

bool createDirectory(const std::string& path, bool intermediates) {
    if (path.empty()) return false;
    std::error_code ec;
    if (intermediates) {
        fs::create_directories(path, ec);
    } else {
        fs::create_directory(path, ec);
    }
    return directoryExists(path);
}

namespace {
// A replacement's new file is "<path>.tmp-<process id>-<count>".
constexpr const char* kReplacementInfix = ".tmp-";

// Removes the replacement's new file at path when no writer holds it: its
// writer locks it (flock) from its making to its rename, and a lock goes
// with its process, in whatever pid namespace that ran. Only a regular
// file, the one that was locked.
void removeIfUnheld(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat held {}, now {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino)
        ::unlink(path.c_str());
    ::close(fd);
}

// Writes data to a new file beside path and renames it over path; the new
// file's descriptor, or -1. The temporary name is the process's own, so
// writers in other processes never meet it.
int replaceFile(const std::string& path, std::string_view data, mode_t mode, bool durable) {
    static std::atomic<unsigned> counter{0};
    const std::string tmp = path + kReplacementInfix + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(tmp.c_str(), kFlags, mode);
    // One of that name was left by a writer killed as it wrote (a process
    // of our id before, or of another pid namespace).
    if (fd < 0 && errno == EEXIST) {
        removeIfUnheld(tmp);
        fd = ::open(tmp.c_str(), kFlags, mode);
    }
    if (fd < 0) return -1;
    // Held until the rename: a sweep tells a writer at work by it.
    bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (ok && durable) ok = ::fchmod(fd, mode) == 0;
    // Our writes carry the virtual date, set before the rename so the file
    // never shows another.
    if (ok) ok = writeAllStamped(fd, data);
    if (ok && durable) ok = ::fsync(fd) == 0;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return -1;
    }
    ::flock(fd, LOCK_UN);
    return fd;
}
}  // namespace

void removeDeadReplacements(const std::string& path) {
    const fs::path target(withoutTrailingSlash(path));
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string prefix = target.filename().string() + kReplacementInfix;
    const auto digits = [](const char* first, const char* last) {
        return first != last && std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; });
    };
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        // "<process id>-<count>", digits only.
        const char* const first = name.data() + prefix.size();
        const char* const last = name.data() + name.size();
        const char* const dash = std::find(first, last, '-');
        if (dash == last || !digits(first, dash) || !digits(dash + 1, last)) continue;
        removeIfUnheld(it->path().string());
    }
}

bool writeFileAtomically(const std::string& path, std::string_view data) {
    const int fd = replaceFile(path, data, 0666, false);
    return fd >= 0 && ::close(fd) == 0;
}

int replaceFileDurably(const std::string& path, std::string_view data, mode_t mode) {
    return replaceFile(path, data, mode, true);
}

namespace {
// The regular file at path opened with flags (O_CREAT: made with mode when
// nothing is there), or -1. Known for a regular file before it is opened
// (opening a device alone may act on it), and once more once open without
// waiting: a FIFO put there meanwhile opens at once, or not at all, and is
// refused (errno EINVAL), as is a final link unless followLink.
int openPlainFile(const std::string& path, int flags, mode_t mode, bool followLink) {
    struct stat st {};
    if ((followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
        if (!(flags & O_CREAT) || errno != ENOENT) return -1;
    } else if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW), mode);
    if (fd < 0) {
        if (errno == ELOOP) errno = EINVAL;
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}
}  // namespace

int openFileToWrite(const std::string& path, bool append, mode_t mode) {
    const int fd = openPlainFile(path, O_WRONLY | O_CREAT | (append ? O_APPEND : 0), mode, false);
    // Emptied only once known for a file.
    if (fd < 0 || append || ::ftruncate(fd, 0) == 0) return fd;
    const int code = errno;
    ::close(fd);
    errno = code;
    return -1;
}

bool writeFile(const std::string& path, std::string_view data) {
    const int fd = openFileToWrite(path, false);
    if (fd < 0) return false;
    const bool ok = writeAllStamped(fd, data);
    return ::close(fd) == 0 && ok;
}

int openRegularFile(const std::string& path, bool followLink) { return openPlainFile(path, O_RDONLY, 0, followLink); }

std::optional<std::string> readOpenFile(int fd, std::uint64_t maxBytes) {
    std::string data;
    struct stat st {};
    // Files of the kernel's own (/proc) give no size: read to their end.
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) <= maxBytes)
        data.reserve(static_cast<size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return data;
        if (static_cast<std::uint64_t>(n) > maxBytes - data.size()) {
            errno = EFBIG;
            return std::nullopt;
        }
        data.append(buffer, static_cast<size_t>(n));
    }
}

namespace {
std::optional<std::string> readRegularFile(const std::string& path, bool followLink, std::uint64_t maxBytes) {
    const int fd = openRegularFile(path, followLink);
    if (fd < 0) return std::nullopt;
    auto data = readOpenFile(fd, maxBytes);
    const int code = errno;
    ::close(fd);
    errno = code;
    return data;
}
}  // namespace

std::optional<std::string> readFile(const std::string& path) {
    return readRegularFile(path, true, std::numeric_limits<std::uint64_t>::max());
}

std::optional<std::string> readOwnFile(const std::string& path) { return readRegularFile(path, false, kOwnFileMaxBytes); }

bool removeItem(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    return !fs::exists(fs::symlink_status(path, ec));
}

bool moveItem(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(from, ec))) return false;
    fs::rename(from, to, ec);
    if (!ec) return true;
    // Across file systems: copy, then drop the source.
    ec.clear();
    fs::remove_all(to, ec);
    if (!copyItem(from, to)) return false;
    return removeItem(from);
}

bool copyItem(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) return false;
    fs::copy(from, to, fs::copy_options::recursive, ec);
    return !ec;
}

std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> subpaths(const std::string& path) {
    std::vector<std::string> out;
    std::error_code ec;
    fs::path root(path);
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(fs::relative(it->path(), root, ec).string());
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<std::uint64_t> fileSize(const std::string& path) {
    std::error_code ec;
    auto n = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return n;
}

std::uint64_t totalFileSize(const std::string& path) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) return fileSize(path).value_or(0);
    std::uint64_t total = 0;
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (it->is_regular_file(e2)) total += it->file_size(e2);
    }
    return total;
}

std::optional<TimePoint> modificationDate(const std::string& path) {
    std::error_code ec;
    auto t = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return std::chrono::time_point_cast<TimePoint::duration>(
        std::chrono::file_clock::to_sys(t));
}

bool setModificationDate(const std::string& path, TimePoint when) {
    std::error_code ec;
    fs::last_write_time(path, std::chrono::file_clock::from_sys(when), ec);
    return !ec;
}

bool touch(const std::string& path) { return setModificationDate(path, Clock::now()); }

namespace {
std::mutex gSpaceMutex;
std::optional<FileSystemSpace> gSpaceOverride;
}  // namespace

std::optional<FileSystemSpace> fileSystemSpace(const std::string& path) {
    {
        std::lock_guard lk(gSpaceMutex);
        if (gSpaceOverride) return gSpaceOverride;
    }
    struct statvfs st {};
    if (statvfs(path.c_str(), &st) != 0) return std::nullopt;
    return FileSystemSpace{static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize,
                           static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize};
}

void setFileSystemSpaceForTesting(std::optional<FileSystemSpace> space) {
    {
        std::lock_guard lk(gSpaceMutex);
        gSpaceOverride = space;
    }
    if (space) registerResetForTesting("FileSystemSpace", [] { setFileSystemSpaceForTesting(std::nullopt); });
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string lastPathComponent(const std::string& path) {
    const std::string p = withoutTrailingSlash(path);
    auto slash = p.rfind('/');
    if (slash == std::string::npos || p == "/") return p;
    return p.substr(slash + 1);
}

std::string deletingLastPathComponent(const std::string& path) {
    const std::string p = withoutTrailingSlash(path);
    auto slash = p.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

std::string pathExtension(const std::string& path) {
    std::string last = lastPathComponent(path);
    auto dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return last.substr(dot + 1);
}

}  // namespace sys
