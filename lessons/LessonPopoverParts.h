#pragma once
// Parts shared by the lesson pop-ups.
#include <functional>
#include <memory>
#include <string>

#include "kit/XLabel.h"
#include "kit/XPopoverView.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"

// What the course path and its lesson popover share: the recommendation,
// followed directly by the product's page, and the folder of the share
// pictures on the static-content server.
inline constexpr const char* kLessonShareText =
    "推荐一个很好玩的英语学习工具——Sunfall。里面那只lorix超萌贱。一起来玩吧!";
inline constexpr const char* kProductPage = "http://sunfall.mirelo.com/";
inline constexpr const char* kSharePictures = "http://static.mirelo.com/sunfall/";

// A custom button whose normal and highlighted backgrounds are the named
// images stretched about their centre.
std::shared_ptr<ui::Button> lessonImageButton(const ui::Rect& frame, const std::string& title,
                                              const std::string& background, const std::string& highlighted);

// The pop-ups' card: white, corners rounded by 8, sub-views clipped.
std::shared_ptr<ui::View> lessonCard(const ui::Rect& frame);

// A pop-up button's answer: logs the event, hides the pop-up, then runs the
// block when there is one (so the block may show the pop-up again).
void lessonPopoverAnswer(XPopoverView& popover, const std::string& event, const std::function<void()>& then);

// The star row of the mission result popovers: a fresh label in place of
// `old` on the card (the kit's label keeps inserted pictures across text
// changes) reading `stars` yellow stars, then grey ones up to three, then a
// blank; sized to fit, centred on the card, its top at `top`.
std::shared_ptr<XLabel> missionStarRow(ui::View& card, const std::shared_ptr<XLabel>& old, int stars, ui::CGFloat top);

// A close control's pictures, normal and highlighted.
void setCloseButtonImages(ui::Button& button, const std::string& normal, const std::string& highlighted);
