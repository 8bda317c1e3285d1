/*
 * Lays out the loading screen by hand and starts the first-start set-up behind it. The views are
 * built on the calling thread, then one background block runs the three set-up steps, and the page
 * event is logged without waiting for them.
 */
#include "shell/QNLoadingViewController.h"

#include "kit/Palette.h"
#include "shell/QNSetup.h"
#include "kit/XAppearance.h"
#include "lessons/JWDataManager.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/ui/Image.h"
#include "app/QNAnalyticsKit.h"

void QNLoadingViewController::viewDidLoad() {
    QNViewController::viewDidLoad();
    auto v = view();
    const double W = v->frame().size.width, H = v->frame().size.height;
    v->setBackgroundColor(XColorWithHex(palette::kPageGrey));

    // Centred across and 32 above the middle: a 320 by 480 view puts it at x 144, y 189.5. The
    // label below takes its top from this frame, here 231.5.
    gifView = std::make_shared<ui::ImageView>(ui::Rect((W - 32) / 2, (H - 37) / 2 - 32, 32, 37));
    gifView->setImage(ui::Image::imageNamed("loadingGif.gif"));
    gifView->setAutoresizingMask(ui::FlexibleTopMargin);
    v->addSubview(gifView);

    loadingLabel = std::make_shared<ui::Label>(ui::Rect(0, gifView->frame().maxY() + 5, W, 12));
    loadingLabel->setText(kLoadingText);
    loadingLabel->setFont(ui::Font::systemFont(10));
    loadingLabel->setTextColor(XColorWithHex(palette::kMutedText));
    loadingLabel->setTextAlignment(ui::TextAlignment::Center);
    loadingLabel->setBackgroundColor(ui::Color::clear());
    v->addSubview(loadingLabel);

    teamImageView = std::make_shared<ui::ImageView>(ui::Image::imageNamed("setting_image_team"));
    teamImageView->sizeToFit();
    v->addSubview(teamImageView);

    teamLabel = std::make_shared<ui::Label>();
    teamLabel->setText(kTeamText);
    teamLabel->setFont(ui::Font::systemFont(14));
    teamLabel->setTextColor(XColorWithHex(palette::kMutedText));
    teamLabel->setNumberOfLines(0);
    teamLabel->sizeToFit();
    v->addSubview(teamLabel);

    // Both sizes must be final before this point. With W 320, a text 200 wide and an image 40
    // wide, the label starts at 85 and the image at 40, leaving a gap of 5 between them.
    const ui::Rect img = teamImageView->frame();
    const ui::Rect txt = teamLabel->frame();
    const double labelLeft = (W - txt.size.width) / 2 + img.size.width / 2 + 5;
    const double imageTop = H - 75;
    teamImageView->setFrame(ui::Rect(labelLeft - 5 - img.size.width, imageTop, img.size.width, img.size.height));
    teamLabel->setFrame(ui::Rect(labelLeft, imageTop + img.size.height / 2 - txt.size.height / 2, txt.size.width,
                                 txt.size.height));

    dataManager = JWDataManager::sharedInstance();

    // The steps share one block so that they run strictly in this order. The block captures
    // nothing, so it neither touches the views nor depends on the screen staying alive.
    sys::DispatchQueue::global(sys::QueuePriority::High).async([] {
        QNSetup& setup = QNSetup::sharedInstance();
        setup.initResources();
        setup.initDataToDB();
        setup.initUserDataFromServer();
    });

    QNAnalyticsKit::shared().eventLabel(kLoadingEvent, std::string());
}
