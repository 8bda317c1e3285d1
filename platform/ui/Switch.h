#pragma once
// An on/off switch: a rounded track with a round knob, green while on. A tap
// (or setOn from code) flips it; only a tap sends ValueChanged.
#include <memory>

#include "platform/ui/Control.h"

namespace ui {

class Switch : public Control {
public:
    static constexpr CGFloat kWidth = 51, kHeight = 31;

    Switch();
    explicit Switch(const Rect& frame);

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);

    Size sizeThatFits(const Size&) const override { return {kWidth, kHeight}; }
    void layoutSubviews() override;

private:
    void build();
    void refresh();
    bool on_ = false;
    std::shared_ptr<View> track_, knob_;
};

}  // namespace ui
