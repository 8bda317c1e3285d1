#pragma once
// Thin wrapper over SQLite: a connection (Database), prepared statements with
// bound parameters (Statement), the rows they return (ResultSet) and a
// per-file queue (DatabaseQueue) that runs one operation on a file at a time.
//
// Values cross the wrapper as nlohmann::json: null, integers, floating
// numbers and texts (booleans bind as 0/1). A row is a json object mapping
// every column name of the statement to its value.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

struct sqlite3;
struct sqlite3_stmt;

namespace sys {

using DbArgs = std::vector<nlohmann::json>;

class Statement {
public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    ~Statement();

    bool valid() const { return stmt_ != nullptr; }
    // Binds args to ?1..?n in order; false when a value cannot be bound
    // (objects, arrays) or the count does not match.
    bool bind(const DbArgs& args);
    // One step: true while a row is available.
    bool step();
    // Whether the last step() ended without an error.
    bool ok() const { return ok_; }

    int columnCount() const;
    std::string columnName(int i) const;
    nlohmann::json value(int i) const;
    int64_t intValue(int i) const;
    std::optional<std::string> textValue(int i) const;
    nlohmann::json row() const;

private:
    friend class Database;
    Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
    bool ok_ = true;
};

// The rows of one query, read forward. Must not outlive its Database.
class ResultSet {
public:
    ResultSet() = default;
    explicit ResultSet(Statement stmt) : stmt_(std::move(stmt)) {}

    bool next();
    nlohmann::json row() const { return stmt_.row(); }
    nlohmann::json value(int i) const { return stmt_.value(i); }
    int64_t intValue(int i) const { return stmt_.intValue(i); }
    std::optional<std::string> textValue(int i) const { return stmt_.textValue(i); }
    int columnCount() const { return stmt_.columnCount(); }
    // False when the statement could not be prepared or a step failed.
    bool ok() const { return stmt_.valid() && stmt_.ok(); }

    // Every remaining row as a json object.
    std::vector<nlohmann::json> all();

private:
    Statement stmt_;
};

class Database {
public:
    // The files SQLite keeps beside a database file, by the suffix added to
    // its name: the rollback journal, and in write-ahead mode the log and
    // its shared index.
    static constexpr const char* kJournalSuffix = "-journal";
    static constexpr const char* kCompanionSuffixes[] = {kJournalSuffix, "-wal", "-shm"};

    explicit Database(std::string path);
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Why the last open() failed.
    enum class OpenFailure {
        None,
        // Something other than a plain file at the path (a link, a folder,
        // a FIFO): never opened, never followed, left as it is.
        NotAPlainFile,
        // Beside the file, under a name SQLite opens, stands something that
        // is not a plain file and cannot be set aside: the file itself may
        // be sound, and is not touched.
        InTheWay,
        // SQLite's own refusal (no such folder, no access, no path, a path
        // longer than SQLite takes).
        Refused,
    };
    struct OpenError {
        OpenFailure failure = OpenFailure::None;
        // Names the entry and says why; empty when the open succeeded.
        std::string reason;
    };

    const std::string& path() const { return path_; }
    // Opens (creating the file when missing) only a plain file, or nothing,
    // at the path, whose folders may be reached through links but whose own
    // name is never followed. What stands beside it under a name SQLite
    // opens (its journal, write-ahead log and the log's index) and is not a
    // plain file is first renamed to "<name>.damaged-<n>". False when it
    // cannot; openError() then says why.
    bool open();
    const OpenError& openError() const { return openError_; }
    void close();
    bool isOpen() const { return db_ != nullptr; }
    // True when the open file takes no writes (SQLite opens a file it may not
    // write read-only rather than refuse it).
    bool isReadOnly() const;

    Statement prepare(std::string_view sql);
    // Runs one statement to completion; false on any failure.
    bool execute(std::string_view sql, const DbArgs& args = {});
    ResultSet query(std::string_view sql, const DbArgs& args = {});
    // First column of the first row, or nullopt when no row / failure.
    std::optional<nlohmann::json> scalar(std::string_view sql, const DbArgs& args = {});
    bool tableExists(const std::string& name);

    bool beginExclusive();
    bool commit();
    bool rollback();
    bool inTransaction() const;

    int64_t changes() const;
    std::string lastError() const;
    // True when the last statement failed because another connection held
    // the file's lock past the busy wait: the file may be sound.
    bool lastErrorIsBusy() const;

private:
    bool failOpen(OpenFailure failure, std::string reason);

    std::string path_;
    sqlite3* db_ = nullptr;
    OpenError openError_;
};

// Rolls back on destruction unless committed: an operation that is cut short
// leaves the file as it was before the transaction.
class Transaction {
public:
    explicit Transaction(Database& db) : db_(db), active_(db.beginExclusive()) {}
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction() {
        if (active_) db_.rollback();
    }
    bool active() const { return active_; }
    bool commit() {
        if (!active_) return false;
        active_ = false;
        return db_.commit();
    }

private:
    Database& db_;
    bool active_;
};

// One queue per database file for the whole process: every operation on the
// file, from any thread and any owner, runs under the queue's lock, one at a
// time. The lock is re-entrant so an operation may call another one.
class DatabaseQueue {
public:
    // Paths that differ only in how their folders are spelled (links among
    // them) share a queue; a link at the file's own name is not followed
    // here either, so it never reaches the queue of the file it names.
    static std::shared_ptr<DatabaseQueue> forPath(const std::string& path);

    const std::string& path() const { return path_; }
    // Opens the file, runs fn on the open connection, closes. Returns false
    // (and does not call fn) when the file cannot be opened, and then says
    // why in *why when given.
    bool inDatabase(const std::function<void(Database&)>& fn, Database::OpenError* why = nullptr);
    // As inDatabase inside one exclusive transaction; fn returns false to
    // roll back. Returns whether the transaction was committed.
    bool inTransaction(const std::function<bool(Database&)>& fn);
    // Holds the queue's lock for a caller that opens its own connections.
    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(mutex_); }

    explicit DatabaseQueue(std::string path) : path_(std::move(path)) {}

private:
    std::string path_;
    std::recursive_mutex mutex_;
};

}  // namespace sys
