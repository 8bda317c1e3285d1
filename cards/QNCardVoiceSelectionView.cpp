/*
 * Shows a listening question: a speaker, the question text and a column of lettered voice options,
 * of which the learner ticks one. triggerPlay queues the question sound and then the options, and
 * the options accept taps only once the last has ended. A tick asks the delegate for the verify
 * button; the verify action comes back through handleAction, which grades the ticked option, fills
 * the review panel and locks the ticks. An option draws itself from its status and the selected
 * flag of its tick button, so the flag has to be set before the status.
 */
#include "cards/QNCardVoiceSelectionView.h"

#include <algorithm>

#include "kit/CardImages.h"
#include "kit/CardPanelGeometry.h"
#include "kit/Palette.h"
#include "pronunciation/CardWordTap.h"
#include "cards/QNCardAnimateAudioView.h"
#include "kit/ImageHelper.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "kit/XAudioManager.h"
#include "app/QNLogManager.h"
#include "platform/sys/JsonField.h"
#include "platform/ui/Image.h"

namespace {
// Event names passed to QNLogManager: the question speaker, an option's voice bar, an option's
// tick, and the verify action.
constexpr const char* kQuestionEvent = "AudioChosQuesPlayBtn";
constexpr const char* kItemPlayEvent = "AudioChosItemPlayBtn";
constexpr const char* kItemCheckEvent = "AudioChosItemCheckBtn";
constexpr const char* kConfirmEvent = "AudioChosConfirmBtn";
constexpr double kWaveCycle = 1.0;

ui::Color optionGreen() { return XColorWithRGB(87, 199, 15); }
}  // namespace

// Creates no subviews. build() has to run before the length, selection or status is set, since
// those setters use the buttons and labels it makes.
QNCardVoiceOptionView::QNCardVoiceOptionView(const ui::Rect& frame) : ui::View(frame) {}

void QNCardVoiceOptionView::build() {
    const double u = cardpanel::screenUnit();
    const double h = frame().size.height;
    checkButton_ = ui::Button::create();
    checkButton_->setBackgroundImage(stretchedImageNamed("ticket_empty_green"));
    checkButton_->setBackgroundImage(stretchedImageNamed("ticket_selected_green"), ui::StateSelected);
    const ui::Size tickSize = ui::Image::imageNamed("ticket_empty_green")->size();
    checkButton_->setFrame(ui::Rect(frame().size.width - tickSize.width, (h - tickSize.height) / 2, tickSize.width,
                                    tickSize.height));
    // Keeps the tick at the right edge and vertically centred when the option is resized.
    checkButton_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleTopMargin | ui::FlexibleBottomMargin);
    addSubview(checkButton_);

    voiceButton_ = ui::Button::create();
    // The width is provisional: setLength replaces it once the duration is known.
    voiceButton_->setFrame(ui::Rect(0, (h - kBarHeight) / 2, frame().size.width - 50, kBarHeight));
    addSubview(voiceButton_);

    titleView_ = std::make_shared<ui::Label>();
    titleView_->setFont(ui::Font::boldSystemFont(22));
    // The letter and the wave lie inside the voice button, so they ignore touches and let the tap
    // reach the button.
    titleView_->setUserInteractionEnabled(false);
    voiceButton_->addSubview(titleView_);
    waveView_ = std::make_shared<ui::ImageView>();
    waveView_->setUserInteractionEnabled(false);
    voiceButton_->addSubview(waveView_);
    (void)u;
}

// Makes the voice bar longer for longer audio. The bar is measured against the left edge of the
// tick, so the tick needs its frame first.
void QNCardVoiceOptionView::setLength(double seconds) {
    length_ = seconds;
    const double tickLeft = checkButton_->frame().minX();
    // Zero seconds gives a bar of 100, and 20 seconds or more ends 10 short of the tick. With the
    // tick at 260, 10 seconds gives 100 + 150 * 10 / 20 = 175, while 30 seconds gives 325, which
    // is cut to 250.
    const double width = std::min(100 + (tickLeft - 110) * seconds / 20, tickLeft - 10);
    setWidth(*voiceButton_, width);
}

void QNCardVoiceOptionView::setSelection(char letter) {
    const double u = cardpanel::screenUnit();
    selection_ = letter;
    titleView_->setText(std::string(1, letter));
    // The label must have its size before it is placed: the centring uses its height, and the wave
    // is put after its right edge.
    titleView_->sizeToFit();
    setLeft(*titleView_, 24 * u);
    setCenterY(*titleView_, voiceButton_->frame().size.height / 2);
    waveView_->setImage(ui::Image::imageNamed("wave_gray"));
    waveView_->sizeToFit();
    setCenterY(*waveView_, titleView_->frame().midY());
    setLeft(*waveView_, titleView_->frame().maxX() + 8 * u);
}

// White is for a ticked option on the form_green or form_gray background. While that same option
// plays it is drawn on form_greenline, so its letter falls through to green. Only judging turns
// the letter of an unticked option grey.
void QNCardVoiceOptionView::updateLetterColor() {
    const bool chosen = checkButton_->selected();
    if (chosen && (status_ == Judged || status_ == Chosen))
        titleView_->setTextColor(ui::Color::white());
    else if (!chosen && status_ == Judged)
        titleView_->setTextColor(XColorWithHex(palette::kTileGrey));
    else
        titleView_->setTextColor(optionGreen());
}

// Redraws the option for a status. The chosen and judged looks also depend on whether the tick is
// selected, so callers change the selection first and then set the status, even when the status
// itself stays the same.
void QNCardVoiceOptionView::setStatus(unsigned status) {
    status_ = status;
    updateLetterColor();
    if (status == Playing) {
        voiceButton_->setBackgroundImage(stretchedImageNamed("form_greenline"));
        // Three frames share one cycle of kWaveCycle seconds, beginning with a plain white one.
        waveView_->animationImages = {imageWithColor(ui::Color::white()), ui::Image::imageNamed("wave_green_1"),
                                      ui::Image::imageNamed("wave_green_0")};
        waveView_->animationDuration = kWaveCycle;
        waveView_->startAnimating();
        // Playing leaves the tick as it is: hidden during the first play-through, visible when an
        // option is replayed later.
        return;
    }
    waveView_->stopAnimating();
    waveView_->setImage(ui::Image::imageNamed("wave_gray"));
    // Tested as a bit, so Waiting has to be a non-zero flag that no other status here contains.
    const bool hide = status & Waiting;
    // The tick grows from nothing only when its visibility changes. Without this check each status
    // change, such as moving the choice to another option, would replay the effect.
    if (checkButton_->hidden() != hide) {
        checkButton_->setHidden(hide);
        checkButton_->setTransform(ui::Transform::scale(0, 0));
        ui::View::animate(0.2, [button = checkButton_] { button->setTransform(ui::Transform::identity()); });
    }
    const auto grayLine = stretchedImageNamed("form_grayline");
    switch (status) {
        case Waiting:
        case Choosable:
            voiceButton_->setBackgroundImage(grayLine);
            break;
        case Chosen:
            voiceButton_->setBackgroundImage(checkButton_->selected() ? stretchedImageNamed("form_green") : grayLine);
            break;
        case Judged:
            if (checkButton_->selected()) {
                voiceButton_->setBackgroundImage(stretchedImageNamed("form_gray"));
                // Judging replaces the tick images themselves, and no other status puts the green
                // ones back, so a judged option keeps its grey tick after being replayed.
                checkButton_->setBackgroundImage(ui::Image::imageNamed("ticket_Selected_gray"), ui::StateSelected);
            } else {
                voiceButton_->setBackgroundImage(grayLine);
                checkButton_->setBackgroundImage(ui::Image::imageNamed("ticket_empty_gray"));
            }
            break;
        default:
            break;
    }
}

QNCardVoiceSelectionView::QNCardVoiceSelectionView(const ui::Rect& frame, std::shared_ptr<QNCardBase> card)
    : QNCardViewBase(frame, std::move(card)) {}

// build() is kept out of the constructor because it calls shared_from_this, which works only once
// a shared_ptr owns the view.
std::shared_ptr<QNCardVoiceSelectionView> QNCardVoiceSelectionView::create(const ui::Rect& frame,
                                                                           const std::shared_ptr<QNCardBase>& card) {
    auto view = std::shared_ptr<QNCardVoiceSelectionView>(new QNCardVoiceSelectionView(frame, card));
    view->build();
    return view;
}

// Registers create() as the factory for kViewClass, so the base class can make this view without
// knowing its type.
void QNCardVoiceSelectionView::registerViewClass() {
    QNCardViewBase::registerViewClass(kViewClass, [](const ui::Rect& frame, const std::shared_ptr<QNCardBase>& card) {
        return std::static_pointer_cast<QNCardViewBase>(create(frame, card));
    });
}

void QNCardVoiceSelectionView::build() {
    const double u = cardpanel::screenUnit();
    const double width = frame().size.width;
    auto c = selection();
    // The handlers below are stored in subviews that this view owns. A strong reference in them
    // would form a cycle and keep the view alive for good.
    std::weak_ptr<QNCardVoiceSelectionView> weak =
        std::static_pointer_cast<QNCardVoiceSelectionView>(shared_from_this());

    contentScrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, width, frame().size.height));
    addSubview(contentScrollView);

    titleLabel = std::make_shared<ui::Label>();
    titleLabel->setFont(XSystemFont(16));
    titleLabel->setTextColor(XColorWithHex(palette::kLineGrey));
    titleLabel->setText(kTitle);
    titleLabel->setFrame(ui::Rect(20 * u, 29 * u, 0, 0));
    // The speaker is placed from the bottom of this label, so the label is sized before
    // speakerFrame is computed.
    titleLabel->sizeToFit();
    contentScrollView->addSubview(titleLabel);

    const ui::Rect speakerFrame(20 * u, titleLabel->frame().maxY() + 29 * u, 48, 48);
    speakerButton = ui::Button::create();
    speakerButton->setFrame(speakerFrame);
    speakerButton->setImage(ui::Image::imageNamed(kCardSpeakerImage));
    speakerButton->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->playQuestion();
    });
    contentScrollView->addSubview(speakerButton);
    // Lies exactly over the speaker button and is shown only while the question sounds. It ignores
    // touches so that the button underneath still gets them.
    speakerView = std::make_shared<QNCardAnimateAudioView>(speakerFrame);
    speakerView->setUserInteractionEnabled(false);
    speakerView->setHidden(true);
    contentScrollView->addSubview(speakerView);

    const double left = speakerFrame.maxX() + 12 * u;
    // Leaves 12 units between speaker and text and 20 at the right. With a unit of 1 and a width
    // of 320, the speaker ends at 68, the text starts at 80 and is 220 wide, ending at 300.
    const double labelWidth = width - 32 * u - speakerFrame.maxX();
    queView = QNDictQueryLabel::create(ui::Rect(left, speakerFrame.minY(), labelWidth, 56));
    queView->setFont(ui::Font::fontWithName(kCardQuestionFont, 16));
    queView->setTextColor(XColorWithHex(palette::kQuestionText));
    queView->setBackgroundColor(ui::Color::clear());
    queView->setNumberOfLines(0);
    queView->setClipsToBounds(false);
    queView->setPlainText(c && c->question ? *c->question : "");
    // The frame shrinks or grows to the measured text, and the options below are placed from the
    // result.
    const ui::Size fit = queView->sizeThatFits({labelWidth, 56});
    queView->setFrame(ui::Rect(left, speakerFrame.minY(), fit.width, fit.height));
    queView->didTapWord = [weak](const std::optional<QNDictWords>& words, QNDictQueryLabel& label, std::size_t index) {
        if (auto self = weak.lock()) self->didTapWord(words, label, index);
    };
    contentScrollView->addSubview(queView);

    // The options start below whichever reaches lower, the question text or the speaker, so a
    // one-line question does not pull them over the speaker.
    double y = std::max(queView->frame().maxY(), speakerFrame.maxY()) + 25 * u;
    const size_t count = c && c->options ? c->options->size() : 0;
    for (size_t i = 0; i < count; ++i) {
        auto option = std::make_shared<QNCardVoiceOptionView>(ui::Rect(30 * u, y, width - 60 * u, 62));
        option->build();
        const auto& model = (*c->options)[i];
        // A null entry in the list still gets a row, with the shortest bar, so the rows keep the
        // same indexes as the card's options.
        option->setLength(model ? model->len : 0);
        // Letters follow the position in the list: index 0 is A, index 2 is C. The review panel
        // derives the answer's letter from the same order.
        option->setSelection(static_cast<char>('A' + i));
        option->checkButton()->addTarget(ui::TouchUpInside, [weak](ui::Control& control) {
            if (auto self = weak.lock()) self->optionViewCheckButtonAction(static_cast<ui::Button&>(control));
        });
        option->voiceButton()->addTarget(ui::TouchUpInside, [weak](ui::Control& control) {
            if (auto self = weak.lock()) self->optionViewVoiceButtonAction(static_cast<ui::Button&>(control));
        });
        option->setStatus(QNCardVoiceOptionView::Waiting);
        // Taps stay off until triggerPlay has played the last option.
        option->setUserInteractionEnabled(false);
        contentScrollView->addSubview(option);
        optionViews.push_back(option);
        y = option->frame().maxY() + 30 * u;
    }
    // Never less than the visible height; a longer list of options makes the area scroll.
    contentScrollView->setContentSize({width, std::max(contentScrollView->frame().size.height, y)});
}

// Gives an empty string when the card, its list or the entry is absent or the index is out of
// range.
std::string QNCardVoiceSelectionView::optionAudio(size_t i) const {
    auto c = selection();
    if (!c || !c->options || i >= c->options->size() || !(*c->options)[i]) return {};
    const auto& audio = (*c->options)[i]->audio;
    return getRealAudioPath(audio.value_or(""));
}

std::string QNCardVoiceSelectionView::dialogueText() const {
    auto c = selection();
    if (!c || !c->dialogue.is_string()) return {};
    std::string text = c->dialogue.get<std::string>();
    // Turns each backslash followed by the letter n into a real line break. The search resumes one
    // character on, just past the break that was put in.
    for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1)) text.replace(at, 2, "\n");
    return text;
}

// Queues the question and then the options in list order. The speaker button is off meanwhile, and
// the completion of the last option opens the controls.
void QNCardVoiceSelectionView::triggerPlay() {
    QNCardViewBase::triggerPlay();
    speakerButton->setUserInteractionEnabled(false);
    std::weak_ptr<QNCardVoiceSelectionView> weak =
        std::static_pointer_cast<QNCardVoiceSelectionView>(shared_from_this());
    auto c = selection();
    XAudioManager::enqueueAudioStartComplete(
        getRealAudioPath(c && c->audio ? *c->audio : ""),
        [weak] {
            if (auto self = weak.lock()) self->speakerView->setHidden(false);
        },
        [weak] {
            if (auto self = weak.lock()) self->speakerView->setHidden(true);
        });
    // Nothing is cancelled first: the play-through waits behind what plays.
    for (size_t i = 0; i < optionViews.size(); ++i) {
        // Taken now and captured by value, as the completion runs after the loop has ended.
        const bool last = i + 1 == optionViews.size();
        std::weak_ptr<QNCardVoiceOptionView> option = optionViews[i];
        XAudioManager::enqueueAudioStartComplete(
            optionAudio(i),
            [option] {
                if (auto o = option.lock()) o->setStatus(QNCardVoiceOptionView::Playing);
            },
            [weak, option, last] {
                // Back to Waiting keeps the ticks hidden between sounds; after the last one,
                // Choosable makes them all appear together.
                if (auto o = option.lock()) o->setStatus(QNCardVoiceOptionView::Waiting);
                auto self = weak.lock();
                if (!self || !last) return;
                for (const auto& each : self->optionViews) {
                    each->setStatus(QNCardVoiceOptionView::Choosable);
                    each->setUserInteractionEnabled(true);
                }
                self->speakerButton->setUserInteractionEnabled(true);
                // There is nothing to verify until an option is ticked, so the bar first shows
                // verify as disabled.
                if (auto d = self->delegate()) d->setBottomStatus(QNCardBottomVerifyDisabled);
            });
    }
}

void QNCardVoiceSelectionView::playQuestion() {
    QNLogManager::log(kQuestionEvent);
    auto c = selection();
    std::weak_ptr<QNCardVoiceSelectionView> weak =
        std::static_pointer_cast<QNCardVoiceSelectionView>(shared_from_this());
    XAudioManager::playAudioStartComplete(
        getRealAudioPath(c && c->audio ? *c->audio : ""),
        [weak] {
            if (auto self = weak.lock()) self->speakerView->setHidden(false);
        },
        [weak] {
            if (auto self = weak.lock()) self->speakerView->setHidden(true);
        });
}

// Plays one option on its own and then puts back the look it had, so a replay works before the
// choice, after it and after judging.
void QNCardVoiceSelectionView::optionViewVoiceButtonAction(ui::Button& button) {
    QNLogManager::log(kItemPlayEvent);
    const auto it = std::find_if(optionViews.begin(), optionViews.end(),
                                 [&](const auto& o) { return o->voiceButton().get() == &button; });
    if (it == optionViews.end()) return;
    std::weak_ptr<QNCardVoiceOptionView> option = *it;
    // Shared by both callbacks. It holds the status at the tap until the sound starts, when the
    // then current status replaces it; a completion without a start would therefore restore the
    // status at the tap.
    auto remembered = std::make_shared<unsigned>((*it)->status());
    XAudioManager::playAudioStartComplete(
        optionAudio(static_cast<size_t>(it - optionViews.begin())),
        [option, remembered] {
            if (auto o = option.lock()) {
                *remembered = o->status();
                o->setStatus(QNCardVoiceOptionView::Playing);
            }
        },
        [option, remembered] {
            if (auto o = option.lock()) o->setStatus(*remembered);
        });
}

void QNCardVoiceSelectionView::optionViewCheckButtonAction(ui::Button& button) {
    QNLogManager::log(kItemCheckEvent);
    // A tap on the ticked option does nothing, so the choice can move to another option but cannot
    // be cleared.
    if (button.selected()) return;
    // Selects the tapped tick and clears the others, so at most one is selected. This loop runs
    // before the next because setStatus picks the background from the selected flag.
    for (const auto& option : optionViews) option->checkButton()->setSelected(option->checkButton().get() == &button);
    for (const auto& option : optionViews) option->setStatus(QNCardVoiceOptionView::Chosen);
    button.setTransform(ui::Transform::scale(1.2, 1.2));
    // The way back to normal size starts in the completion of a first, empty animation. The button
    // is held weakly in case the card goes away in between.
    ui::View::animate(kTickPulse, [] {}, [weak = std::weak_ptr<ui::View>(button.shared_from_this())](bool) {
        if (auto b = weak.lock()) ui::View::animate(kTickPulse, [b] { b->setTransform(ui::Transform::identity()); });
    });
    if (auto d = delegate()) d->setBottomStatus(QNCardBottomVerify);
}

// Judges the choice when the bottom bar sends verify; other actions are ignored. The delegate may
// be gone, in which case the grade is still passed to updateScore and the options are still drawn
// as judged.
void QNCardVoiceSelectionView::handleAction(uint64_t action, const nlohmann::json&) {
    if (action != QNCardBottomVerify) return;
    QNLogManager::log(kConfirmEvent);
    auto d = delegate();
    auto c = selection();
    const int64_t answer = answerNumber();
    if (d) {
        d->setBottomStatus(QNCardBottomNext);
        std::string letter = " ";
        // Character code 64 comes just before A, so answer 1 gives A and answer 3 gives C,
        // matching the letters on the options.
        letter += static_cast<char>(64 + answer);
        // The panel is given its content before it is shown. The false says that it has no audio
        // control.
        d->prepareRebackView({{"evaluation", dialogueText()}, {"answer", letter}, {"type", c ? c->type.value_or("") : ""}},
                             false);
        d->showRebackView();
        d->setSourceTextButtonEnabled(true);
    }
    for (size_t i = 0; i < optionViews.size(); ++i) {
        auto& option = optionViews[i];
        // Only the ticks are locked. The voice bars stay active, so the learner can listen again
        // after the result.
        option->checkButton()->setUserInteractionEnabled(false);
        if (option->checkButton()->selected()) {
            // The answer counts from 1 and the index from 0: answer 2 is right for index 1, the
            // option lettered B.
            const QNScoreLevel grade = answer == static_cast<int64_t>(i + 1) ? QNScoreLevelRight : QNScoreLevelWrong;
            if (d) d->showScoreLevel(grade);
            updateScore(static_cast<int64_t>(grade));
        }
        option->setStatus(QNCardVoiceOptionView::Judged);
    }
}

// The card stores the answer as text. A missing or unreadable one gives 0, which matches no option
// because their numbers start at 1.
int64_t QNCardVoiceSelectionView::answerNumber() const {
    auto c = selection();
    return c && c->answer ? sys::looseIntegerValue(*c->answer).value_or(0) : 0;
}

void QNCardVoiceSelectionView::endPlay() {
    QNCardViewBase::endPlay();
    // Question and option sounds may still be queued from triggerPlay when the card is left.
    XAudioManager::cancel();
}

// Marks the tapped word in the question and shows its dictionary entries in the tip panel. A tap
// that hits no word leaves the earlier mark in place.
void QNCardVoiceSelectionView::didTapWord(const std::optional<QNDictWords>& words, QNDictQueryLabel& label,
                                          std::size_t index) {
    if (index == XLabel::kNotFound) return;
    // Removes the mark of the previous word first, so only one stays marked. It is gone even if
    // marking the new word fails and no tip follows.
    label.clearQNAttributes();
    const QNDictWords& found = cardword::wordsOrNone(words);
    if (!cardword::markLastWord(label, found, index, XColorWithHex(palette::kKeywordGreen), ui::Color::white())) return;
    if (auto d = delegate()) d->showTipWords(cardword::inLookUpOrder(found));
}
