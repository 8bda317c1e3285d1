/*
 * Builds a sideways pager of pictures with a page indicator and a close button, laid out once from
 * the root view's size at load. Scrolling moves the indicator through scrollViewDidScroll, and the
 * button ends in quiteOut. The recorded width is both the spacing of the pages and the divisor
 * that turns a scroll offset back into a page number, so the two must stay the same.
 */
#include "profile/QNHelpViewController.h"

#include <cmath>
#include <cstdio>

#include "kit/Palette.h"
#include "kit/ViewControllerNavigation.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "platform/sys/Log.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "app/QNAnalyticsKit.h"

namespace {
// Height of the strip below the pages. It equals the button's height in viewDidLoad: in a view 568
// high the pages end at 512, where the button begins. Change both together.
constexpr ui::CGFloat kBarSpace = 56;
constexpr ui::CGFloat kPictureWidth = 272, kPictureHeight = 288;
}  // namespace

void QNHelpViewController::viewDidLoad() {
    QNViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(ui::Color::clear());
    width_ = root->frame().size.width;
    height_ = root->frame().size.height;
    const ui::CGFloat W = width_, H = height_;
    guideBgColorArr = {XColorWithHex(palette::kGuideBlue), XColorWithHex(0xFFCC00), XColorWithHex(palette::kGuideBlue)};

    guideScrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, W, H - kBarSpace));
    guideScrollView->setBackgroundColor(ui::Color::white());
    guideScrollView->pagingEnabled = true;
    guideScrollView->scrollEnabled = true;
    guideScrollView->setUserInteractionEnabled(true);
    guideScrollView->showsHorizontalScrollIndicator = false;
    guideScrollView->showsVerticalScrollIndicator = false;
    guideScrollView->setDelegate(std::dynamic_pointer_cast<ui::ScrollViewDelegate>(shared_from_this()));
    root->addSubview(guideScrollView);

    guideControl = std::make_shared<ui::PageControl>(ui::Rect(12, H - 77, W - 24, 6));
    guideControl->pageIndicatorTintColor = ui::Color::black().withAlpha(0.2);
    guideControl->currentPageIndicatorTintColor = ui::Color::white();
    guideControl->setUserInteractionEnabled(false);
    guideControl->setNumberOfPages(kPages);
    guideControl->setCurrentPage(0);

    guideScrollView->setContentSize(ui::Size{kPages * W, guideScrollView->frame().size.height});
    // Views up to 480 high get the smaller margin: there the picture spans 16 to 304, and in a
    // view 568 high 48 to 336.
    const ui::CGFloat pictureTop = H > 480 ? 48 : 16;
    for (int i = 0; i < kPages; ++i) {
        auto page = std::make_shared<ui::View>(ui::Rect(i * W, 0, W, H - kBarSpace));
        // Indexed by page, so guideBgColorArr needs at least kPages entries.
        page->setBackgroundColor(guideBgColorArr[size_t(i)]);
        char name[32];
        std::snprintf(name, sizeof name, "guide_%d.png", i + 1);
        auto picture = std::make_shared<ui::ImageView>(ui::Rect((W - kPictureWidth) / 2, pictureTop, kPictureWidth, kPictureHeight));
        picture->setImage(ui::Image::imageNamed(name));
        page->addSubview(picture);
        guideScrollView->addSubview(page);
    }
    root->addSubview(guideControl);

    backBtn = ui::Button::create();
    backBtn->setBackgroundImage(ui::Image::imageNamed("btn_quite"));
    backBtn->setBackgroundImage(ui::Image::imageNamed("btn_quite_pressed"), ui::StateHighlighted);
    backBtn->setTitle(kBackTitle);
    backBtn->setTitleColor(ui::Color::white());
    backBtn->setFrame(ui::Rect(0, 0, 184, 56));
    setCenterX(*backBtn, W / 2);
    setBottom(*backBtn, H);
    // The screen owns the button and the button owns this handler, so a strong pointer here would
    // keep the screen alive.
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    backBtn->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto self = std::dynamic_pointer_cast<QNHelpViewController>(weak.lock())) self->quiteOut();
    });
    root->addSubview(backBtn);
    root->bringSubviewToFront(backBtn);
}

void QNHelpViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
    // The width is 0 until viewDidLoad has run, and dividing by it would give no page.
    if (width_ <= 0) return;
    // With a width of 320, offset 319 gives page 0 and 320 gives page 1. Going forward, the
    // indicator changes only when the new page has fully arrived; going back, it changes as soon
    // as the page starts to leave.
    guideControl->setCurrentPage(int(std::floor(scrollView.contentOffset().x / width_)));
}

// The guide is pushed by its route, so it closes the way it came: popped
// from its stack, or dismissed when it was presented.
void QNHelpViewController::quiteOut() {
    QNAnalyticsKit::shared().event("helpPageBackBtn");
    sys::log("touch");
    qnDismissViewControllerAnimated(*this, true);
}
