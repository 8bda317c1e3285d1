/*
 * Runs one read-aloud card. The model recording plays first, the bottom bar then offers recording,
 * and the speech result comes back as a grade, coloured words in the sentence and a result panel
 * shown by the delegate. The sentence label is shared by the key-word mark, the looked-up word and
 * the mistake colours; showing or clearing tips resets its text, so the mistakes are kept in
 * errorwords_ and painted again afterwards. Views must come from create(), which sets up the
 * speaker and then the subviews its callbacks use.
 */
#include "cards/QNSenFollowView.h"

#include "kit/CardImages.h"
#include "cards/QNCardAnimateAudioView.h"
#include "kit/CardPanelGeometry.h"
#include "kit/Palette.h"
#include "pronunciation/CardWordTap.h"
#include "kit/XAppearance.h"
#include "platform/sys/Files.h"
#include "platform/sys/JsonField.h"
#include "platform/ui/TextUnits.h"
#include "app/QNAnalyticsKit.h"
#include "app/QNLogManager.h"
#include "scoring/ScoreEngine.h"
#include "platform/ui/Image.h"

namespace {
constexpr const char* kSentenceFont = "HelveticaNeue-Light";
constexpr const char* kCurlyApostrophe = "\u2019";
constexpr char kKeyWordMark = '@';
constexpr int kPlayedByCard = 1;
constexpr int kPlayedByButton = 3;
constexpr int kErrorMistake = 1;
constexpr int kConfusionMistake = 2;

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not replaced again. The searched text must not be empty, or the loop would never end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

ui::Color keyWordColor() { return XColorWithHex(palette::kKeywordGreen); }
}  // namespace

QNSenFollowView::QNSenFollowView(const ui::Rect& frame, std::shared_ptr<QNCardBase> card)
    : QNSpeechViewBase(frame, std::move(card)) {}

std::shared_ptr<QNSenFollowView> QNSenFollowView::create(const ui::Rect& frame, const std::shared_ptr<QNCardBase>& card) {
    auto view = std::shared_ptr<QNSenFollowView>(new QNSenFollowView(frame, card));
    view->didCreate();
    std::weak_ptr<QNSenFollowView> weak = view;
    // The view owns the speaker, so its callbacks hold the view weakly to avoid a cycle. They use
    // speakGIF and speakerBtn without a check, so nothing may play before generateSenView() has
    // made them.
    view->speaker_ = Speaker::create(
        ui::Rect(-1, 0, 1, 1),
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->speakGIF->setHidden(false);
            self->speakerBtn->setEnabled(false);
        },
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->speakerBtn->setEnabled(true);
            self->speakGIF->setHidden(true);
            // Only the card's own playback moves the bar on to recording; a replay from the button
            // leaves the bar as it is.
            if (self->playType_ == kPlayedByCard) self->setBottomStatus(QNCardBottomRecord);
        });
    view->generateSenView();
    return view;
}

void QNSenFollowView::registerViewClass() {
    QNCardViewBase::registerViewClass(kViewClass, [](const ui::Rect& frame, const std::shared_ptr<QNCardBase>& card) {
        return std::static_pointer_cast<QNCardViewBase>(create(frame, card));
    });
}

QNScoreLevel QNSenFollowView::gradeForScore(long long score) {
    // Score 5 gives 1 (A) and 1 gives 5 (E). The range check matters for score 0, which would
    // otherwise become 6, the value of QNScoreLevelRight.
    const long long grade = 6 - score;
    return grade >= 0 && grade <= 5 ? static_cast<QNScoreLevel>(grade) : QNScoreLevelE;
}

std::vector<ui::TextRange> QNSenFollowView::scoredWordRanges(const std::string& sentence) {
    // The scoring reads the script, in which each curly apostrophe is a
    // straight one: walk both texts together to carry its byte offsets back
    // into the sentence, then into text units.
    const std::string script = replaceAll(sentence, kCurlyApostrophe, "'");
    const size_t curly = std::string_view(kCurlyApostrophe).size();
    // Maps each script byte to its sentence byte, with one extra entry so that a word ending the
    // script still has an end offset. In "It’s" the curly apostrophe takes three bytes, so script
    // offsets 0 to 4 map to 0, 1, 2, 5 and 6, and the word's script span of 4 bytes covers 6 in
    // the sentence.
    std::vector<size_t> sentenceByte(script.size() + 1);
    for (size_t s = 0, t = 0; s <= script.size(); ++s) {
        sentenceByte[s] = t;
        // On the last pass t equals the sentence's size, which compare() accepts as a position;
        // anything larger would throw.
        t += sentence.compare(t, curly, kCurlyApostrophe) == 0 ? curly : 1;
    }
    std::vector<ui::TextRange> ranges;
    for (const TextSpan& span : ScoreEngine::referenceWordSpans(script)) {
        const size_t from = sentenceByte[span.start], to = sentenceByte[span.start + span.length];
        const size_t location = ui::textLength(std::string_view(sentence).substr(0, from));
        ranges.push_back({location, ui::textLength(std::string_view(sentence).substr(from, to - from))});
    }
    return ranges;
}

std::string QNSenFollowView::sentence() const {
    std::string text = card() && card()->question ? *card()->question : std::string();
    // Every mark is dropped, including a single or surplus one that does not make a key word.
    std::erase(text, kKeyWordMark);
    return text;
}

// Builds from the top left: the title must be sized before the speaker can be placed under it, and
// the sentence label takes its left edge, top and width from the speaker button.
void QNSenFollowView::generateSenView() {
    const double u = cardpanel::screenUnit();
    titleView_ = std::make_shared<ui::Label>();
    titleView_->setFrame(ui::Rect(20 * u, 29 * u, 0, 0));
    titleView_->setFont(XSystemFont(16));
    titleView_->setTextColor(XColorWithHex(palette::kLineGrey));
    titleView_->setText(kTitle);
    titleView_->setBackgroundColor(ui::Color::clear());
    titleView_->setUserInteractionEnabled(false);
    titleView_->sizeToFit();
    addSubview(titleView_);

    const ui::Rect speakerFrame(20 * u, titleView_->frame().maxY() + 29 * u, 48, 48);
    speakerBtn = ui::Button::create();
    speakerBtn->setFrame(speakerFrame);
    speakerBtn->setBackgroundColor(ui::Color::clear());
    speakerBtn->setBackgroundImage(ui::Image::imageNamed(kCardSpeakerImage));
    speakerBtn->layer().cornerRadius = 24;
    speakerBtn->setClipsToBounds(true);
    speakerBtn->setTag(1);
    std::weak_ptr<QNSenFollowView> weak = std::static_pointer_cast<QNSenFollowView>(shared_from_this());
    speakerBtn->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->playSen(true);
    });
    addSubview(speakerBtn);

    // Shown from the start until the first playback ends.
    speakGIF = std::make_shared<QNCardAnimateAudioView>(speakerFrame);
    // The animation lies exactly over the speaker button, so it must not take the touches meant
    // for the button.
    speakGIF->setUserInteractionEnabled(false);
    addSubview(speakGIF);
    speakGIF->setHidden(false);

    const std::string question = card() && card()->question ? *card()->question : std::string();
    const size_t first = question.find(kKeyWordMark);
    const size_t second = first == std::string::npos ? first : question.find(kKeyWordMark, first + 1);
    // Exactly two marks make a key word. In "I @like@ tea" they are at 2 and 7, so the 4 bytes
    // from 3 give "like". With one mark, or three and more, keyWord_ stays empty and nothing is
    // highlighted.
    if (second != std::string::npos && question.find(kKeyWordMark, second + 1) == std::string::npos)
        keyWord_ = question.substr(first + 1, second - first - 1);

    queLabel = QNDictQueryLabel::create();
    const double left = speakerBtn->frame().maxX() + 12 * u;
    // The 32 units are the 12 between button and text plus a right margin of 20.
    const double width = frame().size.width - speakerBtn->frame().maxX() - 32 * u;
    queLabel->setFont(ui::Font::fontWithName(kSentenceFont, 18));
    queLabel->setTextColor(XColorWithHex(palette::kQuestionText));
    queLabel->setBackgroundColor(ui::Color::clear());
    queLabel->setNumberOfLines(0);
    queLabel->setPlainText(sentence());
    const auto fit = queLabel->sizeThatFits(ui::Size{width, cardpanel::kUnbounded});
    queLabel->setFrame(ui::Rect(left, speakerBtn->frame().minY(), fit.width, fit.height));
    queLabel->didTapWord = [weak](const std::optional<QNDictWords>& words, QNDictQueryLabel& label, std::size_t index) {
        if (auto self = weak.lock()) self->didTapWord(words, label, index);
    };
    addSubview(queLabel);

    QNSpeechViewBase::generateSenView();
}

// The existence check decides who opens recording: the speaker's end callback after a playback, or
// this method at once. The key word and tip are shown in both cases, without waiting for the
// sound.
void QNSenFollowView::triggerPlay() {
    QNSpeechViewBase::triggerPlay();
    const auto path = menterVoicePath();
    if (path && sys::fileExists(*path)) {
        playSen(false);
    } else {
        // Without a model recording there is nothing to wait for.
        speakGIF->setHidden(true);
        setBottomStatus(QNCardBottomRecord);
    }
    showTips();
}

void QNSenFollowView::playSen(bool fromButton) {
    QNLogManager::logLabel(kPlayEvent, card() ? card()->id : std::nullopt);
    // While the learner is recording, the request is logged but nothing is played.
    if (recording()) return;
    // Set before playback starts, because the speaker's end callback reads it.
    playType_ = fromButton ? kPlayedByButton : kPlayedByCard;
    speaker_->playPath(menterVoicePath().value_or(""));
}

std::optional<ui::TextRange> QNSenFollowView::keyWordRange() const {
    if (keyWord_.empty()) return std::nullopt;
    const std::string text = sentence();
    const size_t at = text.find(keyWord_);
    if (at == std::string::npos) return std::nullopt;
    return ui::TextRange{ui::textLength(std::string_view(text).substr(0, at)), ui::textLength(keyWord_)};
}

void QNSenFollowView::showTips() {
    queLabel->setPlainText(sentence());
    if (const auto range = keyWordRange()) {
        queLabel->setBackgroundColorRange(keyWordColor(), *range);
        queLabel->setTextColorRange(ui::Color::white(), *range);
    }
    auto card = repe();
    // The key word is already marked by now; only the tip needs a QNCardREPE.
    if (!card) return;
    const auto tip = card->tipAtIndex(0);
    if (tip && tip->tip)
        if (auto d = delegate()) d->showTip(*tip->tip);
}

// This also starts from the plain sentence, so callers that want the mistake colours must run
// setupErrorAndConfusionWords() afterwards, as tipDidHide() and didTapWord() do.
void QNSenFollowView::clearTips() {
    queLabel->setPlainText(sentence());
    if (const auto range = keyWordRange()) queLabel->setBackgroundColorRange(XColorWithHex(palette::kLineGrey), *range);
}

void QNSenFollowView::tipDidShow(QNCardTipView&) { QNAnalyticsKit::shared().event(kTipEvent); }

void QNSenFollowView::tipDidHide(QNCardTipView&) {
    clearTips();
    setupErrorAndConfusionWords(*queLabel);
}

void QNSenFollowView::didTapWord(const std::optional<QNDictWords>& words, QNDictQueryLabel& label, std::size_t index) {
    if (index != XLabel::kNotFound) {
        const auto range = keyWordRange();
        // The end is exclusive: with the key word at location 2, length 4, a tap at index 5
        // reopens the card's own tip, while one at 6 goes to the word lookup.
        if (range && index >= range->location && index < range->end()) {
            QNLogManager::logLabel(kTipEvent, card() ? card()->id : std::nullopt);
            showTips();
        } else {
            clearTips();
            const QNDictWords& found = cardword::wordsOrNone(words);
            // The looked-up word reaches the delegate only if it could be marked in the label.
            if (cardword::markLastWord(label, found, index, keyWordColor(), ui::Color::white())) {
                QNLogManager::log(kWordEvent);
                if (auto d = delegate()) d->showTipWords(found);
            }
        }
    }
    // The mistakes of the last result come back after every tap.
    setupErrorAndConfusionWords(label);
}

void QNSenFollowView::setLabelData(const nlohmann::json& mistakes) {
    // Anything but an array is stored as an empty list, so the colouring loop can always iterate
    // it.
    errorwords_ = mistakes.is_array() ? mistakes : nlohmann::json::array();
    setupErrorAndConfusionWords(*queLabel);
}

void QNSenFollowView::setupErrorAndConfusionWords(QNDictQueryLabel& label) {
    // Ranges come from the text the label holds now, so they fit what is coloured. The empty check
    // must stay ahead of the loop, where words.size() - 1 would wrap around.
    const auto words = scoredWordRanges(label.attributedText().string());
    if (words.empty()) return;
    for (const auto& mistake : errorwords_) {
        if (!mistake.is_object()) continue;
        const auto type = mistake.contains("type") ? sys::looseIntegerValue(mistake["type"]) : std::nullopt;
        // A missing type is an empty optional, which equals neither constant, so that entry is
        // skipped too.
        if (type != kErrorMistake && type != kConfusionMistake) continue;
        // A mistake without a position is at 0, the first word.
        const auto pos = mistake.contains("pos") ? sys::looseIntegerValue(mistake["pos"]) : std::optional<int64_t>(0);
        // A position past the words (or below them) marks the last word.
        const size_t p = pos && *pos >= 0 && static_cast<uint64_t>(*pos) < words.size() ? static_cast<size_t>(*pos)
                                                                                          : words.size() - 1;
        // Errors are red and confusions orange. With three words, pos 1 colours the second, while
        // pos 3 or -1 colours the third.
        label.setTextColorRange(type == kErrorMistake ? ui::Color::rgba(1, 0, 0) : ui::Color::rgba(1, 0.5, 0), words[p]);
    }
}

// Colouring the sentence and updating the score do not depend on the delegate; the result panel
// and grade display do, and the panel is prepared before it is shown.
void QNSenFollowView::didGetSpeechResult(const QNSpeechResult& result) {
    QNSpeechViewBase::didGetSpeechResult(result);
    auto d = delegate();
    if (d) d->setBottomStatus(QNCardBottomNext);
    setLabelData(result.mistakes);
    const QNScoreLevel grade = gradeForScore(result.score);
    updateScore(static_cast<int64_t>(grade));
    if (!d) return;
    d->prepareRebackView({{"evaluation", card()->evaluation.value_or("")}, {"type", card()->type.value_or("")}}, true);
    d->showRebackView();
    d->showScoreLevel(grade);
    d->setBottomStatus(QNCardBottomNext);
}

// Must make the same apostrophe replacement as scoredWordRanges(), so that the positions in the
// result count the same words.
std::optional<std::string> QNSenFollowView::script() const { return replaceAll(sentence(), kCurlyApostrophe, "'"); }

std::optional<std::string> QNSenFollowView::voiceID() const { return card() ? card()->id : std::nullopt; }

// Gives no path when the card is not a QNCardREPE, names no audio or resolves to an empty path. A
// returned path need not exist on disk; triggerPlay() checks that itself.
std::optional<std::string> QNSenFollowView::menterVoicePath() const {
    auto card = repe();
    if (!card || !card->audio || card->audio->empty()) return std::nullopt;
    const std::string path = card->mediaPath(*card->audio);
    if (path.empty()) return std::nullopt;
    return path;
}
