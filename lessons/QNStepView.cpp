/*
 * Builds one step of the course path from its index, lock state and progress, and later plays its
 * unlock. The index's parity picks the side, and the views' tags carry index and side on to the
 * animation. The unlock runs as a chain: path frames and a timer start together, the timer changes
 * the card, and nested animation completions end by running the caller's block.
 */
#include "lessons/QNStepView.h"

#include <algorithm>

#include "kit/Palette.h"
#include "kit/XAppearance.h"
#include "platform/sys/Clock.h"
#include "platform/ui/Screen.h"

namespace {
constexpr ui::CGFloat kCardWidth = 161, kCardHeight = 113;
constexpr ui::CGFloat kPathWidth = 48, kPathHeight = 56;
constexpr double kPathDuration = 2.0, kCardDelay = 2.5;

std::shared_ptr<ui::Label> cardLabel(const ui::Rect& frame, ui::CGFloat fontSize, const ui::Color& color,
                                     const std::string& text) {
    auto l = std::make_shared<ui::Label>(frame);
    l->setBackgroundColor(ui::Color::clear());
    l->setTextAlignment(ui::TextAlignment::Center);
    // Size 0 keeps the label's default font, as the title does.
    if (fontSize > 0) l->setFont(XSystemFont(fontSize));
    l->setTextColor(color);
    l->setText(text);
    return l;
}
}  // namespace

std::shared_ptr<QNStepView> QNStepView::create(const std::string& firstTitle, const std::string& secondTitle,
                                               int index, bool locked, int progress) {
    auto step = std::make_shared<QNStepView>();
    step->build(firstTitle, secondTitle, index, locked, progress);
    return step;
}

std::string QNStepView::pathImageName(bool right, int progress) {
    const char* side = right ? "right" : "left";
    // Progress 3 on the right gives "path_current_right_3"; 7 is capped to stage 5, while 0 or
    // less picks the grey piece.
    if (progress <= 0) return std::string("path_gray_") + side + ".png";
    return std::string("path_current_") + side + "_" + std::to_string(std::min(progress, 5));
}

void QNStepView::applyPathProgress(ui::ImageView& piece, bool right, int progress) {
    piece.setImage(ui::Image::imageNamed(pathImageName(right, progress)));
}

void QNStepView::build(const std::string& firstTitle, const std::string& secondTitle, int index, bool locked,
                       int progress) {
    const ui::CGFloat W = ui::Screen::bounds().size.width;
    const bool even = index % 2 == 0;
    setFrame(ui::Rect(0, 0, W, kStepHeight));
    setBackgroundColor(ui::Color::clear());
    setTag(index);

    // Even steps put the card at x 20 to 181 with the path at 191 to its right; odd ones mirror
    // this, the card ending 20 from the right edge and the path on its left.
    stepBg = std::make_shared<ui::ImageView>(ui::Rect(even ? 20 : W - 181, 0, kCardWidth, kCardHeight));
    stepBg->setTag(index);
    stepBg->setImage(ui::Image::imageNamed(locked ? "class-disable.png"
                                                  : "class-" + std::to_string(index + 1) + ".png"));
    addSubview(stepBg);

    numberLabel = cardLabel(ui::Rect((kCardWidth - 24) / 2 - 1, 8, 24, 24), 14, ui::Color::white(),
                            std::to_string(index + 1));
    titleLabel = cardLabel(ui::Rect(5, 45, 150, 30), 0, ui::Color::white(), firstTitle);
    // Reaches below the card: the description stands under it.
    descLabel = cardLabel(ui::Rect(5, 108, 150, 30), 12, XColorWithHex(palette::kSlateText), secondTitle);
    stepBg->addSubview(numberLabel);
    stepBg->addSubview(titleLabel);
    stepBg->addSubview(descLabel);

    pathImgView = std::make_shared<ui::ImageView>(
        ui::Rect(even ? 191 : W - 241, 76, kPathWidth, kPathHeight));
    // stepPathFinished reads this tag to pick the frames' side, so it must match the side drawn
    // here.
    pathImgView->setTag(even ? 1 : 0);
    applyPathProgress(*pathImgView, even, progress);
    addSubview(pathImgView);
}


void QNStepView::stepPathFinished(std::function<void()> block) {
    finished_ = std::move(block);
    const bool right = pathImgView->tag() == 1;
    const char* side = right ? "right" : "left";
    pathImgView->animationImages.clear();
    for (int k = 1; k <= 5; ++k)
        pathImgView->animationImages.push_back(
            ui::Image::imageNamed("path_current_" + std::string(side) + "_" + std::to_string(k) + ".png"));
    pathImgView->animationDuration = kPathDuration;
    // The piece stays full once the frames have played.
    pathImgView->setImage(pathImgView->animationImages.back());
    pathImgView->startAnimating();
    // Needs a view owned by a shared_ptr, as create returns. The captured pointer keeps the view
    // alive until the timer fires.
    auto self = std::static_pointer_cast<QNStepView>(shared_from_this());
    // A second call before the timer fires restarts the delay, and only the newer block is kept.
    if (timer_) timer_->invalidate();
    timer_ = sys::Timer::schedule(sys::seconds(kCardDelay), false, [self](sys::Timer&) {
        self->timer_.reset();
        self->runPathBlock();
    });
}

void QNStepView::runPathBlock() {
    auto self = std::static_pointer_cast<QNStepView>(shared_from_this());
    auto lightCard = [self] {
        // The tag holds the index from 0, the pictures count from 1: tag 2 shows "class-3".
        self->stepBg->setImage(ui::Image::imageNamed("class-" + std::to_string(self->stepBg->tag() + 1)));
    };
    ui::View::animate(1.0, lightCard, [self](bool) {
        // Nothing changes in this animation; it is there for its completion, which ends the
        // unlock.
        ui::View::animate(2.0, 1.0, [] {}, [self](bool) {
            self->pathImgView->stopAnimating();
            // Taken out and cleared before the call, so the block runs once and may itself start
            // another unlock without its new block being wiped.
            auto block = std::move(self->finished_);
            self->finished_ = nullptr;
            if (block) block();
        });
    });
}
