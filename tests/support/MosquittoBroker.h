#pragma once
// A real MQTT broker for tests: /usr/sbin/mosquitto listening on 127.0.0.1
// and a free port, anonymous, without persistence (publications and wills
// are retained, so every broker starts empty). It is stopped with the
// object; restart() brings it back on the same port.
#include <sys/types.h>

#include <chrono>
#include <string>

namespace testsupport {

class MosquittoBroker {
public:
    MosquittoBroker();
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Starts the broker and returns once it accepts connections (bounded);
    // fails the test otherwise.
    void start();
    // A line added to the broker's configuration from the next start on
    // (e.g. "plugin /path/to/plugin.so").
    void addConfigLine(const std::string& line) { extra_ += line + "\n"; }
    void stop();
    void restart();
    bool running() const { return pid_ > 0; }
    int port() const { return port_; }
    std::string host() const { return "127.0.0.1"; }

private:
    bool accepting() const;

    int port_ = 0;
    pid_t pid_ = -1;
    std::string dir_;
    std::string extra_;
};

}  // namespace testsupport
