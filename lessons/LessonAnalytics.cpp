#include "lessons/LessonAnalytics.h"

#include "platform/sys/TestReset.h"

namespace {
LessonEventLogger& logger() {
    static LessonEventLogger hook;
    static const bool registered = [] {
        sys::registerResetForTesting("LessonEventLogger", [] { hook = nullptr; });
        return true;
    }();
    (void)registered;
    return hook;
}
MissionCardCounter& counter() {
    static MissionCardCounter hook;
    static const bool registered = [] {
        sys::registerResetForTesting("MissionCardCounter", [] { hook = nullptr; });
        return true;
    }();
    (void)registered;
    return hook;
}
}  // namespace

void setLessonEventLogger(LessonEventLogger l) { logger() = std::move(l); }

void lessonLog(const std::string& event, const std::optional<std::string>& label) {
    if (event.empty()) return;
    if (auto& l = logger()) l(event, label);
}

void setMissionCardCounter(MissionCardCounter c) { counter() = std::move(c); }

MissionCardCount countMissionCards(const std::string& missionId) {
    auto& c = counter();
    return c ? c(missionId) : MissionCardCount{};
}
