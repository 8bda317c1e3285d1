/*
 * Tracks a scroll view through idle, triggered and working states, for refreshing at the top and
 * loading more at the bottom. The owner forwards scroll events, which move between idle and the
 * triggered states, and drag ends, which turn a triggered state into a working one and tell the
 * delegate. Work lasts until the owner calls the matching didFinish method, which returns to idle
 * and closes the inset. Both wrappers share the helpers here; only XPRLMWrapper also drives a
 * header and a footer.
 */
#include "kit/XPRLMWrapper.h"

#include <algorithm>

#include "kit/ViewSizes.h"
#include "platform/sys/MainLoop.h"

namespace {

constexpr double kInsetSeconds = 0.5;
constexpr double kTriggerSeconds = 0.3;

void setInsets(ui::ScrollView& sv, const ui::EdgeInsets& in) {
    // During a drag the inset must keep up with the finger, so it is set at once.
    if (sv.isDragging()) {
        sv.setContentInset(in);
        return;
    }
    ui::View::animate(kInsetSeconds, [&] { sv.setContentInset(in); });
}

// What the two wrappers do differently at each step of the shared state
// machine.
struct Steps {
    std::function<void()> willTriggerPull, willCancelPull, willTriggerLoad, willCancelLoad;
    bool loadAllowed;
};

// The scroll step of both wrappers; answers the new state.
unsigned scrolled(unsigned state, ui::ScrollView& sv, double pull, double load, const Steps& s) {
    const double y = sv.contentOffset().y, h = height(sv), g = sv.contentSize().height;
    if (state == XPRLMRefreshing) {
        // The top inset follows the visible pull, between 0 and the pull distance. With pull 62,
        // an offset of -30 gives 30, -100 gives 62 and 20 gives 0.
        setInsets(sv, ui::EdgeInsets{std::min(pull, std::max(-y, 0.0)), 0, 0, 0});
        return state;
    }
    if (state == XPRLMLoadingMore) {
        // y + h - g is how far the visible area reaches below the content. Offset 450, height 600
        // and content 1000 give an inset of 50, and the load distance caps it.
        setInsets(sv, ui::EdgeInsets{0, 0, std::min(load, std::max(y + h - g, 0.0)), 0});
        return state;
    }
    if (y < -pull) {
        // The callback fires on entering the state, not on each scroll event within it.
        if (state != XPRLMPullTriggered) s.willTriggerPull();
        return XPRLMPullTriggered;
    }
    // With height 600, content 1000 and load 62, this triggers past offset 462. The pull test
    // above comes first and wins.
    if (s.loadAllowed && y > g - h + load) {
        if (state != XPRLMLoadTriggered) s.willTriggerLoad();
        return XPRLMLoadTriggered;
    }
    if (state == XPRLMPullTriggered) s.willCancelPull();
    else if (state == XPRLMLoadTriggered) s.willCancelLoad();
    return XPRLMIdle;
}

// The start of a refresh triggered from code: pending main-loop work runs
// first, then the top inset opens just past the pull distance. Answers the
// scroll view, or null when it is gone.
std::shared_ptr<ui::ScrollView> openPastPull(const std::weak_ptr<ui::ScrollView>& scrollView, double pull) {
    sys::MainLoop::shared().runOnce();
    // Locked only after the main loop has run, since that work may release the scroll view.
    auto sv = scrollView.lock();
    if (!sv) return nullptr;
    ui::EdgeInsets in = sv->contentInset();
    in.top += pull + 1;
    sv->setContentInset(in);
    return sv;
}

void insetTop(ui::ScrollView& sv, double top) {
    // Starting from the current inset keeps the other edges, whereas the scroll step replaces all
    // four.
    ui::EdgeInsets in = sv.contentInset();
    in.top = top;
    ui::View::animate(kInsetSeconds, [&] {
        sv.setContentInset(in);
        // A list left pulled past its top springs back as the header closes.
        if (sv.contentOffset().y < -top) sv.setContentOffset(ui::Point{sv.contentOffset().x, -top});
    });
}

void insetBottom(ui::ScrollView& sv, double bottom) {
    ui::EdgeInsets in = sv.contentInset();
    in.bottom = bottom;
    ui::View::animate(kInsetSeconds, [&] { sv.setContentInset(in); });
}

}  // namespace

XPRLMWrapper::XPRLMWrapper(const std::shared_ptr<ui::ScrollView>& sv, std::weak_ptr<XPRLMDelegate> d)
    : delegate(std::move(d)), scrollView(sv) {
    const double w = sv ? width(*sv) : 0;
    // The header's y is minus its height, so it sits just above the content. Its size comes from
    // the trigger distance at construction; changing the distance later does not resize it.
    pullToRefreshView = std::make_shared<XPullToRefreshView>(
        ui::Rect(0, -contentOffsetNeededToTriggerPullToRefresh, w, contentOffsetNeededToTriggerPullToRefresh));
    pullToRefreshView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleBottomMargin);
    if (sv) sv->addSubview(pullToRefreshView);
}

void XPRLMWrapper::setEnableLoadMore(bool enable) {
    // Enabling twice keeps the existing footer instead of adding a second one.
    if (enable == enableLoadMore_) return;
    enableLoadMore_ = enable;
    auto sv = scrollView.lock();
    if (enable) {
        // The footer goes below the content, or at the bottom edge of the view when the content is
        // shorter: height 600 and content 200 give 600.
        const double top = sv ? std::max(height(*sv), sv->contentSize().height) : 0;
        loadMoreView = std::make_shared<XTableLoadMoreView>(
            ui::Rect(0, top, sv ? width(*sv) : 0, contentOffsetNeededToTriggerLoadMore));
        loadMoreView->setAutoresizingMask(ui::FlexibleWidth);
        if (sv) sv->addSubview(loadMoreView);
    } else if (loadMoreView) {
        loadMoreView->removeFromSuperview();
        loadMoreView.reset();
    }
}

void XPRLMWrapper::setHasMore(bool more) {
    hasMore_ = more;
    // Only the footer changes here. A load in progress still has to end through didFinishLoadMore.
    if (loadMoreView) loadMoreView->setState(more ? XLoadMoreIdle : XLoadMoreAllLoaded);
}

void XPRLMWrapper::contentSizeChanged(ui::ScrollView& sv) {
    if (loadMoreView) setTop(*loadMoreView, std::max(sv.contentSize().height, height(sv)));
}

void XPRLMWrapper::scrollViewDidScroll(ui::ScrollView& sv) {
    // Events from another scroll view are ignored, as are all events once the tracked one is gone.
    if (scrollView.lock().get() != &sv) return;
    auto d = delegate.lock();
    // These steps run inside scrolled, so the delegate still sees the old state. Anything a
    // callback writes to state is overwritten by the result below.
    Steps steps{
        [&] {
            if (d) d->scrollViewWillTriggerPullToRefresh(sv, *this);
            pullToRefreshView->setState(XPRLMPullTriggered);
        },
        [&] {
            if (d) d->scrollViewWillCancelPullToReFresh(sv, *this);
            pullToRefreshView->setState(XPRLMIdle);
        },
        [&] {
            if (d) d->scrollViewWillTriggerLoadMore(sv, *this);
            if (loadMoreView) loadMoreView->setState(XLoadMoreTriggered);
        },
        [&] {
            if (d) d->scrollViewWillCancelLoadMore(sv, *this);
            if (loadMoreView) loadMoreView->setState(hasMore_ ? XLoadMoreIdle : XLoadMoreAllLoaded);
        },
        enableLoadMore_ && hasMore_};
    state = scrolled(state, sv, contentOffsetNeededToTriggerPullToRefresh, contentOffsetNeededToTriggerLoadMore, steps);
}

void XPRLMWrapper::scrollViewDidEndDragging(ui::ScrollView& sv, bool) {
    if (scrollView.lock().get() != &sv) return;
    auto d = delegate.lock();
    // A drag that ends in any other state does nothing, so letting go while work is running cannot
    // start it twice.
    if (state == XPRLMPullTriggered) {
        state = XPRLMRefreshing;
        if (d) d->scrollViewDidTriggerPullToRefresh(sv, *this);
        pullToRefreshView->setState(XPRLMRefreshing);
    } else if (state == XPRLMLoadTriggered) {
        state = XPRLMLoadingMore;
        if (d) d->scrollViewDidTriggerLoadMore(sv, *this);
        if (loadMoreView) loadMoreView->setState(XLoadMoreLoading);
    }
}

void XPRLMWrapper::didFinishRefreshing() {
    // A late or repeated call is ignored, so it cannot disturb a load in progress.
    if (state != XPRLMRefreshing) return;
    pullToRefreshView->setState(XPRLMIdle);
    state = XPRLMIdle;
    if (auto sv = scrollView.lock()) insetTop(*sv, 0);
}

void XPRLMWrapper::didFinishLoadMore() {
    if (state != XPRLMLoadingMore) return;
    // setHasMore also sets the footer, so it may be called before or after this.
    if (loadMoreView) loadMoreView->setState(hasMore_ ? XLoadMoreIdle : XLoadMoreAllLoaded);
    state = XPRLMIdle;
    if (auto sv = scrollView.lock()) insetBottom(*sv, 0);
}

void XPRLMWrapper::triggerPullToRefresh() {
    auto sv = openPastPull(scrollView, contentOffsetNeededToTriggerPullToRefresh);
    if (!sv) return;
    // The wrapper holds the only lasting strong reference to this flag. Once the wrapper is gone
    // the lock fails, and the completion returns before touching a member.
    std::weak_ptr<bool> alive = alive_;
    // The target offset, -(62 + 2) = -64 by default, lies past the trigger distance. No drag ends
    // here, so the completion enters the refreshing state itself.
    ui::View::animate(
        kTriggerSeconds,
        [&] { sv->setContentOffset(ui::Point{0, -(contentOffsetNeededToTriggerPullToRefresh + 2)}); },
        [this, alive](bool) {
            if (!alive.lock()) return;
            state = XPRLMRefreshing;
            pullToRefreshView->setState(XPRLMRefreshing);
            auto s = scrollView.lock();
            if (auto d = delegate.lock(); d && s) d->scrollViewDidTriggerPullToRefresh(*s, *this);
        });
}

void XPRLMWrapper::triggerRefresh() {
    // The delegate is not asked again while a refresh is running.
    if (state == XPRLMRefreshing) return;
    state = XPRLMRefreshing;
    auto s = scrollView.lock();
    if (auto d = delegate.lock(); d && s) d->scrollViewDidTriggerPullToRefresh(*s, *this);
}

QNPRLMWrapper::QNPRLMWrapper(const std::shared_ptr<ui::ScrollView>& sv, std::weak_ptr<QNPRLMDelegate> d)
    : delegate(std::move(d)), scrollView(sv) {}

void QNPRLMWrapper::scrollViewDidScroll(ui::ScrollView& sv) {
    if (scrollView.lock().get() != &sv) return;
    auto d = delegate.lock();
    // Builds a step that forwards to one delegate method. It holds sv by reference, so it must not
    // outlive this call.
    auto call = [&](void (QNPRLMDelegate::*fn)(ui::ScrollView&, QNPRLMWrapper&)) {
        return [this, d, &sv, fn] {
            if (d) ((*d).*fn)(sv, *this);
        };
    };
    // The order must match the members of Steps. The four callbacks share a type, so swapped ones
    // would still compile.
    Steps steps{call(&QNPRLMDelegate::scrollViewWillTriggerPullToRefresh),
                call(&QNPRLMDelegate::scrollViewWillCancelPullToReFresh),
                call(&QNPRLMDelegate::scrollViewWillTriggerLoadMore),
                call(&QNPRLMDelegate::scrollViewWillCancelLoadMore), hasMore};
    state = scrolled(state, sv, contentOffsetNeededToTriggerPullToRefresh, contentOffsetNeededToTriggerLoadMore, steps);
}

void QNPRLMWrapper::scrollViewDidEndDragging(ui::ScrollView& sv, bool) {
    if (scrollView.lock().get() != &sv) return;
    auto d = delegate.lock();
    if (state == XPRLMPullTriggered) {
        // The state is set before the callback, so a delegate that finishes at once passes the
        // check in didFinishRefreshing.
        state = XPRLMRefreshing;
        if (d) d->scrollViewDidTriggerPullToRefresh(sv, *this);
    } else if (state == XPRLMLoadTriggered) {
        state = XPRLMLoadingMore;
        if (d) d->scrollViewDidTriggerLoadMore(sv, *this);
    }
}

void QNPRLMWrapper::didFinishRefreshing() {
    if (state != XPRLMRefreshing) return;
    state = XPRLMIdle;
    if (auto sv = scrollView.lock()) insetTop(*sv, 0);
}

void QNPRLMWrapper::didFinishLoadMore() {
    if (state != XPRLMLoadingMore) return;
    state = XPRLMIdle;
    if (auto sv = scrollView.lock()) insetBottom(*sv, 0);
}

void QNPRLMWrapper::triggerPullToRefresh() {
    auto sv = openPastPull(scrollView, contentOffsetNeededToTriggerPullToRefresh);
    if (!sv) return;
    // Read after the inset has opened: with no earlier inset and the default distance it is 72 + 1
    // = 73.
    const double top = sv->contentInset().top;
    std::weak_ptr<bool> alive = alive_;
    ui::View::animate(
        kTriggerSeconds, [&] { sv->scrollRectToVisible(ui::Rect(0, -top, 1, 1), true); },
        [this, alive](bool) {
            if (!alive.lock()) return;
            // Ends the pull as a finger would. A refresh starts only if the scrolling has already
            // brought the state to pull-triggered.
            if (auto s = scrollView.lock()) scrollViewDidEndDragging(*s, false);
        });
}
