/*
 * Creates usage events and writes them as JSON. Both createEvent functions set the common fields
 * through fill, which stamps the time, so an event sent much later still carries the moment it was
 * logged. The virtual toJSON lets a batch mix plain and query events.
 */
#include "profile/QNStatsClientEvent.h"

#include "platform/sys/Clock.h"
#include "platform/sys/DateFormat.h"

namespace {
constexpr const char* kDateKey = "date";
constexpr const char* kTimeFormat = "yyyy-MM-dd HH:mm:ss";
}  // namespace

std::optional<std::string> QNStatsClientEvent::categoryForType(int type) {
    switch (type) {
    case 0: return std::string("action");
    case 1: return std::string("click");
    case 2: return std::string("duration");
    // An unknown type yields no category, and both JSON writers then use an empty text as the key.
    default: return std::nullopt;
    }
}

std::string QNStatsClientEvent::timestamp() { return sys::formatDate(sys::Clock::now(), kTimeFormat); }

std::shared_ptr<QNStatsClientEvent> QNStatsClientEvent::createEvent(int type, std::optional<std::string> logType,
                                                                    bool isCachable) {
    auto e = std::make_shared<QNStatsClientEvent>();
    e->fill(type, std::move(logType), isCachable);
    return e;
}

void QNStatsClientEvent::fill(int type, std::optional<std::string> name, bool cachable) {
    category = categoryForType(type);
    logType = std::move(name);
    isCachable = cachable;
    time = timestamp();
}

std::string QNStatsClientEvent::toJSON() const {
    // Built by hand to keep the name first and "date" second, but each text
    // goes through the JSON encoder so a quote in a name cannot break the batch.
    auto text = [](const std::optional<std::string>& s) { return nlohmann::json(s.value_or("")).dump(); };
    return "{" + text(category) + ":" + text(logType) + ",\"date\":" + text(time) + "}";
}

std::shared_ptr<QNStatsClientQueryEvent> QNStatsClientQueryEvent::createEvent(int type,
                                                                              std::optional<std::string> logType,
                                                                              nlohmann::json query,
                                                                              bool isCachable) {
    auto e = std::make_shared<QNStatsClientQueryEvent>();
    e->fill(type, std::move(logType), isCachable);
    e->query = std::move(query);
    return e;
}

std::optional<std::string> QNStatsClientQueryEvent::queryString() const {
    // Only null counts as no attributes; an empty object gives "{}".
    if (query.is_null()) return std::nullopt;
    // Bytes that are not valid UTF-8 become replacement characters, where the encoder's default
    // would throw.
    return query.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string QNStatsClientQueryEvent::toJSON() const {
    nlohmann::json out = nlohmann::json::object();
    // The name and time go in first, so an attribute with the same key as either one replaces it.
    out[category.value_or("")] = logType.value_or("");
    out[kDateKey] = time;
    if (query.is_object()) {
        for (const auto& [key, value] : query.items()) {
            if (value.is_string()) {
                if (!value.get<std::string>().empty()) out[key] = value;
            } else if (value.is_null()) {
                out[key] = "null";
            } else {
                // Numbers, booleans and nested values are sent as JSON text inside a string: 3
                // becomes "3" and true becomes "true".
                out[key] = value.dump();
            }
        }
    }
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
