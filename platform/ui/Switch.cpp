/*
 * Builds an on/off control from two subviews, a track with a knob above it. A tap flips the state
 * through setOn, which recolours the track and moves the knob, and then sends ValueChanged.
 * Calling setOn from code sends no event.
 */
#include "platform/ui/Switch.h"

namespace ui {

namespace {
const Color kOnColor = Color::rgba(76 / 255.0, 217 / 255.0, 100 / 255.0);
const Color kOffBorder = Color::rgba(229 / 255.0, 229 / 255.0, 229 / 255.0);
constexpr CGFloat kInset = 2;
}  // namespace

Switch::Switch() : Control(Rect(0, 0, kWidth, kHeight)) { build(); }

Switch::Switch(const Rect& frame) : Control(frame) { build(); }

void Switch::build() {
    track_ = std::make_shared<View>();
    // Neither part takes touches, so they go to the switch itself.
    track_->setUserInteractionEnabled(false);
    knob_ = std::make_shared<View>();
    knob_->setUserInteractionEnabled(false);
    knob_->setBackgroundColor(Color::white());
    knob_->layer().borderWidth = 0.5;
    knob_->layer().borderColor = Color::rgba(200 / 255.0, 200 / 255.0, 200 / 255.0);
    addSubview(track_);
    addSubview(knob_);
    // The switch owns its targets, so the control handed in is this one.
    addTarget(TouchUpInside, [](Control& c) {
        auto& s = static_cast<Switch&>(c);
        s.setOn(!s.on_);
        // Sent after setOn, so listeners already read the new state.
        s.sendActionsForControlEvents(ValueChanged);
    });
    // Both calls use the track and the knob, so they must follow their creation.
    refresh();
    layoutSubviews();
}

void Switch::setOn(bool on, bool) {
    on_ = on;
    refresh();
    layoutSubviews();
}

void Switch::refresh() {
    track_->setBackgroundColor(on_ ? kOnColor : Color::white());
    // The off track is white, so a border marks its edge; the on colour needs none.
    track_->layer().borderWidth = on_ ? 0 : 1.5;
    track_->layer().borderColor = kOffBorder;
}

void Switch::layoutSubviews() {
    const Size s = bounds().size;
    track_->setFrame(Rect(0, 0, s.width, s.height));
    track_->layer().cornerRadius = s.height / 2;
    // At 50 by 30 the knob is 30 - 2 * 2 = 26 wide, at x 2 when off and 50 - 2 - 26 = 22 when on.
    const CGFloat d = s.height - 2 * kInset;
    knob_->setFrame(Rect(on_ ? s.width - kInset - d : kInset, kInset, d, d));
    knob_->layer().cornerRadius = d / 2;
}

}  // namespace ui
