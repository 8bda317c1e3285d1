/*
 * Drives the popover for a passed mission on top of the base card: it adds a star row and a line
 * of text, picks the button title from hasNext_, and rains ribbons while shown. view() builds the
 * parts, and the setters then write into them, so the view has to exist before they are called.
 * setHidden owns the repeating timer: it drops the old one at each call and starts a new one when
 * the popover is really shown. Button taps are logged here, then passed to the base, which runs
 * the block and hides.
 */
#include "lessons/QNMissionSuccessPopover.h"

#include <cstdio>

#include "kit/QNAnimateRibbonView.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "lessons/JWDataManager.h"
#include "lessons/LessonAnalytics.h"
#include "lessons/LessonPopoverParts.h"

namespace {
constexpr int kRibbonsPerTick = 5;
constexpr double kRibbonSeconds = 0.5;
}  // namespace

std::shared_ptr<QNMissionSuccessPopover> QNMissionSuccessPopover::create() {
    auto p = XPopoverView::create<QNMissionSuccessPopover>();
    // setTitle writes to titleLabel, which buildCard makes, so the card must already be built at
    // this point.
    p->setTitle("过关");
    return p;
}

QNMissionSuccessPopover::~QNMissionSuccessPopover() {
    if (timer_) timer_->invalidate();
}

std::shared_ptr<ui::View> QNMissionSuccessPopover::view() {
    // A later call returns the same card; going on would add a second star row and info label and
    // log the view again.
    if (!buildCard()) return content_;
    starLabel = missionStarRow(*content_, nullptr, 0, top(*ribbonView) + 16);
    infoLabel = XLabel::create();
    infoLabel->setFont(XSystemFont(12));
    infoLabel->setTextColor(ui::Color::black());
    infoLabel->setBackgroundColor(ui::Color::clear());
    content_->addSubview(infoLabel);
    lessonLog("MissionWinView");
    return content_;
}

void QNMissionSuccessPopover::setStarNum(int32_t stars) {
    starNum_ = stars;
    // The old row is handed back in and starLabel takes whatever is returned, so use the member
    // afterwards and not a saved pointer. The row sits at 48 + 16 = 64 from the card's top.
    starLabel = missionStarRow(*content_, starLabel, stars, top(*ribbonView) + 16);
}

void QNMissionSuccessPopover::setMissionID(const std::string& id) {
    missionID_ = id;
    // A mission of another type leaves here with its id stored and the info label untouched.
    if (JWDataManager::sharedInstance()->getItemByID(id).levelType != "normal") return;
    const MissionCardCount n = countMissionCards(id);
    if (n.knowledgePoints > 0) {
        char text[96];
        std::snprintf(text, sizeof text, "本关你又积累了%d个知识点", n.knowledgePoints);
        infoLabel->setText(text);
    }
    // Size first, then position: centring and the bottom edge depend on the fitted size. The
    // button's top is 376 - 104 = 272, so the text ends at 267.
    infoLabel->sizeToFit();
    setCenterX(*infoLabel, width(*content_) / 2);
    setBottom(*infoLabel, top(*button) - 5);
}

void QNMissionSuccessPopover::setHasNext(int32_t hasNext) {
    // hasNext_ starts at 0, so setting 0 on a new popover does nothing; buildCard has already
    // given the button its "完成" title.
    if (hasNext == hasNext_) return;
    hasNext_ = hasNext;
    refreshButtonTitle();
}

void QNMissionSuccessPopover::setHidden(bool hidden) {
    QNMissonPopoverBase::setHidden(hidden);
    // Stopping the old timer before the test below means two shows in a row don't leave two timers
    // running, and it also breaks the hold the timer's block has on this object.
    if (timer_) timer_->invalidate();
    timer_ = nullptr;
    // The base is asked again after its own setHidden, so no timer starts if it still reports
    // itself hidden.
    if (hidden || this->hidden()) return;
    // The timer keeps the shown popover alive, as the window does, until a
    // hide invalidates it.
    auto self = std::static_pointer_cast<QNMissionSuccessPopover>(shared_from_this());
    timer_ = sys::Timer::schedule(sys::seconds(kRibbonSeconds), true, [self](sys::Timer&) { self->timerAction(); });
}

void QNMissionSuccessPopover::timerAction() {
    for (int i = 0; i < kRibbonsPerTick; ++i) timerAction_();
}

void QNMissionSuccessPopover::timerAction_() {
    auto ribbon = QNAnimateRibbonView::create(bounds());
    addSubview(ribbon);
    ribbon->animate();
}

void QNMissionSuccessPopover::btnAction() {
    // Logged before the base call, which runs the complete block and hides the popover.
    if (hasNext_) lessonLog("WinMissionNextBtn");
    QNMissonPopoverBase::btnAction();
}

void QNMissionSuccessPopover::closeButtonAction() {
    lessonLog("WinMissionNotNextBtn");
    QNMissonPopoverBase::closeButtonAction();
}
