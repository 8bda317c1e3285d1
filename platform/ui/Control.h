#pragma once
// Views that send actions to targets on events (touch up inside, value
// changed, editing changed), with enabled, selected and highlighted states.
#include <functional>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

enum ControlEvent : unsigned {
    TouchDown = 1,
    TouchDragEnter = 1 << 4,
    TouchDragExit = 1 << 5,
    TouchUpInside = 1 << 6,
    TouchUpOutside = 1 << 7,
    TouchCancel = 1 << 8,
    ValueChanged = 1 << 12,
    EditingChanged = 1 << 17,
};

enum ControlState : unsigned { StateNormal = 0, StateHighlighted = 1, StateDisabled = 2, StateSelected = 4 };

class Control : public View {
public:
    using View::View;
    using Action = std::function<void(Control&)>;

    // Adds an action for the events; answers its index (for removal).
    std::size_t addTarget(unsigned events, Action action);
    void removeAllTargets() { targets_.clear(); }
    // Runs every action registered for the event, in the order added.
    void sendActionsForControlEvents(unsigned event);
    // A full tap: touch down then touch up inside, when enabled.
    void tap();

    // A held touch, step by step (how a test holds a button): down on the
    // control (highlighted, TouchDown), dragged off it (TouchDragExit) or
    // back (TouchDragEnter), lifted (TouchUpInside or TouchUpOutside), or
    // cancelled by the system (TouchCancel). Steps outside a touch do
    // nothing.
    void touchDown();
    void dragExit();
    void dragEnter();
    void touchUp();
    void touchCancel();
    // The same touch with its place in the control's coordinates: down at a
    // point (when beginTracking accepts it), moved (drag exit or enter as
    // it leaves or re-enters the bounds, then continueTracking), lifted.
    void touchDownAt(Point p);
    void touchMoved(Point p);
    // Ends the touch without any event, as the control's own code does.
    void cancelTracking();
    bool isTracking() const { return tracking_; }

    bool enabled() const { return enabled_; }
    virtual void setEnabled(bool e) { enabled_ = e; }
    bool selected() const { return selected_; }
    virtual void setSelected(bool s) { selected_ = s; }
    bool highlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h) { highlighted_ = h; }
    unsigned state() const;

protected:
    // A control that follows a held touch (a slider) overrides these: a
    // refused begin ignores the touch, a refused continue ends tracking.
    virtual bool beginTracking(Point) { return true; }
    virtual bool continueTracking(Point) { return true; }

private:
    struct Target {
        unsigned events;
        Action action;
    };
    std::vector<Target> targets_;
    bool enabled_ = true, selected_ = false, highlighted_ = false;
    bool tracking_ = false, touchInside_ = false;
};

}  // namespace ui
