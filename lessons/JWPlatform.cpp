#include "lessons/JWPlatform.h"

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

#include "platform/sys/Clock.h"
#include "platform/sys/MainLoop.h"

// Interim stand-in until the platform's user defaults and folders land.
namespace jw {
namespace {
std::mutex m;
std::map<std::string, nlohmann::json>& store() {
    static std::map<std::string, nlohmann::json> s;
    return s;
}
}  // namespace

std::optional<std::string> defaultsText(const std::string& key) {
    std::lock_guard g(m);
    auto it = store().find(key);
    if (it == store().end() || !it->second.is_string()) return std::nullopt;
    return it->second.get<std::string>();
}
nlohmann::json defaultsArray(const std::string& key) {
    std::lock_guard g(m);
    auto it = store().find(key);
    if (it == store().end() || !it->second.is_array()) return nlohmann::json::array();
    return it->second;
}
void setDefaultsArray(const std::string& key, const nlohmann::json& array) {
    std::lock_guard g(m);
    store()[key] = array;
}
std::filesystem::path documentsDirectory() { return std::filesystem::temp_directory_path() / "Documents"; }
int64_t nowSeconds() { return static_cast<int64_t>(std::floor(sys::Clock::secondsSince1970())); }
}  // namespace jw
namespace jw {
void onMainQueue(std::function<void()> fn) { sys::post(std::move(fn)); }
void onBackgroundQueue(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }
}  // namespace jw
