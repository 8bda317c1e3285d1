#pragma once
// Buttons of the lesson pop-ups.
#include <memory>
#include <string>

#include "platform/ui/Button.h"

// A custom button whose normal and highlighted backgrounds are the named
// images stretched about their centre.
std::shared_ptr<ui::Button> lessonImageButton(const ui::Rect& frame, const std::string& title,
                                              const std::string& background, const std::string& highlighted);
