#pragma once
// The usage-analytics kit the app reports to. There is no analytics service
// here, so the kit keeps every report in memory, in order, where tests (and a
// debugging session) read it back. It takes reports from any thread.
//
// The app key given at start is kept for the kit's own use and never logged.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class QNAnalyticsKit {
public:
    enum class Kind { Event, EventLabel, EventAttributes, PageBegin, PageEnd, LevelStart, LevelFinish, LevelFail };

    // One report: an event (with its label or attributes), a page view edge
    // or a level edge; name is the event, page or level name.
    struct Record {
        Kind kind;
        std::string name;
        std::optional<std::string> label;
        nlohmann::json attributes;  // an object for EventAttributes, else null
        bool operator==(const Record&) const = default;
    };

    // Report policy given at start; the kit knows only its default here.
    enum class ReportPolicy { Default };

    static QNAnalyticsKit& shared();

    // Start-up, once at launch: the app key, the report policy and the
    // channel (none), then the app's version.
    void startWithAppKey(const std::string& appKey, ReportPolicy policy = ReportPolicy::Default,
                         const std::optional<std::string>& channel = std::nullopt);
    void setAppVersion(const std::string& version);
    bool started() const;
    std::string appVersion() const;

    // The reports.
    void event(const std::string& name);
    void eventLabel(const std::string& name, const std::optional<std::string>& label);
    void eventAttributes(const std::string& name, const nlohmann::json& attributes);
    void beginLogPageView(const std::string& page);
    void endLogPageView(const std::string& page);
    void startLevel(const std::string& level);
    void finishLevel(const std::string& level);
    void failLevel(const std::string& level);

    // Everything reported since the last clear, oldest first.
    std::vector<Record> records() const;
    // The names of the event reports (of any of the three event kinds).
    std::vector<std::string> eventNames() const;
    void clearRecords();

    // Forgets the start-up settings and the reports (tests).
    void resetForTesting();

private:
    QNAnalyticsKit() = default;
    void add(Record r);

    mutable std::mutex m_;
    std::vector<Record> records_;
    std::optional<std::string> appKey_;
    std::optional<std::string> channel_;
    std::string appVersion_;
};
