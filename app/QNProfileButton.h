#pragma once
// The profile button at the left of the home screen's bar: the learner's
// round portrait, a small progress bar with a caption above it, and a badge
// counting unread community messages.
#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class QNProfileButton : public ui::Control {
public:
    QNProfileButton();

    QNProfileButton& applyTitle(const std::string& title);
    QNProfileButton& applyProgress(double progress);
    double progress = 0;

    // The badge's text for a message count: "" for 0, "99+" from 100 on.
    static std::string badgeText(long long count);
    // Shows the count on the badge (hidden for 0).
    void setMessageCount(long long count);

    void layoutSubviews() override;

    std::shared_ptr<ui::ImageView> headView, redPoint;
    std::shared_ptr<ui::View> progressBg, progressView;
    std::shared_ptr<ui::Label> infoLabel, dotNumberLabel;
};
