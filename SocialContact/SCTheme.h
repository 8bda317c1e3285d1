#pragma once
// The community's colours and its pictures of "SocialContactUIResource.bundle".
#include <memory>
#include <string>

#include "platform/ui/Color.h"

namespace ui {
class Image;
}

// The community's green.
ui::Color SCThemeColor();
// A grey of red = green = blue = value / 255.
ui::Color SCGray(int value);
// The community picture of that name ("icon_down_normal"), from its
// resource bundle inside the app's.
std::shared_ptr<ui::Image> SCResourceImage(const std::string& name);
