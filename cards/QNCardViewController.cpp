/*
 * Runs one mission as a horizontal row of card pages with shared controls under it. viewDidLoad
 * builds the layout and loads the cards; from there page changes go through prepareCardForIndex,
 * which picks the current view, resets the controls and starts the card. The card answers through
 * the delegate methods, which drive the bottom bar, score badge, tip and review panel, while
 * updateScore collects grades in progress_ by page index. nextLevel saves that object and moves
 * on; after the last card missionEnd turns it into stars. initWithLevel has to run first, because
 * loading needs levelId_ and the registered view classes.
 */
#include "cards/QNCardViewController.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdlib>

#include "app/QNHttpRequestManager.h"
#include "app/QNSessionKeys.h"
#include "cards/QNScoreLevel.h"
#include "cards/JWCardTypeTalk.h"
#include "cards/QNCardQuestionAnswerView.h"
#include "cards/QNCardVoiceSelectionView.h"
#include "cards/QNMakeSenView.h"
#include "cards/QNPicView.h"
#include "cards/QNSenFollowView.h"
#include "kit/Palette.h"
#include "kit/URLAction.h"
#include "kit/ViewControllerNavigation.h"
#include "kit/XAppearance.h"
#include "kit/XAudioManager.h"
#include "kit/XNavigator.h"
#include "kit/ViewControllerProgressHUD.h"
#include "lessons/QNPassView.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Image.h"
#include "cards/QNCardShareViewBase.h"
#include "profile/QNShareKit.h"
#include "platform/ui/Screen.h"
#include "app/QNLogManager.h"
#include "pronunciation/QNSourceTextPopover.h"

using nlohmann::json;

namespace {

constexpr const char* kCloseImage = "card_close";
constexpr const char* kPageGrayImage = "page_gray";
constexpr const char* kPageBlueImage = "page_blue";
constexpr const char* kRebackAction = "RebackAction";
constexpr const char* kMasterAction = "MasterAction";
constexpr const char* kMyVoiceAction = "MyVoiceAction";
constexpr const char* kReturnLastQuestionEvent = "ReturnLastQsn";
constexpr double kCardAreaInsetShare = 0.024;
constexpr double kBottomAreaShare = 0.41333;
constexpr double kRecordWidth = 192, kBarButtonHeight = 56;
constexpr double kLevelBarWidth = 152, kLevelBarHeight = 40, kFinishWidth = 88, kBarGap = 24;
constexpr double kModeWidth = 295, kModeHeight = 65;
constexpr double kRebackButtonSize = 25;

// Each cap is half the image, so a 48 by 56 picture gets caps of 24 and 28: the corners keep their
// shape and the middle is stretched to the button's size.
std::shared_ptr<ui::Image> stretched(const char* name) {
    auto image = ui::Image::imageNamed(name);
    const auto size = image->size();
    return image->stretchableImageWithLeftCapWidth(static_cast<int>(size.width / 2), static_cast<int>(size.height / 2));
}

// A card's stored grade, read as an integer whatever the member holds
// (negative when it was scored offline); nothing when the card has none.
std::optional<int64_t> storedLevel(const json& progress, uint64_t index) {
    // Grades are kept under the page index in decimal, so page 3 is read from member "3". A
    // missing member means no grade, while one that can't be read as an integer counts as grade 0.
    // The two differ for prepareCardForIndex, which hides the badge for the first and shows it for
    // the second.
    const json* member = sys::field(progress, std::to_string(index));
    if (!member) return std::nullopt;
    return sys::looseIntegerValue(*member).value_or(0);
}

// The level a stored grade stands for: its absolute value.
QNScoreLevel storedMagnitude(int64_t stored) {
    // The cast comes before the subtraction, so the sign is dropped in QNScoreLevel arithmetic: -3
    // and 3 both give 3.
    return stored < 0 ? 0 - static_cast<QNScoreLevel>(stored) : static_cast<QNScoreLevel>(stored);
}

// The share preview at rest: the screen less 20 points at the left, top and
// right and 120 at the bottom.
ui::Rect insetSharePreview(const ui::Rect& b) {
    return ui::Rect(b.origin.x + 20, b.origin.y + 20, b.size.width - 40, b.size.height - 140);
}


}  // namespace

// ---------------------------------------------------------------- page dots

void QNCardPageDots::setNumberOfPages(int pages) {
    pages_ = std::max(0, pages);
    refresh();
}

// The page isn't checked against the count; an index that has no dot leaves the whole row grey.
void QNCardPageDots::setCurrentPage(int page) {
    current_ = page;
    refresh();
}

// Spacing moves the dots without changing their number or images, so a layout pass is enough.
void QNCardPageDots::setDotSpacing(double spacing) {
    spacing_ = spacing;
    setNeedsLayout();
}

// Brings the row to pages_ by dropping or adding image views at its end, so it can follow any
// change of count or page. A dropped dot leaves its superview before the list forgets it, or the
// view tree would go on showing it. Layout is requested last because a new dot has no frame yet.
void QNCardPageDots::refresh() {
    while (static_cast<int>(dots_.size()) > pages_) {
        dots_.back()->removeFromSuperview();
        dots_.pop_back();
    }
    while (static_cast<int>(dots_.size()) < pages_) {
        dots_.push_back(std::make_shared<ui::ImageView>());
        addSubview(dots_.back());
    }
    for (int i = 0; i < pages_; ++i) dots_[i]->setImage(ui::Image::imageNamed(i == current_ ? kPageBlueImage : kPageGrayImage));
    setNeedsLayout();
}

// Centres the row: n dots have n - 1 gaps, so 3 dots with a spacing of 10 take three dot sizes
// plus 20, and the first dot starts at half of what is left. A negative spacing counts as 0, so
// dots may touch but not overlap. A row wider than the view runs over both sides equally.
void QNCardPageDots::layoutSubviews() {
    const double step = kDotSize + std::max(0.0, spacing_);
    const double total = pages_ > 0 ? pages_ * kDotSize + (pages_ - 1) * std::max(0.0, spacing_) : 0;
    double x = (frame().size.width - total) / 2;
    for (auto& dot : dots_) {
        dot->setFrame(ui::Rect(x, (frame().size.height - kDotSize) / 2, kDotSize, kDotSize));
        x += step;
    }
}

// ---------------------------------------------------------------- construction

std::shared_ptr<QNCardViewController> QNCardViewController::self() {
    return std::static_pointer_cast<QNCardViewController>(shared_from_this());
}

// The initializer's name is ignored; whatever it is, the mission is set up by initWithLevel.
void QNCardViewController::initWith(const std::string& /*initializer*/, const std::string& missionId) {
    initWithLevel(missionId);
}

// Needs an object already owned by a shared_ptr, because self() relies on shared_from_this, so
// this work can't move into a constructor. A new kind of card view has to be registered here, or
// elsewhere before viewDidLoad, since viewForCard falls back to the base view for an unknown name.
void QNCardViewController::initWithLevel(const std::string& missionId) {
    QNSenFollowView::registerViewClass();
    QNPicView::registerViewClass();
    JWCardTypeTalk::registerViewClass();
    QNMakeSenView::registerViewClass();
    QNCardVoiceSelectionView::registerViewClass();
    QNCardQuestionAnswerView::registerViewClass();
    QNLogManager::startLevel(missionId);
    levelId_ = missionId;
    dataManager_ = std::make_shared<JWDataManager>();
    // The mission end's actions reach the screen weakly: a popover outlives it.
    std::weak_ptr<QNCardViewController> weak = self();
    end_ = QNMissionEnd::create(missionId, dataManager_,
                                {[weak] {
                                     if (auto s = weak.lock()) s->closeScreen();
                                 },
                                 [weak] {
                                     if (auto s = weak.lock()) s->replayThisMission();
                                 },
                                 [](const std::string& id) { QNLogManager::finishLevel(id); },
                                 [](const std::string& id) { QNLogManager::failLevel(id); }});
}

// Empty when there is no current card, so log labels built from it just lose their prefix.
std::string QNCardViewController::cardName() const { return currentCard_ ? currentCard_->cardName() : std::string(); }

std::optional<std::string> QNCardViewController::cardId() const { return currentCard_ ? currentCard_->id : std::nullopt; }

// The layout has to come first: generateCards writes to the dots, badge, panels and scroll view
// without checking that they exist.
void QNCardViewController::viewDidLoad() {
    QNViewController::viewDidLoad();
    buildLayout();
    generateCards();
}

// The order of the addSubview calls decides what covers what. The review and source-text buttons
// are added after the card area so that they lie over its lower edge, and overView, which carries
// the panels and the badge, goes on last.
void QNCardViewController::buildLayout() {
    auto root = view();
    const ui::Rect screen = ui::Screen::bounds();
    const double sw = screen.size.width;
    const double vw = root->bounds().size.width, vh = root->bounds().size.height;
    root->setBackgroundColor(XColorWithGray(241));
    std::weak_ptr<QNCardViewController> weak = self();
    // Turns a member function into a button handler. The screen owns the buttons and they own
    // their handlers, so a strong pointer in here would close a cycle and keep the screen alive
    // after it is dismissed.
    auto action = [weak](void (QNCardViewController::*method)()) {
        return [weak, method](ui::Control&) {
            if (auto s = weak.lock()) ((*s).*method)();
        };
    };

    closeButton = ui::Button::create();
    // On screens under 500 points high the button moves up from 16 to -4. That takes closeCentreY
    // from 40 to 20, and since the card area starts at twice that value, the cards gain 40 points.
    closeButton->setFrame(ui::Rect(8, screen.size.height < 500 ? -4 : 16, 48, 48));
    closeButton->setImage(ui::Image::imageNamed(kCloseImage));
    closeButton->addTarget(ui::TouchUpInside, action(&QNCardViewController::quiteOut));
    root->addSubview(closeButton);

    const double closeCentreY = closeButton->frame().minY() + 24;
    cardPageControl = std::make_shared<QNCardPageDots>(ui::Rect(88, closeCentreY - 4, vw - 96, 8));
    cardPageControl->setBackgroundColor(ui::Color::clear());
    cardPageControl->setUserInteractionEnabled(false);
    root->addSubview(cardPageControl);

    const double inset = kCardAreaInsetShare * sw;
    // On a 320 by 568 screen filled by the root view, the area starts at y 80 and leaves 0.41333
    // of the width, about 132 points, for the controls, so it ends near 436 unless kMinCardHeight
    // is larger. barTop is then about 474: the middle of the strip below, less half of a 56-point
    // button.
    const double areaY = 2 * closeCentreY;
    const double areaHeight = std::max(kMinCardHeight, vh - areaY - kBottomAreaShare * sw);
    cardScrollView = std::make_shared<ui::ScrollView>(ui::Rect(inset, areaY, vw - 2 * inset, areaHeight));
    cardScrollView->setTag(-1);
    cardScrollView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    cardScrollView->pagingEnabled = true;
    cardScrollView->bounces = false;
    cardScrollView->showsHorizontalScrollIndicator = false;
    cardScrollView->showsVerticalScrollIndicator = false;
    cardScrollView->setBackgroundColor(ui::Color::white());
    cardScrollView->layer().cornerRadius = 4;
    cardScrollView->setClipsToBounds(true);
    cardScrollView->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(self()));
    root->addSubview(cardScrollView);
    const double areaBottom = cardScrollView->frame().maxY();
    const double barTop = (vh + areaBottom) / 2 - 28;

    nextView = std::make_shared<QNCardNextView>();
    nextView->sizeToFit();
    const ui::Size nextSize = nextView->frame().size;
    nextView->setFrame(ui::Rect((vw - nextSize.width) / 2, barTop, nextSize.width, nextSize.height));
    nextView->setHidden(true);
    nextView->nextButton()->addTarget(ui::TouchUpInside, action(&QNCardViewController::nextLevel));
    nextView->shareButton()->addTarget(ui::TouchUpInside, action(&QNCardViewController::shareButtonAction));
    root->addSubview(nextView);

    // Record and verify take the same place in the bar, so a status with bits for both would put
    // one on top of the other.
    const ui::Rect recordFrame((vw - kRecordWidth) / 2, barTop, kRecordWidth, kBarButtonHeight);
    auto blueButton = [&](const std::string& title) {
        auto b = ui::Button::create();
        b->setFrame(recordFrame);
        b->setBackgroundImage(stretched("btn_blue"));
        b->setBackgroundImage(stretched("btn_blue_pressed"), ui::StateHighlighted);
        b->setBackgroundImage(stretched("btn_gray_56"), ui::StateDisabled);
        b->setTitleColor(ui::Color::white());
        b->setTitleColor(ui::Color::white(), ui::StateDisabled);
        b->titleLabel()->setFont(XSystemFont(20));
        b->setTitle(title);
        b->setHidden(true);
        return b;
    };
    recordBtn = blueButton(kRecordTitle);
    recordBtn->addTarget(ui::TouchUpInside, action(&QNCardViewController::recordAction));
    root->addSubview(recordBtn);
    verifyButton = blueButton(kVerifyTitle);
    verifyButton->setTitle(kVerifyDisabledTitle, ui::StateDisabled);
    verifyButton->addTarget(ui::TouchUpInside, action(&QNCardViewController::bottomButtonAction));
    root->addSubview(verifyButton);

    // The level bar and the finish button are centred as a pair: 152 + 24 + 88 is 264, so in a
    // 320-point view the bar starts at 28 and the button runs from 204 to 292, leaving 28 on the
    // right too.
    voiceView = QNVoiceEffectView::create(
        ui::Rect((vw - kFinishWidth - kLevelBarWidth - kBarGap) / 2, barTop, kLevelBarWidth, kLevelBarHeight));
    voiceView->setHidden(true);
    root->addSubview(voiceView);
    recordFinishBtn = ui::Button::create();
    recordFinishBtn->setFrame(ui::Rect(voiceView->frame().maxX() + kBarGap, barTop, kFinishWidth, kBarButtonHeight));
    recordFinishBtn->setBackgroundImage(stretched("btn_green"));
    recordFinishBtn->setBackgroundImage(stretched("btn_green_pressed"), ui::StateHighlighted);
    recordFinishBtn->titleLabel()->setFont(XSystemFont(20));
    recordFinishBtn->setTitleColor(ui::Color::white());
    recordFinishBtn->setTitle(kFinishTitle);
    recordFinishBtn->setHidden(true);
    recordFinishBtn->addTarget(ui::TouchUpInside, action(&QNCardViewController::recordStopActon));
    root->addSubview(recordFinishBtn);

    // The selector is 65 high against the buttons' 56, so it starts 4.5 points higher to keep its
    // middle level with theirs.
    replyModeSelectView = std::make_shared<QNReplyModeSelectView>(
        ui::Rect((vw - kModeWidth) / 2, barTop - (kModeHeight - kBarButtonHeight) / 2, kModeWidth, kModeHeight));
    replyModeSelectView->build();
    replyModeSelectView->setBackgroundColor(ui::Color::clear());
    // The chosen mode reaches the card view as the action of handleAction, the same hook the
    // verify button uses with the bottom status, so a view that offers both must tell the values
    // apart.
    replyModeSelectView->didSelectMode = [weak = std::weak_ptr<QNCardViewController>(self())](uint64_t mode) {
        auto vc = weak.lock();
        if (vc && vc->currentCardView_) vc->currentCardView_->handleAction(mode, nullptr);
    };
    replyModeSelectView->setHidden(true);
    root->addSubview(replyModeSelectView);

    // The card area lies above the bottom controls.
    root->addSubview(cardScrollView);

    showRebackButton = ui::Button::create();
    showRebackButton->setFrame(
        ui::Rect(vw - 20 - kRebackButtonSize, areaBottom - 4 - kRebackButtonSize, kRebackButtonSize, kRebackButtonSize));
    showRebackButton->setImage(ui::Image::imageNamed("explain_activated"));
    showRebackButton->setImage(ui::Image::imageNamed("explain"), ui::StateDisabled);
    showRebackButton->setHidden(true);
    showRebackButton->addTarget(ui::TouchUpInside, action(&QNCardViewController::rebackButtonAction));
    root->addSubview(showRebackButton);

    sourceTextButton = ui::Button::create();
    sourceTextButton->titleLabel()->setFont(XSystemFont(14));
    sourceTextButton->setTitle(kSourceTextTitle);
    sourceTextButton->setTitleColor(XColorWithHex(palette::kBrandGreen));
    sourceTextButton->setTitleColor(XColorWithHex(palette::kLineGrey), ui::StateDisabled);
    sourceTextButton->sizeToFit();
    // The frame reuses the size that sizeToFit measured, so font and title have to be set before
    // that call. The button's lower edge then meets the card area's.
    sourceTextButton->setFrame(ui::Rect(24, areaBottom - sourceTextButton->frame().size.height,
                                        sourceTextButton->frame().size.width, sourceTextButton->frame().size.height));
    sourceTextButton->setHidden(true);
    sourceTextButton->addTarget(ui::TouchUpInside, action(&QNCardViewController::sourceTextButtonAction));
    root->addSubview(sourceTextButton);

    overView = std::make_shared<QNCardOverView>(root->bounds());
    rebackView = QNCardRebackView::create(ui::Rect(0, areaBottom, vw, 0));
    rebackView->hide();
    overView->addSubview(rebackView);
    tipView = QNCardTipView::create(ui::Rect(0, areaBottom, vw, 0));
    tipView->setHidden(true);
    overView->addSubview(tipView);
    scoreView = QNCardScoreView::create(ui::Rect(vw, barTop + 8, 0, 0));
    overView->addSubview(scoreView);
    root->addSubview(overView);
}

// ---------------------------------------------------------------- loading and paging

void QNCardViewController::generateCards() {
    // progress_ starts over from the saved history, so a replay that finds none carries no old
    // grades. Without history it is an empty object and the mission opens at its first card.
    const auto history = QNCardManager::getHistoryScoresByMissionID(levelId_);
    progress_ = history ? *history : json::object();
    latestCardIndex_ = 0;
    if (history) {
        latestCardIndex_ = sys::integerField(*history, QNCardManager::kQNCardProgressKey, 0).value_or(0);
    }
    // The screen is handed over as the cards' delegate. This is the link that counts, because
    // QNCardViewBase::delegate() asks the card and not the pointer given to the view.
    cardItems_ = QNCardManager::getCardsByLevel(levelId_, std::static_pointer_cast<QNCardDelegate>(self()));
    if (!cardItems_) {
        auto alert = std::make_shared<ui::AlertView>(kDataErrorTitle, "", kDataErrorButton, std::vector<std::string>{});
        alert->show();
        std::weak_ptr<QNCardViewController> weak = self();
        // The learner may close the screen during the delay; the weak pointer then finds nothing
        // to dismiss.
        sys::MainLoop::shared().postAfter(sys::seconds(kDataErrorCloseDelay), [weak] {
            if (auto s = weak.lock()) qnDismissViewControllerAnimated(*s, true);
        });
        // Nothing to show: no page, no card, no bottom control.
        return;
    }
    const auto count = static_cast<int64_t>(cardItems_->size());
    // A mission file updated with fewer cards resumes at its last card.
    latestCardIndex_ = count > 0 ? std::min(latestCardIndex_, count - 1) : 0;
    // With a saved index of 7 and 5 cards, the mission resumes at index 4.
    currentCardIndex_ = latestCardIndex_;
    cardPageControl->setNumberOfPages(static_cast<int>(count));
    // The test keeps an empty mission from dividing by zero. Many cards can make the value
    // negative, as 224 / 40 - 6 is -0.4, which the dots' layout treats as 0.
    if (count > 0) cardPageControl->setDotSpacing(cardPageControl->frame().size.width / count - 6);
    rebackView->delegate = std::static_pointer_cast<QNCardRebackDelegate>(self());
    if (count == 0) {
        setBottomStatus(0);
        return;
    }
    prepareCardForIndex(currentCardIndex_);
    // The offset follows prepareCardForIndex, because that call makes the view and widens the
    // content: with 300-point pages, index 3 lies at x 900. It isn't animated, so the screen opens
    // directly on the resumed card.
    if (currentCardView_) cardScrollView->setContentOffset(ui::Point{currentCardView_->frame().minX(), 0}, false);
}

// Makes the card at this index current: clears what the last card left in the shared panels, drops
// views that are too far away or used, builds this card and its neighbours, then starts it. An
// index out of range changes nothing. Calling it for the current index rebuilds that card if it
// has already played.
void QNCardViewController::prepareCardForIndex(int64_t index) {
    if (!cardItems_ || index < 0 || index >= static_cast<int64_t>(cardItems_->size())) return;
    rebackView->hide();
    // A card seen again shows the badge of its grade: a stored -2 appears as level 2 marked
    // offline. A card without a grade hides the badge, or the previous card's would stay up.
    if (const auto stored = storedLevel(progress_, static_cast<uint64_t>(index))) {
        const int64_t level = *stored;
        scoreView->setOffline(level < 0);
        scoreView->setLevel(storedMagnitude(level));
        scoreView->show();
    } else {
        scoreView->hide();
    }
    tipView->setHidden(true);
    cardPageControl->setCurrentPage(static_cast<int>(index));
    if (index < latestCardIndex_) QNLogManager::log(kReturnLastQuestionEvent);
    latestCardIndex_ = std::max(latestCardIndex_, index);
    const double pageWidth = cardScrollView->frame().size.width;
    // The content ends at the furthest card reached. With that at index 2 and 300-point pages it
    // is 900 wide, so a swipe can go back and return to index 2, but index 3 opens only through
    // nextLevel.
    cardScrollView->setContentSize(
        ui::Size{static_cast<double>(latestCardIndex_ + 1) * pageWidth, cardScrollView->contentSize().height});

    // Only the current card and its neighbours keep views, and a card that
    // has played is built afresh when it is seen again.
    const auto subviews = cardScrollView->subviews();
    // Going from index 4 to 5, view 3 is dropped as too far and view 4 as played, and
    // generateCardAtIndex below makes a new view 4 as a neighbour. The loop walks its own copy of
    // the list because it takes views out of the scroll view. endPlay comes before removal, so a
    // view can stop its work while it is still in place.
    for (const auto& sub : subviews) {
        auto card = std::dynamic_pointer_cast<QNCardViewBase>(sub);
        if (!card) continue;
        const bool near = std::llabs(static_cast<int64_t>(card->tag()) - index) <= 1;
        if (!near || card->hasTriggerPlayed()) {
            card->endPlay();
            card->removeFromSuperview();
        }
    }
    // The bar is cleared here, and the review button reset below, before triggerPlay: a card may
    // set them through the delegate as it starts, and a later reset would wipe that.
    setBottomStatus(0);
    currentCardIndex_ = index;
    currentCardView_ = generateCardAtIndex(index, &currentCard_);
    // Neighbours are built ahead so that their pages are ready to scroll in. Past either end the
    // call returns null, so the first and last card need no test here.
    generateCardAtIndex(index + 1);
    generateCardAtIndex(index - 1);
    tipView->setTipDelegate(std::static_pointer_cast<QNCardTipDelegate>(currentCardView_));
    prepareRebackButton();
    currentCardView_->setDelegate(std::static_pointer_cast<QNCardDelegate>(self()));
    triggerPlay(currentCardView_);
    prepareSourceTextButton(currentCardView_);
}

// Reuses the view that already carries this index as its tag, so a neighbour built earlier isn't
// made twice, and otherwise builds one at index times the page width. The tag is what ties a view
// to its page: the distance test in prepareCardForIndex and the grade key in updateScore both read
// it. cardOut is written only for a valid index.
std::shared_ptr<QNCardViewBase> QNCardViewController::generateCardAtIndex(int64_t index,
                                                                          std::shared_ptr<QNCardBase>* cardOut) {
    if (!cardItems_ || index < 0 || index >= static_cast<int64_t>(cardItems_->size())) return nullptr;
    const auto& card = (*cardItems_)[static_cast<size_t>(index)];
    std::shared_ptr<QNCardViewBase> view;
    for (const auto& sub : cardScrollView->subviews())
        if (sub->tag() == index) view = std::dynamic_pointer_cast<QNCardViewBase>(sub);
    if (!view) {
        const auto size = cardScrollView->frame().size;
        view = QNCardViewBase::viewForCard(
            ui::Rect(static_cast<double>(index) * size.width, 0, size.width, size.height), card);
    }
    if (cardOut) *cardOut = card;
    view->setTag(static_cast<int>(index));
    cardScrollView->addSubview(view);
    return view;
}

void QNCardViewController::scrollViewDidEndDecelerating(ui::ScrollView& scrollView) {
    if (&scrollView != cardScrollView.get()) return;
    const double width = cardScrollView->frame().size.width;
    if (width <= 0) return;
    // The 5 points absorb an offset that stops just short of a page. With 300-point pages, 598
    // gives 603 / 300 and so page 2, where the plain division would round down to 1.
    const auto index = static_cast<int64_t>(std::floor((scrollView.contentOffset().x + 5) / width));
    // A drag that settles back on the same page must not get through, because prepareCardForIndex
    // would drop the played view and start the card again.
    if (index != currentCardIndex_) prepareCardForIndex(index);
}

void QNCardViewController::nextLevel() {
    QNLogManager::log(cardName() + "NextBtn");
    if (!cardItems_) return;
    if (currentCardIndex_ + 1 < static_cast<int64_t>(cardItems_->size())) {
        // Sound is cancelled before the next card is prepared; afterwards it could cut off what
        // that card starts in triggerPlay.
        XAudioManager::cancel();
        prepareCardForIndex(currentCardIndex_ + 1);
        cardScrollView->setContentOffset(ui::Point{currentCardView_->frame().minX(), 0}, true);
        // Saved after prepareCardForIndex, which may have raised latestCardIndex_, so a later
        // visit resumes at the new card. The index sits in the same object as the grades, and one
        // save keeps both.
        progress_[QNCardManager::kQNCardProgressKey] = latestCardIndex_;
        QNCardManager::saveHistoryScores(progress_, levelId_);
    } else {
        missionEnd();
    }
}

void QNCardViewController::triggerPlay(const std::shared_ptr<QNCardViewBase>& view) {
    view->triggerPlay();
    // Asked for after triggerPlay, so views that the card creates or changes while starting are
    // included.
    overView->hitViews = view->hitViews();
}

void QNCardViewController::prepareSourceTextButton(const std::shared_ptr<QNCardViewBase>& view) {
    // The button is shown but disabled until the card calls setSourceTextButtonEnabled. As this
    // runs after triggerPlay, that call has to come once the card has started.
    sourceTextButton->setHidden(!view->hasSourceTextButton());
    sourceTextButton->setEnabled(false);
}

void QNCardViewController::prepareRebackButton() {
    // Where a card has a review, its button is visible from the start but stays disabled until
    // showRebackView enables it.
    showRebackButton->setEnabled(false);
    showRebackButton->setHidden(!(currentCardView_ && currentCardView_->shouldShowReback()));
}

// ---------------------------------------------------------------- controls

void QNCardViewController::recordAction() {
    if (!currentCardView_) return;
    currentCardView_->record();
    // The review panel's buttons are off while a recording runs, and recordStopActon turns them on
    // again.
    rebackView->setButtonEnable(false);
    QNLogManager::logLabel(cardName() + "PlayBtn", cardId());
}

void QNCardViewController::recordStopActon() {
    if (!currentCardView_) return;
    currentCardView_->stopRecord();
    rebackView->setButtonEnable(true);
    QNLogManager::logLabel(cardName() + "RecordFinishButton", cardId());
}

void QNCardViewController::bottomButtonAction() {
    // The view gets the whole status, not just the verify bit, so it should test bits rather than
    // compare the value.
    if (currentCardView_) currentCardView_->handleAction(bottomStatus_, nullptr);
}

void QNCardViewController::quiteOut() {
    QNLogManager::log(cardName() + "QuiteBtn");
    if (currentCardView_) {
        // This is the one place that calls willEndPlay; paging, replay and missionEnd go straight
        // to endPlay. viewWillDisappear calls endPlay as well, so a view has to accept it more
        // than once.
        currentCardView_->willEndPlay();
        currentCardView_->endPlay();
    }
    closeScreen();
}

void QNCardViewController::closeScreen() { dismiss(*this); }

void QNCardViewController::viewWillDisappear(bool animated) {
    XAudioManager::cancel();
    QNViewController::viewWillDisappear(animated);
    if (currentCardView_) currentCardView_->endPlay();
}

void QNCardViewController::rebackButtonAction() {
    // Works as a toggle. Opening the panel also hides the tip, and showTip hides the panel, so the
    // two aren't up together.
    if (!rebackView->isHidden()) {
        rebackView->hide();
        return;
    }
    rebackView->show();
    tipView->setHidden(true);
    scoreView->show();
    QNLogManager::logLabel(cardName() + "TipsBtn", cardId());
}

void QNCardViewController::sourceTextButtonAction() {
    QNLogManager::log(cardName() + "DialogueBtn");
    if (!currentCardView_) return;
    // Path and text are read now and the callback holds copies, so the popover's answer needs
    // neither the card view nor this screen to be still alive.
    const json query{{"AudioPath", currentCardView_->sourceAudioPath()}, {"SourceText", currentCardView_->sourceText()}};
    // The advice to listen blind first comes until the learner ticks it away.
    QNSourceTextPopover::showIfNeeded([query](bool goOn) {
        if (goOn) openWithQuery(routes::kSourceText, query);
    });
}

void QNCardViewController::rebackViewDidClickButtonType(QNCardRebackView& view, uint64_t type) {
    // On a retry the old badge and panel go before the view is told, so that whatever the view
    // shows in its own handler isn't hidden again.
    if (type == QNRebackButtonRetry) {
        scoreView->hide();
        rebackView->hide();
    }
    if (currentCardView_) currentCardView_->rebackViewDidClickButtonType(view, type);
    // A type outside these three adds nothing, and the card's name is logged alone.
    const char* name = type == QNRebackButtonRetry    ? kRebackAction
                       : type == QNRebackButtonMentor ? kMasterAction
                       : type == QNRebackButtonMine   ? kMyVoiceAction
                                                      : "";
    QNLogManager::logLabel(cardName() + name, cardId());
}

// ---------------------------------------------------------------- card delegate

void QNCardViewController::setBottomStatus(QNCardBottomStatus status) {
    // This compares the whole value: 0x4 is logged, but 0x6, which also shows the next panel, is
    // not.
    if (status == QNCardBottomRecord) QNLogManager::log(cardName() + "RecordClick");
    bottomStatus_ = status;
    // Each control reads its own bits, so a status can combine them, and 0 hides them all.
    nextView->setHidden(!(status & QNCardBottomNext));
    recordBtn->setHidden(!(status & (QNCardBottomRecord | QNCardBottomRecordDisabled)));
    // If both bits of a pair are set, the disabled one wins for recording, while for verify and
    // the answer mode below the plain bit wins.
    recordBtn->setEnabled(!(status & QNCardBottomRecordDisabled));
    const bool recording = status & (QNCardBottomRecording | QNCardBottomRecordingLevel);
    recordFinishBtn->setHidden(!recording);
    voiceView->setHidden(!recording);
    verifyButton->setHidden(!(status & (QNCardBottomVerify | QNCardBottomVerifyDisabled)));
    verifyButton->setEnabled(status & QNCardBottomVerify);
    const bool mode = status & (QNCardBottomAnswerMode | QNCardBottomAnswerModeDisabled);
    replyModeSelectView->setHidden(!mode);
    if (mode) replyModeSelectView->setEnabled(status & QNCardBottomAnswerMode);
}

void QNCardViewController::setOffline(bool offline) { scoreView->setOffline(offline); }

// Updates the badge, the panel and the level that shareLevel reads later. The grade isn't recorded
// here; that takes a call to updateScore.
void QNCardViewController::showScoreLevel(uint64_t level) {
    currentScoreLevel_ = level;
    scoreView->setLevel(level);
    rebackView->setScoreLevel(level);
    scoreView->show();
}

void QNCardViewController::updateScore(int64_t level, const std::shared_ptr<QNCardBase>& /*card*/,
                                       const std::shared_ptr<QNCardViewBase>& cardView) {
    if (!cardView) return;
    // The sign records how the answer was scored: level 3 on page 2 is stored as 3 under "2", or
    // as -3 when the badge is marked offline. setOffline therefore has to be called before
    // updateScore. The value stays in memory until nextLevel saves it.
    progress_[std::to_string(cardView->tag())] = scoreView->offline() ? -level : level;
    // An answered card may take touches in more places (a talk card's
    // bubbles): the overlay lets them through from now on.
    if (cardView == currentCardView_) overView->hitViews = cardView->hitViews();
}

void QNCardViewController::prepareRebackView(const json& info, bool hasAudioControl) {
    tipView->setHidden(true);
    rebackView->delegate = std::static_pointer_cast<QNCardRebackDelegate>(self());
    const std::string answer = sys::textField(info, "answer").value_or("");
    const std::string evaluation = sys::textField(info, "evaluation").value_or("");
    std::string comment = evaluation;
    // Answer and evaluation are parted by a blank line. With no evaluation the blank line is left
    // out, and with no answer the evaluation stands alone without the prefix.
    if (!answer.empty())
        comment = std::string(kAnswerPrefix) + answer + (evaluation.empty() ? "" : "\n\n") + evaluation;
    rebackView->setComment(comment, hasAudioControl);
    // A panel under 5 points high has nothing to open, so its button goes too. The height has to
    // be read after setComment has filled the panel.
    if (rebackView->frame().size.height < 5) showRebackButton->setHidden(true);
    if (currentCardView_) rebackView->setAudioControlStyle(currentCardView_->audioControlStatus());
}

void QNCardViewController::showRebackView() {
    // From here on the learner can close and reopen the panel with the button. The log label is
    // the same as in rebackButtonAction, so the log doesn't tell the two ways of opening apart.
    showRebackButton->setEnabled(true);
    tipView->setHidden(true);
    rebackView->show();
    QNLogManager::logLabel(cardName() + "TipsBtn", cardId());
}

void QNCardViewController::showTip(const std::string& text) {
    // Empty text returns before anything is touched, so an open review panel stays open.
    if (text.empty()) return;
    rebackView->hide();
    tipView->setTip(text);
    tipView->setHidden(false);
}

void QNCardViewController::showTipWords(const QNDictWords& words) {
    rebackView->hide();
    tipView->setWords(words);
    tipView->setHidden(false);
}

void QNCardViewController::setSourceTextButtonEnabled(bool enabled) { sourceTextButton->setEnabled(enabled); }

void QNCardViewController::updatePower(double power) { voiceView->setPercent(power, true); }

// ---------------------------------------------------------------- mission end

int QNCardViewController::starsForProgress(const json& progress, size_t cardCount) {
    // The mean is taken over all cards, so an ungraded one counts as zero: if three of four earn a
    // credit of 1 and the fourth has no grade, the mean is 0.75. Offline grades count by their
    // magnitude like the others. The test for no cards avoids dividing by zero.
    if (cardCount == 0) return 0;
    double credits = 0;
    for (size_t i = 0; i < cardCount; ++i) {
        if (const auto level = storedLevel(progress, i)) credits += QNScoreLevelCredit(storedMagnitude(*level));
    }
    return QNMissionEnd::starsForMean(credits / static_cast<double>(cardCount));
}

void QNCardViewController::missionEnd() {
    // The saved history goes, so the next visit starts afresh; the stars can still be worked out
    // because progress_ holds the grades in memory. They are saved before the completion steps and
    // the score update run.
    QNCardManager::removeHistoryScoresByMissionID(levelId_);
    const int stars = starsForProgress(progress_, cardItems_ ? cardItems_->size() : 0);
    end_->saveStars(stars);
    if (currentCardView_) currentCardView_->endPlay();
    allMissionComplete(stars);
    updateUserMissionScore();
}

std::optional<std::string> QNCardViewController::unlockNewLesson() { return end_->unlockNewLesson(); }

void QNCardViewController::allMissionComplete(int stars) { end_->allMissionComplete(stars); }

void QNCardViewController::processSuccessOrFail(int stars) { end_->processSuccessOrFail(stars); }

// Clears the whole screen and loads the mission again. Once missionEnd has removed the history,
// that means the first card with no grades. The current card and view are reset before loading,
// because generateCards can return early and would otherwise leave a removed view as the current
// one.
void QNCardViewController::replayThisMission() {
    setBottomStatus(0);
    for (const auto& sub : cardScrollView->subviews())
        if (auto card = std::dynamic_pointer_cast<QNCardViewBase>(sub)) {
            card->endPlay();
            card->removeFromSuperview();
        }
    rebackView->hide();
    scoreView->hide();
    tipView->setHidden(true);
    currentCardView_.reset();
    currentCard_.reset();
    generateCards();
}

void QNCardViewController::nextMission() { end_->nextMission(); }

std::shared_ptr<ui::View> QNCardViewController::viewForZoomingInScrollView(ui::ScrollView& scrollView) {
    // The card area does not zoom; the share preview zooms its picture.
    return cardShareScrollView && &scrollView == cardShareScrollView.get() ? cardShareView : nullptr;
}

void QNCardViewController::shareViewTaped() {
    auto preview = cardShareScrollView;
    auto picture = cardShareView;
    if (!preview || !picture) return;
    // Zoomable past 1.5 only while it fills the screen: a tap toggles.
    const bool fullScreen = preview->maximumZoomScale >= 1.5;
    const ui::Rect whole = view()->bounds();
    ui::View::animate(kSharePreviewDuration, [preview, picture, fullScreen, whole] {
        // The zoom goes back to 1 before any frame is set, so the picture isn't laid out while
        // still scaled. The preview is resized before the picture, whose frame is taken from the
        // preview's new bounds.
        preview->setZoomScale(1);
        preview->setFrame(fullScreen ? insetSharePreview(whole) : whole);
        preview->setBackgroundColor(fullScreen ? ui::Color::clear() : ui::Color::black());
        preview->maximumZoomScale = fullScreen ? 1 : 2;
        preview->setContentSize(preview->frame().size);
        picture->setFrame(preview->bounds());
    });
}

void QNCardViewController::setUploadObserverForTesting(std::function<void(JWProgressExchange::Outcome)> observer) {
    QNMissionEnd::setUploadObserverForTesting(std::move(observer));
}

void QNCardViewController::updateUserMissionScore(std::function<void(JWProgressExchange::Outcome)> done) {
    end_->updateUserMissionScore(std::move(done));
}

// ---------------------------------------------------------------- sharing

QNScoreLevel QNCardViewController::shareLevel() const {
    // A listening question is shared as one answered right, whatever the
    // learner ticked.
    return std::dynamic_pointer_cast<QNCardVoiceSelectionView>(currentCardView_) ? QNScoreLevelRight
                                                                                : currentScoreLevel_;
}

void QNCardViewController::shareButtonAction() {
    QNLogManager::logLabel(cardName() + "ShareButton", cardId());
    if (!currentCard_) return;
    showLoading(*this, true);
    // If the mission id can't be parsed, its number is left empty in the text below and the
    // request is still sent. With level name "L1", fourth id part "2" and card id "5", the text is
    // "———L1第2关第5题".
    const auto id = JWMissionId::parse(levelId_);
    const std::string cardIdText = currentCard_->id.value_or("");
    const json parameters = {
        {"method", "add"},
        {"sid", levelId_},
        {"score", QNScoreLevelLetter(shareLevel())},
        {"level", "———" + currentCard_->levelName().value_or("") + "第" + (id ? id->parts[3] : "") + "关第" +
                      cardIdText + "题"},
        {"teacher", kTeacherName},
        {"class", currentCard_->lessonName().value_or("")},
        {"idx", cardIdText},
    };
    // The reply can arrive after the screen has closed. Both handlers then stop at once; otherwise
    // they take the loading sign down before anything else, so neither outcome leaves it up.
    std::weak_ptr<QNCardViewController> weak = self();
    QNHttpRequestManager::sharedInstance().GET(
        kSharePath, parameters,
        [weak](const std::shared_ptr<sys::HttpTask>&, const std::optional<json>& reply) {
            auto s = weak.lock();
            if (!s) return;
            hideLoading(*s, false);
            // A reply that is missing or isn't a string becomes an empty id and fails the check
            // below, so such replies share one error message. "ab12\n" passes as "ab12".
            std::string shareId = reply && reply->is_string() ? reply->get<std::string>() : std::string();
            std::erase(shareId, '\n');
            // The id becomes part of a URL: letters and digits only.
            const bool valid = !shareId.empty() && std::all_of(shareId.begin(), shareId.end(), [](unsigned char c) {
                // The unsigned char parameter matters: std::isalnum is undefined for negative
                // values, which a plain char may hold for bytes above 127.
                return std::isalnum(c) != 0;
            });
            if (!valid) return showHint(*s, kShareServerError, 1);
            // Set before the preview opens, because presentSharePreview puts this address into the
            // share data.
            s->shareURL_ = QNHttpRequestManager::sharedInstance().baseURL() + kSharePath + "/" + shareId;
            s->presentSharePreview();
        },
        [weak](const std::shared_ptr<sys::HttpTask>&, const sys::Error&) {
            auto s = weak.lock();
            if (!s) return;
            hideLoading(*s, false);
            showHint(*s, kShareNetworkError, 1);
        });
}

void QNCardViewController::presentSharePreview() {
    auto root = view();
    // The preview and its picture are made on the first share and kept; later shares replace the
    // image and the links. The tap handler holds the screen weakly, since the screen owns the view
    // it belongs to.
    if (!cardShareScrollView) {
        cardShareScrollView = std::make_shared<ui::ScrollView>(insetSharePreview(root->bounds()));
        cardShareScrollView->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(self()));
        cardShareView = std::make_shared<ui::ImageView>(cardShareScrollView->bounds());
        cardShareView->setUserInteractionEnabled(true);
        cardShareView->setContentMode(ui::ContentMode::ScaleAspectFit);
        std::weak_ptr<QNCardViewController> weak = self();
        cardShareView->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& tap) {
            if (tap.state() != ui::GestureState::Ended) return;
            if (auto s = weak.lock()) s->shareViewTaped();
        }));
        cardShareScrollView->addSubview(cardShareView);
    }
    // Graded through shareLevel() like the request, so picture and submitted score follow the same
    // rule. Without an image the sheet goes out with its text alone.
    auto image = currentCard_ ? QNCardShareViewBase::generateCardImage(currentCard_, shareLevel()) : nullptr;
    cardShareView->setImage(image);
    root->addSubview(cardShareScrollView);
    auto& kit = QNShareKit::shared();
    for (const char* target : {QNShareKit::kQQ, QNShareKit::kQzone, QNShareKit::kWeChatSession,
                               QNShareKit::kWeChatTimeline})
        kit.setPlatformData(target, {{"url", shareURL_}});
    QNShareKit::Sheet sheet;
    if (image) {
        const auto png = image->pngData();
        sheet.image.assign(png.begin(), png.end());
        kit.setPlatformData(QNShareKit::kQQ, {{"image", true}});
    }
    // This target gets the address inside its text, while those in the loop above get it as a
    // separate url value.
    kit.setPlatformData(QNShareKit::kSina, {{"text", std::string(kCardShareText) + ":" + shareURL_}});
    sheet.text = kCardShareText;
    sheet.targets = {QNShareKit::kSina, QNShareKit::kWeChatTimeline, QNShareKit::kWeChatSession, QNShareKit::kQQ};
    kit.presentSheet(std::move(sheet));
}
