/*
 * Keeps usage reports in memory, in the order they arrive, for reading back later. The report
 * methods each build one record and hand it to a common append, and the readers return copies. One
 * mutex guards the records and the start-up settings alike. Reports are accepted whether or not
 * the kit has been started.
 */
#include "app/QNAnalyticsKit.h"

#include "platform/sys/Shared.h"

QNAnalyticsKit& QNAnalyticsKit::shared() {
    // The constructor is private, so the factory uses new inside this member's lambda; make_shared
    // could not reach it.
    static sys::Shared<QNAnalyticsKit> kit("profile.QNAnalyticsKit", &QNAnalyticsKit::resetForTesting,
                                           [] { return std::shared_ptr<QNAnalyticsKit>(new QNAnalyticsKit); });
    return *kit;
}

void QNAnalyticsKit::startWithAppKey(const std::string& appKey, ReportPolicy, const std::optional<std::string>& channel) {
    std::lock_guard lock(m_);
    appKey_ = appKey;
    channel_ = channel;
}

void QNAnalyticsKit::setAppVersion(const std::string& version) {
    std::lock_guard lock(m_);
    appVersion_ = version;
}

bool QNAnalyticsKit::started() const {
    std::lock_guard lock(m_);
    // Started means that a key was given, even an empty one, until a reset.
    return appKey_.has_value();
}

std::string QNAnalyticsKit::appVersion() const {
    std::lock_guard lock(m_);
    return appVersion_;
}

void QNAnalyticsKit::add(Record r) {
    // The lock is taken here and not in the report methods, because a std::mutex must not be
    // locked twice by one thread.
    std::lock_guard lock(m_);
    records_.push_back(std::move(r));
}

void QNAnalyticsKit::event(const std::string& name) { add({Kind::Event, name, std::nullopt, nullptr}); }

void QNAnalyticsKit::eventLabel(const std::string& name, const std::optional<std::string>& label) {
    add({Kind::EventLabel, name, label, nullptr});
}

void QNAnalyticsKit::eventAttributes(const std::string& name, const nlohmann::json& attributes) {
    // Anything but an object is stored as an empty object, so the event is still counted and
    // readers can rely on the type.
    add({Kind::EventAttributes, name, std::nullopt, attributes.is_object() ? attributes : nlohmann::json::object()});
}

void QNAnalyticsKit::beginLogPageView(const std::string& page) { add({Kind::PageBegin, page, std::nullopt, nullptr}); }
void QNAnalyticsKit::endLogPageView(const std::string& page) { add({Kind::PageEnd, page, std::nullopt, nullptr}); }
void QNAnalyticsKit::startLevel(const std::string& level) { add({Kind::LevelStart, level, std::nullopt, nullptr}); }
void QNAnalyticsKit::finishLevel(const std::string& level) { add({Kind::LevelFinish, level, std::nullopt, nullptr}); }
void QNAnalyticsKit::failLevel(const std::string& level) { add({Kind::LevelFail, level, std::nullopt, nullptr}); }

std::vector<QNAnalyticsKit::Record> QNAnalyticsKit::records() const {
    std::lock_guard lock(m_);
    // The copy is made under the lock, so the caller can walk it while other threads go on
    // reporting.
    return records_;
}

std::vector<std::string> QNAnalyticsKit::eventNames() const {
    std::lock_guard lock(m_);
    std::vector<std::string> out;
    // Page and level records are skipped; repeated events stay in the list, once per report.
    for (const auto& r : records_)
        if (r.kind == Kind::Event || r.kind == Kind::EventLabel || r.kind == Kind::EventAttributes)
            out.push_back(r.name);
    return out;
}

void QNAnalyticsKit::clearRecords() {
    // Only the reports go; the key, channel and version stay, so the kit still counts as started.
    std::lock_guard lock(m_);
    records_.clear();
}

void QNAnalyticsKit::resetForTesting() {
    std::lock_guard lock(m_);
    // Cleared directly, because calling clearRecords here would lock m_ a second time.
    records_.clear();
    appKey_.reset();
    channel_.reset();
    appVersion_.clear();
}
