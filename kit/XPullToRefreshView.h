#pragma once
// The header above a list's content that tells the learner what a pull does:
// an icon and a state text side by side, centred.
#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

// Header and wrapper states.
enum XPRLMState : unsigned {
    XPRLMIdle = 1,
    XPRLMPullTriggered = 2,
    XPRLMRefreshing = 4,
    XPRLMLoadTriggered = 8,
    XPRLMLoadingMore = 16,
    XPRLMRefreshFailed = 64,
};

class XPullToRefreshView : public ui::View {
public:
    explicit XPullToRefreshView(const ui::Rect& frame);
    unsigned state() const { return state_; }
    void setState(unsigned state);
    void layoutSubviews() override;
    const std::shared_ptr<ui::Label>& stateLabel() const { return label_; }
    const std::shared_ptr<ui::ImageView>& iconView() const { return icon_; }

private:
    unsigned state_ = 1;
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ui::ImageView> icon_;
};
