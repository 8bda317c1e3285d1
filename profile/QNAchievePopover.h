#pragma once
// The moment a level's badge is earned: a card reading "恭喜" and
// "获得本课徽章" over the badge, ribbons falling across the screen, and a
// claim button that returns to the home screen and flies the badge into
// its honour-room button.
#include <functional>
#include <memory>
#include <string>

#include "kit/XPopoverView.h"
#include "lessons/LevelBadgeTexts.h"
#include "platform/sys/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

class QNAchievePopover : public XPopoverView {
public:
    static constexpr const char* kTitle = levelbadge::kEarned;
    static constexpr const char* kCongratulation = levelbadge::kCongratulation;
    static constexpr const char* kViewEvent = "CourseMetalView";
    static constexpr double kRibbonInterval = 0.5;
    static constexpr int kRibbonsPerTick = 5;

    static std::shared_ptr<QNAchievePopover> create() { return XPopoverView::create<QNAchievePopover>(); }
    // One with the badge of the level (setLessonID) and complete.
    static std::shared_ptr<QNAchievePopover> forLevel(const std::string& lessonId, const std::string& levelId,
                                                      std::function<void()> complete = {});

    std::shared_ptr<ui::View> view() override;
    // The badge "<lesson>-<level>.png" of the downloaded resources.
    void setLessonID(const std::string& lessonId, const std::string& levelId);
    std::string buttonTitle() const { return levelbadge::kClaim; }
    std::shared_ptr<ui::Image> buttonBackgroundImage(bool highlighted) const;
    // Shows with ribbons every half second, or hides and stops them.
    void setHidden(bool hidden) override;
    void btnAction();
    // Runs complete once, then hides. Nothing of the popover sends it.
    void closeButtonAction();
    void timerAction();

    std::shared_ptr<ui::Button> commonButton;
    std::shared_ptr<ui::ImageView> imageView;
    std::shared_ptr<sys::Timer> timer;
    std::function<void()> complete;
};
