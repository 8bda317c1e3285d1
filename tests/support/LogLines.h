#pragma once
// What the process logs at warning level and up while it lives, for tests
// that check a failure was reported.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/sys/Log.h"

namespace testsupport {

class LogLines {
public:
    LogLines() {
        sys::setLogSink([this](sys::LogLevel level, const std::string& line) {
            if (level >= sys::LogLevel::Warn) lines.push_back(line);
        });
    }
    ~LogLines() { sys::setLogSink(nullptr); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // A line holding the piece was logged.
    bool any(const std::string& piece) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(piece) != std::string::npos; });
    }

    std::vector<std::string> lines;
};

}  // namespace testsupport
