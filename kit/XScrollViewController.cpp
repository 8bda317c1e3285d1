/*
 * Sets up a screen around one scroll view and passes its scroll events on to the optional wrapper.
 * viewDidLoad fixes the order: the scroll view is made first, since the delegate, the subview and
 * the wrapper all need it. Subclasses change single steps through the virtual methods. The
 * controller must be owned by a shared_ptr, because it hands itself out through shared_from_this.
 */
#include "kit/XScrollViewController.h"

XScrollViewController::~XScrollViewController() {
    // sizeObserver_ holds a real registration only once the wrapper has been made, so the wrapper
    // is the test for it.
    if (prlmWrapper_ && scrollView) scrollView->removeContentSizeObserver(sizeObserver_);
}

void XScrollViewController::viewDidLoad() {
    XViewController::viewDidLoad();
    createScrollView();
    scrollView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    attachScrollViewDelegate();
    view()->addSubview(scrollView);
    setupPullToRefreshAndLoadMore();
}

void XScrollViewController::attachScrollViewDelegate() {
    scrollView->setDelegate(std::dynamic_pointer_cast<ui::ScrollViewDelegate>(shared_from_this()));
}

void XScrollViewController::setupPullToRefreshAndLoadMore() {
    // Load-more depends on this too: enableLoadMore is only asked once pull-to-refresh is enabled.
    if (!enablePullToRefresh() || prlmWrapper_) return;
    prlmWrapper_ = std::make_shared<XPRLMWrapper>(
        scrollView, std::dynamic_pointer_cast<XPRLMDelegate>(shared_from_this()));
    prlmWrapper_->setEnableLoadMore(enableLoadMore());
    // The scroll view keeps this callback, so holding it strongly here would make it own itself;
    // the weak pointers also turn a late call into a no-op.
    std::weak_ptr<XPRLMWrapper> weak = prlmWrapper_;
    std::weak_ptr<ui::View> sv = scrollView;
    sizeObserver_ = scrollView->observeContentSize([weak, sv](ui::Size) {
        auto w = weak.lock();
        auto s = std::static_pointer_cast<ui::ScrollView>(sv.lock());
        if (w && s) w->contentSizeChanged(*s);
    });
}

void XScrollViewController::scrollViewDidScroll(ui::ScrollView& sv) {
    // The delegate is attached before the wrapper exists, and some screens never make one, so
    // events can arrive without it.
    if (prlmWrapper_) prlmWrapper_->scrollViewDidScroll(sv);
}

void XScrollViewController::scrollViewDidEndDragging(ui::ScrollView& sv, bool willDecelerate) {
    if (prlmWrapper_) prlmWrapper_->scrollViewDidEndDragging(sv, willDecelerate);
}

void XScrollViewController::createScrollView() { scrollView = makeScrollView(view()->bounds()); }

std::shared_ptr<ui::ScrollView> XScrollViewController::makeScrollView(const ui::Rect& frame) {
    return std::make_shared<ui::ScrollView>(frame);
}
