/*
 * Runs a mosquitto process as a child of the test: start() writes a configuration into the
 * object's folder, forks, and polls with connections until one succeeds; stop() terminates the
 * child and waits for it. pid_ ties them together: above 0 it marks a child not yet reaped, so
 * start() returns at once while one is held and stop() when none is. The port is picked once, in
 * the constructor, so it survives restart().
 */
#include "tests/support/MosquittoBroker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/TempFolder.h"

namespace testsupport {

namespace {

constexpr const char* kBrokerPath = "/usr/sbin/mosquitto";
constexpr auto kStartBound = std::chrono::seconds(10);

int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick an unused port, which getsockname then reads back. If either
    // call fails the result stays 0, which start() refuses.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

}  // namespace

MosquittoBroker::MosquittoBroker() {
    dir_ = makeTempFolder("sunfall-mqtt");
    port_ = freeLoopbackPort();
}

MosquittoBroker::~MosquittoBroker() {
    stop();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

bool MosquittoBroker::accepting() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

void MosquittoBroker::start() {
    if (running()) return;
    ASSERT_FALSE(dir_.empty());
    ASSERT_NE(port_, 0);
    ASSERT_EQ(::access(kBrokerPath, X_OK), 0) << "the mosquitto package is not installed";
    const std::string conf = dir_ + "/mosquitto.conf";
    {
        // The inner block closes the stream before the fork, so the broker finds the complete
        // file.
        std::ofstream out(conf);
        out << "listener " << port_ << " 127.0.0.1\n"
            << "allow_anonymous true\n"
            << "persistence false\n"
            << "log_dest none\n"
            << extra_;
    }
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    // In the child, _exit skips the exit handlers inherited from the test process when execl
    // fails; the parent then reports raw wait status 32512, which is 127 * 256.
    if (pid_ == 0) {
        const int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, STDOUT_FILENO);
            ::dup2(devnull, STDERR_FILENO);
        }
        ::execl(kBrokerPath, kBrokerPath, "-c", conf.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + kStartBound;
    while (!accepting()) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid has reaped the child, so its number may be reused: clearing pid_ keeps
            // stop() from signalling it.
            pid_ = -1;
            FAIL() << "the broker ended at start (status " << status << ")";
        }
        if (std::chrono::steady_clock::now() > deadline) {
            stop();
            FAIL() << "the broker did not accept connections on port " << port_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void MosquittoBroker::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

void MosquittoBroker::restart() {
    stop();
    start();
}

}  // namespace testsupport
