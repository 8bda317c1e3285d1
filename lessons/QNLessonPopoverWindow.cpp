/*
 * Builds a 272 by 376 point lesson card and keeps its texts, mode and pictures in step. view()
 * makes the subviews once and stores them in content_; the text and mode setters go through view()
 * first, so they may come in any order, and a label is measured and centred again whenever its
 * text changes. canEnter_ decides which group of views the lower part shows and how the greeting
 * begins. Showing the card lays new portraits beside matesLabel, which needs the card to be built
 * by then. Button taps come back to the object through a weak pointer.
 */
#include "lessons/QNLessonPopoverWindow.h"

#include <algorithm>
#include <cstdint>

#include "kit/ImageHelper.h"
#include "kit/LabelHelper.h"
#include "kit/Palette.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "lessons/LessonAnalytics.h"
#include "lessons/LessonPopoverParts.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Random.h"
#include "platform/ui/TextUnits.h"

namespace {
constexpr ui::CGFloat kLessonPopoverWidth = 272, kLessonPopoverHeight = 376;

// A picture at its natural size.
std::shared_ptr<ui::ImageView> cardPicture(const std::string& name) {
    auto v = std::make_shared<ui::ImageView>(ui::Image::imageNamed(name));
    v->sizeToFit();
    return v;
}

void centreIn(ui::View& v, ui::CGFloat width) { setCenterX(v, width / 2); }
}  // namespace

std::shared_ptr<ui::View> QNLessonPopoverWindow::view() {
    if (content_) return content_;
    const ui::CGFloat W = kLessonPopoverWidth, H = kLessonPopoverHeight;
    content_ = lessonCard(ui::Rect(0, 0, W, H));
    // The object owns the buttons and the buttons hold these handlers, so a strong pointer here
    // would form a cycle and the popover would never be freed. shared_from_this() also means that
    // view() can't be called from a constructor.
    std::weak_ptr<QNLessonPopoverWindow> weak = std::static_pointer_cast<QNLessonPopoverWindow>(shared_from_this());
    auto onTap = [weak](void (QNLessonPopoverWindow::*fn)()) {
        return [weak, fn](ui::Control&) {
            if (auto s = weak.lock()) ((*s).*fn)();
        };
    };

    fireworksView = cardPicture("bg_fireworks");
    circleBgImageView = cardPicture("gradebg_blue");
    ribbonImageView = cardPicture("ribbon_blue");
    const std::pair<std::shared_ptr<ui::ImageView>, ui::CGFloat> pictures[] = {
        {fireworksView, 88}, {circleBgImageView, 104}, {ribbonImageView, 136}};
    // Later subviews lie over earlier ones, so the order of the array matters: the circle covers
    // the fireworks and the ribbon covers the circle. The tops set here also place the lesson's
    // number and name later on.
    for (const auto& [v, top] : pictures) {
        setTop(*v, top);
        centreIn(*v, W);
        content_->addSubview(v);
    }

    closeButton = ui::Button::create(ui::ButtonType::Custom);
    closeButton->setFrame(ui::Rect(W - 48, 0, 48, 48));
    closeButton->setImage(ui::Image::imageNamed("pron_close"));
    closeButton->setImage(ui::Image::imageNamed("pron_close_pressed"), ui::StateHighlighted);
    closeButton->addTarget(ui::TouchUpInside, onTap(&QNLessonPopoverWindow::hide));
    content_->addSubview(closeButton);

    auto label = labelWithFontSizeColor<ui::Label>;
    welcomeLabel = label(20, XColorWithHex(palette::kBrandGreen));
    descLabel = label(13, XColorWithHex(palette::kHintText));
    indexLabel = label(18, ui::Color::rgba(1, 1, 1, 0.2));
    nameLable = label(18, ui::Color::white());
    matesLabel = label(12, XColorWithHex(palette::kDimText));
    matesLabel->setText("新加入的同学:");
    x_sizeToFit(*matesLabel);
    for (auto& l : {welcomeLabel, descLabel, indexLabel, nameLable, matesLabel}) content_->addSubview(l);

    // Centred on where the classmates' label stands now, before it moves
    // onto the lower line.
    auto line = std::make_shared<ui::ImageView>(ui::Image::imageNamed("line_lesson")->stretchableImageWithLeftCapWidth(9, 25));
    line->setFrame(ui::Rect(8, 0, W - 16, 53));
    setCenterY(*line, centerY(*matesLabel));
    content_->addSubview(line);

    lackLabel = XLabel::create();
    lackLabel->drawsAsynchronously = false;
    lackLabel->setFont(XSystemFont(20));
    lackLabel->setTextColor(XColorWithHex(palette::kBrandGreen));
    lackLabel->setNumberOfLines(0);
    lackLabel->setTextAlignment(ui::TextAlignment::Center);
    lackLabel->setBackgroundColor(ui::Color::clear());
    content_->addSubview(lackLabel);

    enterButton = lessonImageButton(ui::Rect(24, H - 56, 152, 40), "进入班级", "btn_green_lesson",
                                    "btn_green_lesson_pressed");
    enterButton->setTitleColor(ui::Color::white());
    enterButton->titleLabel()->setFont(XSystemFont(16));
    enterButton->addTarget(ui::TouchUpInside, onTap(&QNLessonPopoverWindow::enterButtonClicked));
    content_->addSubview(enterButton);

    // Placed from the enter button, so the two stay in one row: that button ends at 24 + 152 =
    // 176, and this one starts at 192 with its top at 376 - 56 = 320.
    shareButton = lessonImageButton(ui::Rect(right(*enterButton) + 16, top(*enterButton), 47, 40), "",
                                    "popover_share", "popover_share_pressed");
    shareButton->addTarget(ui::TouchUpInside, onTap(&QNLessonPopoverWindow::shareButtonClicked));
    content_->addSubview(shareButton);

    waitLabel = label(15, XColorWithHex(palette::kBodyText));
    waitLabel->setText("学弟学妹等着你!");
    content_->addSubview(waitLabel);
    // Must come after both buttons, waitLabel and lackLabel exist, since it touches the four of
    // them. It gives a new card its starting mode, which is lack mode while canEnter_ is false.
    applyMode();
    x_sizeToFit(*waitLabel);
    centreIn(*waitLabel, W);
    setBottom(*waitLabel, top(*shareButton) - 6);

    auto lower = std::make_shared<ui::ImageView>(stretchableImageByCenter(*ui::Image::imageNamed("popover_line")));
    lower->setFrame(ui::Rect(0, 239, W, 50));
    content_->addSubview(lower);
    // The lower line's centre is 239 + 25 = 264. This is the label's final place, and
    // layPortraits() reads it to line up the portraits.
    setCenterY(*matesLabel, centerY(*lower));
    setLeft(*matesLabel, 15);
    return content_;
}

// The greeting depends on both the name and the mode, so setLessonName() and setCanEnter() both
// end up here. The name must already be stored in lessonName_.
void QNLessonPopoverWindow::renewWelcome() {
    view();
    welcomeLabel->setText((canEnter_ ? "欢迎来到" : "欢迎围观") + lessonName_ + "!");
    x_sizeToFit(*welcomeLabel);
    setTop(*welcomeLabel, 24);
    centreIn(*welcomeLabel, kLessonPopoverWidth);
}

// The two groups exclude each other: the buttons with waitLabel, or lackLabel alone. Call it after
// canEnter_ changes, or the card keeps showing the former mode.
void QNLessonPopoverWindow::applyMode() {
    enterButton->setHidden(!canEnter_);
    shareButton->setHidden(!canEnter_);
    waitLabel->setHidden(!canEnter_);
    lackLabel->setHidden(canEnter_);
}

void QNLessonPopoverWindow::setLessonName(const std::string& name) {
    lessonName_ = name;
    // Goes first because it builds the card through view(); nameLable and ribbonImageView below
    // are null until then.
    renewWelcome();
    nameLable->setText(name);
    x_sizeToFit(*nameLable);
    centreIn(*nameLable, kLessonPopoverWidth);
    setTop(*nameLable, top(*ribbonImageView) + 16);
}

void QNLessonPopoverWindow::setDesc(const std::string& desc) {
    view();
    desc_ = desc;
    descLabel->setText(desc);
    x_sizeToFit(*descLabel);
    centreIn(*descLabel, kLessonPopoverWidth);
    setTop(*descLabel, 64);
}

void QNLessonPopoverWindow::setLessonIndex(const std::string& index) {
    view();
    // Kept besides the label because shareButtonClicked() puts it into a picture name: index "7"
    // gives "share_pass_lesson_7.jpg".
    lessonIndex_ = index;
    indexLabel->setText(index);
    x_sizeToFit(*indexLabel);
    centreIn(*indexLabel, kLessonPopoverWidth);
    setTop(*indexLabel, top(*circleBgImageView) + 8);
}

void QNLessonPopoverWindow::setCanEnter(bool canEnter) {
    view();
    // Stored before the two calls below, which both read the field and take no argument.
    canEnter_ = canEnter;
    applyMode();
    renewWelcome();
}

// Shared by both lack texts. The star goes in after the last character, at a position counted by
// ui::textLength and not in bytes, because the text is Chinese UTF-8. An empty text gets no star.
// The margin is the space under the label: 40 puts its bottom at 376 - 40 = 336, and 20 lets the
// two-line text reach down to 356.
void QNLessonPopoverWindow::showLack(const std::string& text, ui::CGFloat bottomMargin) {
    view();
    lackLabel->removeAllImages();
    lackLabel->setPlainText(text);
    if (!text.empty())
        lackLabel->insertImage(ui::Image::imageNamed("star_lesson"), ui::textLength(text), ui::EdgeInsets{0, 0, 3, 0});
    lackLabel->setFrame(ui::Rect(0, 0, kLessonPopoverWidth, 0));
    x_sizeToFit(*lackLabel);
    centreIn(*lackLabel, kLessonPopoverWidth);
    setBottom(*lackLabel, kLessonPopoverHeight - bottomMargin);
}

// No value and an empty string differ on screen: no value clears the line, while an empty string
// still shows the prefix and the star. lackNum() is empty in both cases.
void QNLessonPopoverWindow::setLackNum(const std::optional<std::string>& lack) {
    lackNum_ = lack.value_or("");
    showLack(lack ? "你还差" + *lack : std::string(), 40);
}

void QNLessonPopoverWindow::setLackNumFromTo(const std::string& lack, const std::string& from, const std::string&) {
    lackNum_ = lack;
    showLack("你还需要从" + from + "\n获得" + lack, 20);
}

void QNLessonPopoverWindow::setHidden(bool hidden) {
    XPopoverView::setHidden(hidden);
    // Runs on each call with false, even if the card is already visible, so such a call also
    // replaces the portraits.
    if (!hidden) layPortraits();
}

void QNLessonPopoverWindow::layPortraits() {
    for (auto& v : portraitViews) v->removeFromSuperview();
    portraitViews.clear();
    // Five different classmates, drawn after the process's generator starts
    // again from the clock's second: showings within one second lay the same.
    sys::seedRandom(static_cast<std::uint64_t>(sys::Clock::secondsSince1970()));
    std::vector<int> picked;
    // A repeated number is thrown away and drawn again, so draws of 4, 9, 4 leave 4 and 9. The
    // loop ends only if there are at least kPortraitCount different numbers to draw; keep that in
    // mind when changing either constant.
    while (static_cast<int>(picked.size()) < kPortraitCount) {
        const int n = static_cast<int>(sys::randomUniform(kPortraitPictures)) + 1;
        if (std::find(picked.begin(), picked.end(), n) == picked.end()) picked.push_back(n);
    }
    // Portraits are 24 points wide and 28 apart, so they start 8, 36, 64, 92 and 120 points right
    // of the label, with gaps of 4.
    for (size_t j = 0; j < picked.size(); ++j) {
        auto v = std::make_shared<ui::ImageView>(
            ui::Rect(right(*matesLabel) + 8 + 28 * ui::CGFloat(j), centerY(*matesLabel) - 12, 24, 24));
        v->setImage(ui::Image::imageNamed("FakePortait/portait" + std::to_string(picked[j])));
        content_->addSubview(v);
        portraitViews.push_back(v);
    }
}

// Closes the card without using complete_; that block is handed on only by enterButtonClicked().
void QNLessonPopoverWindow::hide() {
    lessonLog("JuniorClassQuitBtn");
    setHidden(true);
}

void QNLessonPopoverWindow::enterButtonClicked() { lessonPopoverAnswer(*this, "JuniorClassEntryBtn", complete_); }

void QNLessonPopoverWindow::shareButtonClicked() {
    setHidden(true);
    lessonLog("JuniorClassShareBtn");
    // The hook is optional. Without one, a tap still hides the card and logs the event.
    if (auto share = lessonsHooks().shareLesson)
        share(std::string(kLessonShareText) + kProductPage,
              std::string(kSharePictures) + "share_pass_lesson_" + lessonIndex_ + ".jpg");
}
