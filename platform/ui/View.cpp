/*
 * Keeps the view tree and does geometry, layout, hit testing and animation on it. The tree has two
 * links, the owning subviews_ list and the raw parent_ pointer; insertSubviewAt and detach keep
 * them in step, and the other adding and removing methods go through these two. A size change
 * passes from setFrame to resizeSubviews and on into the setFrame of each subview with an
 * autoresizing mask, and it marks the view for the next layoutIfNeeded. Points are converted by
 * way of window space, using translations only.
 */
#include "platform/ui/View.h"

#include <algorithm>

#include "platform/sys/MainLoop.h"
#include "platform/sys/Shared.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

View::~View() {
    // Subviews may outlive this view through references held elsewhere, so their raw parent
    // pointers must not be left dangling.
    for (auto& s : subviews_) s->parent_ = nullptr;
}

void View::setFrame(const Rect& frame) {
    const Size old = frame_.size;
    frame_ = frame;
    // A plain move needs no new layout, since subviews are placed relative to this view.
    if (old != frame.size) {
        needsLayout_ = true;
        if (autoresizesSubviews_) resizeSubviews(old);
    }
}

void View::setBounds(const Rect& bounds) {
    boundsOrigin_ = bounds.origin;
    if (bounds.size != frame_.size) {
        // The frame resizes around its centre: a frame of 100 by 50 at (0, 0) given bounds of 60
        // by 30 ends up at (20, 10).
        const Point c = center();
        setFrame(Rect(c.x - bounds.size.width / 2, c.y - bounds.size.height / 2, bounds.size.width,
                      bounds.size.height));
    }
}

void View::setBoundsOrigin(Point p) { boundsOrigin_ = p; }

void View::setCenter(Point c) {
    setFrame(Rect(c.x - frame_.size.width / 2, c.y - frame_.size.height / 2, frame_.size.width, frame_.size.height));
}

void View::resizeSubviews(Size old) {
    const CGFloat dw = frame_.size.width - old.width, dh = frame_.size.height - old.height;
    for (auto& sub : subviews_) {
        const unsigned m = sub->autoresizingMask_;
        if (m == AutoresizingNone) continue;
        Rect f = sub->frame_;
        // Share the change among the flexible parts along each axis.
        auto share = [](CGFloat delta, bool lead, bool size, bool trail, CGFloat& pos, CGFloat& len) {
            // With a change of 30 and a flexible left margin and width, each part gets 15, so the
            // subview moves by 15 and widens by 15. A flexible trailing margin takes its share
            // just by not being applied to position or length.
            const int parts = int(lead) + int(size) + int(trail);
            if (parts == 0) return;
            const CGFloat each = delta / parts;
            if (lead) pos += each;
            if (size) len += each;
        };
        share(dw, m & FlexibleLeftMargin, m & FlexibleWidth, m & FlexibleRightMargin, f.origin.x, f.size.width);
        share(dh, m & FlexibleTopMargin, m & FlexibleHeight, m & FlexibleBottomMargin, f.origin.y, f.size.height);
        sub->setFrame(f);
    }
}

void View::addSubview(const std::shared_ptr<View>& view) { insertSubviewAt(view, subviews_.size()); }

void View::insertSubviewAt(const std::shared_ptr<View>& view, std::size_t index) {
    if (!view || view.get() == this) return;
    // The argument may refer to an element of a subview list, and detach erases that element; this
    // copy keeps the view alive until it is inserted again.
    auto keep = view;
    const bool sameParent = view->parent_ == this;
    // Taken before detach, which cuts the path to the window; the comparison at the end calls
    // didMoveToWindow only when the view gained or lost one.
    const bool hadWindow = view->window() != nullptr;
    view->detach();
    // Clamped after detach because the list may have shrunk: adding a view that is already one of
    // three subviews asks for index 3 and gets 2.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->parent_ = this;
    if (!sameParent) keep->didMoveToSuperview();
    if (hadWindow != (keep->window() != nullptr)) keep->didMoveToWindow();
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end()) return addSubview(view);
    std::size_t index = static_cast<std::size_t>(it - subviews_.begin());
    if (view->parent_ == this) {
        auto own = std::find(subviews_.begin(), subviews_.end(), view);
        // insertSubviewAt takes the view out first, which shifts later siblings down by one.
        // Moving A below C in [A, B, C] turns index 2 into 1 and gives [B, A, C].
        if (own - subviews_.begin() < it - subviews_.begin()) --index;
    }
    insertSubviewAt(view, index);
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end()) return addSubview(view);
    std::size_t index = static_cast<std::size_t>(it - subviews_.begin()) + 1;
    if (view->parent_ == this) {
        auto own = std::find(subviews_.begin(), subviews_.end(), view);
        // The same shift as in insertSubviewBelow: moving A above B in [A, B, C] turns index 2
        // into 1 and gives [B, A, C].
        if (own - subviews_.begin() < it - subviews_.begin()) --index;
    }
    insertSubviewAt(view, index);
}

// The end of the list is the front, which hitTest tries first. Only the order changes, so no move
// hooks run.
void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    subviews_.erase(it);
    subviews_.push_back(view);
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), view);
}

// Breaks both links without running hooks. The parent's entry may be the last reference, so
// callers hold their own while they still use the view.
void View::detach() {
    View* parent = parent_;
    if (!parent) return;
    parent_ = nullptr;
    auto& list = parent->subviews_;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& v) { return v.get() == this; }),
               list.end());
}

void View::removeFromSuperview() {
    if (!parent_) return;
    // Keeps the view alive through the hooks below when the parent held the last reference to it.
    auto keep = weak_from_this().lock();
    const bool hadWindow = window() != nullptr;
    detach();
    didMoveToSuperview();
    if (hadWindow) didMoveToWindow();
}

bool View::isDescendantOf(const View* ancestor) const {
    for (const View* v = this; v; v = v->parent_)
        if (v == ancestor) return true;
    return false;
}

// The walk starts at the view itself, so a window returns itself. The result is also null when the
// window is not owned by a shared_ptr.
std::shared_ptr<Window> View::window() const {
    for (const View* cur = this; cur; cur = cur->parent_)
        if (dynamic_cast<const Window*>(cur))
            return std::dynamic_pointer_cast<Window>(std::const_pointer_cast<View>(cur->weak_from_this().lock()));
    return nullptr;
}

std::shared_ptr<View> View::viewWithTag(int tag) {
    if (tag_ == tag) return weak_from_this().lock();
    for (auto& s : subviews_)
        if (auto v = s->viewWithTag(tag)) return v;
    return nullptr;
}

void View::layoutIfNeeded() {
    if (needsLayout()) {
        // Cleared before the layout runs, so a setNeedsLayout made during it stays set for the
        // next pass.
        needsLayout_ = false;
        auto vc = controller_.lock();
        if (vc) vc->viewWillLayoutSubviews();
        layoutSubviews();
        if (vc) vc->viewDidLayoutSubviews();
    }
    // Iterates over a copy, since a subview's layout may change this list; the copy also keeps the
    // subviews alive meanwhile.
    const auto subs = subviews_;
    for (auto& s : subs) s->layoutIfNeeded();
}

namespace {
// The point in the top ancestor's space.
Point toTop(const View* v, Point p) {
    for (; v; v = v->parentView()) {
        // A step up adds the frame origin and takes off the scrolled bounds origin: y = 30 in a
        // view at y = 10 scrolled by 25 becomes 15 in its parent.
        p.x += v->frame().origin.x - v->bounds().origin.x;
        p.y += v->frame().origin.y - v->bounds().origin.y;
    }
    return p;
}
const View* topOf(const View* v) {
    while (v && v->parentView()) v = v->parentView();
    return v;
}
}  // namespace

Point View::convertPointTo(Point p, const View* view) const {
    Point top = toTop(this, p);
    // toTop adds the top view's own frame origin; window space is the top
    // view's bounds space, so take it back out.
    const View* t = topOf(this);
    top.x -= t->frame().origin.x - t->bounds().origin.x;
    top.y -= t->frame().origin.y - t->bounds().origin.y;
    if (!view) return top;
    // The two conversions call each other, but the nested call passes null, which ends the
    // recursion.
    return view->convertPointFrom(top, nullptr);
}

Point View::convertPointFrom(Point p, const View* view) const {
    if (view) p = view->convertPointTo(p, nullptr);
    // Conversion is a pure translation, so subtracting where this view's own origin lands in
    // window space inverts it.
    const Point zero = convertPointTo(Point{0, 0}, nullptr);
    return {p.x - zero.x, p.y - zero.y};
}

Rect View::convertRectTo(const Rect& r, const View* view) const {
    return Rect(convertPointTo(r.origin, view), r.size);
}

Rect View::convertRectFrom(const Rect& r, const View* view) const {
    return Rect(convertPointFrom(r.origin, view), r.size);
}

std::shared_ptr<View> View::hitTest(Point p) {
    if (hidden_ || alpha_ < 0.01 || !userInteractionEnabled_) return nullptr;
    // Tested before the subviews, so a part of a subview that sticks out of this view is not hit.
    if (!bounds().contains(p)) return nullptr;
    // Backwards, so that the frontmost subview gets the point first.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        const View& s = **it;
        // The inverse of a toTop step: the point goes from this view's space into the subview's,
        // scroll offset included.
        const Point q{p.x - s.frame_.origin.x + s.boundsOrigin_.x, p.y - s.frame_.origin.y + s.boundsOrigin_.y};
        if (auto hit = (*it)->hitTest(q)) return hit;
    }
    return weak_from_this().lock();
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
    if (!g) return;
    gestures_.push_back(g);
    // The view owns the recognizer and hands it only a weak reference, so the two do not keep each
    // other alive.
    g->setView(weak_from_this());
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
    gestures_.erase(std::remove(gestures_.begin(), gestures_.end(), g), gestures_.end());
    if (g) g->setView({});
}

void View::animate(double duration, const std::function<void()>& changes,
                   std::function<void(bool finished)> completion) {
    animate(duration, 0, changes, std::move(completion));
}

namespace {
std::vector<double>& animations() {
    static sys::Shared<std::vector<double>> log("ui.View.animations", [](auto&) { View::clearAnimationLog(); });
    return *log;
}

bool& animationsEnabled() {
    // The last argument supplies the starting value, so that animations begin enabled.
    static sys::Shared<bool> enabled("ui.View.animationsEnabled", [](auto&) { View::setAnimationsEnabled(true); },
                                     [] { return std::make_shared<bool>(true); });
    return *enabled;
}
}  // namespace

const std::vector<double>& View::animationLog() { return animations(); }
void View::clearAnimationLog() { animations().clear(); }
bool View::areAnimationsEnabled() { return animationsEnabled(); }
void View::setAnimationsEnabled(bool enabled) { animationsEnabled() = enabled; }

// The changes take effect before this returns, whatever the delay; the delay only postpones the
// completion. A negative sum counts as zero, and even then the completion is posted rather than
// called here.
void View::animate(double duration, double delay, const std::function<void()>& changes,
                   std::function<void(bool finished)> completion) {
    animations().push_back(duration);
    if (changes) changes();
    if (!completion) return;
    sys::postAfter(sys::seconds(std::max(0.0, duration + delay)), [completion] { completion(true); });
}

std::vector<std::shared_ptr<View>> findViews(const std::shared_ptr<View>& root,
                                             const std::function<bool(const View&)>& match) {
    std::vector<std::shared_ptr<View>> out;
    if (!root) return out;
    // The lambda is held in a std::function so that it can call itself; a view is tested before
    // its subviews, which puts parents ahead of their descendants in the result.
    std::function<void(const std::shared_ptr<View>&)> walk = [&](const std::shared_ptr<View>& v) {
        if (match(*v)) out.push_back(v);
        for (auto& s : v->subviews()) walk(s);
    };
    walk(root);
    return out;
}

}  // namespace ui
