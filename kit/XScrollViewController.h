#pragma once
// A screen that owns one scroll view and, when it asks for it, the
// pull-to-refresh and load-more wrapper fed by the scroll view's events.
#include <memory>

#include "kit/XPRLMWrapper.h"
#include "kit/XViewController.h"
#include "platform/ui/ScrollView.h"

class XScrollViewController : public XViewController,
                              public virtual ui::ScrollViewDelegate,
                              public XPRLMDelegate {
public:
    ~XScrollViewController() override;

    std::shared_ptr<ui::ScrollView> scrollView;
    const std::shared_ptr<XPRLMWrapper>& prlmWrapper() const { return prlmWrapper_; }

    void viewDidLoad() override;
    // Makes the wrapper once when enablePullToRefresh answers true.
    virtual void setupPullToRefreshAndLoadMore();
    void scrollViewDidScroll(ui::ScrollView& sv) override;
    void scrollViewDidEndDragging(ui::ScrollView& sv, bool willDecelerate) override;
    // Makes the scroll view (with the view's bounds) and stores it.
    virtual void createScrollView();
    // The scroll view of the screen's class, with the frame.
    virtual std::shared_ptr<ui::ScrollView> makeScrollView(const ui::Rect& frame);
    virtual bool enableLoadMore() const { return false; }
    virtual bool enablePullToRefresh() const { return false; }

protected:
    // Makes the screen the scroll view's delegate.
    virtual void attachScrollViewDelegate();

private:
    std::shared_ptr<XPRLMWrapper> prlmWrapper_;
    std::size_t sizeObserver_ = 0;
};
