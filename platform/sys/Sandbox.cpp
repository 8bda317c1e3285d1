#include "platform/sys/Sandbox.h"

#include <cstdlib>
#include <mutex>

#include "platform/sys/Files.h"

namespace sys {

namespace {
std::mutex gHomeMutex;
std::string& overrideHome() {
    // Never destroyed: background work writes under the home up to the end.
    static auto& path = *new std::string();
    return path;
}

std::string defaultHome() {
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

std::string joinPath(const std::string& base, const std::string& component) {
    if (base.empty()) return component;
    if (component.empty()) return base;
    std::string out = base;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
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
std::string temporaryDirectory() { return ensured(joinPath(homeDirectory(), "tmp")); }

std::string appGroupContainer(const std::string& group) {
    // The name becomes one folder name: nothing that could climb out of it.
    if (group.empty() || group == "." || group == ".." ||
        group.find('/') != std::string::npos || group.find('\0') != std::string::npos)
        return {};
    return ensured(joinPath(homeDirectory(), "Shared/AppGroup/" + group));
}

}  // namespace sys
