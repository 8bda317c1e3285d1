#pragma once
// The pictures of the practice screens' controls: the bundle's image of the
// name, or, when the bundle has none, a plain drawing of the same size and
// colour (a rounded button face, a dot, a round icon), so the screen shows
// its controls with or without the picture files.
#include <memory>
#include <string>

#include "platform/ui/Image.h"

std::shared_ptr<ui::Image> cardImageNamed(const std::string& name);

// The speaker button's picture and the question font of the listening cards.
inline constexpr const char* kCardSpeakerImage = "voice_pic";
inline constexpr const char* kCardQuestionFont = "HelveticaNeue-Light";
