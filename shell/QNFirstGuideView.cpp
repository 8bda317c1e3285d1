/*
 * Builds the guide's three swipeable pages and drives their pictures from the scroll offset.
 * create() has build() lay out every picture once at its resting place; each scroll callback then
 * asks QNFirstGuideMotion for values and sets them as whole transforms, so nothing drifts when the
 * learner swipes back and forth. The ring is the exception: a display link started by the scroll
 * callback turns it frame by frame, and both remove() and the destructor stop that link.
 */
#include "shell/QNFirstGuideView.h"

#include "app/QNFirstGuideMotion.h"
#include "kit/ColorHelper.h"
#include "platform/ui/Image.h"
#include "app/QNAnalyticsKit.h"

namespace {

constexpr int kGuidePages = 3;
constexpr double kGuideDot = 6, kGuideDotGap = 10;
constexpr double kPhoneTurnAtRest = 0.1;
constexpr std::array<const char*, 3> kGuideTexts = {
    "从前有一位学霸，\n潜心打造了一件口语神器",
    "囊括最详细的发音语法诀窍\n也有最科学萌贱的情景内容",
    "现在神器在手，\n赶快登录修炼，成为大师吧！",
};

std::shared_ptr<ui::ImageView> guidePicture(const char* name, const ui::Rect& frame) {
    auto v = std::make_shared<ui::ImageView>(frame);
    v->setImage(ui::Image::imageNamed(name));
    return v;
}

ui::Transform scaled(float s) { return ui::Transform::scale(s, s); }

}  // namespace

// build() calls shared_from_this(), which needs an owning shared_ptr, so it can't run from the
// constructor.
std::shared_ptr<QNFirstGuideView> QNFirstGuideView::create(const ui::Rect& frame, std::shared_ptr<ui::View> loginCon) {
    std::shared_ptr<QNFirstGuideView> v(new QNFirstGuideView(frame));
    v->build(std::move(loginCon));
    QNAnalyticsKit::shared().eventLabel(kGuideEvent, std::string());
    return v;
}

QNFirstGuideView::~QNFirstGuideView() { stopRing(); }

void QNFirstGuideView::build(std::shared_ptr<ui::View> loginCon) {
    winsize = frame().size;
    const float W = float(winsize.width), H = float(winsize.height);
    const float dy = QNFirstGuideMotion::dy(H);
    loginViewCon_ = std::move(loginCon);

    // The 56 points left free at the bottom equal the join button's height in
    // QNFirstViewController. The content is as high as the scroll view, so pages move only
    // sideways.
    guideScrollView = std::make_shared<ui::ScrollView>(ui::Rect{0, 0, W, H - 56});
    guideScrollView->pagingEnabled = true;
    guideScrollView->bounces = false;
    guideScrollView->showsHorizontalScrollIndicator = false;
    guideScrollView->showsVerticalScrollIndicator = false;
    guideScrollView->setContentSize({3.0 * W, H - 56.0});
    guideScrollView->setDelegate(std::static_pointer_cast<QNFirstGuideView>(shared_from_this()));

    // The indicator's dots sit centred in their strip.
    guideControl = std::make_shared<ui::View>(ui::Rect{12, H - 77.0, W - 24.0, kGuideDot});
    guideControl->setUserInteractionEnabled(false);
    // Three dots and two gaps take 3 * 6 + 2 * 10 = 38 points; with W = 320 the strip is 296 wide
    // and the dots start at 129, 145 and 161.
    const double dotsWidth = kGuidePages * kGuideDot + (kGuidePages - 1) * kGuideDotGap;
    for (int i = 0; i < kGuidePages; ++i) {
        auto dot = std::make_shared<ui::View>(
            ui::Rect{(W - 24.0 - dotsWidth) / 2 + i * (kGuideDot + kGuideDotGap), 0, kGuideDot, kGuideDot});
        dot->layer().cornerRadius = kGuideDot / 2;
        guideControl->addSubview(dot);
    }
    addSubview(guideScrollView);
    addSubview(guideControl);
    if (loginViewCon_) addSubview(loginViewCon_);
    setPage(0);

    black_board = guidePicture("black-board.png", {(W - 272) / 2.0, dy + 8.0, 272, 205});
    lorix = guidePicture("lorix.png", {(W - 195) / 2.0, dy + 78.0, 195, 264});
    phone = guidePicture("phone.png", {(W - 90) / 2.0, dy + 138.0, 90, 154});
    phone->setContentMode(ui::ContentMode::ScaleAspectFit);
    // At rest the phone is tilted and half size: its 90 by 154 frame shows as 45 by 77 before the
    // tilt.
    phone->setTransform(ui::Transform::rotation(kPhoneTurnAtRest).concat(scaled(0.5f)));
    for (const auto& v : {black_board, lorix, phone}) guideScrollView->addSubview(v);

    const auto tops = QNFirstGuideMotion::textTops(H);
    for (int i = 0; i < 3; ++i) {
        auto label = std::make_shared<ui::Label>(ui::Rect{i * W + (W - 272) / 2.0, tops[i], 272, 60});
        label->setText(kGuideTexts[i]);
        label->setFont(ui::Font::systemFont(20));
        label->setTextColor(colorWithHex(0xABABAB));
        label->setBackgroundColor(ui::Color::clear());
        label->setTextAlignment(ui::TextAlignment::Left);
        label->setNumberOfLines(0);
        if (i == 0) label->setLineBreakMode(ui::LineBreakMode::WordWrapping);
        guideTitles[i] = label;
        guideScrollView->addSubview(label);
    }

    guide_2_iconCon = guidePicture("guide-stuff.png", {W, dy, W, H});
    guide_2_iconCon->setBackgroundColor(ui::Color::clear());
    guide_2_iconCon->setTransform(scaled(8));
    guideScrollView->addSubview(guide_2_iconCon);

    guide_ring = guidePicture("guide-ring.png", {2 * W + (W - 183) / 2.0, dy + 80.0, 183, 183});
    guide_ring->setHidden(true);
    guideScrollView->addSubview(guide_ring);

    // A child of the phone, so it follows the phone's moves and scaling, with its own transform on
    // top.
    guide_app = guidePicture("guide-appicon.png", {25, 35, 40, 40});
    phone->addSubview(guide_app);

    const std::array<ui::Rect, 4> stars = {ui::Rect{3 * W - 82.0, dy + 50.0, 32, 44},
                                           ui::Rect{2 * W + 20.0, dy + 150.0, 32, 32},
                                           ui::Rect{2 * W + 40.0, dy + 240.0, 64, 64},
                                           ui::Rect{3 * W - 72.0, dy + 200.0, 64, 64}};
    for (size_t i = 0; i < stars.size(); ++i) {
        starImgViews[i] = guidePicture("guide-star.png", stars[i]);
        starImgViews[i]->setHidden(true);
        guideScrollView->addSubview(starImgViews[i]);
    }
}

void QNFirstGuideView::setPage(int page) {
    currentPage = page;
    const auto& dots = guideControl->subviews();
    for (int i = 0; i < int(dots.size()); ++i)
        dots[i]->setBackgroundColor(i == page ? colorWithHex(0x5FC20F) : ui::Color::rgba(0, 0, 0, 0.2));
}

// The dots follow every offset, but when the motion reports nothing to animate, the pictures and a
// running ring stay as they are.
void QNFirstGuideView::scrollViewDidScroll(ui::ScrollView& scrollView) {
    const float x = float(scrollView.contentOffset().x);
    const float W = float(winsize.width);
    const auto m = QNFirstGuideMotion::at(x, W);
    setPage(m.page);
    if (!m.animates) return;

    auto phoneMove = ui::Transform::translation(m.phoneDX, m.phoneDY).concat(scaled(m.phoneScale));
    if (m.phoneTurn != 0) phoneMove = ui::Transform::rotation(m.phoneTurn).concat(phoneMove);
    phone->setTransform(phoneMove);
    black_board->setTransform(scaled(m.boardScale));
    lorix->setTransform(scaled(m.boardScale));
    if (m.cloudMoves) {
        guide_2_iconCon->setTransform(scaled(m.cloudScale));
        // The phone moves by its transform alone, so center() still gives its resting place and
        // the travel is added by hand. With W = 320 it rests at x = 160; a phoneDX of 320 would
        // put the cloud at 480, the middle of the second page.
        const auto c = phone->center();
        guide_2_iconCon->setCenter({c.x + m.phoneDX, c.y + m.phoneDY});
        guide_app->setTransform(ui::Transform::translation(m.iconDX, m.iconDY).concat(scaled(m.iconScale)));
    }
    // Each such callback restarts the ring from angle 0 with a new link. The old one is stopped
    // first, or two links would turn the ring at once.
    if (m.ringTurns) {
        ringRotate = 0;
        stopRing();
        // Held weakly so that a running link can't keep the view alive.
        std::weak_ptr<QNFirstGuideView> weak = std::static_pointer_cast<QNFirstGuideView>(shared_from_this());
        autoStarShine = sys::DisplayLink::create([weak](sys::DisplayLink&) {
            if (auto self = weak.lock()) self->autoStarShineFunc();
        });
        autoStarShine->addToLoop(sys::RunMode::Default);
    } else {
        // The link goes first, since another frame of it would show the ring and stars again.
        stopRing();
        guide_ring->setHidden(true);
        for (const auto& s : starImgViews) s->setHidden(true);
    }
    // Logs the slide once per guide view, on the first offset that animates.
    if (!logFlag) {
        logFlag = true;
        QNAnalyticsKit::shared().eventLabel(kSlideEvent, std::string());
    }
}

void QNFirstGuideView::autoStarShineFunc() {
    guide_ring->setHidden(false);
    for (const auto& s : starImgViews) s->setHidden(false);
    ringRotate += kRingStep;
    guide_ring->setTransform(ui::Transform::rotation(ringRotate));
}

// Does nothing when no link exists, so repeated calls are fine.
void QNFirstGuideView::stopRing() {
    if (autoStarShine) autoStarShine->invalidate();
    autoStarShine.reset();
}

void QNFirstGuideView::remove() {
    stopRing();
    removeFromSuperview();
}
