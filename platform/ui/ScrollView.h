#pragma once
// A view that shows part of a larger content: the content offset is the
// bounds origin. Tests drive drags: beginDragging, dragTo (offsets while the
// finger is down), endDragging. Observers hear every content size change.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
    // The content view that zooms; none: the scroll view does not zoom.
    virtual std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) { return nullptr; }
};

class ScrollView : public View {
public:
    ScrollView() = default;
    explicit ScrollView(const Rect& frame) : View(frame) {}

    Point contentOffset() const { return bounds().origin; }
    // Moves the content and tells the delegate it scrolled.
    virtual void setContentOffset(Point p, bool animated = false);
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size s);
    const EdgeInsets& contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& in) { contentInset_ = in; }
    // Scrolls the least needed to show the rectangle (content coordinates).
    void scrollRectToVisible(const Rect& r, bool animated);

    void setDelegate(std::weak_ptr<ScrollViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }

    bool isDragging() const { return dragging_; }
    bool isTracking() const { return dragging_; }
    bool pagingEnabled = false;
    bool bounces = true;
    bool scrollEnabled = true;
    bool showsVerticalScrollIndicator = true;
    bool showsHorizontalScrollIndicator = true;
    bool delaysContentTouches = true;
    // The scales a zoom keeps within (a pinch, which nothing headless
    // makes, or setZoomScale).
    double minimumZoomScale = 1;
    double maximumZoomScale = 1;
    double zoomScale() const { return zoomScale_; }
    // Scales the delegate's zooming view, held within the limits; the
    // content takes its scaled size.
    void setZoomScale(double scale);
    bool canCancelContentTouches = true;
    // Whether a drag that starts on the view may cancel its touches.
    virtual bool touchesShouldCancelInContentView(const View& view) const;

    // Test driving of a drag.
    void beginDragging();
    void dragTo(Point offset);
    void endDragging(bool willDecelerate = false);

    // Called with the new size on each content size change; answers a token.
    std::size_t observeContentSize(std::function<void(Size)> fn);
    void removeContentSizeObserver(std::size_t token);

private:
    Size contentSize_;
    EdgeInsets contentInset_;
    double zoomScale_ = 1;
    bool dragging_ = false;
    std::weak_ptr<ScrollViewDelegate> delegate_;
    std::vector<std::function<void(Size)>> sizeObservers_;
};

}  // namespace ui
