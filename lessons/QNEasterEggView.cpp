/*
 * Draws the pull-to-sync header and ties its text and star to the list's scrolling and to the
 * states set from outside. Scroll events turn the star and choose which idle text is shown, while
 * setState stores the state and writes its text. During the pulse scroll events are ignored, so
 * startAnimate and endAnimate bracket the time in which scrolling cannot change the text. A
 * repeating timer refreshes the idle text.
 */
#include "lessons/QNEasterEggView.h"

#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "lessons/QNUpdateManager.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"

namespace {
constexpr ui::CGFloat kShowTimePull = 48;
constexpr double kResultSeconds = 1.5;
constexpr double kRefreshSeconds = 60;
constexpr ui::CGFloat kPullPerRadian = 20;

std::shared_ptr<ui::ImageView> pictureView(const char* name) {
    // Sizing to the image here lets build() copy the star's size for its wrapper.
    auto v = std::make_shared<ui::ImageView>(ui::Image::imageNamed(name));
    v->sizeToFit();
    return v;
}
}  // namespace

std::shared_ptr<QNEasterEggView> QNEasterEggView::create(const ui::Rect& frame) {
    auto v = std::make_shared<QNEasterEggView>(frame);
    // Done after construction because build() calls shared_from_this(), which needs an owning
    // shared_ptr to exist already.
    v->build();
    return v;
}

QNEasterEggView::QNEasterEggView(const ui::Rect& frame) : ui::View(frame) {}

QNEasterEggView::~QNEasterEggView() {
    // Stops the repeating timer at once instead of leaving it to notice on its next tick that the
    // view is gone.
    if (timer_) timer_->invalidate();
}

void QNEasterEggView::build() {
    skyImageView = pictureView("egg_sky");
    lorixImageView = pictureView("egg_lorix");
    starImageView = pictureView("egg_star");
    starWrapper = std::make_shared<ui::View>(ui::Rect(ui::Point{0, 0}, size(*starImageView)));
    starWrapper->addSubview(starImageView);

    stateLabel = std::make_shared<ui::Label>();
    stateLabel->setBackgroundColor(ui::Color::clear());
    stateLabel->setTextColor(XColorWithGray(84));
    stateLabel->setFont(XSystemFont(12));
    stateLabel->setNumberOfLines(2);

    addSubview(skyImageView);
    addSubview(starWrapper);
    addSubview(lorixImageView);
    addSubview(stateLabel);

    // The timer reaches the view weakly so it never keeps the view alive.
    std::weak_ptr<QNEasterEggView> weak = std::static_pointer_cast<QNEasterEggView>(shared_from_this());
    timer_ = sys::Timer::schedule(sys::seconds(kRefreshSeconds), true, [weak](sys::Timer& t) {
        if (auto self = weak.lock()) self->updateTime();
        else t.invalidate();
    });
}

void QNEasterEggView::setState(unsigned state) {
    state_ = state;
    switch (state) {
    case Idle:
        setText(showUpdateTime_ ? QNUpdateManager::sharedInstance().lastUpdateTime() : "下拉同步进度");
        break;
    case ReleaseToSync: setText("松手同步进度"); break;
    case Syncing: setText("正在同步进度..."); break;
    case Done:
    // The result text stays for 1.5 seconds, then setState(Idle) brings back the idle text. The
    // weak pointer lets the view go before that.
    case Failed: {
        setText(state == Done ? "进度同步成功!" : "进度同步失败!");
        std::weak_ptr<QNEasterEggView> weak = std::static_pointer_cast<QNEasterEggView>(shared_from_this());
        sys::postAfter(sys::seconds(kResultSeconds), [weak] {
            if (auto self = weak.lock()) self->setState(Idle);
        });
        break;
    }
    default: break;
    }
}

void QNEasterEggView::setText(const std::string& text) {
    stateLabel->setText(text);
    layoutLabel();
}

void QNEasterEggView::startAnimate() {
    animating_ = true;
    ui::LayerAnimation pulse;
    pulse.keyPath = "transform.scale";
    // 0.4 s out and 0.4 s back, as key frames of one 0.8 s cycle.
    pulse.values = {0.5, 1.5, 0.5};
    pulse.duration = 0.8;
    pulse.repeatCount = ui::LayerAnimation::kRepeatForever;
    starWrapper->layer().addAnimation(pulse, kPulseKey);
}

void QNEasterEggView::endAnimate() {
    starWrapper->layer().removeAnimation(kPulseKey);
    animating_ = false;
}

void QNEasterEggView::scrollViewDidScroll(ui::ScrollView& scrollView) {
    if (animating_) return;
    const ui::CGFloat y = scrollView.contentOffset().y;
    // Offsets are negative while pulling: -30 shows the last update time, -60 the hint to pull.
    // Only crossing the 48 point mark resets the text, not each scroll event.
    const bool show = y > -kShowTimePull;
    if (show != showUpdateTime_) {
        showUpdateTime_ = show;
        setState(Idle);
    }
    // One radian per 20 points, so a pull of 48 turns the star by 2.4 radians.
    if (y < 0) starWrapper->setTransform(ui::Transform::rotation(y / -kPullPerRadian));
}

void QNEasterEggView::updateTime() {
    // Setting Idle again rewrites the text with the current update time; other states keep theirs.
    if (state_ == Idle) setState(Idle);
}

void QNEasterEggView::layoutSubviews() {
    ui::View::layoutSubviews();
    const ui::CGFloat w = width(*this), h = height(*this);
    setCenterX(*skyImageView, w * 0.5);
    setBottom(*skyImageView, h - 16);
    setBottom(*lorixImageView, h);
    setLeft(*lorixImageView, left(*skyImageView) + 24);
    // A frame set under a rotation would not give the intended size and place, so the wrapper is
    // laid out untransformed and gets its rotation back afterwards. The order matters too: the
    // star and the label are placed from the mascot, and the mascot from the sky.
    const ui::Transform kept = starWrapper->transform();
    starWrapper->setTransform(ui::Transform::identity());
    setSize(*starWrapper, size(*starImageView));
    setLeft(*starWrapper, right(*lorixImageView) - 10);
    setBottom(*starWrapper, top(*lorixImageView) - 4);
    starWrapper->setTransform(kept);
    layoutLabel();
}

void QNEasterEggView::layoutLabel() {
    // The size must fit the new text first, because the bottom edge is placed from the label's
    // height.
    stateLabel->sizeToFit();
    setBottom(*stateLabel, height(*this));
    setLeft(*stateLabel, right(*lorixImageView));
}
