/*
 * Builds the about screen once, in viewDidLoad, with frames computed from the root view's bounds
 * and no later layout pass. Each block is placed from one already laid out: the text box from the
 * icon, the terms button from the notice, so the order of the sections matters. The appear and
 * disappear methods bracket each showing as an analytics page view, and the button opens the terms
 * route.
 */
#include "profile/QNAboutViewController.h"

#include <algorithm>
#include <cstdio>

#include "kit/Palette.h"
#include "kit/QNAttributedLabel.h"
#include "kit/URLAction.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "platform/sys/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextUnits.h"
#include "app/QNAnalyticsKit.h"
#include "app/QNLogManager.h"

namespace {
constexpr const char* kAboutPageName = "QNAboutViewController";
constexpr const char* kEvent = "setting_about";
constexpr const char* kNotice = "www.sunfall.example\nCopyright Sunfall. All rights reserved.";
}  // namespace

void QNAboutViewController::viewDidLoad() {
    setTitle(kTitle);
    QNViewController::viewDidLoad();
    QNLogManager::log(kEvent);
    auto root = view();
    root->setBackgroundColor(XColorWithHex(palette::kPageGrey));
    const ui::Rect b = root->bounds();
    const double bar = qnNavigationBarHeight();

    // The card leaves 8 points at the sides and below the bar, and 100 at the bottom for the
    // notice and the terms button. With bounds 568 high and a bar of 64 it starts at 72, is 396
    // high and ends at 468.
    auto card = std::make_shared<ui::View>(
        ui::Rect(b.origin.x + 8, b.origin.y + bar + 8, b.size.width - 16, b.size.height - (bar + 8 + 100)));
    card->setBackgroundColor(ui::Color::white());
    card->layer().cornerRadius = 5;
    root->addSubview(card);

    auto icon = std::make_shared<ui::ImageView>(ui::Image::imageNamed("appicon_about"));
    icon->setFrame(ui::Rect((card->bounds().size.width - 160) / 2, 25, 160, 160));
    card->addSubview(icon);

    const std::string version = sys::Bundle::main().shortVersion();
    char text[512];
    std::snprintf(text, sizeof text, kVersionFormat, version.c_str());
    // The icon spans 25 to 185 in the card, so the box starts at 205 and ends at 305.
    const ui::Rect box(0, icon->frame().origin.y + 160 + 20, card->bounds().size.width, 100);
    auto info = QNAttributedLabel::create(box);
    info->setNumberOfLines(4);
    info->setTextAlignment(ui::TextAlignment::Center);
    info->setBackgroundColor(std::nullopt);
    info->setFont(ui::Font::systemFont(14));
    info->setTextColor(XColorWithHex(palette::kTitleText));
    info->setPlainText(text);
    // The spacing is what the font's own line height leaves of 20 points: a line height of 17
    // would give 3.
    info->setLineSpacing(20 - ui::Font::systemFont(14).lineHeight());
    // The first occurrence of the version is the one after the label text.
    const std::string shown(text);
    // An empty version has to be ruled out first, since find would report it at position 0. The
    // positions found are bytes, while the label counts in text units, so both the prefix and the
    // version go through textLength; the Chinese label text makes the two differ.
    const size_t at = version.empty() ? std::string::npos : shown.find(version);
    if (at != std::string::npos) {
        info->setTextColorRange(XColorWithHex(palette::kBrandGreen),
                                ui::TextRange{ui::textLength(shown.substr(0, at)), ui::textLength(version)});
    }
    // The text stands vertically centred in its box: the label, which draws
    // its lines from its top, takes the text's height in the box's middle.
    const double textHeight = std::min(box.height(), info->sizeThatFits(box.size).height);
    info->setFrame(ui::Rect(box.minX(), box.midY() - textHeight / 2, box.width(), textHeight));
    card->addSubview(info);

    auto notice = QNAttributedLabel::create(ui::Rect(0, b.size.height - 16 - 40, b.size.width, 40));
    notice->setNumberOfLines(2);
    notice->setTextAlignment(ui::TextAlignment::Center);
    notice->setBackgroundColor(std::nullopt);
    notice->setFont(ui::Font::systemFont(13));
    notice->setTextColor(XColorWithHex(palette::kHintText));
    notice->setPlainText(kNotice);
    notice->setLineSpacing(20 - ui::Font::systemFont(13).lineHeight());
    root->addSubview(notice);

    auto rules = ui::Button::create();
    rules->setTitle(kRulesTitle);
    rules->setTitleColor(XColorWithHex(palette::kBrandGreen));
    rules->titleLabel()->setFont(ui::Font::systemFont(12));
    // The button needs its fitted size before setBottom and setCenterX can place it by its lower
    // edge and its middle.
    rules->setFrame(ui::Rect(ui::Point{0, 0}, rules->sizeThatFits(ui::Size{b.size.width, 1000})));
    setBottom(*rules, notice->frame().origin.y);
    setCenterX(*rules, b.size.width / 2);
    // The button hangs in this controller's own view, so its action holds the controller weakly to
    // avoid keeping it alive in a cycle.
    std::weak_ptr<ui::ViewController> weak = std::static_pointer_cast<ui::ViewController>(shared_from_this());
    rules->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto self = std::dynamic_pointer_cast<QNAboutViewController>(weak.lock())) self->rulesButtonAction();
    });
    root->addSubview(rules);
}

// The load above reports the event too, so a first showing counts twice,
// and every return to the screen once more.
void QNAboutViewController::viewWillAppear(bool animated) {
    QNViewController::viewWillAppear(animated);
    QNAnalyticsKit::shared().beginLogPageView(kAboutPageName);
    QNAnalyticsKit::shared().event(kEvent);
}

void QNAboutViewController::viewWillDisappear(bool animated) {
    QNViewController::viewWillDisappear(animated);
    // Must use the same page name as viewWillAppear, or the page view begun there is not the one
    // ended here.
    QNAnalyticsKit::shared().endLogPageView(kAboutPageName);
}

void QNAboutViewController::rulesButtonAction() { openURL(routes::kRules); }
