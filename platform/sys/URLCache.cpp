/*
 * Keeps whole replies to GET requests in a memory list and in an SQLite table, both bounded by
 * size and both dropping the least recently used first. A lookup tries memory, then disk, and
 * copies a disk hit back into memory; a store goes to both. m_ guards the list, its index and the
 * memory total, which must change together. It is not held during disk work, which goes through
 * the queue for the database path.
 */
#include "platform/sys/URLCache.h"

#include "platform/sys/Bundle.h"
#include "platform/sys/Database.h"
#include "platform/sys/Files.h"
#include "platform/sys/Log.h"
#include "platform/sys/Sandbox.h"

namespace sys {

namespace {

constexpr const char* kDatabaseName = "Cache.db";

// The size a reply is counted at against the capacities.
std::uint64_t costOf(const HttpResponse& r) {
    // The same sum is added on keeping and taken off on eviction, so a kept entry must not change.
    // A 1000-byte body, a 20-character URL and "ETag" with a 6-character value cost 1030.
    std::uint64_t cost = r.body.size() + r.url.string().size();
    for (const auto& [name, value] : r.headers.fields()) cost += name.size() + value.size();
    return cost;
}

// A 206 carries only the part of the body a Range asked for.
bool wholeAndWanted(const HttpRequest& request, const HttpResponse& response) {
    return request.method == "GET" && response.ok() && response.status != 206;
}

// Both disk paths call this first, as either may meet a file without the table. used is a growing
// counter, not a time; the highest is the latest.
bool prepareTable(Database& db) {
    return db.execute(
        "CREATE TABLE IF NOT EXISTS responses (key TEXT PRIMARY KEY, status INTEGER, url TEXT, headers TEXT, "
        "body BLOB, cost INTEGER, used INTEGER)");
}

}  // namespace

URLCache::URLCache(std::uint64_t memoryCapacity, std::uint64_t diskCapacity, std::string diskPath)
    : memoryCapacity_(memoryCapacity), diskCapacity_(diskCapacity), diskPath_(std::move(diskPath)) {}

std::string URLCache::defaultDiskPath() { return joinPath(cachesDirectory(), Bundle::main().identifier()); }

std::string URLCache::databasePath() const { return joinPath(diskPath_, kDatabaseName); }

std::optional<HttpResponse> URLCache::cachedResponse(const Url& url) {
    // The key is the URL's full text, fragment included; request headers play no part in it.
    const std::string key = url.string();
    {
        std::lock_guard lock(m_);
        if (auto it = byKey_.find(key); it != byKey_.end()) {
            // splice moves the node without copying it, so the iterator in byKey_ stays valid.
            recent_.splice(recent_.begin(), recent_, it->second);
            return it->second->response;
        }
    }
    auto found = fromDisk(key);
    if (found) {
        std::lock_guard lock(m_);
        keepInMemory(key, *found);
    }
    return found;
}

void URLCache::storeResponse(const HttpRequest& request, const HttpResponse& response) {
    if (!wholeAndWanted(request, response)) return;
    const std::string key = request.url.string();
    HttpResponse kept = response;
    // The table has no column for it, so memory and disk give back the same reply.
    kept.error.reset();
    {
        std::lock_guard lock(m_);
        keepInMemory(key, kept);
    }
    if (!keepOnDisk(key, kept)) logWarn("URL cache: could not keep %s on disk", key.c_str());
}

// Call with m_ held. An older reply under the key goes first, even when the new one then proves
// too big to keep.
void URLCache::keepInMemory(const std::string& key, const HttpResponse& response) {
    if (auto it = byKey_.find(key); it != byKey_.end()) {
        memoryUsage_ -= costOf(it->second->response);
        recent_.erase(it->second);
        byKey_.erase(it);
    }
    const std::uint64_t cost = costOf(response);
    if (cost > memoryCapacity_) return;
    while (memoryUsage_ + cost > memoryCapacity_ && !recent_.empty()) {
        memoryUsage_ -= costOf(recent_.back().response);
        byKey_.erase(recent_.back().key);
        recent_.pop_back();
    }
    recent_.push_front(Entry{key, response});
    byKey_[key] = recent_.begin();
    memoryUsage_ += cost;
}

bool URLCache::keepOnDisk(const std::string& key, const HttpResponse& response) {
    const std::uint64_t cost = costOf(response);
    if (cost > diskCapacity_) return true;
    if (!createDirectory(diskPath_, true)) return false;
    nlohmann::json headers = nlohmann::json::array();
    for (const auto& [name, value] : response.headers.fields()) headers.push_back({name, value});
    const std::string body(response.body.begin(), response.body.end());
    return DatabaseQueue::forPath(databasePath())->inTransaction([&](Database& db) {
        if (!prepareTable(db)) return false;
        // body is passed as a string, and the cast makes it a blob. The new row gets the highest
        // used, so the loop below would delete it last; its own cost fits, so the loop stops
        // before that.
        if (!db.execute("INSERT OR REPLACE INTO responses VALUES (?1, ?2, ?3, ?4, CAST(?5 AS BLOB), ?6, "
                        "(SELECT IFNULL(MAX(used), 0) + 1 FROM responses))",
                        {key, response.status, response.url.string(),
                         headers.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), body,
                         static_cast<std::int64_t>(cost)}))
            return false;
        // The least recently used go until the rest fits.
        for (;;) {
            const auto total = db.scalar("SELECT IFNULL(SUM(cost), 0) FROM responses");
            if (!total || total->get<std::int64_t>() <= static_cast<std::int64_t>(diskCapacity_)) return bool(total);
            if (!db.execute("DELETE FROM responses WHERE key = (SELECT key FROM responses ORDER BY used LIMIT 1)"))
                return false;
        }
    });
}

std::optional<HttpResponse> URLCache::fromDisk(const std::string& key) {
    // A lookup where nothing was ever stored ends here without opening a database.
    if (!fileExists(databasePath())) return std::nullopt;
    std::optional<HttpResponse> found;
    DatabaseQueue::forPath(databasePath())->inTransaction([&](Database& db) {
        if (!prepareTable(db)) return false;
        auto rows = db.query("SELECT status, url, headers, body FROM responses WHERE key = ?1", {key});
        if (!rows.next()) return false;
        HttpResponse r;
        r.status = static_cast<int>(rows.intValue(0));
        r.url = Url::parse(rows.textValue(1).value_or("")).value_or(Url());
        // With exceptions off, text that is not JSON gives a discarded value, and the reply just
        // has no headers.
        const auto headers = nlohmann::json::parse(rows.textValue(2).value_or(""), nullptr, false);
        if (headers.is_array())
            for (const auto& field : headers)
                if (field.is_array() && field.size() == 2 && field[0].is_string() && field[1].is_string())
                    r.headers.add(field[0].get<std::string>(), field[1].get<std::string>());
        const std::string body = rows.textValue(3).value_or("");
        r.body.assign(body.begin(), body.end());
        rows = {};
        // Set before the update, so the reply is returned even if marking it as used fails.
        found = std::move(r);
        return db.execute("UPDATE responses SET used = (SELECT MAX(used) + 1 FROM responses) WHERE key = ?1", {key});
    });
    return found;
}

}  // namespace sys
