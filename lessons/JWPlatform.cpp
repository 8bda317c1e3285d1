/*
 * Gives the lesson code narrow access to the platform's defaults, folders, clock and queues. No
 * state is kept here, and the readers of defaults turn a value of the wrong type into nothing or
 * an empty array, so callers need no type checks.
 */
#include "lessons/JWPlatform.h"

#include <cmath>

#include "platform/sys/Clock.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"

namespace jw {

std::optional<std::string> defaultsText(const std::string& key) {
    const nlohmann::json v = sys::UserDefaults::standard().objectForKey(key);
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
}

// Looser than defaultsText: a number stored under the key counts here but gives no text there.
bool hasDefault(const std::string& key) { return !sys::UserDefaults::standard().objectForKey(key).is_null(); }

nlohmann::json defaultsArray(const std::string& key) {
    nlohmann::json v = sys::UserDefaults::standard().arrayForKey(key);
    return v.is_array() ? v : nlohmann::json::array();
}

void setDefaultsArray(const std::string& key, const nlohmann::json& array) {
    auto& defaults = sys::UserDefaults::standard();
    defaults.setObject(array, key);
    defaults.synchronize();
}

std::filesystem::path documentsDirectory() { return sys::documentsDirectory(); }

// Floor, not the cast alone, keeps times before 1970 in order: -0.5 becomes -1, not 0.
int64_t nowSeconds() { return static_cast<int64_t>(std::floor(sys::Clock::secondsSince1970())); }

void onMainQueue(std::function<void()> fn) { sys::post(std::move(fn)); }

void onBackgroundQueue(std::function<void()> fn) {
    sys::DispatchQueue::global(sys::QueuePriority::High).async(std::move(fn));
}

}  // namespace jw
