#pragma once
// Lesson screens under test: a key window, a signed-in user and the lesson
// analytics events recorded in order.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/QNAnalyticsKit.h"
#include "app/QNSessionKeys.h"
#include "lessons/LessonsHooks.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Window.h"
#include "tests/support/UiTest.h"

namespace lessons_test {

class LessonUiTest : public testsupport::UiTest {
protected:
    std::shared_ptr<ui::Window> key = std::make_shared<ui::Window>();
    using Event = std::pair<std::string, std::optional<std::string>>;

    void SetUp() override {
        key->makeKeyAndVisible();
        sys::UserDefaults::standard().setObject("u1", kQNUserIDKey);
        clearEvents();
    }
    // The usage events the screens logged, with their labels.
    static std::vector<Event> events() {
        std::vector<Event> out;
        for (const auto& r : QNAnalyticsKit::shared().records())
            if (r.kind == QNAnalyticsKit::Kind::EventLabel) out.emplace_back(r.name, r.label);
        return out;
    }
    // The events logged with attributes, with them.
    static std::vector<std::pair<std::string, nlohmann::json>> attributeEvents() {
        std::vector<std::pair<std::string, nlohmann::json>> out;
        for (const auto& r : QNAnalyticsKit::shared().records())
            if (r.kind == QNAnalyticsKit::Kind::EventAttributes) out.emplace_back(r.name, r.attributes);
        return out;
    }
    static void clearEvents() { QNAnalyticsKit::shared().clearRecords(); }
    std::vector<std::string> eventNames() const {
        std::vector<std::string> names;
        for (const auto& e : events()) names.push_back(e.first);
        return names;
    }
};

}  // namespace lessons_test
