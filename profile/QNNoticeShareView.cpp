/*
 * Builds a full-screen overlay, a dimming cover with a bottom sheet of three buttons, and decides
 * when it may appear. The one shared view is made and built on demand and starts hidden. A show
 * request checks the version and count stored in the user defaults, slides the sheet up and resets
 * the count. Each button reports to one handler, which picks the action by the button's tag and
 * then hides the sheet, as a tap on the cover also does.
 */
#include "profile/QNNoticeShareView.h"

#include "app/QNServerConfig.h"
#include "app/QNDotManager.h"
#include "kit/Palette.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "profile/QNFeedbackKit.h"
#include "profile/QNSettingViewController.h"
#include "platform/sys/Bundle.h"
#include "platform/sys/Shared.h"
#include "platform/sys/Url.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Screen.h"
#include "app/QNLogManager.h"

namespace {

constexpr const char* kUserNameKey = "username";
constexpr double kSheetHeight = 220;

// Text that cannot be percent-decoded is used as it stands; "1%2E2" would become "1.2". The stored
// version is compared with this decoded form.
std::string currentVersion() {
    const std::string v = sys::Bundle::main().shortVersion();
    return sys::percentDecode(v).value_or(v);
}

// The tag is the button's identity: shareHandel switches on it and on nothing else.
std::shared_ptr<ui::Button> makeButton(const char* title, int tag, int colour, bool border) {
    auto b = ui::Button::create();
    b->setTitle(title);
    b->setTitleColor(XColorWithHex(colour));
    b->setTag(tag);
    b->setBackgroundColor(ui::Color::white());
    b->titleLabel()->setFont(ui::Font::systemFont(17));
    if (border) {
        b->layer().borderWidth = 1;
        b->layer().borderColor = XColorWithHex(0xD5D5D4);
    }
    return b;
}

}  // namespace

sys::Shared<QNNoticeShareView>& QNNoticeShareView::slot() {
    // Building is a separate step after make_shared because build() calls shared_from_this(),
    // which works only once a shared pointer owns the object; in the constructor it would throw.
    static sys::Shared<QNNoticeShareView> view("QNNoticeShareView", sys::kRemake, [] {
        auto made = std::make_shared<QNNoticeShareView>();
        made->build();
        return made;
    });
    return view;
}

std::shared_ptr<QNNoticeShareView> QNNoticeShareView::sharedInstance() { return slot().pointer(); }

void QNNoticeShareView::resetForTesting() { slot().resetForTesting(); }

// The screen is measured once here; building, showing and hiding all take their sizes from rect.
QNNoticeShareView::QNNoticeShareView() : rect(ui::Screen::bounds()) {}

void QNNoticeShareView::build() {
    const double W = rect.size.width, H = rect.size.height;
    setFrame(ui::Rect(0, 0, W, H));
    setBackgroundColor(std::nullopt);
    setHidden(true);

    coverView = std::make_shared<ui::View>(rect);
    coverView->setBackgroundColor(XColorWithHex(0x6C6C6C));
    coverView->setAlpha(0.8);
    // The closures below end up owned by the view's own children, so a strong pointer in them
    // would form a cycle and keep the view alive for good.
    std::weak_ptr<QNNoticeShareView> weak = std::static_pointer_cast<QNNoticeShareView>(shared_from_this());
    coverView->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->hideShareView();
    }));
    addSubview(coverView);

    shareView = std::make_shared<ui::View>(ui::Rect(10, H - kSheetHeight, W - 20, kSheetHeight));
    shareView->setBackgroundColor(ui::Color::white());
    shareView->layer().cornerRadius = 4;
    shareView->layer().masksToBounds = true;
    shareView->setHidden(true);
    addSubview(shareView);

    const double sw = W - 20;
    titleLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, sw, 69));
    titleLabel->setText("您在Sunfall的体验开心么？");
    titleLabel->setTextAlignment(ui::TextAlignment::Center);
    titleLabel->setFont(ui::Font::systemFont(17));
    titleLabel->setTextColor(XColorWithHex(palette::kTitleText));
    shareView->addSubview(titleLabel);

    // The buttons reach one point past the sheet on both sides, so their side borders are clipped
    // by masksToBounds. They stack without gaps: 69 + 49.5 = 118.5, then 168, and the last ends at
    // 223, three points below the 220 sheet, which clips its bottom border too.
    shareBtn = makeButton("开心！去评分支持下", Happy, 0x7AD42E, true);
    shareBtn->setFrame(ui::Rect(-1, 69, sw + 2, 49.5));
    rebackBtn = makeButton("不开心！去跟萌妹子吐槽下", Unhappy, palette::kBrandGreen, false);
    rebackBtn->setFrame(ui::Rect(-1, 118.5, sw + 2, 49.5));
    cancelBtn = makeButton("取消", Cancel, palette::kBrandGreen, true);
    cancelBtn->setFrame(ui::Rect(-1, 168, sw + 2, 55));
    for (const auto& b : {shareBtn, rebackBtn, cancelBtn}) {
        b->addTarget(ui::TouchUpInside, [weak](ui::Control& c) {
            if (auto self = weak.lock()) self->shareHandel(c);
        });
        shareView->addSubview(b);
    }
}

void QNNoticeShareView::showShareView() {
    auto& defaults = sys::UserDefaults::standard();
    nlohmann::json graded = defaults.dictionaryForKey(kGradedKey);
    // A missing version reads as JSON null, which equals no string, so an incomplete record ends
    // here as well.
    if (!graded.is_object() || graded.value("version", nlohmann::json()) != currentVersion()) return;
    const auto count = graded.value("count", nlohmann::json());
    // Nine is still too few and ten passes; a count that is missing or not a number also keeps the
    // sheet away.
    if (!count.is_number() || count.get<double>() < kShowAtCount) return;
    const double W = rect.size.width, H = rect.size.height;
    setHidden(false);
    // The sheet starts just below the screen so that the animation has a way to travel. It stops
    // at H - 230, which leaves ten points under its 220: on a screen 568 high it covers 338 to
    // 558.
    shareView->setFrame(ui::Rect(10, H, W - 20, kSheetHeight));
    auto sheet = shareView;
    ui::View::animate(0.3, [sheet, W, H] {
        sheet->setHidden(false);
        sheet->setFrame(ui::Rect(10, H - 230, W - 20, kSheetHeight));
    });
    // Reset as soon as the sheet is shown, whichever button follows, so another request stops at
    // the count check until the count is back at ten.
    graded["count"] = 0;
    defaults.setObject(graded, kGradedKey);
    defaults.synchronize();
}

void QNNoticeShareView::hideShareView() {
    const double W = rect.size.width, H = rect.size.height;
    auto sheet = shareView;
    std::weak_ptr<ui::View> weak = shared_from_this();
    // The overlay is hidden only in the completion step; hiding it at once would cut off the
    // slide. The frame left here does not matter later, since showShareView sets a new one.
    ui::View::animate(
        0.3, [sheet, W, H] { sheet->setFrame(ui::Rect(0, H, W, 250)); },
        [sheet, weak](bool) {
            sheet->setHidden(true);
            if (auto self = weak.lock()) self->setHidden(true);
        });
}

void QNNoticeShareView::shareHandel(const ui::Control& button) {
    switch (button.tag()) {
    case Happy:
        QNLogManager::log("GuideScoreHappyBtn");
        QNSettingViewController::openStorePage();
        break;
    case Unhappy: {
        QNLogManager::log("GuideScoreUnhappyBtn");
        const auto name = sys::UserDefaults::standard().stringForKey(kUserNameKey);
        // The host is looked up while the overlay is still in place. Without one the feedback
        // screen is skipped, but the dot is still hidden and the sheet still closes.
        if (auto host = viewController(*this))
            QNFeedbackKit::shared().showFeedbackScreen(
                *host, QNServerConfig::feedbackAppKey(),
                {{"user_name", name ? nlohmann::json(*name) : nlohmann::json()}});
        QNDotManager::sharedInstance()->beHidden();
        break;
    }
    case Cancel: QNLogManager::log("GuideScoreQuiteBtn"); break;
    default: break;
    }
    hideShareView();
}
