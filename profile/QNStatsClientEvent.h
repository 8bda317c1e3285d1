#pragma once
// One usage event as the statistics client stores and posts it. A query
// event carries the screen's attributes beside its name.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class QNStatsClientEvent {
public:
    virtual ~QNStatsClientEvent() = default;

    // Type 0 "action", 1 "click", 2 "duration"; any other type leaves the
    // category empty. The time is now, in local time.
    static std::shared_ptr<QNStatsClientEvent> createEvent(int type, std::optional<std::string> logType,
                                                           bool isCachable);
    static std::optional<std::string> categoryForType(int type);
    // Local time as "yyyy-MM-dd HH:mm:ss".
    static std::string timestamp();

    // Compact JSON object {category: logType, "date": time}.
    virtual std::string toJSON() const;
    // 0 for a plain event, 1 for a query event (the row's "type").
    virtual int rowType() const { return 0; }

    int64_t eventID = 0;
    std::optional<std::string> category;
    std::optional<std::string> logType;
    std::string time;
    bool isCachable = false;

protected:
    void fill(int type, std::optional<std::string> name, bool cachable);
};

class QNStatsClientQueryEvent : public QNStatsClientEvent {
public:
    static std::shared_ptr<QNStatsClientQueryEvent> createEvent(int type, std::optional<std::string> logType,
                                                                nlohmann::json query, bool isCachable);

    // The attributes as compact JSON text; nothing when there are none.
    std::optional<std::string> queryString() const;
    // The event's own fields with every attribute: empty texts are left
    // out, null becomes "null", other values their text, and an attribute
    // "date" wins over the event's time.
    std::string toJSON() const override;
    int rowType() const override { return 1; }

    nlohmann::json query;  // object, or null
};

using QNStatsEventPtr = std::shared_ptr<QNStatsClientEvent>;
