/*
 * Collects usage events and sends them to the log server. The logging calls build a query event in
 * log and pass it to logEvent, which stores it and decides whether a batch is due. An event that
 * is not cachable skips the store and is posted in the background, and is stored only if that post
 * fails. Both ways end in the blocking form post, which reads the server and device fields when it
 * runs, so setup must fill them before events are logged. Batch rows stay in the database until a
 * post succeeds, so a later batch carries them again.
 */
#include "profile/QNStats.h"

#include <cstdio>

#include "platform/sys/Bundle.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Device.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/HttpClient.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/OperationQueue.h"
#include "platform/sys/Shared.h"
#include "platform/sys/UserDefaults.h"
#include "profile/QNStatsDatabase.h"
#include "profile/QNStatsUtils.h"

namespace {

constexpr const char* kDefaultSource = "sunfall";
constexpr int kTypeAction = 0;
constexpr int kTypeDuration = 2;

}  // namespace

sys::Shared<QNStats>& QNStats::slot() {
    // Queued operations hold a plain pointer to the client, so the old client's queue gets up to
    // 30 seconds to finish before the client is let go.
    static sys::Shared<QNStats> stats(
        "QNStats", sys::kRemake, [] { return std::shared_ptr<QNStats>(new QNStats()); },
        [](QNStats& old) { old.postQueue_->waitUntilAllFinished(std::chrono::seconds(30)); });
    return stats;
}

QNStats& QNStats::sharedInstance() { return *slot(); }

void QNStats::resetForTesting() { slot().resetForTesting(); }

QNStats::QNStats() : postQueue_(std::make_unique<sys::OperationQueue>("QNStats.post", 1)) {
    const auto& device = sys::Device::current();
    sysVersion = device.systemVersion;
    model = device.model;
    // Restoring the date keeps a restart on the same day from counting as the first event of a new
    // day.
    lastUpdateDate = sys::UserDefaults::standard().stringForKey(kLastUpdateDateKey);
}

QNStats::~QNStats() = default;

void QNStats::setup(const std::function<void(QNStats&)>& block) {
    if (block) block(*this);
}

void QNStats::logAction(const std::optional<std::string>& name, const nlohmann::json& attributes) {
    log(name, attributes, kTypeAction);
}

void QNStats::logAttributes(const nlohmann::json& attributes) { logAction(std::nullopt, attributes); }

void QNStats::logDuration(double duration, const nlohmann::json& attributes) {
    // Truncated toward zero; a duration with no 64-bit whole number (not
    // finite, or past 2^63) is named "0".
    const long long whole = sys::looseIntegerValue(nlohmann::json(duration)).value_or(0);
    // The duration itself serves as the event's name: 1530.9 is logged as "1530".
    log(std::to_string(whole), attributes, kTypeDuration);
}

void QNStats::log(const std::optional<std::string>& name, const nlohmann::json& attributes, int type) {
    // Attributes that are not an object are replaced by an empty one. The source and date are set
    // afterwards, so they overwrite attributes with those names.
    nlohmann::json query = attributes.is_object() ? attributes : nlohmann::json::object();
    query["source"] = source.value_or(kDefaultSource);
    query["date"] = QNStatsClientEvent::timestamp();
    logEvent(QNStatsClientQueryEvent::createEvent(type, name, std::move(query), true));
}

std::string QNStats::communityStyle(const std::string& text, bool hasImage, double audioDuration) {
    static const char* const kStyles[] = {"err",        "only_text",      "only_image",      "image_and_text",
                                          "only_audio", "audio_and_text", "image_and_audio", "audio_and_image_and_text"};
    // Text counts 1, a picture 2 and audio 4, and the sum is the position in kStyles, so the order
    // of that table must not change. Text with audio gives 5, "audio_and_text"; an empty post
    // gives 0, "err".
    const int index = (text.empty() ? 0 : 1) + (hasImage ? 2 : 0) + (audioDuration > 0.001 ? 4 : 0);
    return kStyles[index];
}

void QNStats::logCommunityContent(const std::string& text, bool hasImage, double audioDuration, bool post) {
    char length[64];
    std::snprintf(length, sizeof length, "%f", audioDuration);
    logAction(post ? "comm_post_publish" : "comm_post_reply",
              {{"style", communityStyle(text, hasImage, audioDuration)}, {"sound_length", length}});
}

void QNStats::logEvent(const QNStatsEventPtr& event) {
    if (!event) return;
    auto& db = QNStatsDatabase::sharedInstance();
    // Rows marked as not cachable are events whose immediate post failed. Any new event triggers
    // another try for them, whatever its own kind.
    if (db.logsCount(false) > 0) {
        auto leftovers = db.logsOfCacheable(false);
        sys::DispatchQueue::global().async([this, leftovers] { post(leftovers); });
    }
    if (!event->isCachable) {
        sys::DispatchQueue::global().async([this, event] { postNow(event); });
        return;
    }
    db.insertLog(*event);
    const std::string today = QNStatsUtils::getToday();
    // Waits while at most 10 rows are stored and today's batch has been started. The 11th row ends
    // the wait, and so does a date that is unset or from another day.
    if (db.logsCount(true) <= kBatchThreshold && lastUpdateDate == today) return;
    if (!QNStatsUtils::connected()) return;
    // Set only after the connection check, so an offline start to the day leaves the daily batch
    // due for the next event.
    lastUpdateDate = today;
    // The rows are read when the operation runs, not when it is queued, so events stored in
    // between join the batch and rows deleted by then are left out.
    postQueue_->add([this](sys::Operation&) { post(QNStatsDatabase::sharedInstance().logsOfCacheable(true)); });
}

// Joins the events' own JSON into an array text; no events give "[]".
std::string QNStats::batchText(const std::vector<QNStatsEventPtr>& events) {
    std::string text = "[";
    for (size_t i = 0; i < events.size(); ++i) {
        if (i) text += ",";
        text += events[i]->toJSON();
    }
    return text + "]";
}

void QNStats::post(const std::vector<QNStatsEventPtr>& events) {
    auto& defaults = sys::UserDefaults::standard();
    // The date is saved before the request and stays if the post fails. The rows then wait for the
    // count to pass the threshold or for another day.
    if (lastUpdateDate) defaults.setObject(*lastUpdateDate, kLastUpdateDateKey);
    else defaults.removeObjectForKey(kLastUpdateDateKey);
    defaults.synchronize();
    // The callback may hold events by reference because this post blocks and runs it before
    // returning.
    post(logServer, {{"batchLog", batchText(events)}, {"count", std::to_string(events.size())}},
         [&events](const sys::HttpResponse& response) {
             if (!response.error && response.status == 200) QNStatsDatabase::sharedInstance().deleteLogs(events);
         });
}

void QNStats::postNow(const QNStatsEventPtr& event) {
    // The category is the field's name and the event's name its value: a "click" event named
    // "share" is sent as click=share.
    post(logServer, {{event->category.value_or(""), event->logType.value_or("")}},
         [&event](const sys::HttpResponse& response) {
             if (response.error || response.status != 200) QNStatsDatabase::sharedInstance().insertLog(*event);
         });
}

QNStats::Fields QNStats::commonParaDic() const {
    const auto& device = sys::Device::current();
    char screen[64];
    std::snprintf(screen, sizeof screen, "%ldx%ld", static_cast<long>(device.screenWidth),
                  static_cast<long>(device.screenHeight));
    // Raw values: the whole body is form-encoded once when it is sent.
    return {{"imei", deviceID},
            {"deviceid", deviceID},
            {"model", model},
            {"mid", sysVersion},
            {"version", sys::Bundle::main().shortVersion()},
            {"keyfrom", keyfrom},
            {"vendor", "appstore"},
            {"category", category},
            {"method", "batchLog"},
            {"screen", screen}};
}

void QNStats::post(const std::string& url, const Fields& params,
                   const std::function<void(const sys::HttpResponse&)>& complete) {
    Fields fields;
    const Fields common = commonParaDic();
    for (const auto& field : params) {
        bool replaced = false;
        // The common fields win: a parameter that shares a name with one of them, such as "model",
        // is dropped so that the name is not sent twice.
        for (const auto& c : common) replaced = replaced || c.first == field.first;
        if (!replaced) fields.push_back(field);
    }
    fields.insert(fields.end(), common.begin(), common.end());
    // Every value is escaped: an "&" or "=" in an event's name or attributes
    // would otherwise cut the batch apart at the server.
    sys::HttpResponse response;
    if (auto target = sys::Url::parse(url)) {
        response = sys::HttpClient::shared().sendSync(sys::HttpRequest::formPost(*target, fields));
    } else {
        // A bad address still reaches the callback, as an error, so a batch keeps its rows and a
        // single event is stored.
        response.error = sys::httpError(sys::HttpErrorCode::BadUrl, "bad log server URL");
    }
    if (complete) complete(response);
}
