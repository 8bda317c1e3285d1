#pragma once
// Runs the `sunfall` program the way the program tests do: its own home and
// bundle, every server it may ask pointed at the test's loopback origin.
#include <cstdio>
#include <string>

namespace testsupport {

// origin is "127.0.0.1:PORT"; returns the program's standard output and
// sets status to its wait status. Standard error goes to errorFile when one
// is named, else nowhere. environment, when given, is shell words put before
// the program, after the home and bundle are set: assignments that override
// them ("SUNFALL_RESOURCES=/x") or an env command ("env -u HOME").
inline std::string runAppProgram(const std::string& program, const std::string& appHome, const std::string& bundle,
                                 const std::string& origin, const std::string& args, int& status,
                                 const std::string& errorFile = {}, const std::string& environment = {}) {
    const std::string command =
        "SUNFALL_HOME='" + appHome + "' SUNFALL_RESOURCES='" + bundle + "' " + environment + " '" + program +
        "' --set SFProductWebHost=http://" + origin + "/ --set SFBootAdServerHost=" + origin +
        " --set SFAdServerHost=" + origin + " --set SFLearnWebHost=http://" + origin +
        "/ --set SFStatsLogHost=http://" + origin + " --set SFScoringWebHost=http://" + origin + "/ " + args +
        (errorFile.empty() ? " 2>/dev/null" : " 2>'" + errorFile + "'");
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    status = pclose(p);
    return out;
}

}  // namespace testsupport
