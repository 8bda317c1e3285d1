#pragma once
// What the lesson database needs from the platform: the standard user
// defaults, the app's Documents folder and the process clock.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace jw {

// Text under key in the standard user defaults, if any.
std::optional<std::string> defaultsText(const std::string& key);
// Whether the standard user defaults hold anything under key.
bool hasDefault(const std::string& key);
// Array under key (an empty array when missing or not an array).
nlohmann::json defaultsArray(const std::string& key);
// Stores the array under key and synchronises the defaults.
void setDefaultsArray(const std::string& key, const nlohmann::json& array);
std::filesystem::path documentsDirectory();
// Whole seconds since 1970 on the process clock.
int64_t nowSeconds();

}  // namespace jw

namespace jw {
// Runs fn on the main queue / on the high-priority background queue.
void onMainQueue(std::function<void()> fn);
void onBackgroundQueue(std::function<void()> fn);
}  // namespace jw
