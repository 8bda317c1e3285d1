/*
 * Keeps statistics events as rows of a SQLite file and turns them back into event objects, plain
 * or query events according to the type column. The one instance is made on first use; its
 * constructor may drop an outdated file and then makes sure both tables exist. Each statement runs
 * inside a callback handed to queue_, and results leave the callback through captured locals.
 * Events read back carry their row id, and deletion goes by that id alone.
 */
#include "profile/QNStatsDatabase.h"


#include "platform/sys/Database.h"
#include "platform/sys/Files.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Log.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/Shared.h"
#include "platform/sys/UserDefaults.h"

namespace {

constexpr const char* kFileName = "trans.db";
constexpr const char* kVersionKey = "database_version";
constexpr long long kVersion = 2;

constexpr const char* kCreateHistory =
    "create table if not exists trans_history (id integer primary key autoincrement, word text, trans text, time "
    "text);";
constexpr const char* kCreateLogs =
    "create table if not exists trans_logs(id integer primary key autoincrement, type integer,category "
    "text,logtype text,cacheable integer,query text,time text);";
// Values bind by position, so the column order here must match the value lists in insertLog. A row
// written with this statement has a null query column.
constexpr const char* kInsertPlain =
    "insert into trans_logs (type, category, logtype, cacheable, time) values (?,?,?,?,?)";
constexpr const char* kInsertQuery =
    "insert into trans_logs (type, category, logtype, cacheable, query, time) values (?,?,?,?,?,?)";
constexpr const char* kCountCached = "select count(1) from trans_logs where cacheable = 1";
constexpr const char* kCountUncached = "select count(1) from trans_logs where cacheable = 0";
constexpr const char* kSelectUncached = "select * from trans_logs where cacheable = 0";
constexpr const char* kSelectCached = "select * from trans_logs where cacheable = 1";
constexpr const char* kSelectCachedCategory = "select * from trans_logs where cacheable = 1 and category = ?";
constexpr const char* kDelete = "delete from trans_logs where id = ?";
constexpr const char* kCountHistory = "select count(1) from trans_history";

nlohmann::json optText(const std::optional<std::string>& s) { return s ? nlohmann::json(*s) : nlohmann::json(); }

// A failed query and a result that is not an integer both count as 0, so callers cannot tell an
// error from an empty table.
long long countOf(sys::Database& db, const char* sql) {
    auto v = db.scalar(sql);
    return v && v->is_number_integer() ? v->get<long long>() : 0;
}

}  // namespace

sys::Shared<QNStatsDatabase>& QNStatsDatabase::slot() {
    // The static local is built once, on the first call. The lambda uses new because the
    // constructor is private and std::make_shared could not reach it.
    static sys::Shared<QNStatsDatabase> database("QNStatsDatabase", sys::kRemake,
                                                 [] { return std::shared_ptr<QNStatsDatabase>(new QNStatsDatabase()); });
    return database;
}

QNStatsDatabase& QNStatsDatabase::sharedInstance() { return *slot(); }

void QNStatsDatabase::resetForTesting() { slot().resetForTesting(); }

QNStatsDatabase::QNStatsDatabase()
    : dbPath_(sys::joinPath(sys::documentsDirectory(), kFileName)), queue_(sys::DatabaseQueue::forPath(dbPath_)) {
    // The old file must go before createTables runs, otherwise the new tables would be deleted
    // with it. Events still stored in the old file are lost here.
    if (needUpgrade()) sys::removeItem(dbPath_);
    createTables();
}

bool QNStatsDatabase::needUpgrade() {
    auto& defaults = sys::UserDefaults::standard();
    // A stored 2 or higher means the file is current. Anything lower is overwritten with kVersion
    // at once, so a second call answers false: asking the question also uses up the answer.
    if (defaults.integerForKey(kVersionKey) > 1) return false;
    defaults.setInteger(kVersion, kVersionKey);
    defaults.synchronize();
    return true;
}

// Both statements say "if not exists", so running them on a file that already has the tables keeps
// its rows. Errors are logged only, and construction still completes.
void QNStatsDatabase::createTables() {
    bool opened = queue_->inDatabase([](sys::Database& db) {
        for (const char* sql : {kCreateHistory, kCreateLogs}) {
            if (!db.execute(sql)) sys::logError("Err %d: %s", 1, db.lastError().c_str());
        }
    });
    if (!opened) sys::logError("Err %d: %s", 14, "cannot open the statistics database");
}

bool QNStatsDatabase::insertLog(const QNStatsClientEvent& event) {
    const std::string type = std::to_string(event.rowType());
    const std::string cacheable = event.isCachable ? "1" : "0";
    // Stays false when the callback does not run, so an unopened database is reported as a failed
    // insert.
    bool done = false;
    queue_->inDatabase([&](sys::Database& db) {
        // The cast below is unchecked: only a QNStatsClientQueryEvent or a class derived from it
        // may answer 1 from rowType().
        if (event.rowType() == 1) {
            const auto& q = static_cast<const QNStatsClientQueryEvent&>(event);
            done = db.execute(kInsertQuery, {type, optText(event.category), optText(event.logType), cacheable,
                                             q.queryString().value_or(""), event.time});
        } else {
            done = db.execute(kInsertPlain,
                              {type, optText(event.category), optText(event.logType), cacheable, event.time});
        }
        if (!done) sys::logError("Err %d: %s", 1, db.lastError().c_str());
    });
    return done;
}

bool QNStatsDatabase::insertLog(const std::optional<std::string>& category, const std::optional<std::string>& logType,
                                const std::string& time, bool isCacheable) {
    // Builds a base event, so the row type is whatever the base class answers, and no query text
    // can be passed this way.
    QNStatsClientEvent e;
    e.category = category;
    e.logType = logType;
    e.time = time;
    e.isCachable = isCacheable;
    return insertLog(e);
}

long long QNStatsDatabase::logsCount(bool cacheable) {
    // The 0 remains if the database cannot be opened.
    long long n = 0;
    queue_->inDatabase([&](sys::Database& db) { n = countOf(db, cacheable ? kCountCached : kCountUncached); });
    return n;
}

std::vector<QNStatsEventPtr> QNStatsDatabase::logsOfCacheable(bool cacheable,
                                                              const std::optional<std::string>& category) {
    std::vector<QNStatsEventPtr> out;
    queue_->inDatabase([&](sys::Database& db) {
        // The category narrows cacheable rows only; with cacheable false it is ignored and
        // uncached rows of all categories come back.
        sys::ResultSet rs = !cacheable ? db.query(kSelectUncached)
                            : category ? db.query(kSelectCachedCategory, {*category})
                                       : db.query(kSelectCached);
        while (rs.next()) {
            nlohmann::json row = rs.row();
            const auto type = sys::integerField(row, "type").value_or(-1);
            QNStatsEventPtr e;
            // The stored type decides which class is rebuilt, mirroring the choice made in
            // insertLog.
            if (type == 1) {
                auto q = std::make_shared<QNStatsClientQueryEvent>();
                auto text = sys::textField(row, "query");
                if (text) q->query = sys::parseJson(*text);
                // Text that does not parse yields a discarded JSON value; it is replaced with null
                // so that callers get an ordinary value and the event itself is kept.
                if (q->query.is_discarded()) q->query = nullptr;
                e = q;
            } else if (type == 0) {
                e = std::make_shared<QNStatsClientEvent>();
            } else {
                // Rows with another type, or with none (read as -1), are left out of the result
                // but stay in the table.
                continue;
            }
            // Autoincrement ids start at 1, so the fallback 0 matches no inserted row if the event
            // is later deleted.
            e->eventID = sys::integerField(row, "id").value_or(0);
            e->category = sys::textField(row, "category");
            e->logType = sys::textField(row, "logtype");
            e->time = sys::textField(row, "time").value_or("");
            e->isCachable = false;
            out.push_back(std::move(e));
        }
    });
    return out;
}

// An empty list succeeds without deleting anything, and an id no longer in the table is no error
// to SQL. The pointers must not be null.
bool QNStatsDatabase::deleteLogs(const std::vector<QNStatsEventPtr>& events) {
    return queue_->inTransaction([&](sys::Database& db) {
        for (const auto& e : events) {
            if (!db.execute(kDelete, {std::to_string(e->eventID)})) {
                sys::logError("QNDBException: transact del fail");
                // Leaving with false at the first failed delete is what tells inTransaction to
                // undo the earlier ones.
                return false;
            }
        }
        return true;
    });
}

long long QNStatsDatabase::getTransHistoryCount() {
    long long n = 0;
    queue_->inDatabase([&](sys::Database& db) { n = countOf(db, kCountHistory); });
    return n;
}
