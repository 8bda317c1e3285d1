/*
 * Builds the widget's views once, places them on each layout pass and switches them between a
 * snapshot and a prompt. updateView makes that choice: it sets the height, hides what the state
 * does not need and tags the button. A tap goes to clickedAction, which turns the tag into a URL
 * for the extension context, so tag and picture have to change together.
 */
#include "widget/TodayViewController.h"

#include "app/QNGroupManager.h"
#include "kit/ViewSizes.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"

void TodayViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto root = view();

    imageView = std::make_shared<ui::ImageView>();
    imageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    imageView->setImage(QNGroupManager::cardShoot());
    root->addSubview(imageView);

    button = ui::Button::create(ui::ButtonType::Custom);
    // This controller owns the button, so a strong reference in the button's handler would form a
    // cycle and keep both alive.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    button->addTarget(ui::TouchUpInside, [weakSelf](ui::Control& sender) {
        if (auto self = std::static_pointer_cast<TodayViewController>(weakSelf.lock())) self->clickedAction(sender);
    });
    root->addSubview(button);

    lorixImageView = std::make_shared<ui::ImageView>(ui::Image::imageNamed(kIllustrationName));
    lorixImageView->sizeToFit();
    root->addSubview(lorixImageView);

    label = std::make_shared<ui::Label>();
    label->setTextColor(ui::Color::rgba(0.5, 0.5, 0.5));
    label->setFont(ui::Font::systemFont(15));
    label->setText(kPromptText);
    label->sizeToFit();
    root->addSubview(label);

    // Comes last because it hides and tags views that must exist by then.
    updateView();
}

void TodayViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    auto root = view();
    const ui::Rect bounds = root->bounds();
    imageView->setFrame(ui::Rect(bounds.origin.x, bounds.origin.y + kSnapshotTopGap, bounds.size.width,
                                 bounds.size.height - kSnapshotTopGap));
    button->setFrame(bounds);
    // The illustration and the label were added after the button and would lie above it; in front,
    // it gets taps anywhere on the widget.
    root->bringSubviewToFront(button);
    setRight(*lorixImageView, width(*root));
    setBottom(*lorixImageView, height(*root));
    label->setCenter({width(*root) / 2, height(*root) / 2});
}

void TodayViewController::widgetPerformUpdateWithCompletionHandler(
    const std::function<void(WidgetUpdateResult)>& completion) {
    updateView();
    if (completion) completion(WidgetUpdateResult::NewData);
}

void TodayViewController::clickedAction(ui::Control& sender) {
    std::string url;
    switch (sender.tag()) {
        case kTagOpenApp: url = kURLScheme; break;
        // The mission follows the scheme directly: "12" gives "mirelo.sunfall.ext:12". Without a
        // saved mission the URL is the bare scheme, as for kTagOpenApp.
        case kTagOpenMission: url = std::string(kURLScheme) + QNGroupManager::missionID().value_or(""); break;
        default: return;
    }
    if (extensionContext_) extensionContext_->openURL(url);
}

void TodayViewController::updateView() {
    auto snapshot = QNGroupManager::cardShoot();
    preferredContentSize.height = snapshot ? kSnapshotHeight : kPromptHeight;
    // The system may ask for an update before the views exist; the height
    // it asks for still follows the app group.
    if (!isViewLoaded()) return;
    if (snapshot) {
        imageView->setImage(snapshot);
        imageView->setHidden(false);
        label->setHidden(true);
        lorixImageView->setHidden(true);
        button->setTag(kTagOpenMission);
    } else {
        button->setTag(kTagOpenApp);
        imageView->setHidden(true);
        label->setHidden(false);
        lorixImageView->setHidden(false);
    }
}

ui::EdgeInsets TodayViewController::widgetMarginInsetsForProposedMarginInsets(const ui::EdgeInsets&) const {
    return ui::EdgeInsets{0, 0, 0, 0};
}
