#pragma once
// The statistics client's event store: "trans.db" in Documents. Every
// operation opens its own connection; operations on the file are run one
// at a time across threads, so a busy file never drops an event.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "profile/QNStatsClientEvent.h"

namespace sys {
template <class T>
class Shared;
class Database;
class DatabaseQueue;
}  // namespace sys

class QNStatsDatabase {
public:
    static QNStatsDatabase& sharedInstance();

    bool insertLog(const QNStatsClientEvent& event);
    bool insertLog(const std::optional<std::string>& category, const std::optional<std::string>& logType,
                   const std::string& time, bool isCacheable);
    long long logsCount(bool cacheable);
    std::vector<QNStatsEventPtr> logsOfCacheable(bool cacheable, const std::optional<std::string>& category = {});
    // All rows go or none (rolled back); false when they stayed.
    bool deleteLogs(const std::vector<QNStatsEventPtr>& events);
    long long getTransHistoryCount();

    // True (and records the new version) on the first start of this version.
    static bool needUpgrade();

    const std::string& dbPath() const { return dbPath_; }

    // Test-only: forget the instance so the next use opens the file anew.
    static void resetForTesting();

private:
    QNStatsDatabase();
    static sys::Shared<QNStatsDatabase>& slot();
    void createTables();
    std::string dbPath_;
    std::shared_ptr<sys::DatabaseQueue> queue_;
};
