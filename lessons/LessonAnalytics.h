#pragma once
// Usage events of the lesson screens. The analytics manager lives in a
// library that links this one, so lessons reach it through this hook, which
// the app points at the manager at start. Without a hook events are dropped.
#include <functional>
#include <optional>
#include <string>

using LessonEventLogger = std::function<void(const std::string& event, const std::optional<std::string>& label)>;

// Replaces the hook (an empty function drops events again).
void setLessonEventLogger(LessonEventLogger logger);
// Records an event with an optional label; nothing for an empty name.
void lessonLog(const std::string& event, const std::optional<std::string>& label = std::nullopt);
