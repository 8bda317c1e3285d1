#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sys/Database.h"
#include "platform/sys/URLCache.h"

using nlohmann::json;

namespace {

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "db-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        path = (dir / "test.db").string();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
    std::string path;
};

TEST_F(DatabaseTest, OpenCreatesTheFileAndValuesRoundTrip) {
    sys::Database db(path);
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(db.open());
    EXPECT_TRUE(std::filesystem::exists(path));
    ASSERT_TRUE(db.execute("create table t(i integer, r real, s text, n text)"));
    EXPECT_TRUE(db.tableExists("t"));
    EXPECT_FALSE(db.tableExists("u"));
    ASSERT_TRUE(db.execute("insert into t values (?,?,?,?)", {int64_t{1} << 40, 0.5, "héllo", nullptr}));
    ASSERT_TRUE(db.execute("insert into t values (?,?,?,?)", {true, 2, std::string("a\0b", 3), "x"}));
    auto rows = db.query("select * from t order by rowid").all();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (json{{"i", int64_t{1} << 40}, {"r", 0.5}, {"s", "héllo"}, {"n", nullptr}}));
    EXPECT_EQ(rows[1]["i"], 1);
    EXPECT_EQ(rows[1]["r"], 2.0);
    EXPECT_EQ(rows[1]["s"].get<std::string>().size(), 3u);
    EXPECT_EQ(db.scalar("select count(*) from t"), json(2));
    EXPECT_FALSE(db.scalar("select i from t where s = ?", {"none"}));
}

TEST_F(DatabaseTest, ArgumentsAreBoundNotPasted) {
    sys::Database db(path);
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.execute("create table t(id text)"));
    const std::string hostile = "x'); drop table t; --";
    ASSERT_TRUE(db.execute("insert into t values (?)", {hostile}));
    EXPECT_EQ(db.scalar("select id from t where id = ?", {hostile}), json(hostile));
    EXPECT_TRUE(db.tableExists("t"));
    // Wrong argument counts and unbindable values fail instead of guessing.
    EXPECT_FALSE(db.execute("insert into t values (?)", {}));
    EXPECT_FALSE(db.execute("insert into t values (?)", {json::array()}));
    EXPECT_FALSE(db.execute("not sql"));
    EXPECT_FALSE(db.query("not sql").next());
    EXPECT_FALSE(db.query("not sql").ok());
}

TEST_F(DatabaseTest, UnopenableFileFailsQuietly) {
    sys::Database db((dir / "missing" / "x.db").string());
    EXPECT_FALSE(db.open());
    EXPECT_FALSE(db.execute("select 1"));
    EXPECT_FALSE(db.query("select 1").next());
    sys::Database unnamed("");
    EXPECT_FALSE(unnamed.open());
    EXPECT_FALSE(sys::DatabaseQueue::forPath((dir / "missing" / "x.db").string())->inDatabase([](sys::Database&) {
        ADD_FAILURE() << "must not run";
    }));
}

TEST_F(DatabaseTest, ALinkOrAFifoAtThePathIsNotOpened) {
    const auto outside = dir / "outside.db";
    {
        sys::Database real(outside.string());
        ASSERT_TRUE(real.open());
        ASSERT_TRUE(real.execute("create table t(i integer)"));
    }
    const auto before = std::filesystem::file_size(outside);
    std::filesystem::create_symlink(outside, path);
    sys::Database linked(path);
    EXPECT_FALSE(linked.open());
    EXPECT_FALSE(linked.execute("create table u(i integer)"));
    EXPECT_EQ(std::filesystem::file_size(outside), before);
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    // A FIFO is refused before anything could wait on it.
    const auto fifo = dir / "fifo.db";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(sys::Database(fifo.string()).open());
}

// Runs fn on a thread. Were it held by a FIFO under dir (SQLite's
// hot-journal check opens one for reading and waits for a writer), every
// FIFO there is opened for writing, again and again, until fn returns: the
// test then fails instead of hanging. Whether fn returned unheld.
bool endsUnheld(const std::filesystem::path& dir, const std::function<void()>& fn) {
    auto done = std::async(std::launch::async, fn);
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
        done.get();
        return true;
    }
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
            if (e.is_fifo(ec)) ::close(::open(e.path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    }
    done.get();
    return false;
}

std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(DatabaseTest, WhatIsNotAPlainFileBesideTheDatabaseIsSetAsideAndItsRowsRead) {
    namespace fs = std::filesystem;
    const auto outside = dir / "outside";
    const struct Kind {
        const char* what;
        fs::file_type type;
        std::function<void(const std::string& name)> make;
    } kinds[] = {
        {"a FIFO", fs::file_type::fifo, [](const std::string& name) { ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); }},
        {"a link out", fs::file_type::symlink, [&](const std::string& name) { fs::create_symlink(outside, name); }},
        {"a folder", fs::file_type::directory,
         [](const std::string& name) {
             fs::create_directory(name);
             std::ofstream(fs::path(name) / "inside") << "kept";
         }},
    };
    // SQLite looks for a write-ahead log left beside a file in rollback
    // mode too; the log's shared index only in write-ahead mode.
    const struct {
        const char* suffix;
        bool writeAhead;
    } places[] = {{"-journal", false}, {"-wal", false}, {"-shm", true}};
    for (const auto& place : places) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(kind.what) + " at " + place.suffix);
            fs::remove_all(dir);
            fs::create_directories(dir);
            std::ofstream(outside) << "not a journal";
            {
                sys::Database db(path);
                ASSERT_TRUE(db.open());
                if (place.writeAhead) {
                    ASSERT_TRUE(db.execute("pragma journal_mode = wal"));
                }
                ASSERT_TRUE(db.execute("create table t(i integer)"));
                ASSERT_TRUE(db.execute("insert into t values (1), (2)"));
            }
            const std::string name = path + place.suffix;
            kind.make(name);
            EXPECT_TRUE(endsUnheld(dir, [&] {
                sys::Database db(path);
                ASSERT_TRUE(db.open());
                EXPECT_EQ(db.scalar("select count(*) from t"), json(2));
                EXPECT_TRUE(db.execute("insert into t values (3)")) << db.lastError();
                EXPECT_EQ(db.scalar("select count(*) from t"), json(3));
            }));
            // Renamed, never followed: the file a link named is as it was.
            EXPECT_EQ(fs::symlink_status(name + ".damaged-1").type(), kind.type);
            EXPECT_EQ(contentsOf(outside), "not a journal");
            const auto now = fs::symlink_status(name).type();
            EXPECT_TRUE(now == fs::file_type::not_found || now == fs::file_type::regular);
        }
    }
}

TEST_F(DatabaseTest, APlainJournalBesideTheDatabaseIsLeftToSQLite) {
    namespace fs = std::filesystem;
    sys::Database writer(path);
    ASSERT_TRUE(writer.open());
    ASSERT_TRUE(writer.beginExclusive());
    ASSERT_TRUE(writer.execute("create table t(v text)"));
    ASSERT_TRUE(writer.execute("insert into t values (?)", {std::string(2000, 'a')}));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(writer.execute("insert into t select v from t"));
    ASSERT_TRUE(writer.commit());
    ASSERT_TRUE(writer.execute("begin immediate transaction"));
    ASSERT_TRUE(writer.execute("update t set v = 'c' where rowid = 1"));
    const std::string journal = path + "-journal";
    ASSERT_TRUE(fs::is_regular_file(journal));
    const auto live = fs::file_size(journal);

    // Another connection (another app of the home) while the transaction
    // runs: it reads the rows as committed, and the journal stays.
    {
        sys::Database reader(path);
        ASSERT_TRUE(reader.open());
        EXPECT_EQ(reader.scalar("select count(*) from t where v like 'a%'"), json(16));
    }
    EXPECT_TRUE(fs::is_regular_file(journal));
    EXPECT_EQ(fs::file_size(journal), live);

    // A page cache of one page spills the changes into the file long before
    // the commit, the pages they replace kept in the journal: the same files
    // as a writer that died here leaves, whose hot journal plays the
    // changes back out.
    ASSERT_TRUE(writer.execute("pragma cache_size = 1"));
    ASSERT_TRUE(writer.execute("update t set v = ?", {std::string(2000, 'b')}));
    const auto crashed = dir / "crashed.db";
    fs::copy_file(path, crashed);
    ASSERT_NE(contentsOf(crashed).find(std::string(2000, 'b')), std::string::npos) << "not spilled before the commit";
    fs::copy_file(journal, crashed.string() + "-journal");
    ASSERT_TRUE(writer.commit());
    sys::Database recovered(crashed.string());
    ASSERT_TRUE(recovered.open());
    EXPECT_EQ(recovered.scalar("select count(*) from t where v like 'a%'"), json(16));
    EXPECT_EQ(recovered.scalar("pragma quick_check"), json("ok"));
    EXPECT_FALSE(fs::exists(crashed.string() + "-journal.damaged-1"));
    sys::Database committed(path);
    ASSERT_TRUE(committed.open());
    EXPECT_EQ(committed.scalar("select count(*) from t where v like 'b%'"), json(16));
}

TEST_F(DatabaseTest, TheURLCacheReadsItsDatabasePastAFifoAtItsJournal) {
    const auto url = sys::Url::parse("http://images.test/a.png");
    ASSERT_TRUE(url);
    const std::string folder = (dir / "Caches").string();
    sys::HttpResponse reply;
    reply.status = 200;
    reply.url = *url;
    reply.body = {'P', 'N', 'G'};
    sys::URLCache(1 << 20, 1 << 20, folder).storeResponse(sys::HttpRequest(*url), reply);
    const std::string journal = (dir / "Caches" / "Cache.db-journal").string();
    ASSERT_EQ(mkfifo(journal.c_str(), 0600), 0);
    std::optional<sys::HttpResponse> found;
    // A new cache: its memory is empty, the reply comes from the file.
    EXPECT_TRUE(endsUnheld(dir, [&] { found = sys::URLCache(1 << 20, 1 << 20, folder).cachedResponse(*url); }));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text(), "PNG");
    EXPECT_TRUE(std::filesystem::is_fifo(journal + ".damaged-1"));
}

// Puts a link to target at name as SQLite first looks the path up, the
// moment after Database::open looked at it: what another process putting a
// link there in between meets.
class LinkPutAtTheOpen {
public:
    LinkPutAtTheOpen(std::string name, std::string target) : name_(std::move(name)), target_(std::move(target)) {
        base_ = sqlite3_vfs_find(nullptr);
        vfs_ = *base_;
        vfs_.zName = "link-put-at-the-open";
        vfs_.xFullPathname = &fullPathname;
        current = this;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~LinkPutAtTheOpen() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(base_, 1);
        current = nullptr;
    }
    bool put() const { return put_; }

private:
    static int fullPathname(sqlite3_vfs*, const char* path, int size, char* out) {
        LinkPutAtTheOpen& self = *current;
        if (!self.put_ && std::filesystem::path(path).filename() == std::filesystem::path(self.name_).filename()) {
            std::filesystem::remove(self.name_);
            std::filesystem::create_symlink(self.target_, self.name_);
            self.put_ = true;
        }
        return self.base_->xFullPathname(self.base_, path, size, out);
    }
    static inline LinkPutAtTheOpen* current = nullptr;
    std::string name_, target_;
    sqlite3_vfs* base_ = nullptr;
    sqlite3_vfs vfs_{};
    bool put_ = false;
};

// A link at a database's name leading to a database the process has open
// (the learner's lesson database, whose queue lives as long as the app):
// whoever opens the link, by a queue or the URL cache, is refused, and the
// open database keeps its tables and bytes. Paths that differ only in
// their folders' spelling still share the file's one queue.
TEST_F(DatabaseTest, ALinkAtTheNameNeverReachesTheDatabaseItNamesWhateverIsOpen) {
    namespace fs = std::filesystem;
    const auto learner = dir / "learner.db";
    auto alive = sys::DatabaseQueue::forPath(learner.string());
    ASSERT_TRUE(alive->inDatabase([](sys::Database& db) { ASSERT_TRUE(db.execute("create table lesson_info(id text)")); }));
    const auto tables = [&] {
        std::vector<json> names;
        EXPECT_TRUE(alive->inDatabase([&](sys::Database& db) {
            names = db.query("select name from sqlite_master order by name").all();
        }));
        return names;
    };
    const auto before = tables();
    const std::string bytes = contentsOf(learner);

    const std::string linked = (dir / "linked.db").string();
    fs::create_symlink(learner, linked);
    auto queue = sys::DatabaseQueue::forPath(linked);
    EXPECT_NE(queue, alive);
    sys::Database::OpenError why;
    EXPECT_FALSE(queue->inDatabase([](sys::Database& db) { db.execute("create table stolen(i integer)"); }, &why));
    EXPECT_EQ(why.failure, sys::Database::OpenFailure::NotAPlainFile);
    EXPECT_NE(why.reason.find("linked.db is a symlink"), std::string::npos) << why.reason;

    const auto caches = dir / "Caches";
    fs::create_directory(caches);
    fs::create_symlink(learner, caches / "Cache.db");
    const auto url = sys::Url::parse("http://images.test/a.png");
    ASSERT_TRUE(url);
    sys::HttpResponse reply;
    reply.status = 200;
    reply.url = *url;
    reply.body = {'P', 'N', 'G'};
    sys::URLCache(1 << 20, 1 << 20, caches.string()).storeResponse(sys::HttpRequest(*url), reply);
    EXPECT_FALSE(sys::URLCache(1 << 20, 1 << 20, caches.string()).cachedResponse(*url));

    // A plain file put at the name, then swapped for a link the moment
    // after the look: refused, not followed.
    const std::string swapped = (dir / "swapped.db").string();
    {
        sys::Database plain(swapped);
        ASSERT_TRUE(plain.open());
    }
    {
        LinkPutAtTheOpen between(swapped, learner.string());
        sys::Database db(swapped);
        EXPECT_FALSE(db.open());
        EXPECT_TRUE(between.put());
        EXPECT_EQ(db.openError().failure, sys::Database::OpenFailure::NotAPlainFile);
        EXPECT_FALSE(db.execute("create table stolen(i integer)"));
    }
    EXPECT_EQ(tables(), before);
    EXPECT_TRUE(contentsOf(learner) == bytes) << "the open database's bytes changed";

    // The sound case: the folders spelled through a link or a "." reach the
    // file's own queue, which opens it; a plain file opens.
    fs::create_directory_symlink(dir, dir / "alias");
    for (const auto& spelling : {dir / "alias" / "learner.db", dir / "." / "learner.db"}) {
        SCOPED_TRACE(spelling.string());
        auto same = sys::DatabaseQueue::forPath(spelling.string());
        EXPECT_EQ(same, alive);
        EXPECT_TRUE(same->inDatabase([](sys::Database& db) { EXPECT_TRUE(db.tableExists("lesson_info")); }));
        sys::Database direct(spelling.string());
        EXPECT_TRUE(direct.open()) << direct.openError().reason;
    }
    EXPECT_TRUE(sys::DatabaseQueue::forPath(swapped + "-plain")->inDatabase([](sys::Database& db) {
        EXPECT_TRUE(db.execute("create table t(i integer)"));
    }));
}

TEST_F(DatabaseTest, TransactionRollsBackUnlessCommitted) {
    auto q = sys::DatabaseQueue::forPath(path);
    q->inDatabase([](sys::Database& db) { db.execute("create table t(v integer)"); });
    EXPECT_FALSE(q->inTransaction([](sys::Database& db) {
        db.execute("insert into t values (1)");
        return false;
    }));
    EXPECT_TRUE(q->inTransaction([](sys::Database& db) {
        EXPECT_TRUE(db.inTransaction());
        db.execute("insert into t values (2)");
        return true;
    }));
    try {
        q->inTransaction([](sys::Database& db) -> bool {
            db.execute("insert into t values (3)");
            throw std::runtime_error("cut short");
        });
    } catch (const std::runtime_error&) {
    }
    sys::Database db(path);
    ASSERT_TRUE(db.open());
    EXPECT_EQ(db.query("select v from t").all(), (std::vector<json>{{{"v", 2}}}));
}

TEST_F(DatabaseTest, OneQueuePerFileSerialisesThreads) {
    auto a = sys::DatabaseQueue::forPath(path);
    auto b = sys::DatabaseQueue::forPath(path);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, sys::DatabaseQueue::forPath((dir / "." / "test.db").string()));
    a->inDatabase([](sys::Database& db) { db.execute("create table c(n integer)"); db.execute("insert into c values (0)"); });
    // Read-modify-write from two threads: only serialisation keeps every increment.
    auto work = [&](std::shared_ptr<sys::DatabaseQueue> q) {
        for (int i = 0; i < 200; ++i)
            q->inDatabase([](sys::Database& db) {
                const auto n = db.scalar("select n from c")->get<int64_t>();
                db.execute("update c set n = ?", {n + 1});
            });
    };
    std::thread t1(work, a), t2(work, b);
    t1.join();
    t2.join();
    a->inDatabase([](sys::Database& db) { EXPECT_EQ(db.scalar("select n from c"), json(400)); });
}

}  // namespace
