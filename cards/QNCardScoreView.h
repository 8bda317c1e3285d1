#pragma once
// The score badge of the card screen: the grade image over a stretched
// background, with a mark when the grade came from on-device scoring. Its
// right edge and top stay at the point fixed at creation; it slides in from
// and out to the right.
#include <memory>

#include "cards/QNScoreLevel.h"
#include "platform/ui/ImageView.h"

class QNCardScoreView : public ui::ImageView {
public:
    static constexpr double kSlideDuration = 0.4;
    static std::shared_ptr<QNCardScoreView> create(const ui::Rect& frame);

    QNScoreLevel level() const { return level_; }
    void setLevel(QNScoreLevel level);
    bool offline() const { return offline_; }
    void setOffline(bool offline);
    ui::Point topRight() const { return topRight_; }

    // 72 x 40 below level 6, else 92 x 40, right edge and top at topRight.
    void sizeToFit();
    void layoutSubviews() override;
    // Slides in when hidden; a visible badge stays as it is.
    void show();
    // Slides out, then hides (also when hidden already).
    void hide();

    const std::shared_ptr<ui::ImageView>& gradeImageView() const { return gradeView_; }
    const std::shared_ptr<ui::ImageView>& offlineMarkView() const { return offlineView_; }

private:
    explicit QNCardScoreView(const ui::Rect& frame);
    void setStretchedBackground();

    QNScoreLevel level_ = QNScoreLevelNone;
    bool offline_ = false;
    ui::Point topRight_;
    std::shared_ptr<ui::ImageView> gradeView_;
    std::shared_ptr<ui::ImageView> offlineView_;
};
