#pragma once
// The app's own usage-statistics client. Screens log named events with
// attributes; each becomes a row of "trans.db" and the rows go to the log
// server in batches (more than 10 waiting, or the first event of a new
// day), only while the network is reachable. A batch's rows are deleted
// only when the server answers 200.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "profile/QNStatsClientEvent.h"

namespace sys {
template <class T>
class Shared;
class OperationQueue;
struct HttpResponse;
}  // namespace sys

class QNStats {
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    static constexpr const char* kLastUpdateDateKey = "DEFAULTS_KEY_FOR_LAST_UPDATE_DATE";
    // More cached rows than this start a batch.
    static constexpr long long kBatchThreshold = 10;

    static QNStats& sharedInstance();
    // Calls block at once with the client (the app sets the server, keyfrom,
    // category and device identifier there).
    void setup(const std::function<void(QNStats&)>& block);

    void logAction(const std::optional<std::string>& name, const nlohmann::json& attributes);
    void logAttributes(const nlohmann::json& attributes);
    // Milliseconds, truncated toward zero.
    void logDuration(double duration, const nlohmann::json& attributes);
    void log(const std::optional<std::string>& name, const nlohmann::json& attributes, int type);
    // A community post: its style from what it holds, and its audio length.
    void logCommunityContent(const std::string& text, bool hasImage, double audioDuration, bool post);
    static std::string communityStyle(const std::string& text, bool hasImage, double audioDuration);

    void logEvent(const QNStatsEventPtr& event);

    // Blocking posts: call them from a background thread.
    void post(const std::vector<QNStatsEventPtr>& events);
    void postNow(const QNStatsEventPtr& event);
    // One form POST to url; completion gets the reply (status 0 and an
    // error when none came). Blocks until it has run.
    void post(const std::string& url, const Fields& params,
              const std::function<void(const sys::HttpResponse&)>& complete);
    Fields commonParaDic() const;

    static std::string batchText(const std::vector<QNStatsEventPtr>& events);

    std::string deviceID;
    std::string sysVersion;
    std::string model;
    std::optional<std::string> lastUpdateDate;
    std::string keyfrom;
    std::string category;
    std::string logServer;
    std::optional<std::string> source;

    sys::OperationQueue& postQueue() { return *postQueue_; }

    // Test-only: wait for the posts in flight, then forget the client.
    static void resetForTesting();
    ~QNStats();

private:
    QNStats();
    static sys::Shared<QNStats>& slot();
    std::unique_ptr<sys::OperationQueue> postQueue_;
};
