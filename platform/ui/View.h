#pragma once
// The base of everything drawn on screen: a frame in its parent's
// coordinates, a background colour, visibility and the size-to-fit question.
// Views are shared objects (std::shared_ptr).
#include <memory>
#include <optional>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace ui {

class View : public std::enable_shared_from_this<View> {
public:
    View() = default;
    explicit View(const Rect& frame) : frame_(frame) {}
    virtual ~View() = default;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    const Rect& frame() const { return frame_; }
    virtual void setFrame(const Rect& frame) { frame_ = frame; }
    Rect bounds() const { return Rect(0, 0, frame_.size.width, frame_.size.height); }

    // Absent means no background is drawn (the same as clear).
    const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> c) { backgroundColor_ = c; }

    bool hidden() const { return hidden_; }
    void setHidden(bool h) { hidden_ = h; }
    CGFloat alpha() const { return alpha_; }
    void setAlpha(CGFloat a) { alpha_ = a; }

    // The size the view would like within the given one; a plain view keeps
    // its own size.
    virtual Size sizeThatFits(const Size&) const { return frame_.size; }
    // Resizes the frame to sizeThatFits of its current size, keeping the origin.
    void sizeToFit() { setFrame(Rect(frame_.origin, sizeThatFits(frame_.size))); }

private:
    Rect frame_;
    std::optional<Color> backgroundColor_;
    bool hidden_ = false;
    CGFloat alpha_ = 1;
};

}  // namespace ui
