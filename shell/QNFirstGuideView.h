#pragma once
// The first-start guide: three pages the learner swipes through while
// pictures fly between them (a blackboard and the mascot shrink away, a phone
// grows and travels with the pages while a cloud of learning items shrinks
// into it, the app icon grows out of the phone into a turning ring among
// stars on the last page). Every value comes from QNFirstGuideMotion; this
// view only applies them. The first screen's join button stays at the bottom.
#include <array>
#include <memory>

#include "platform/sys/Timer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

class QNFirstGuideView : public ui::View, public ui::ScrollViewDelegate {
public:
    static constexpr const char* kGuideEvent = "guideViewController";
    static constexpr const char* kSlideEvent = "guideSlide";
    static constexpr float kRingStep = 0.005f;

    static std::shared_ptr<QNFirstGuideView> create(const ui::Rect& frame, std::shared_ptr<ui::View> loginCon);
    ~QNFirstGuideView() override;

    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    // One frame of the turning ring.
    void autoStarShineFunc();
    // Stops the ring, then leaves the superview.
    void remove();

    ui::Size winsize;
    std::shared_ptr<ui::ScrollView> guideScrollView;
    std::shared_ptr<ui::View> guideControl;  // the page indicator: one dot per page
    std::shared_ptr<ui::ImageView> black_board, lorix, phone, guide_2_iconCon, guide_app, guide_ring;
    std::array<std::shared_ptr<ui::ImageView>, 4> starImgViews;
    std::array<std::shared_ptr<ui::Label>, 3> guideTitles;
    std::shared_ptr<sys::DisplayLink> autoStarShine;
    float ringRotate = 0;
    bool logFlag = false;
    int currentPage = 0;

private:
    explicit QNFirstGuideView(const ui::Rect& frame) : ui::View(frame) {}
    void build(std::shared_ptr<ui::View> loginCon);
    void setPage(int page);
    void stopRing();
    std::shared_ptr<ui::View> loginViewCon_;
};
