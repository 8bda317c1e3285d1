/*
 * Shows a one-off listening tip in a popover and reports the learner's choice through a callback
 * that takes true to go on to the transcript and false to go back to listening. showIfNeeded is
 * the way in: it either answers true at once or creates the popover, hands it the callback and
 * unhides it. The view is built on first request, and its check box only holds a state until one
 * of the two closing buttons is tapped. Both of these run the callback first, then store the flag
 * if the box is ticked, then hide the popover.
 */
#include "pronunciation/QNSourceTextPopover.h"

#include "app/QNSessionKeys.h"
#include "kit/ImageHelper.h"
#include "kit/Palette.h"
#include "kit/XAppearance.h"
#include "platform/sys/UserDefaults.h"
#include "platform/ui/Image.h"

namespace {
// The white panel starts 86 points down and takes the remaining 310 - 86 = 224, which leaves a
// strip above it for the picture.
constexpr double kWidth = 272, kHeight = 310, kPanelTop = 86;

std::shared_ptr<ui::Button> pictureButton(const char* title, const char* normal, const char* pressed) {
    auto b = ui::Button::create();
    b->setTitle(title);
    b->setTitleColor(ui::Color::white());
    b->titleLabel()->setFont(ui::Font::systemFont(14));
    b->setBackgroundImage(stretchedImageNamed(normal));
    b->setBackgroundImage(stretchedImageNamed(pressed), ui::StateHighlighted);
    return b;
}
}  // namespace

// The user id is read on each call, so the flag follows whoever is signed in at that moment.
// Without a stored id the key is the bare prefix, shared by all such sessions.
std::string QNSourceTextPopover::flagKey() {
    return std::string(kFlagKeyPrefix) + sys::UserDefaults::standard().stringForKey(kQNUserIDKey).value_or("");
}

// The stored flag has the opposite sense: true means the tip is no longer wanted.
bool QNSourceTextPopover::needSourceTextPopover() { return !sys::UserDefaults::standard().boolForKey(flagKey()); }

// When the tip is not due, the callback runs before this returns; otherwise it waits for a button
// tap. An empty callback is accepted on both paths.
void QNSourceTextPopover::showIfNeeded(std::function<void(bool)> completeBlock) {
    if (!needSourceTextPopover()) {
        if (completeBlock) completeBlock(true);
        return;
    }
    auto p = create();
    p->completeBlock = std::move(completeBlock);
    p->setHidden(false);
}

std::shared_ptr<ui::View> QNSourceTextPopover::view() {
    // Later calls return the same content, so subviews and button targets are added only once.
    if (content_) return content_;
    content_ = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, kHeight));
    content_->setBackgroundColor(ui::Color::clear());
    addSubview(content_);
    mainView = std::make_shared<ui::View>(ui::Rect(0, kPanelTop, kWidth, kHeight - kPanelTop));
    mainView->setBackgroundColor(ui::Color::white());
    mainView->layer().cornerRadius = 8;
    content_->addSubview(mainView);
    const double mw = mainView->frame().size.width, mh = mainView->frame().size.height;

    label = QNAttributedLabel::create();
    label->setBackgroundColor(ui::Color::clear());
    label->setNumberOfLines(0);
    ui::ParagraphStyle paragraph;
    // Spacing is what is left of a 24 point line pitch: a font line height of 17 would give 7.
    paragraph.lineSpacing = 24 - ui::Font::systemFont(14).lineHeight();
    // The tip's grey is its highlighted colour only: the text itself is
    // the label's own black.
    label->setAttributedText(
        ui::AttributedString(kTipText, {{ui::kFontAttributeName, ui::Font::systemFont(14)},
                                        {ui::kForegroundColorAttributeName, ui::Color::black()},
                                        {ui::kParagraphStyleAttributeName, paragraph}}));
    // Wraps at 232 points with practically unlimited height; a full-width text then sits (272 -
    // 232) / 2 = 20 from each side.
    const ui::Size fit = label->sizeThatFits(ui::Size{232, 1e9});
    label->setFrame(ui::Rect((mw - fit.width) / 2, 40, fit.width, fit.height));
    label->setNeedsDisplay();
    mainView->addSubview(label);

    // The handlers hold the popover weakly because it owns the buttons that own them; a strong
    // capture would form a cycle and keep it alive.
    std::weak_ptr<ui::View> weak = weak_from_this();
    auto on = [weak](void (QNSourceTextPopover::*action)()) {
        return [weak, action](ui::Control&) {
            if (auto s = std::dynamic_pointer_cast<QNSourceTextPopover>(weak.lock())) ((*s).*action)();
        };
    };
    selectButton = ui::Button::create();
    selectButton->setImage(ui::Image::imageNamed("unchecked"));
    selectButton->setImage(ui::Image::imageNamed("checked"), ui::StateSelected);
    selectButton->setTitle("不再出现此提示");
    selectButton->setTitle("不再出现此提示", ui::StateSelected);
    selectButton->setTitleColor(XColorWithHex(palette::kBodyText));
    selectButton->setTitleColor(XColorWithHex(palette::kBodyText), ui::StateSelected);
    selectButton->titleLabel()->setFont(ui::Font::systemFont(14));
    // The title moves 8 points right of the box, past the fitted width.
    selectButton->titleEdgeInsets = ui::EdgeInsets{0, 8, 0, -8};
    selectButton->sizeToFit();
    // Placed from the label's bottom edge, so it moves with the text's height, while the two
    // buttons below are fixed to the panel's bottom.
    selectButton->setFrame(ui::Rect(ui::Point{24, label->frame().maxY() + 12}, selectButton->frame().size));
    selectButton->addTarget(ui::TouchUpInside, on(&QNSourceTextPopover::selectButtonAction));
    mainView->addSubview(selectButton);

    knownButton = pictureButton("知道了", "btn_green_40", "btn_green_40_h");
    knownButton->setFrame(ui::Rect(16, mh - 16 - 40, 112, 40));
    knownButton->addTarget(ui::TouchUpInside, on(&QNSourceTextPopover::knownButtonAction));
    mainView->addSubview(knownButton);
    // Mirrors the other button: x = 272 - 16 - 112 = 144, 16 points past the first one's right
    // edge at 128.
    listenAgainButton = pictureButton("滚回去再听", "btn_blue_40", "btn_blue_40_h");
    listenAgainButton->setFrame(ui::Rect(mw - 16 - 112, mh - 16 - 40, 112, 40));
    listenAgainButton->addTarget(ui::TouchUpInside, on(&QNSourceTextPopover::listenAgainButtonAction));
    mainView->addSubview(listenAgainButton);

    lorixImageView = std::make_shared<ui::ImageView>();
    lorixImageView->setImage(ui::Image::imageNamed("lorix_source_text_popover"));
    lorixImageView->sizeToFit();
    auto lf = lorixImageView->frame();
    lorixImageView->setFrame(ui::Rect(kWidth - lf.size.width, 0, lf.size.width, lf.size.height));
    // Added after the panel so that the picture is drawn over it where they overlap.
    content_->addSubview(lorixImageView);
    return content_;
}

void QNSourceTextPopover::selectButtonAction() { selectButton->setSelected(!selectButton->selected()); }

void QNSourceTextPopover::knownButtonAction() {
    // The flag is not yet written here, so a callback that asks needSourceTextPopover still gets
    // the old answer.
    if (completeBlock) completeBlock(true);
    saveState();
    setHidden(true);
}

// Going back to listening also honours the check box, so a ticked box silences the tip whichever
// button closes it.
void QNSourceTextPopover::listenAgainButtonAction() {
    if (completeBlock) completeBlock(false);
    saveState();
    setHidden(true);
}

void QNSourceTextPopover::saveState() {
    // An unticked box writes nothing, so a flag already stored is never cleared here. The box
    // exists only once view() has run.
    if (!selectButton->selected()) return;
    auto& defaults = sys::UserDefaults::standard();
    defaults.setObject(true, flagKey());
    defaults.synchronize();
}
