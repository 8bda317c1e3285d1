#pragma once
// What the file system may do to the code under test, stood up by a test.
//
// Odd files in a file's place (a socket), and files of another user.
//
// A disk that fills up, for the process: while a cap lives, no file it
// writes grows past the given size; the write that would is cut short and
// the next fails (EFBIG), where the system would otherwise end the process.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A socket's file at path, as a server that has gone leaves it. A socket's
// address holds about a hundred bytes, fewer than a path under a long
// TMPDIR may take: such a path is reached through its folder's
// descriptor, whose name is short whatever the path.
inline bool makeSocketFile(const std::string& path) {
    sockaddr_un address{};
    const std::filesystem::path at(path);
    const int folder = path.size() < sizeof address.sun_path
                           ? -1
                           : open(at.has_parent_path() ? at.parent_path().c_str() : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const std::string name =
        folder < 0 ? path : "/proc/self/fd/" + std::to_string(folder) + "/" + at.filename().string();
    address.sun_family = AF_UNIX;
    const int fd = name.size() < sizeof address.sun_path ? socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    if (fd >= 0) std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const bool made = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) close(fd);
    if (folder >= 0) close(folder);
    return made;
}

// Another user (nobody), for a test that runs as root.
inline constexpr uid_t kAnotherUser = 65534;
inline bool runsAsRoot() { return geteuid() == 0; }

// Where the test runs as root, makes folder (below top) kAnotherUser's,
// and the folders from top down to it open to that user. False when it
// could not.
inline bool handToAnotherUser(const std::string& top, const std::string& folder) {
    if (!runsAsRoot()) return true;
    for (std::filesystem::path dir(folder); dir.string().size() >= top.size() && dir != dir.parent_path();
         dir = dir.parent_path())
        if (chmod(dir.c_str(), 0755) != 0) return false;
    return chown(folder.c_str(), kAnotherUser, kAnotherUser) == 0;
}

// A file at path that a body run as another user (below) cannot open for
// writing: root's where the test runs as root, else one of mode 0.
inline bool makeFileAnotherUserCannotWrite(const std::string& path) {
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    return fd >= 0 && close(fd) == 0 && (runsAsRoot() || chmod(path.c_str(), 0) == 0);
}

// Runs body on a thread of its own, as kAnotherUser when asked and the test
// runs as root; its exit code, or 125 when the user could not be taken. A
// thread, not a forked child: the sanitizers' allocator has no fork
// handlers, so a child forked while another thread of the test (a loopback
// server's pool starting) held its lock waited on it for ever. The raw
// system calls change the credentials of the calling thread alone (the
// C library's wrappers would change every thread's).
inline int exitCodeInThread(const std::function<int()>& body, bool asAnotherUser = false) {
    int code = 125;
    std::thread([&] {
        if (asAnotherUser && runsAsRoot() &&
            (syscall(SYS_setgroups, 0, nullptr) != 0 || syscall(SYS_setresgid, kAnotherUser, kAnotherUser, kAnotherUser) != 0 ||
             syscall(SYS_setresuid, kAnotherUser, kAnotherUser, kAnotherUser) != 0))
            return;
        code = body();
    }).join();
    return code;
}

// Runs body in a child process; its exit code, or -1 when it did not exit
// within bound (it is killed then): code that blocks fails the test at
// once instead of holding it.
inline int exitCodeInChildWithin(const std::function<int()>& body, std::chrono::milliseconds bound) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) _exit(body());
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &before_);
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit cap{bytes, before_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &cap);
    }
    ~FileSizeCap() {
        setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, handler_);
    }
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;

private:
    rlimit before_{};
    void (*handler_)(int) = SIG_DFL;
};

// FIFOs that code must never open, under some folders: a reader's open of
// one blocks until a writer comes. While a guard lives, past its bound, it
// opens every FIFO below its folders for writing, again and again, which
// lets such a reader go on: a test whose code blocks on one ends all the
// same, and released() says that it had to.
class FifoGuard {
public:
    FifoGuard(std::vector<std::string> folders, std::chrono::milliseconds bound)
        : thread_([this, folders = std::move(folders), bound] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (stopped_.wait_for(lock, bound, [this] { return stop_; })) return;
              while (!stopped_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop_; }))
                  for (const std::string& folder : folders) release(folder);
          }) {}
    ~FifoGuard() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        stopped_.notify_all();
        thread_.join();
    }
    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    bool released() const { return released_; }

private:
    void release(const std::string& folder) {
        namespace fs = std::filesystem;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            if (!it->is_fifo(ec)) continue;
            const int fd = ::open(it->path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) continue;  // no reader waiting
            released_ = true;
            ::close(fd);
        }
    }

    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::atomic<bool> released_{false};
    std::thread thread_;
};

}  // namespace testsupport
