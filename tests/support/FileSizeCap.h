#pragma once
// What the file system may do to the code under test, stood up by a test.
//
// A disk that fills up, for the process: while a cap lives, no file it
// writes grows past the given size; the write that would is cut short and
// the next fails (EFBIG), where the system would otherwise end the process.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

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
