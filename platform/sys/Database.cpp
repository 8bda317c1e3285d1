#include "platform/sys/Database.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "platform/sys/Log.h"

namespace sys {

namespace {
// Another process (or a connection outside the queue) may hold the file's
// lock for a moment; wait that long before a statement gives up.
constexpr int kBusyTimeoutMs = 5000;

const char* kindOf(mode_t mode) {
    if (S_ISLNK(mode)) return "a symlink";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "a device";
}

// A plain file beside the database is SQLite's own (a hot journal holds what
// recovery needs) and stays. Anything else would hold SQLite's hot-journal
// check for good (a FIFO) or fail every statement (a link, which SQLite
// never follows, or a folder), so that the database is taken for damaged:
// it is renamed to "<name>.damaged-<n>", never opened or followed. Why it
// stays, when it does.
std::optional<std::string> setAsideUnlessPlain(const std::string& database, const std::string& name) {
    struct stat found {};
    if (::lstat(name.c_str(), &found) != 0 || S_ISREG(found.st_mode)) return std::nullopt;
    for (int n = 1;; ++n) {
        const std::string aside = name + ".damaged-" + std::to_string(n);
        if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST) continue;
            // Gone meanwhile: another app of this home set it aside.
            if (errno == ENOENT) return std::nullopt;
            return name + " is " + kindOf(found.st_mode) + " and cannot be set aside as " + aside + ": " +
                   std::strerror(errno);
        }
        // Another app of this home may have set the same entry aside between
        // the look and the rename, and its SQLite made a live journal there:
        // that goes back under its name.
        struct stat moved {};
        if (::lstat(aside.c_str(), &moved) == 0 && (moved.st_dev != found.st_dev || moved.st_ino != found.st_ino)) {
            if (::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0)
                logError("database %s: what took the place of %s at %s cannot go back from %s: %s", database.c_str(),
                         kindOf(found.st_mode), name.c_str(), aside.c_str(), std::strerror(errno));
            return std::nullopt;
        }
        logWarn("database %s: %s was %s: set aside as %s", database.c_str(), name.c_str(), kindOf(found.st_mode),
                aside.c_str());
        return std::nullopt;
    }
}

// The path with its folders resolved (links among them followed) and its
// own name as given, so that a link at that name is never resolved into
// the file it names. A path that ends in no file name is left as given:
// whatever it names is no plain file.
std::string withFoldersResolved(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path given(path);
    const fs::path name = given.filename();
    if (name.empty() || name == "." || name == "..") return path;
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(given.has_parent_path() ? given.parent_path() : fs::path("."), ec);
    return ec ? path : (folder / name).string();
}

// Why SQLite refuses a database at this path, its folders resolved (links
// followed, as SQLite does), for its length counted from the root; nothing
// when the length is not the cause. SQLite opens a database only where the
// path of its rollback journal, the database's path and "-journal", fits
// its limit (mxPathname, 512 bytes on Unix), so the database's path may
// have at most 504 bytes; past that every open is "unable to open database
// file". The room is kept for the journal whatever the journal mode: this
// app's is the rollback journal's, and in write-ahead mode the log's and
// its index's names ("-wal", "-shm") are shorter.
std::optional<std::string> pathTooLong(const std::string& path) {
    const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    std::error_code ec;
    const std::string resolved = std::filesystem::absolute(path, ec).string();
    if (!vfs || ec) return std::nullopt;
    const size_t limit = static_cast<size_t>(vfs->mxPathname), room = std::strlen(Database::kJournalSuffix);
    if (resolved.size() + room <= limit) return std::nullopt;
    return resolved + " is a path of " + std::to_string(resolved.size()) + " bytes: SQLite opens a database of at most " +
           std::to_string(limit - room) + ", as its journal's path (the database's and \"" + Database::kJournalSuffix +
           "\") must fit its limit of " + std::to_string(limit);
}

// What cannot be set aside beside a database stays until someone clears
// it, and every opening meets it again: said once for each entry and
// reason, not at every statement.
void sayOnce(const std::string& database, const std::string& reason) {
    static std::mutex mutex;
    static auto& said = *new std::set<std::string>();
    std::lock_guard guard(mutex);
    if (said.insert(reason).second)
        logError("database %s: %s", database.c_str(), reason.c_str());
    else
        logDebug("database %s: %s", database.c_str(), reason.c_str());
}
}  // namespace

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : stmt_(other.stmt_), db_(other.db_), ok_(other.ok_) {
    other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (stmt_) sqlite3_finalize(stmt_);
        stmt_ = other.stmt_;
        db_ = other.db_;
        ok_ = other.ok_;
        other.stmt_ = nullptr;
    }
    return *this;
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

bool Statement::bind(const DbArgs& args) {
    if (!stmt_) return false;
    if (static_cast<int>(args.size()) != sqlite3_bind_parameter_count(stmt_)) return false;
    int i = 1;
    for (const auto& a : args) {
        int rc = SQLITE_OK;
        if (a.is_null()) {
            rc = sqlite3_bind_null(stmt_, i);
        } else if (a.is_boolean()) {
            rc = sqlite3_bind_int64(stmt_, i, a.get<bool>() ? 1 : 0);
        } else if (a.is_number_integer()) {
            rc = sqlite3_bind_int64(stmt_, i, a.get<int64_t>());
        } else if (a.is_number_float()) {
            rc = sqlite3_bind_double(stmt_, i, a.get<double>());
        } else if (a.is_string()) {
            const auto& s = a.get_ref<const std::string&>();
            rc = sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        } else {
            return false;
        }
        if (rc != SQLITE_OK) return false;
        ++i;
    }
    return true;
}

bool Statement::step() {
    if (!stmt_) {
        ok_ = false;
        return false;
    }
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    ok_ = (rc == SQLITE_DONE);
    return false;
}

int Statement::columnCount() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

std::string Statement::columnName(int i) const {
    const char* n = stmt_ ? sqlite3_column_name(stmt_, i) : nullptr;
    return n ? n : "";
}

nlohmann::json Statement::value(int i) const {
    if (!stmt_) return nullptr;
    switch (sqlite3_column_type(stmt_, i)) {
        case SQLITE_INTEGER:
            return static_cast<int64_t>(sqlite3_column_int64(stmt_, i));
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt_, i);
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const auto* p = sqlite3_column_text(stmt_, i);
            const int n = sqlite3_column_bytes(stmt_, i);
            return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
        }
        default:
            return nullptr;
    }
}

int64_t Statement::intValue(int i) const { return stmt_ ? sqlite3_column_int64(stmt_, i) : 0; }

std::optional<std::string> Statement::textValue(int i) const {
    if (!stmt_ || sqlite3_column_type(stmt_, i) == SQLITE_NULL) return std::nullopt;
    const auto* p = sqlite3_column_text(stmt_, i);
    const int n = sqlite3_column_bytes(stmt_, i);
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

nlohmann::json Statement::row() const {
    nlohmann::json r = nlohmann::json::object();
    for (int i = 0; i < columnCount(); ++i) r[columnName(i)] = value(i);
    return r;
}

// ---- ResultSet ----

bool ResultSet::next() { return stmt_.step(); }

std::vector<nlohmann::json> ResultSet::all() {
    std::vector<nlohmann::json> rows;
    while (next()) rows.push_back(row());
    return rows;
}

// ---- Database ----

Database::Database(std::string path) : path_(std::move(path)) {}

Database::~Database() { close(); }

bool Database::failOpen(OpenFailure failure, std::string reason) {
    openError_ = {failure, std::move(reason)};
    return false;
}

bool Database::open() {
    if (db_) return true;
    openError_ = {};
    if (path_.empty()) return failOpen(OpenFailure::Refused, "no path given");
    // Only a plain file, or nothing, at the path: a link would have the
    // database written wherever it points, outside the app's folders.
    const std::string file = withFoldersResolved(path_);
    struct stat st;
    if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        logDebug("database %s: cannot open (not a plain file)", path_.c_str());
        return failOpen(OpenFailure::NotAPlainFile, file + " is " + kindOf(st.st_mode) + ", not a plain file");
    }
    for (const char* suffix : kCompanionSuffixes) {
        if (auto stays = setAsideUnlessPlain(path_, file + suffix)) {
            sayOnce(path_, *stays);
            return failOpen(OpenFailure::InTheWay, *stays);
        }
    }
    // A link put at the name since the look above is refused, not followed:
    // the folders are resolved already, so SQLite meets a link only there.
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX |
                                       SQLITE_OPEN_NOFOLLOW,
                                   nullptr);
    if (rc != SQLITE_OK) {
        std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        const bool linked = db && sqlite3_extended_errcode(db) == SQLITE_CANTOPEN_SYMLINK;
        logDebug("database %s: cannot open (%s)", path_.c_str(), why.c_str());
        if (db) sqlite3_close(db);
        if (linked) return failOpen(OpenFailure::NotAPlainFile, file + " is a symlink, not a plain file");
        if (auto tooLong = pathTooLong(file)) return failOpen(OpenFailure::Refused, *tooLong);
        return failOpen(OpenFailure::Refused, file + ": " + why);
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    db_ = db;
    return true;
}

bool Database::isReadOnly() const { return db_ && sqlite3_db_readonly(db_, "main") == 1; }

void Database::close() {
    if (!db_) return;
    // Statements are owned by their callers and finalised before this; close
    // anyway with the deferring variant so a forgotten one cannot leak the handle.
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

Statement Database::prepare(std::string_view sql) {
    if (!db_) return {};
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        logDebug("database %s: %s in \"%.*s\"", path_.c_str(), sqlite3_errmsg(db_), static_cast<int>(sql.size()), sql.data());
        if (stmt) sqlite3_finalize(stmt);
        return {};
    }
    return Statement(stmt, db_);
}

bool Database::execute(std::string_view sql, const DbArgs& args) {
    Statement st = prepare(sql);
    if (!st.valid() || !st.bind(args)) return false;
    while (st.step()) {
    }
    // Callers carry on after a failed statement; the log keeps the reason.
    if (!st.ok()) logDebug("database %s: %s in \"%.*s\"", path_.c_str(), sqlite3_errmsg(db_), static_cast<int>(sql.size()), sql.data());
    return st.ok();
}

ResultSet Database::query(std::string_view sql, const DbArgs& args) {
    Statement st = prepare(sql);
    if (!st.valid() || !st.bind(args)) return {};
    return ResultSet(std::move(st));
}

std::optional<nlohmann::json> Database::scalar(std::string_view sql, const DbArgs& args) {
    ResultSet rs = query(sql, args);
    if (!rs.next()) return std::nullopt;
    return rs.value(0);
}

bool Database::tableExists(const std::string& name) {
    return scalar("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {name}).has_value();
}

bool Database::beginExclusive() { return execute("begin exclusive transaction"); }
bool Database::commit() { return execute("commit transaction"); }
bool Database::rollback() { return execute("rollback transaction"); }
bool Database::inTransaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

int64_t Database::changes() const { return db_ ? sqlite3_changes64(db_) : 0; }

std::string Database::lastError() const { return db_ ? sqlite3_errmsg(db_) : "database not open"; }

bool Database::lastErrorIsBusy() const {
    const int code = db_ ? sqlite3_errcode(db_) & 0xFF : SQLITE_OK;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// ---- DatabaseQueue ----

std::shared_ptr<DatabaseQueue> DatabaseQueue::forPath(const std::string& path) {
    static std::mutex registryMutex;
    // Never destroyed: background work may open a database while the
    // process exits.
    static auto& registry = *new std::map<std::string, std::weak_ptr<DatabaseQueue>>();
    const std::string key = withFoldersResolved(path);
    std::lock_guard guard(registryMutex);
    auto& slot = registry[key];
    if (auto q = slot.lock()) return q;
    auto q = std::make_shared<DatabaseQueue>(path);
    slot = q;
    return q;
}

bool DatabaseQueue::inDatabase(const std::function<void(Database&)>& fn, Database::OpenError* why) {
    std::lock_guard guard(mutex_);
    Database db(path_);
    if (!db.open()) {
        if (why) *why = db.openError();
        return false;
    }
    fn(db);
    db.close();
    return true;
}

bool DatabaseQueue::inTransaction(const std::function<bool(Database&)>& fn) {
    bool committed = false;
    inDatabase([&](Database& db) {
        Transaction tx(db);
        if (!tx.active()) return;
        if (fn(db)) committed = tx.commit();
    });
    return committed;
}

}  // namespace sys
