#pragma once
// The course path screen "班级": the whole course as one winding path of
// lesson steps, lesson 1 at the bottom and the last lesson at the top under
// the goal sign. The path piece above a lesson shows how far the learner is
// towards the stars that lesson requires. A tap on a step opens that
// lesson's home screen or shows the lesson popover.
//
// Two variants: the normal one (bar with a close button; scrolls to the
// highest unlocked lesson) and the first-time one for a learner without
// progress (no bar, every lesson locked, without stars or taps, scrolls down
// the whole path by itself and ends at a start button that plays lesson 1's
// path and then opens the current lesson).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/QNRoutes.h"
#include "kit/ViewControllerAnalysis.h"
#include "kit/XViewController.h"
#include "lessons/JWDataManager.h"
#include "lessons/QNLessonPopoverWindow.h"
#include "lessons/QNStepView.h"
#include "platform/sys/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"

class QNAdvanceViewController : public QNViewController, public AnalysisPageNamed {
public:
    static constexpr const char* kRoute = routes::kAdvance;
    static constexpr const char* kTitle = "班级";
    static constexpr int kStepTagBase = 1000;

    QNAdvanceViewController();
    // The route's initializer ("initWithFirst:") with "1" (first-time) or "0".
    void initWith(const std::string& initializer, const std::string& argument);
    void initWithFirst(bool first);

    // From a lesson's stars against its goal: 1 to 5 (halves away from zero).
    static int calculateStepProgressWithCurrentScore(int64_t score, int64_t goal);

    bool hasQNNavigationBar() const override { return !firstStep; }
    ui::CGFloat qnNavigationBarHeight() const override { return 63; }
    std::string viewNameForAnalysis() const override {
        return firstStep ? "StartJourneyView" : "QNAdvanceViewController";
    }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    void closeSelf();
    // Shares the app with the course path's text and picture; no control
    // of the screen calls it.
    void share();
    void gotoCourse();
    // A tap on the step tagged 1000 + n (lesson n).
    void gotoCourseWithPop(int tag);
    void autoScroll();
    void popToLastLevelsViewController();

    // The step of lesson n (1-based), or null.
    std::shared_ptr<QNStepView> stepOfLesson(int n) const;

    bool firstStep = false;
    std::shared_ptr<JWDataManager> dataManager;
    std::shared_ptr<QNLessonPopoverWindow> lessonPopover;
    std::vector<nlohmann::json> lessonsInfoArr;
    std::shared_ptr<ui::ScrollView> mainScrollView;
    std::shared_ptr<ui::ImageView> personSignBg, firstPathImgView;
    std::shared_ptr<ui::Label> personSignLabel, titleLabel;
    std::shared_ptr<ui::Button> startBtn, closeButton;
    std::shared_ptr<sys::DisplayLink> autoScrollLink;
    int autoScrollStep = 0;
    ui::Rect currentUnlockStep;
    bool gotoCourseIsClicked = false;
    ui::Size winsize;

private:
    void generateStepImg();
    // Back home, then lesson n's home screen.
    void openLesson(int64_t n);
    int progressOfLesson(const nlohmann::json& row);
};
