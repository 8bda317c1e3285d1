/*
 * Runs a card on which the learner hears a question and answers by ordering word tiles or by
 * speaking. create builds the view with its tiles locked; triggerPlay plays the question, and the
 * end of that first playback unlocks the tiles and the replay button. handleAction then moves
 * between dragging, recording and checking, with replyMode_ remembering how the learner answers.
 * Both ways meet in reviewAndGrade, which shows the result and records the score. Callbacks hold
 * the view weakly, because audio and timers can outlast it.
 */
#include "cards/QNCardQuestionAnswerView.h"

#include <algorithm>

#include "kit/CardPanelGeometry.h"
#include "cards/QNCardAnimateAudioView.h"
#include "kit/ImageHelper.h"
#include "kit/Palette.h"
#include "kit/XAppearance.h"
#include "kit/XAudioManager.h"
#include "kit/XObject.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "app/QNLogManager.h"
#include "platform/ui/Image.h"

namespace {
constexpr const char* kBubbleGray = "dialogue_bubble_gray_left";
constexpr const char* kBubbleGreen = "dialogue_bubble_green_left";
constexpr const char* kMasterStill = "master";
constexpr const char* kQuestionEvent = "SortQuesPlayBtn";
constexpr const char* kDragEvent = "SortRecordClick";
constexpr const char* kRecordedEvent = "SortRecordFinishBtn";
constexpr double kShortScreen = 570;
constexpr double kFadeStep = 0.3;

std::string squeezedLower(std::string text) {
    std::erase(text, ' ');
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
}  // namespace

QNCardQuestionAnswerView::QNCardQuestionAnswerView(const ui::Rect& frame, std::shared_ptr<QNCardBase> card)
    : QNSpeechViewBase(frame, std::move(card)) {}

std::shared_ptr<QNCardQuestionAnswerView> QNCardQuestionAnswerView::create(const ui::Rect& frame,
                                                                           const std::shared_ptr<QNCardBase>& card) {
    // The object must be owned by a shared_ptr before build runs, since build calls
    // shared_from_this. setWords in turn needs the dragView that build makes, so these steps
    // cannot change places.
    auto view = std::shared_ptr<QNCardQuestionAnswerView>(new QNCardQuestionAnswerView(frame, card));
    view->didCreate();
    view->build();
    view->setWords();
    // The tiles stay locked until the question has been played through once.
    view->dragView->setUserInteractionEnabled(false);
    view->generateSenView();
    return view;
}

void QNCardQuestionAnswerView::registerViewClass() {
    QNCardViewBase::registerViewClass(kViewClass, [](const ui::Rect& frame, const std::shared_ptr<QNCardBase>& card) {
        return std::static_pointer_cast<QNCardViewBase>(create(frame, card));
    });
}

void QNCardQuestionAnswerView::build() {
    const double u = cardpanel::screenUnit();
    const double width = frame().size.width;
    // The view owns the controls and they own their callbacks; a strong pointer in a callback
    // would form a cycle and keep the view alive.
    std::weak_ptr<QNCardQuestionAnswerView> weak =
        std::static_pointer_cast<QNCardQuestionAnswerView>(shared_from_this());

    titleView_ = std::make_shared<ui::Label>();
    titleView_->setFont(XSystemFont(16));
    titleView_->setTextColor(XColorWithHex(palette::kLineGrey));
    titleView_->setFrame(ui::Rect(20 * u, 29 * u, 0, 0));
    // The label starts with an empty frame and setTitle sizes it to its text. This has to come
    // before the next view is placed, because that one is positioned from the label's bottom edge.
    setTitle(kTitle);
    addSubview(titleView_);

    lorixView = std::make_shared<ui::ImageView>(ui::Rect(20 * u, titleView_->frame().maxY() + 6 * u, 79, 79));
    addSubview(lorixView);

    dialogButton = ui::Button::create();
    dialogButton->setFrame(ui::Rect(lorixView->frame().maxX() + 8, lorixView->frame().minY() + 21, 150, 50));
    dialogButton->setBackgroundImage(stretchedImageNamed(kBubbleGray));
    // Replay is blocked until the first playback ends, which switches this back on.
    dialogButton->setUserInteractionEnabled(false);
    dialogButton->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->playQuestion();
    });
    addSubview(dialogButton);
    animateAudioView = std::make_shared<QNCardAnimateAudioView>(ui::Rect(51, 1, 48, 48));
    animateAudioView->setBackgroundColor(ui::Color::clear());
    animateAudioView->setClipsToBounds(false);
    // The animation lies on top of the button, so it must not take the touches meant for the
    // button.
    animateAudioView->setUserInteractionEnabled(false);
    dialogButton->addSubview(animateAudioView);
    animateAudioView->setHidden(false);

    const double gap = ui::Screen::bounds().size.height < kShortScreen ? 40 * u : 20 * u;
    const double top = lorixView->frame().maxY() + gap;
    dragView = std::make_shared<QNDragContentView>(ui::Rect(0, top, width, frame().size.height - top));
    dragView->setBackgroundColor(XColorWithHex(palette::kTileGrey));
    dragView->lineHeight = 32;
    dragView->horizonSpace = 10;
    dragView->edgeInsets = ui::EdgeInsets{20 * u, 20 * u, 20 * u, 20 * u};
    dragView->dragBeginBlock = [weak] {
        if (auto self = weak.lock()) self->dragAction();
    };
    addSubview(dragView);
}

void QNCardQuestionAnswerView::setWords() {
    auto c = qa();
    // Collects the answer followed by each tile's text behind a separator: answer "AB" with parts
    // "A" and "B" gives "AB_SEP_A_SEP_B". Without an answer it starts empty.
    orgData_ = c && c->answer ? *c->answer : "";
    std::vector<std::shared_ptr<ui::View>> tiles;
    const size_t count = c && c->parts ? c->parts->size() : 0;
    const ui::Font font = ui::Font::boldSystemFont(18);
    for (size_t i = 0; i < count; ++i) {
        const auto& part = (*c->parts)[i];
        // A null part, or one with no text form, still gets a tile, with empty text, so tiles and
        // parts keep the same count and order.
        const std::string text = part ? xobject_detail::toText(part->part).value_or("") : "";
        auto tile = std::make_shared<ui::Label>();
        tile->setFont(font);
        tile->setText(text);
        tile->setTextAlignment(ui::TextAlignment::Center);
        tile->setTextColor(ui::Color::white());
        tile->setBackgroundColor(XColorWithHex(palette::kTileGrey));
        tile->setUserInteractionEnabled(true);
        // The tile is 30 wider than its text, so a text 44 wide gives a tile of 74 x 30.
        tile->setFrame(ui::Rect(0, 0, tile->sizeThatFits({cardpanel::kUnbounded, 30}).width + 30, 30));
        tiles.push_back(tile);
        orgData_ += std::string("_SEP_") + text;
    }
    dragView->setViews(tiles);
}

void QNCardQuestionAnswerView::setTitle(const char* text) {
    titleView_->setText(text);
    titleView_->sizeToFit();
}

// Starts the card: answering is disabled, the picture animates for one second and the question
// plays. The timer and the audio run independently, so the picture can become still while the
// question is still being heard.
void QNCardQuestionAnswerView::triggerPlay() {
    QNSpeechViewBase::triggerPlay();
    setBottomStatus(QNCardBottomAnswerModeDisabled);
    lorixView->setImage(ui::Image::imageNamed("gif_master.gif"));
    std::weak_ptr<QNCardQuestionAnswerView> weak =
        std::static_pointer_cast<QNCardQuestionAnswerView>(shared_from_this());
    lorixTimer_ = sys::Timer::schedule(std::chrono::seconds(1), false, [weak](sys::Timer&) {
        if (auto self = weak.lock()) self->stopLorix();
    });
    playQuestionAudio(true);
}

void QNCardQuestionAnswerView::stopLorix() {
    lorixView->stopAnimating();
    lorixView->setImage(ui::Image::imageNamed(kMasterStill));
}

// Handles a tap on the bubble. Passing false keeps a replay from putting the bottom bar back into
// answer mode when the learner is already dragging or has been graded.
void QNCardQuestionAnswerView::playQuestion() {
    QNLogManager::log(kQuestionEvent);
    playQuestionAudio(false);
}

// The bubble turns green and animates while the audio plays, and goes back to gray at the end.
// With first set, the end of playback also opens the card for answering. A card without question
// audio passes an empty name on to getRealAudioPath.
void QNCardQuestionAnswerView::playQuestionAudio(bool first) {
    auto c = qa();
    std::weak_ptr<QNCardQuestionAnswerView> weak =
        std::static_pointer_cast<QNCardQuestionAnswerView>(shared_from_this());
    XAudioManager::playAudioStartComplete(
        getRealAudioPath(c && c->ques_audio ? *c->ques_audio : ""),
        [weak] {
            if (auto self = weak.lock()) {
                self->animateAudioView->setAnimating(true);
                self->dialogButton->setBackgroundImage(
                    stretchedImageNamed(kBubbleGreen));
            }
        },
        [weak, first] {
            auto self = weak.lock();
            if (!self) return;
            self->animateAudioView->setAnimating(false);
            self->dialogButton->setBackgroundImage(
                stretchedImageNamed(kBubbleGray));
            if (!first) return;
            self->setBottomStatus(QNCardBottomAnswerMode);
            // The animation blocks hold the tile area itself, so they can finish even if the card
            // view is released meanwhile.
            auto area = self->dragView;
            ui::View::animate(
                kFadeStep,
                [area] {
                    area->setBackgroundColor(XColorWithHex(palette::kAnswerGreen));
                    for (const auto& tile : area->views())
                        tile->setBackgroundColor(XColorWithHex(palette::kAnswerGreen));
                },
                [area](bool) { ui::View::animate(kFadeStep, [area] { area->setBackgroundColor(XColorWithRGB(72, 198, 8)); }); });
            // The unlocking stands outside the fade's completion block, so it does not depend on
            // the animation finishing.
            self->dragView->setUserInteractionEnabled(true);
            self->dialogButton->setUserInteractionEnabled(true);
        });
}

// Runs when a drag begins, which is what chooses the tile way of answering; no button press is
// needed first.
void QNCardQuestionAnswerView::dragAction() {
    titleView_->sizeToFit();
    replyMode_ = kModeDrag;
    handleAction(kModeDrag, nullptr);
}

// The action is either an answer mode or a bottom bar bit, compared in one number space; other
// values are ignored. Dragging leads to the verify button, and verify leads to the next button and
// the grade.
void QNCardQuestionAnswerView::handleAction(uint64_t action, const nlohmann::json&) {
    if (action == kModeDrag) {
        QNLogManager::log(kDragEvent);
        setTitle(kDragTitle);
        dragView->setUserInteractionEnabled(true);
        setBottomStatus(QNCardBottomVerify);
        replyMode_ = kModeDrag;
    } else if (action == kModeAudio) {
        dragView->setUserInteractionEnabled(false);
        // The mode must be set before record is called, because record chooses its branch by it.
        replyMode_ = kModeAudio;
        record();
    } else if (action == QNCardBottomVerify) {
        setTitle(kTitle);
        setBottomStatus(QNCardBottomNext);
        reviewAndGrade(checkAnswer() ? QNScoreLevelRight : QNScoreLevelWrong, false);
    }
}

// The order depends on how the card was answered. After a tile check the review panel comes first,
// then the badge and the score; after speech the badge and score come first and the panel last.
// Without a delegate the panel and badge are skipped, but updateScore is still called.
void QNCardQuestionAnswerView::reviewAndGrade(QNScoreLevel grade, bool gradeFirst) {
    auto d = delegate();
    auto c = qa();
    auto review = [&] {
        if (!d) return;
        d->prepareRebackView({{"answer", c && c->answer ? *c->answer : ""},
                              {"evaluation", c ? c->evaluation.value_or("") : ""}},
                             true);
        d->showRebackView();
    };
    if (!gradeFirst) review();
    if (d) d->showScoreLevel(grade);
    updateScore(static_cast<int64_t>(grade));
    if (gradeFirst) review();
}

// Only the audio mode starts the base class's recording. In drag mode the call just offers the
// verify button, and before a mode is chosen it does nothing.
void QNCardQuestionAnswerView::record() {
    if (replyMode_ == kModeAudio)
        QNSpeechViewBase::record();
    else if (replyMode_ == kModeDrag)
        setBottomStatus(QNCardBottomVerify);
}

void QNCardQuestionAnswerView::recorded() {
    QNSpeechViewBase::recorded();
    QNLogManager::log(kRecordedEvent);
}

bool QNCardQuestionAnswerView::answerInOrder(const std::vector<std::string>& tiles, const std::string& answer) {
    const std::string whole = squeezedLower(answer);
    size_t from = 0;
    bool lost = false;
    for (const auto& tile : tiles) {
        const std::string text = squeezedLower(tile);
        // A tile not in the answer harms only the found tiles after it.
        const size_t at = lost ? std::string::npos : whole.find(text, from);
        if (at == std::string::npos) {
            // The second search covers the whole answer, which separates a misplaced tile from one
            // that does not belong. Once a foreign tile has been met, a later tile that does occur
            // in the answer also ends here, so foreign tiles are accepted only at the end.
            if (whole.find(text) != std::string::npos) return false;
            lost = true;
            continue;
        }
        from = at + text.size();
    }
    return true;
}

bool QNCardQuestionAnswerView::checkAnswer() const {
    // The answer area keeps its tiles in their current order.
    std::vector<std::string> texts;
    for (const auto& tile : dragView->views()) texts.push_back(tile->displayedText());
    auto c = qa();
    return answerInOrder(texts, c && c->answer ? *c->answer : "");
}

void QNCardQuestionAnswerView::didGetSpeechResult(const QNSpeechResult& result) {
    QNSpeechViewBase::didGetSpeechResult(result);
    // The speech result already carries the verdict, so the tiles are not consulted; the grade is
    // shown before the review panel.
    reviewAndGrade(result.scoreTrue ? QNScoreLevelRight : QNScoreLevelWrong, true);
}

// Any mode other than audio, including none chosen yet, gets the style for an answer without a
// recording.
uint64_t QNCardQuestionAnswerView::audioControlStatus() const {
    return replyMode_ == kModeAudio ? QNRebackAudioStyleAnswer : QNRebackAudioStyleAnswerNoOwn;
}

void QNCardQuestionAnswerView::endPlay() {
    QNSpeechViewBase::endPlay();
    XAudioManager::cancel();
    // Stopping the timer keeps the one-second callback from changing the picture after play has
    // ended. It is null if triggerPlay has not run.
    if (lorixTimer_) lorixTimer_->invalidate();
}

// ans_audio is raw JSON and is turned into text here. Nothing is returned only when there is no
// card; a missing value goes to getRealAudioPath as an empty name.
std::optional<std::string> QNCardQuestionAnswerView::menterVoicePath() const {
    auto c = qa();
    if (!c) return std::nullopt;
    return getRealAudioPath(xobject_detail::toText(c->ans_audio).value_or(""));
}
