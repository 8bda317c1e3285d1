#pragma once
// Pull-to-refresh and load-more over a scroll view: a state machine fed with
// the scroll view's events that drives a header above the content and a
// footer below it, keeps them in view through the insets while work runs,
// and tells a delegate each step. QNPRLMWrapper is the view-less form with
// longer trigger distances.
#include <memory>

#include "kit/XPullToRefreshView.h"
#include "kit/XTableLoadMoreView.h"
#include "platform/ui/ScrollView.h"

class XPRLMWrapper;
class QNPRLMWrapper;

// Every callback is optional (empty here).
class XPRLMDelegate {
public:
    virtual ~XPRLMDelegate() = default;
    virtual void scrollViewWillTriggerPullToRefresh(ui::ScrollView&, XPRLMWrapper&) {}
    virtual void scrollViewWillCancelPullToReFresh(ui::ScrollView&, XPRLMWrapper&) {}
    virtual void scrollViewDidTriggerPullToRefresh(ui::ScrollView&, XPRLMWrapper&) {}
    virtual void scrollViewWillTriggerLoadMore(ui::ScrollView&, XPRLMWrapper&) {}
    virtual void scrollViewWillCancelLoadMore(ui::ScrollView&, XPRLMWrapper&) {}
    virtual void scrollViewDidTriggerLoadMore(ui::ScrollView&, XPRLMWrapper&) {}
    // Declared for screens; the wrapper does not send it.
    virtual void scrollViewDidTriggerLoadDataIsMore(ui::ScrollView&, bool) {}
};

class XPRLMWrapper {
public:
    XPRLMWrapper(const std::shared_ptr<ui::ScrollView>& scrollView, std::weak_ptr<XPRLMDelegate> delegate);

    unsigned state = XPRLMIdle;
    std::weak_ptr<XPRLMDelegate> delegate;
    std::weak_ptr<ui::ScrollView> scrollView;
    double contentOffsetNeededToTriggerPullToRefresh = 62;
    double contentOffsetNeededToTriggerLoadMore = 62;
    std::shared_ptr<XPullToRefreshView> pullToRefreshView;
    std::shared_ptr<XTableLoadMoreView> loadMoreView;

    bool enableLoadMore() const { return enableLoadMore_; }
    void setEnableLoadMore(bool enable);
    bool hasMore() const { return hasMore_; }
    void setHasMore(bool more);
    // The scroll view's content size changed: the footer follows it.
    void contentSizeChanged(ui::ScrollView& sv);

    void scrollViewDidScroll(ui::ScrollView& sv);
    void scrollViewDidEndDragging(ui::ScrollView& sv, bool willDecelerate);
    void didFinishRefreshing();
    void didFinishLoadMore();
    // Starts a refresh from code as if the learner had pulled.
    void triggerPullToRefresh();
    // Refreshing state and the delegate's callback, with no view changes.
    void triggerRefresh();

private:
    bool enableLoadMore_ = false;
    bool hasMore_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    ~XPRLMWrapper() { *alive_ = false; }
};

class QNPRLMDelegate {
public:
    virtual ~QNPRLMDelegate() = default;
    virtual void scrollViewWillTriggerPullToRefresh(ui::ScrollView&, QNPRLMWrapper&) = 0;
    virtual void scrollViewWillCancelPullToReFresh(ui::ScrollView&, QNPRLMWrapper&) = 0;
    virtual void scrollViewDidTriggerPullToRefresh(ui::ScrollView&, QNPRLMWrapper&) = 0;
    virtual void scrollViewWillTriggerLoadMore(ui::ScrollView&, QNPRLMWrapper&) = 0;
    virtual void scrollViewWillCancelLoadMore(ui::ScrollView&, QNPRLMWrapper&) = 0;
    virtual void scrollViewDidTriggerLoadMore(ui::ScrollView&, QNPRLMWrapper&) = 0;
};

class QNPRLMWrapper {
public:
    QNPRLMWrapper(const std::shared_ptr<ui::ScrollView>& scrollView, std::weak_ptr<QNPRLMDelegate> delegate);
    ~QNPRLMWrapper() { *alive_ = false; }

    unsigned state = XPRLMIdle;
    std::weak_ptr<QNPRLMDelegate> delegate;
    std::weak_ptr<ui::ScrollView> scrollView;
    double contentOffsetNeededToTriggerPullToRefresh = 72;
    double contentOffsetNeededToTriggerLoadMore = 72;
    bool hasMore = false;

    void scrollViewDidScroll(ui::ScrollView& sv);
    void scrollViewDidEndDragging(ui::ScrollView& sv, bool willDecelerate);
    void didFinishRefreshing();
    void didFinishLoadMore();
    void triggerPullToRefresh();

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
