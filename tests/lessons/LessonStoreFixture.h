/*
 * Gives lesson tests a real database file and the catalogue JSON to fill it. The fixture creates
 * the tables and the user row before a test body runs; a test then builds a document with the
 * catalogue builder, hands it to the store, and reads rows back through the store or through a
 * separate connection to the same file. Catalogue ids and looked-up ids come from the same id
 * helper, so the two sides stay in step.
 */
#pragma once
// A fresh lesson database in a temporary Documents folder per test, and a
// small builder for catalogues shaped to a case.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lessons/JWDataManager.h"
#include "platform/sys/Database.h"
#include "platform/sys/Sandbox.h"
#include "tests/support/AppHome.h"

namespace lessons_test {

// Resolved from the path this header was compiled under, so the source tree must still be there
// when the tests run.
inline std::filesystem::path dataDir() { return std::filesystem::path(__FILE__).parent_path() / "data"; }

// A missing file leaves the stream failed, and parsing it throws, so the test stops here and not
// on an empty document.
inline nlohmann::json readJson(const std::string& name) {
    std::ifstream in(dataDir() / name);
    return nlohmann::json::parse(in);
}

// A temporary app home per test; the store is the user "u1"'s, with its
// tables and user row.
class LessonStore : public testsupport::AppRealClockTest {
protected:
    void SetUp() override {
        documents = sys::documentsDirectory();
        store = std::make_shared<JWDataManager>(std::string("u1"), documents);
        store->createTable();
        store->addUserData();
    }

    // One column of one row, straight from the file.
    nlohmann::json column(const std::string& id, const std::string& name) {
        auto row = store->getDataById(id);
        return row ? (*row)[name] : nlohmann::json("<no row>");
    }
    // -1 stands for a missing row as well as for a value that is not a number, so a test cannot
    // tell those apart from a stored -1.
    int64_t intColumn(const std::string& id, const std::string& name) {
        auto v = column(id, name);
        return v.is_number() ? v.get<int64_t>() : -1;
    }
    // The ASSERTs return from this helper only; the calling test carries on after a failure.
    void exec(const std::string& sql, const sys::DbArgs& args = {}) {
        sys::Database db(store->databasePath());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.execute(sql, args)) << db.lastError() << " in " << sql;
    }
    // ASSERT needs a void function, so a failed open is recorded with EXPECT and the query is
    // still tried.
    std::vector<nlohmann::json> query(const std::string& sql, const sys::DbArgs& args = {}) {
        sys::Database db(store->databasePath());
        EXPECT_TRUE(db.open());
        return db.query(sql, args).all();
    }

    std::filesystem::path documents;
    std::shared_ptr<JWDataManager> store;
};

// Builds catalogues level by level: each level gets `missions` missions in
// unit 1 (sex as the level's).
struct LevelSpec {
    // lesson and level have no default and must be set before use. lesson counts from 1, as the
    // builder indexes with lesson - 1.
    int lesson, level, sex = 0;
    std::string type = "teaching";
    std::string lockTag;
    std::string dependOn;
    bool locked = true;
    int missions = 2;
};

// Parts below the row's own depth are 0: level 2 of lesson 3 is "3-2-0-0-0-0" and its first
// mission "3-2-1-1-0-0".
inline std::string idOf(int lesson, int level, int unit, int mission, int sex) {
    return std::to_string(lesson) + "-" + std::to_string(level) + "-" + std::to_string(unit) + "-" +
           std::to_string(mission) + "-0-" + std::to_string(sex);
}

inline nlohmann::json catalogue(const std::vector<LevelSpec>& levels, const std::vector<std::string>& goals = {}) {
    nlohmann::json doc = {{"version", 1}, {"lessons", nlohmann::json::array()}};
    for (const auto& l : levels) {
        // Lessons are added up to the one asked for. A first spec for lesson 3 creates lessons 1
        // to 3, the first two with no levels; a later spec for lesson 2 then finds its place
        // ready. Lessons past the end of goals ask for "10".
        while (static_cast<int>(doc["lessons"].size()) < l.lesson) {
            const size_t n = doc["lessons"].size();
            doc["lessons"].push_back({{"id", std::to_string(n + 1) + "-0-0-0-0-0"},
                                      {"title", "lesson " + std::to_string(n + 1)},
                                      {"dependOn", n < goals.size() ? goals[n] : "10"},
                                      {"courseStatus", ""},
                                      {"levels", nlohmann::json::array()}});
        }
        nlohmann::json missions = nlohmann::json::array();
        for (int m = 1; m <= l.missions; ++m)
            missions.push_back({{"id", idOf(l.lesson, l.level, 1, m, l.sex)}, {"type", "normal"}, {"title-chs", "m"}});
        doc["lessons"][l.lesson - 1]["levels"].push_back(
            {{"id", idOf(l.lesson, l.level, 0, 0, l.sex)},
             {"type", l.type},
             {"title-chs", "level"},
             {"lock", l.locked ? "true" : "false"},
             {"lockTag", l.lockTag},
             {"opStatus", "NEW"},
             {"difficulty", "easy"},
             {"dependOn", l.dependOn},
             {"courseStatus", ""},
             {"courseCategory", ""},
             {"weight", l.level},
             {"units", {{{"id", idOf(l.lesson, l.level, 1, 0, l.sex)}, {"missions", missions}}}}});
    }
    return doc;
}

}  // namespace lessons_test
