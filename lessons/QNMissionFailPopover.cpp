/*
 * Builds the popover of a failed mission and lets rain fall over it while it is shown. setHidden
 * controls the repeating timer, each tick of which has timerAction add new drops. A drop places
 * itself, falls and leaves the view tree on its own, so the popover keeps no list of them.
 */
#include "lessons/QNMissionFailPopover.h"

#include <string>

#include "kit/ImageHelper.h"
#include "kit/Palette.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "lessons/LessonAnalytics.h"
#include "lessons/LessonPopoverParts.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Random.h"

// ---- rain drop ----

std::shared_ptr<ui::Image> QNAnimateRainView::getImage() {
    return ui::Image::imageNamed("failour_rain" + std::to_string(sys::randomUniform(3) + 1));
}

// For an area 320 wide and 860 high the drift is 860 / 86 * 34 = 340, so rect_ becomes 660 wide.
// The frame stays at the origin until animate picks the start.
std::shared_ptr<QNAnimateRainView> QNAnimateRainView::create(const ui::Rect& rect) {
    auto v = std::make_shared<QNAnimateRainView>();
    v->rect_ = ui::Rect(rect.minX(), rect.minY(), rect.width() + rect.height() / kDriftY * kDriftX, rect.height());
    v->setImage(getImage());
    v->sizeToFit();
    v->setFrame(ui::Rect(0, 0, v->frame().size.width, v->frame().size.height));
    return v;
}

// With rect_ 660 by 860 and a start at x = 500, the drop ends at x = 160, y = 860. The width is
// raised to at least 1 so that the random draw has a range even for an empty area.
void QNAnimateRainView::animate() {
    const auto w = std::uint32_t(rect_.width() >= 1 ? rect_.width() : 1);
    const double startX = sys::randomUniform(w);
    const ui::Size size = frame().size;
    setFrame(ui::Rect(startX, frame().minY(), size.width, size.height));
    // Hidden during the delay of 0 to 99 ms, or the drop would stand still at the top before
    // falling. The delay keeps the drops of one tick from falling in line.
    setHidden(true);
    const ui::Rect target(startX - drift(), rect_.height(), size.width, size.height);
    const double delay = double(sys::randomUniform(100)) / 1000.0;
    std::weak_ptr<QNAnimateRainView> weak = std::static_pointer_cast<QNAnimateRainView>(shared_from_this());
    sys::postAfter(sys::seconds(delay), [weak, target] {
        auto self = weak.lock();
        if (!self) return;
        self->setHidden(false);
        // The first block borrows self and target by reference, so it relies on running before
        // animate returns; the completion comes later and takes the weak reference.
        ui::View::animate(
            kFallSeconds, [&self, &target] { self->setFrame(target); },
            [weak](bool) {
                if (auto view = weak.lock()) view->removeFromSuperview();
            });
    });
}

// ---- popover ----

std::shared_ptr<QNMissionFailPopover> QNMissionFailPopover::create() {
    auto p = XPopoverView::create<QNMissionFailPopover>();
    p->setTitle("闯关失败");
    p->setStarNum(0);
    return p;
}

QNMissionFailPopover::~QNMissionFailPopover() {
    if (timer_) timer_->invalidate();
}

ui::Color QNMissionFailPopover::titleColor() const { return XColorWithHex(palette::kMutedText); }

std::shared_ptr<ui::Image> QNMissionFailPopover::buttonBackgroundImage(bool highlighted) const {
    return stretchableImageByCenter(*ui::Image::imageNamed(highlighted ? "btn_blue_pressed" : "btn_green"));
}

// When buildCard returns false, content_ goes back as it is: no star row is added and nothing is
// logged.
std::shared_ptr<ui::View> QNMissionFailPopover::view() {
    if (!buildCard()) return content_;
    starLabel = missionStarRow(*content_, nullptr, 0, top(*ribbonView) + 16);
    lessonLog("MissionFailView");
    return content_;
}

// Needs content_ and ribbonView in place. The label may be replaced, so starLabel should be read
// afresh after a call.
void QNMissionFailPopover::setStarNum(int32_t stars) {
    starNum_ = stars;
    starLabel = missionStarRow(*content_, starLabel, stars, top(*ribbonView) + 16);
}

// The old timer goes before a new one starts, so showing twice does not double the rain. The state
// is read back through this->hidden() because the base may have left the popover hidden despite
// the request.
void QNMissionFailPopover::setHidden(bool hidden) {
    QNMissonPopoverBase::setHidden(hidden);
    if (timer_) timer_->invalidate();
    timer_ = nullptr;
    if (hidden || this->hidden()) return;
    // The timer keeps the shown popover alive, as the window does, until a
    // hide invalidates it: the rain goes on even where the window lets go.
    auto self = std::static_pointer_cast<QNMissionFailPopover>(shared_from_this());
    timer_ = sys::Timer::schedule(sys::seconds(kRainInterval), true, [self](sys::Timer&) { self->timerAction(); });
}

// The drop is added before it is animated because animate keeps only weak references; without a
// parent view it would be gone at the end of the loop. At five drops per 0.15 s and 2.5 s of
// falling, about 85 are alive at once.
void QNMissionFailPopover::timerAction() {
    for (int i = 0; i < kDropsPerTick; ++i) {
        auto drop = QNAnimateRainView::create(bounds());
        addSubview(drop);
        drop->animate();
    }
}

// The log call touches no member, so it does not depend on this popover outliving the base's
// handling of the tap.
void QNMissionFailPopover::btnAction() {
    QNMissonPopoverBase::btnAction();
    lessonLog("FailMissionAgainBtn");
}

void QNMissionFailPopover::closeButtonAction() {
    QNMissonPopoverBase::closeButtonAction();
    lessonLog("FailMissionNotAgainBtn");
}
