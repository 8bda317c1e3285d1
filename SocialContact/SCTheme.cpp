/*
 * Builds the community's colours from channel values of 0 to 255 and loads its pictures by path.
 */
#include "SocialContact/SCTheme.h"

#include "platform/ui/Image.h"

namespace {
constexpr const char* kBundle = "SocialContactUIResource.bundle/";
}  // namespace

ui::Color SCThemeColor() { return ui::Color::rgba(87 / 255.0, 199 / 255.0, 14 / 255.0, 1); }

ui::Color SCGray(int value) { return ui::Color::rgba(value / 255.0, value / 255.0, value / 255.0, 1); }

// "sc_icon_more" is looked up as "SocialContactUIResource.bundle/sc_icon_more".
std::shared_ptr<ui::Image> SCResourceImage(const std::string& name) { return ui::Image::imageNamed(kBundle + name); }
