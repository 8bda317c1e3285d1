#pragma once
// The base of everything drawn on screen: a frame in the parent's
// coordinates, bounds (whose origin a scroll view moves), subviews in drawing
// order, a layout pass, autoresizing, a layer, gestures and the questions
// tests ask (find by type, text or accessibility label). Views are shared
// objects (std::shared_ptr) used on the main thread only; a parent holds its
// subviews, a subview knows its parent without owning it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"

namespace ui {

class ViewController;
class Window;
class GestureRecognizer;

// Which parts of a view follow its parent's size changes.
enum Autoresizing : unsigned {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1,
    FlexibleWidth = 2,
    FlexibleRightMargin = 4,
    FlexibleTopMargin = 8,
    FlexibleHeight = 16,
    FlexibleBottomMargin = 32,
};

class View : public std::enable_shared_from_this<View> {
public:
    View() = default;
    explicit View(const Rect& frame) : frame_(frame), boundsOrigin_{} {}
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Geometry. The transform is kept for drawing questions; it does not
    // change the frame here.
    const Rect& frame() const { return frame_; }
    virtual void setFrame(const Rect& frame);
    Rect bounds() const { return Rect(boundsOrigin_, frame_.size); }
    virtual void setBounds(const Rect& bounds);
    Point center() const { return {frame_.midX(), frame_.midY()}; }
    void setCenter(Point c);
    const Transform& transform() const { return transform_; }
    void setTransform(const Transform& t) { transform_ = t; }

    // Absent means no background is drawn (the same as clear).
    const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(std::optional<Color> c) { backgroundColor_ = c; }

    bool hidden() const { return hidden_; }
    virtual void setHidden(bool h) { hidden_ = h; }
    CGFloat alpha() const { return alpha_; }
    void setAlpha(CGFloat a) { alpha_ = a; }
    bool opaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    bool clipsToBounds() const { return clipsToBounds_ || layer_.masksToBounds; }
    void setClipsToBounds(bool c) { clipsToBounds_ = c; }
    bool userInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool e) { userInteractionEnabled_ = e; }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string l) { accessibilityLabel_ = std::move(l); }
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned m) { autoresizingMask_ = m; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }

    Layer& layer() { return layer_; }
    const Layer& layer() const { return layer_; }

    // Hierarchy. Adding a view that has a parent moves it.
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // The parent (null for a top view, or for a parent that is not shared).
    std::shared_ptr<View> superview() const { return parent_ ? parent_->weak_from_this().lock() : nullptr; }
    // The parent without taking a reference (for walks up the hierarchy).
    const View* parentView() const { return parent_; }
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubviewAt(const std::shared_ptr<View>& view, std::size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    void removeFromSuperview();
    bool isDescendantOf(const View* ancestor) const;
    // The window at the top of the hierarchy, or null.
    std::shared_ptr<Window> window() const;
    // The first view with the tag among this view and its descendants.
    std::shared_ptr<View> viewWithTag(int tag);
    // Hooks run after the view moved.
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}

    // The controller whose root view this is (the next responder of a root
    // view), or null.
    std::shared_ptr<ViewController> owningViewController() const { return controller_.lock(); }
    void setOwningViewController(const std::weak_ptr<ViewController>& vc) { controller_ = vc; }

    // Layout. setNeedsLayout marks; layoutIfNeeded runs layoutSubviews on
    // marked views of this subtree (parents first).
    virtual void layoutSubviews() {}
    void setNeedsLayout() { needsLayout_ = true; }
    bool needsLayout() const { return needsLayout_ || layoutsOnEveryPass(); }
    // A view whose subviews follow state it cannot watch (a bar showing the
    // items its owner edits in place) lays out on every pass.
    virtual bool layoutsOnEveryPass() const { return false; }
    void layoutIfNeeded();
    // The size the view would like within the given one; a plain view keeps
    // its own size.
    virtual Size sizeThatFits(const Size&) const { return frame_.size; }
    // Resizes the frame to sizeThatFits of its current size, keeping the origin.
    void sizeToFit() { setFrame(Rect(frame_.origin, sizeThatFits(frame_.size))); }
    // The smallest size of the view's content (its auto-layout fitting
    // size): sizeThatFits of a zero size.
    virtual Size compressedFittingSize() const { return sizeThatFits(Size{0, 0}); }

    // Coordinates. A null view means the window's (the top ancestor's) space.
    Point convertPointTo(Point p, const View* view) const;
    Point convertPointFrom(Point p, const View* view) const;
    Rect convertRectTo(const Rect& r, const View* view) const;
    Rect convertRectFrom(const Rect& r, const View* view) const;
    // The deepest visible, interactive descendant containing the point (in
    // this view's coordinates), or null.
    virtual std::shared_ptr<View> hitTest(Point p);

    // Gestures attached to the view.
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestures_; }

    // Text the view shows, for finding views by text (empty for plain views).
    virtual std::string displayedText() const { return {}; }
    // The image the view shows beyond the layer's contents (image views).
    virtual std::shared_ptr<Image> displayedImage() const { return nullptr; }

    // Animations run their changes at once; the completion is posted to the
    // main loop after the duration on the process clock, told it finished.
    static void animate(double duration, const std::function<void()>& changes,
                        std::function<void(bool finished)> completion = {});
    static void animate(double duration, double delay, const std::function<void()>& changes,
                        std::function<void(bool finished)> completion);

    // Durations of the animations run since the log was cleared, in order
    // (for tests that check a fade happened).
    static const std::vector<double>& animationLog();
    static void clearAnimationLog();
    // Whether changes animate (on by default); code turns it off around
    // changes that must not animate and restores it after.
    static bool areAnimationsEnabled();
    static void setAnimationsEnabled(bool enabled);

protected:
    // The origin of a transform of the layer origin; scroll views move it.
    void setBoundsOrigin(Point p);

private:
    void resizeSubviews(Size oldSize);
    void detach();

    Rect frame_;
    Point boundsOrigin_;
    Transform transform_;
    std::optional<Color> backgroundColor_;
    bool hidden_ = false;
    CGFloat alpha_ = 1;
    bool opaque_ = true;
    bool clipsToBounds_ = false;
    bool userInteractionEnabled_ = true;
    int tag_ = 0;
    std::string accessibilityLabel_;
    unsigned autoresizingMask_ = AutoresizingNone;
    bool autoresizesSubviews_ = true;
    bool needsLayout_ = true;
    Layer layer_;
    std::vector<std::shared_ptr<View>> subviews_;
    // The parent owns this view; it clears the pointer when it goes away, so
    // views may build their subviews in their constructors.
    View* parent_ = nullptr;
    std::weak_ptr<ViewController> controller_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestures_;
};

// Depth-first search (subviews in order, each subtree before the next
// sibling) over the view and its descendants.
std::vector<std::shared_ptr<View>> findViews(const std::shared_ptr<View>& root,
                                             const std::function<bool(const View&)>& match);
template <class T>
std::vector<std::shared_ptr<T>> findViewsOfType(const std::shared_ptr<View>& root) {
    std::vector<std::shared_ptr<T>> out;
    for (auto& v : findViews(root, [](const View& v) { return dynamic_cast<const T*>(&v) != nullptr; }))
        out.push_back(std::dynamic_pointer_cast<T>(v));
    return out;
}

}  // namespace ui
