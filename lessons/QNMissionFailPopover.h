#pragma once
// Shown when a mission is failed: "闯关失败" in grey under a grey ribbon, the
// stars the learner had, and "重来" to try again. While it is shown, rain
// falls over the screen: five drops every 0.15 s.
#include <cstdint>
#include <memory>

#include "kit/XLabel.h"
#include "lessons/QNMissonPopoverBase.h"
#include "platform/sys/Timer.h"
#include "platform/ui/ImageView.h"

// One rain drop: falls once from the top of its area to the bottom over
// 2.5 s after a short random delay, drifting 34 points left for every 86
// down, then removes itself. Its area is widened by that drift so that drops
// starting beyond the right edge drift into view.
class QNAnimateRainView : public ui::ImageView {
public:
    static constexpr double kFallSeconds = 2.5;
    static constexpr double kDriftX = 34, kDriftY = 86;

    static std::shared_ptr<QNAnimateRainView> create(const ui::Rect& rect);
    // "failour_rain1" to "failour_rain3", drawn at random.
    static std::shared_ptr<ui::Image> getImage();

    const ui::Rect& rect() const { return rect_; }
    // The drift to the left over the whole fall.
    double drift() const { return rect_.height() / kDriftY * kDriftX; }
    void animate();

private:
    ui::Rect rect_;
};

class QNMissionFailPopover : public QNMissonPopoverBase {
public:
    static constexpr double kRainInterval = 0.15;
    static constexpr int kDropsPerTick = 5;

    static std::shared_ptr<QNMissionFailPopover> create();
    ~QNMissionFailPopover() override;

    std::shared_ptr<ui::View> view() override;
    ui::Color titleColor() const override;
    std::string ribbonImage() const override { return "ribbon_misson_gray"; }
    std::string buttonTitle() const override { return "重来"; }
    std::shared_ptr<ui::Image> buttonBackgroundImage(bool highlighted) const override;

    int32_t starNum() const { return starNum_; }
    // 0 to 3 yellow stars, the rest grey.
    void setStarNum(int32_t stars);
    void setHidden(bool hidden) override;
    void timerAction();
    void btnAction() override;
    void closeButtonAction() override;
    const std::shared_ptr<sys::Timer>& timer() const { return timer_; }

    std::shared_ptr<XLabel> starLabel;

private:
    int32_t starNum_ = 0;
    std::shared_ptr<sys::Timer> timer_;
};
