#pragma once
// The footer of a list while more pages can be loaded, and the message view
// of an empty list.
#include <memory>
#include <string>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"

// Footer states (shared with the pull-to-refresh wrapper's numbers).
enum XLoadMoreState : unsigned {
    XLoadMoreIdle = 1,
    XLoadMoreTriggered = 8,
    XLoadMoreLoading = 16,
    XLoadMoreAllLoaded = 32,
    XLoadMoreFailed = 64,
};

class XTableLoadMoreView : public ui::View {
public:
    explicit XTableLoadMoreView(const ui::Rect& frame);
    unsigned state() const { return state_; }
    // Changes nothing when the state is the current one.
    void setState(unsigned state);
    std::shared_ptr<ui::Label> stateLabel;
    std::shared_ptr<ui::ActivityIndicatorView> indicatorView;
    void layoutSubviews() override;

private:
    unsigned state_ = 0;
};

// Messages of a screen with nothing to show.
inline constexpr const char* kXNothingToShowMessage = "没有可显示的内容";
inline constexpr const char* kXOfflineMessage = "网络不给力，请检查网络！";

class XTableEmptyView : public ui::View {
public:
    explicit XTableEmptyView(const ui::Rect& frame = ui::Rect());
    const std::string& msg() const { return msg_; }
    void setMsg(const std::string& m);
    const std::shared_ptr<ui::Label>& messageLabel() const { return label_; }
    void layoutSubviews() override;

private:
    std::string msg_;
    std::shared_ptr<ui::Label> label_;
};

// Says why a screen shows nothing (offline, nothing yet, nothing to show)
// where its content would be: an empty view over the area of the parent,
// made on first use and updated after; an empty message hides it. It takes
// no touches, so what lies under it still scrolls and taps.
std::shared_ptr<XTableEmptyView> XShowEmptyMessage(ui::View& parent, const ui::Rect& area, const std::string& message);
// The message XShowEmptyMessage shows over the parent, or "" when none.
std::string XShownEmptyMessage(const ui::View& parent);
