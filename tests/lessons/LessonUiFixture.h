#pragma once
// Lesson screens under test: a key window, a signed-in user and the lesson
// analytics events recorded in order.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/QNSessionKeys.h"
#include "lessons/LessonsHooks.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Window.h"
#include "tests/support/UiTest.h"

namespace lessons_test {

class LessonUiTest : public testsupport::UiTest {
protected:
    std::shared_ptr<ui::Window> key = std::make_shared<ui::Window>();
    std::vector<std::pair<std::string, std::optional<std::string>>> events;

    void SetUp() override {
        key->makeKeyAndVisible();
        sys::UserDefaults::standard().setObject("u1", kQNUserIDKey);
        installLessonsHooks({.logEvent = [this](const std::string& e, const std::optional<std::string>& l) {
            events.emplace_back(e, l);
        }});
    }
    void TearDown() override { installLessonsHooks({}); }
    std::vector<std::string> eventNames() const {
        std::vector<std::string> names;
        for (const auto& e : events) names.push_back(e.first);
        return names;
    }
};

}  // namespace lessons_test
