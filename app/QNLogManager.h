#pragma once
// The one place through which screens report usage events to the analytics
// kit (QNAnalyticsKit). Class operations only; it keeps no state.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class QNLogManager {
public:
    // An event without a label.
    static void log(const std::string& event);
    // An event with an optional label; nothing for an empty event name.
    static void logLabel(const std::string& event, const std::optional<std::string>& label);
    // An event with a dictionary of text attributes; the name is not checked.
    static void logAttributes(const std::string& event, const nlohmann::json& attributes);
    // Page views, for a page name that is given.
    static void beginView(const std::optional<std::string>& page);
    static void endView(const std::optional<std::string>& page);
    // Levels started, finished (passed) and failed.
    static void startLevel(const std::string& level);
    static void finishLevel(const std::string& level);
    static void failLevel(const std::string& level);
};
