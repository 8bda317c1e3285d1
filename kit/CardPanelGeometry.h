#pragma once
// Small shared pieces of the card panels' layout and transitions.
#include <functional>
#include <memory>

#include "platform/ui/Color.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

namespace cardpanel {

// The cards' layout unit: the main screen's width over 375 points.
double screenUnit();

// An unbounded height for fitting text to a width.
inline constexpr double kUnbounded = 1e9;

// The view's fitted height at a width.
double fittedHeight(const ui::View& view, double width);
// Sizes the view to (width, fitted height) and centres it horizontally in
// a container width, at the given top.
void placeCentred(ui::View& view, double containerWidth, double width, double top);

// A whole-view transition (flip, page curl): the changes happen at once, the
// completion runs after the duration on the process clock.
void transition(double duration, const std::function<void()>& changes, std::function<void()> completion = {});

// The background and text colour of a looked-up word, and the tip panel's.
ui::Color wordHighlightColor();

// The speaker icons: the still base image, and a view cycling the wave
// frames (a clear frame, "voice_2", "voice_3") every 0.8 s without end,
// showing the resting image when still.
inline constexpr const char* kVoiceBaseImage = "voice_1";
inline constexpr const char* kVoiceWaveImage = "voice_2";
inline constexpr const char* kVoiceFullImage = "voice_3";
inline constexpr double kVoiceCycleDuration = 0.8;
std::shared_ptr<ui::ImageView> makeVoiceWaveView(std::shared_ptr<ui::Image> resting);

}  // namespace cardpanel
