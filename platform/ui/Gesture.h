#pragma once
// Gesture recognisers that tests fire. A recogniser belongs to one view; a
// test drives it with touch points in window coordinates. Before a gesture
// begins, the recogniser must be enabled and its delegate must accept the
// touch; otherwise the whole gesture is ignored.
#include <functional>
#include <memory>

#include "platform/ui/Geometry.h"

namespace ui {

class View;
class GestureRecognizer;

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    // The touch point is given in the recogniser's view's coordinates.
    virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, Point /*locationInView*/) { return true; }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;
    explicit GestureRecognizer(Action action = {}) : action_(std::move(action)) {}
    virtual ~GestureRecognizer() = default;

    void setAction(Action a) { action_ = std::move(a); }
    bool enabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    GestureState state() const { return state_; }
    std::shared_ptr<View> view() const { return view_.lock(); }
    void setView(std::weak_ptr<View> v) { view_ = std::move(v); }
    void setDelegate(std::weak_ptr<GestureRecognizerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    bool cancelsTouchesInView = true;

    // The current touch in the view's coordinates (window's for null).
    Point locationInView(const View* view) const;

    // Test driving: the touch at a window point. Began asks the delegate;
    // Changed, Ended and Cancelled reach the action only for a gesture that
    // began. Answers whether the action ran.
    bool fire(GestureState state, Point windowPoint);

protected:
    Point windowPoint_;
    Point startPoint_;

private:
    Action action_;
    bool enabled_ = true;
    bool tracking_ = false;
    GestureState state_ = GestureState::Possible;
    std::weak_ptr<View> view_;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
};

class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    // How far the touch moved since the gesture began.
    Point translationInView(const View*) const { return {windowPoint_.x - startPoint_.x, windowPoint_.y - startPoint_.y}; }
    // Makes the translation so far read t: the gesture measures on from here.
    void setTranslation(Point t, const View*) { startPoint_ = {windowPoint_.x - t.x, windowPoint_.y - t.y}; }
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    // A whole tap: began then ended at the point.
    bool tap(Point windowPoint) {
        if (!fire(GestureState::Began, windowPoint)) return false;
        return fire(GestureState::Ended, windowPoint);
    }
};

}  // namespace ui
