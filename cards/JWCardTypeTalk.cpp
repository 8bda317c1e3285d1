/*
 * Runs a two-bubble dialogue from playback through recording to the score. build picks the subtype
 * from the first line's role and creates the bubbles; triggerPlay then shows and plays lines until
 * the learner may record. recorded sends the take for scoring, in one case after the partner's
 * reply, and didGetSpeechResult shows the grade and makes the bubbles tappable for replay.
 * dialogueArr_ has the same order as the talk's lines, so one index serves both. Audio steps run
 * later and reach the view through weak pointers.
 */
#include "cards/JWCardTypeTalk.h"

#include "kit/CardPanelGeometry.h"
#include "kit/Palette.h"
#include "kit/XAppearance.h"
#include "kit/XAudioManager.h"
#include "platform/ui/Screen.h"
#include "app/QNLogManager.h"

namespace {
constexpr double kTallScreen = 570;
constexpr const char* kReplayEvent = "%@RoleAudioPlay";
}  // namespace

JWCardTypeTalk::JWCardTypeTalk(const ui::Rect& frame, std::shared_ptr<QNCardBase> card)
    : QNSpeechViewBase(frame, std::move(card)) {}

std::shared_ptr<JWCardTypeTalk> JWCardTypeTalk::create(const ui::Rect& frame, const std::shared_ptr<QNCardBase>& card) {
    auto view = std::shared_ptr<JWCardTypeTalk>(new JWCardTypeTalk(frame, card));
    view->didCreate();
    // build and the audio steps call shared_from_this, which needs a shared_ptr that already owns
    // the view. That is why this work is done here and not in the constructor.
    view->build();
    view->generateSenView();
    return view;
}

void JWCardTypeTalk::registerViewClass() {
    QNCardViewBase::registerViewClass(kViewClass, [](const ui::Rect& frame, const std::shared_ptr<QNCardBase>& card) {
        return std::static_pointer_cast<QNCardViewBase>(create(frame, card));
    });
}

int64_t JWCardTypeTalk::gradeForScore(long long score) {
    // Zero needs its own case, since 6 - 0 would give 6, one past the 5 that a score of 1 gives.
    if (score == 0) return QNScoreLevelE;
    // A score above 6 would give a negative grade, which the card screen
    // would store as a grade from the device: no level instead.
    return std::max<long long>(6 - score, 0);
}

// A missing card, line or text gives an empty string, so callers need no check of their own.
std::string JWCardTypeTalk::lineText(size_t i) const {
    auto c = talk();
    const auto line = c ? c->talkAtIndex(i) : nullptr;
    return line && line->text ? *line->text : std::string();
}

std::string JWCardTypeTalk::lineAudio(size_t i) const {
    auto c = talk();
    const auto line = c ? c->talkAtIndex(i) : nullptr;
    return getRealAudioPath(line && line->audio ? *line->audio : std::string());
}

std::string JWCardTypeTalk::getRealAudioPath(const std::string& name) const { return card() ? card()->mediaPath(name) : ""; }

std::optional<size_t> JWCardTypeTalk::learnerLine() const {
    auto c = talk();
    if (!c || !c->talk) return std::nullopt;
    // Null entries in the talk are skipped, but they still count towards the index.
    for (size_t i = 0; i < c->talk->size(); ++i)
        if ((*c->talk)[i] && (*c->talk)[i]->role == kLearnerRole) return i;
    return std::nullopt;
}

// An empty optional never equals 0, so a talk with no learner line counts as one where the learner
// is not first.
bool JWCardTypeTalk::learnerFirst() const { return learnerLine() == 0u; }

void JWCardTypeTalk::build() {
    const double u = cardpanel::screenUnit();
    const bool tall = ui::Screen::bounds().size.height >= kTallScreen;
    auto c = talk();
    const auto first = c ? c->talkAtIndex(0) : nullptr;
    // A missing first line falls through to role play.
    subType_ = first && first->role == QNTalkItem::kMentorRole ? QuestionAnswer : RolePlay;

    const double width = frame().size.width;
    dialogueScrollView_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, width, frame().size.height));
    dialogueScrollView_->setBackgroundColor(ui::Color::clear());
    dialogueScrollView_->showsVerticalScrollIndicator = false;
    addSubview(dialogueScrollView_);

    auto actorOf = [this](size_t i) {
        auto c = talk();
        const auto line = c ? c->talkAtIndex(i) : nullptr;
        return line && line->role == kLearnerRole ? QNDialogueView::ActorLearner : QNDialogueView::ActorTeacher;
    };
    const bool question = subType_ == QuestionAnswer;
    // A question card gives both bubbles an empty text, so its lines are heard and not read; a
    // role play shows the text of each line.
    auto bubble0 = QNDialogueView::create(question ? "" : lineText(0), QNDialogueView::HeadLeft,
                                          question ? QNDialogueView::ActorTeacher : actorOf(0), width - 40 * u);
    // Tall screens scale the vertical positions by the screen unit, while shorter ones use fixed
    // points to fit both bubbles.
    bubble0->setFrame(ui::Rect(20 * u, tall ? 108 * u : 88, bubble0->frame().size.width, bubble0->frame().size.height));
    auto bubble1 = QNDialogueView::create(question ? "" : lineText(1), QNDialogueView::HeadRight,
                                          question ? QNDialogueView::ActorLearner : actorOf(1), width - 40 * u);
    bubble1->setFrame(ui::Rect(20 * u, bubble0->frame().maxY() + (tall ? 60 * u : 32), bubble1->frame().size.width,
                               bubble1->frame().size.height));
    std::weak_ptr<JWCardTypeTalk> weak = std::static_pointer_cast<JWCardTypeTalk>(shared_from_this());
    for (const auto& bubble : {bubble0, bubble1}) {
        // Taps stay off until a result arrives; didGetSpeechResult turns them on.
        bubble->setUserInteractionEnabled(false);
        // The view owns the bubbles, so a strong pointer in their callback would keep it alive for
        // good.
        bubble->showWords = [weak](QNDialogueView&, const QNDictWords& words) {
            if (auto self = weak.lock()) self->showWords(words);
        };
        dialogueScrollView_->addSubview(bubble);
        dialogueArr_.push_back(bubble);
    }
    dialogueScrollView_->setContentSize({width, bubble1->frame().maxY() + 8});

    titleView_ = std::make_shared<ui::Label>();
    titleView_->setFont(XSystemFont(16));
    titleView_->setTextColor(XColorWithHex(palette::kLineGrey));
    titleView_->setText(question ? kQuestionTitle : kRoleTitle);
    titleView_->setFrame(ui::Rect(20 * u, 24 * u, 0, 0));
    titleView_->sizeToFit();
    dialogueScrollView_->addSubview(titleView_);
}

// The following step is dropped when the view is gone by the time the line ends, so it can use
// self without a check.
void JWCardTypeTalk::enqueueLine(size_t i, std::function<void(JWCardTypeTalk&)> then) {
    std::weak_ptr<JWCardTypeTalk> weak = std::static_pointer_cast<JWCardTypeTalk>(shared_from_this());
    // The end step reaches the main thread: it moves views and the bottom bar.
    XAudioManager::enqueueAudioStartComplete(lineAudio(i), {}, [weak, then = std::move(then)] {
        if (auto self = weak.lock()) then(*self);
    });
}

void JWCardTypeTalk::revealSecondBubble() {
    dialogueScrollView_->scrollRectToVisible(dialogueArr_[1]->frame(), true);
    dialogueArr_[1]->show(true);
    dialogueArr_[0]->setBubbleColor(QNDialogueView::BubbleGray);
}

void JWCardTypeTalk::triggerPlay() {
    QNSpeechViewBase::triggerPlay();
    // The steps below index both bubbles directly, so they need the two that build creates.
    if (dialogueArr_.size() < 2) return;
    if (subType_ == QuestionAnswer) {
        dialogueArr_[0]->show(true);
        dialogueArr_[0]->setAnimating(true);
        // Both lines are queued at once. The end of the first passes the animation on to the
        // second bubble, and the end of the second opens recording, so the learner cannot record
        // before both were heard.
        enqueueLine(0, [](JWCardTypeTalk& self) {
            self.dialogueArr_[1]->show(true);
            self.dialogueArr_[0]->setAnimating(false);
            self.dialogueArr_[1]->setAnimating(true);
            self.dialogueArr_[0]->setBubbleColor(QNDialogueView::BubbleGray);
        });
        enqueueLine(1, [](JWCardTypeTalk& self) {
            self.dialogueArr_[1]->setAnimating(false);
            self.setBottomStatus(QNCardBottomRecord);
        });
    } else if (learnerFirst()) {
        // The learner opens the dialogue, so recording is offered with no playback. The second
        // bubble is not shown here; recorded uses its hidden state to tell whether the partner has
        // replied.
        setBottomStatus(QNCardBottomRecord);
        dialogueArr_[0]->show(true);
    } else {
        dialogueArr_[0]->show(true);
        // The status stays 0 while the partner's line plays, and changes to recording only in the
        // step after it.
        setBottomStatus(0);
        enqueueLine(0, [](JWCardTypeTalk& self) {
            self.revealSecondBubble();
            self.setBottomStatus(QNCardBottomRecord);
        });
    }
}

void JWCardTypeTalk::record() {
    QNSpeechViewBase::record();
    if (subType_ == QuestionAnswer) {
        // In a question card the second bubble is the learner's by position, while a role play
        // looks the line up by role. The bounds check matters because a talk may hold more lines
        // than there are bubbles.
        if (dialogueArr_.size() > 1) dialogueArr_[1]->setBubbleColor(QNDialogueView::BubbleGreen);
    } else if (const auto i = learnerLine(); i && *i < dialogueArr_.size()) {
        dialogueArr_[*i]->setBubbleColor(QNDialogueView::BubbleGreen);
    }
}

void JWCardTypeTalk::recorded() {
    setRecording(false);
    if (subType_ == QuestionAnswer || dialogueArr_.size() < 2) {
        sendData();
    } else if (learnerFirst() && dialogueArr_[1]->hidden()) {
        // The partner answers before the learner's line goes to scoring.
        revealSecondBubble();
        setBottomStatus(0);
        enqueueLine(1, [](JWCardTypeTalk& self) {
            self.dialogueArr_[1]->setBubbleColor(QNDialogueView::BubbleGray);
            self.sendData();
        });
    } else if (learnerFirst()) {
        sendData();
        dialogueArr_[0]->setBubbleColor(QNDialogueView::BubbleGray);
    } else {
        sendData();
        dialogueArr_[1]->setBubbleColor(QNDialogueView::BubbleGray);
    }
}

void JWCardTypeTalk::didGetSpeechResult(const QNSpeechResult& result) {
    QNSpeechViewBase::didGetSpeechResult(result);
    // Results can arrive more than once, so the list is rebuilt each time and does not grow with
    // duplicates.
    hitViews_.clear();
    std::weak_ptr<JWCardTypeTalk> weak = std::static_pointer_cast<JWCardTypeTalk>(shared_from_this());
    for (const auto& bubble : dialogueArr_) {
        bubble->setUserInteractionEnabled(true);
        // The tap target is added with the first result only; a second one would make a single tap
        // start the replay twice.
        if (!bubblesTappable_)
            bubble->addTarget(ui::TouchUpInside, [weak](ui::Control& control) {
                if (auto self = weak.lock()) self->dialogueDidClicked(static_cast<QNDialogueView&>(control));
            });
        if (bubble->contentLabel()) hitViews_.push_back(bubble->contentLabel());
    }
    bubblesTappable_ = true;
    if (subType_ == QuestionAnswer) {
        if (dialogueArr_.size() > 1) dialogueArr_[1]->setBubbleColor(QNDialogueView::BubbleGray);
        const auto i = learnerLine();
        // Only a question card fills in the answer text, since its bubbles show none; for a role
        // play answer_ stays empty.
        answer_ = i ? lineText(*i) : "";
    }
    const int64_t grade = gradeForScore(result.score);
    updateScore(grade);
    auto d = delegate();
    // Without a delegate the score is still updated, but no feedback panel is prepared.
    if (!d) return;
    rebackData_ = {{"evaluation", card()->evaluation.value_or("")}, {"answer", answer_}, {"type", card()->type.value_or("")}};
    // The feedback view is prepared with its data before it is shown, and the level is set on it
    // last. A score of 4 arrives there as level 2.
    d->prepareRebackView(rebackData_, true);
    d->showRebackView();
    d->showScoreLevel(static_cast<uint64_t>(grade));
    d->setBottomStatus(QNCardBottomNext);
}

void JWCardTypeTalk::endPlay() {
    QNSpeechViewBase::endPlay();
    // Also drops queued lines, whose end steps would otherwise change the bottom bar after play
    // has ended.
    XAudioManager::cancel();
}

std::optional<std::string> JWCardTypeTalk::script() const {
    if (subType_ == QuestionAnswer) return handleScript(lineText(1));
    // A role play without a learner line falls back to the second line.
    return handleScript(learnerFirst() ? lineText(0) : lineText(1));
}

std::optional<std::string> JWCardTypeTalk::menterVoicePath() const {
    const auto i = learnerLine();
    auto c = talk();
    const auto line = i && c ? c->talkAtIndex(*i) : nullptr;
    return getRealAudioPath(line && line->audio ? *line->audio : std::string());
}

// Old highlights are cleared on both bubbles first, so an empty list only clears.
void JWCardTypeTalk::showWords(const QNDictWords& words) {
    for (const auto& bubble : dialogueArr_) bubble->clearQNAttributes();
    if (!words.empty())
        if (auto d = delegate()) d->showTipWords(words);
}

// A null pointer, as tipDidHide passes, only clears the highlights. Unlike in showWords, an empty
// list that is not null still reaches the delegate.
void JWCardTypeTalk::showWord(const QNDictWords* words) {
    for (const auto& bubble : dialogueArr_) bubble->clearQNAttributes();
    if (words)
        if (auto d = delegate()) d->showTipWords(*words);
}

void JWCardTypeTalk::dialogueDidClicked(QNDialogueView& bubble) {
    // A replay during recording would play over the learner's voice.
    if (recording()) return;
    std::string event = kReplayEvent;
    // Replaces the two characters of the leading placeholder: a card name of "Talk" gives
    // "TalkRoleAudioPlay". Without a card the prefix is empty.
    event.replace(0, 2, card() ? card()->cardName() : "");
    QNLogManager::logLabel(event, card() ? card()->id : std::nullopt);
    // The bubble is found by address, because its position is what selects the audio line.
    const auto it = std::find_if(dialogueArr_.begin(), dialogueArr_.end(), [&](const auto& b) { return b.get() == &bubble; });
    if (it == dialogueArr_.end()) return;
    const size_t i = static_cast<size_t>(it - dialogueArr_.begin());
    // The audio callbacks may run after the bubble is gone, so they hold it weakly.
    std::weak_ptr<QNDialogueView> weakBubble = *it;
    XAudioManager::playAudioStartComplete(
        lineAudio(i),
        [weakBubble] {
            if (auto b = weakBubble.lock()) {
                b->setBubbleColor(QNDialogueView::BubbleGreen);
                b->setAnimating(true);
            }
        },
        [weakBubble] {
            if (auto b = weakBubble.lock()) {
                b->setBubbleColor(QNDialogueView::BubbleGray);
                b->setAnimating(false);
            }
        });
    // For the first bubble a one-point rectangle at the origin scrolls to the very top, which
    // brings the title above it back into view.
    dialogueScrollView_->scrollRectToVisible(i == 0 ? ui::Rect(0, 0, 1, 1) : bubble.frame(), true);
}
