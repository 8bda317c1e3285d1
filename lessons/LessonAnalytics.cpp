#include "lessons/LessonAnalytics.h"

#include "platform/sys/TestReset.h"

namespace {
// One hook of type F, emptied between tests.
template <class F>
F& hook(const char* name) {
    static F fn;
    static const bool registered = [name] {
        sys::registerResetForTesting(name, [] { fn = nullptr; });
        return true;
    }();
    (void)registered;
    return fn;
}
LessonEventLogger& logger() { return hook<LessonEventLogger>("LessonEventLogger"); }
MissionCardCounter& counter() { return hook<MissionCardCounter>("MissionCardCounter"); }
LessonRatingPrompt& ratingPrompt() {
    static LessonRatingPrompt prompt;
    static const bool registered = [] {
        sys::registerResetForTesting("LessonRatingPrompt", [] { prompt = {}; });
        return true;
    }();
    (void)registered;
    return prompt;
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

void setLessonRatingPrompt(LessonRatingPrompt prompt) { ratingPrompt() = std::move(prompt); }

std::shared_ptr<ui::View> lessonRatingPromptView() {
    auto& p = ratingPrompt();
    return p.view ? p.view() : nullptr;
}

void showLessonRatingPrompt() {
    if (auto& p = ratingPrompt(); p.show) p.show();
}
