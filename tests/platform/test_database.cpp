#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <sys/stat.h>

#include "platform/sys/Database.h"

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
