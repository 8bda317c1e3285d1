/*
 * Lays out a sentence-making exercise above the recording part inherited from the speech base
 * class, and turns the recogniser's result into a right or wrong grade. generateSenView() stacks
 * title, prompt and word tags, and stores the scoring text that script() returns. When a result
 * arrives, the grade is recorded first and then passed to the delegate along with the card's
 * feedback. Tapped words go from the tag list to the delegate's tip, and the tags are cleared
 * again when the tip hides.
 */
#include "cards/QNMakeSenView.h"

#include "kit/CardPanelGeometry.h"
#include "kit/Palette.h"
#include "kit/XAppearance.h"

QNMakeSenView::QNMakeSenView(const ui::Rect& frame, std::shared_ptr<QNCardBase> card)
    : QNSpeechViewBase(frame, std::move(card)) {}

std::shared_ptr<QNMakeSenView> QNMakeSenView::create(const ui::Rect& frame, const std::shared_ptr<QNCardBase>& card) {
    auto view = std::shared_ptr<QNMakeSenView>(new QNMakeSenView(frame, card));
    view->didCreate();
    // Runs after construction because it is virtual and needs shared_from_this().
    view->generateSenView();
    return view;
}

void QNMakeSenView::registerViewClass() {
    QNCardViewBase::registerViewClass(kViewClass, [](const ui::Rect& frame, const std::shared_ptr<QNCardBase>& card) {
        return std::static_pointer_cast<QNCardViewBase>(create(frame, card));
    });
}

std::string QNMakeSenView::scoringText(const std::string& answer, const std::vector<std::string>& parts) {
    std::string text = answer;
    for (const auto& part : parts) text += kSeparator + part;
    return text;
}

// Each view is placed from the bottom edge of the one above, so a view must have its final frame
// before the next is built. A card of another kind makes sentence() null, and the prompt and tags
// are then empty.
void QNMakeSenView::generateSenView() {
    const double u = cardpanel::screenUnit();
    const double width = frame().size.width;
    auto card = sentence();

    titleView_ = std::make_shared<ui::Label>();
    titleView_->setFont(XSystemFont(16));
    titleView_->setTextColor(XColorWithHex(palette::kLineGrey));
    titleView_->setBackgroundColor(ui::Color::clear());
    titleView_->setUserInteractionEnabled(false);
    titleView_->setText(kTitle);
    titleView_->setFrame(ui::Rect(20 * u, 29 * u, 0, 0));
    titleView_->sizeToFit();
    addSubview(titleView_);

    promptLabel = std::make_shared<ui::Label>();
    promptLabel->setFont(ui::Font::boldSystemFont(16));
    promptLabel->setTextColor(ui::Color::black());
    promptLabel->setBackgroundColor(ui::Color::clear());
    promptLabel->setNumberOfLines(0);
    promptLabel->setText(card && card->question ? *card->question : "");
    // Leaves a margin of 20 units on both sides; the label takes the height its wrapped text
    // needs.
    const ui::Size fit = promptLabel->sizeThatFits({width - 40 * u, cardpanel::kUnbounded});
    promptLabel->setFrame(ui::Rect(20 * u, titleView_->frame().maxY() + 29 * u, fit.width, fit.height));
    addSubview(promptLabel);

    std::vector<std::string> parts;
    const size_t count = card && card->parts ? card->parts->size() : 0;
    for (size_t i = 0; i < count; ++i) {
        const auto part = card->partAtIndex(i);
        // A part without text is kept as an empty string, so the tags and the scoring text still
        // line up with the card's parts by index.
        parts.push_back(part && part->part ? *part->part : "");
    }
    tagList = std::make_shared<DWTagList>(ui::Rect(10 * u, promptLabel->frame().maxY() + 16, width - 20 * u, 300));
    tagList->setTags(parts);
    // The tag list belongs to this view and keeps the closure, so the closure holds the view
    // weakly to avoid a cycle.
    std::weak_ptr<QNMakeSenView> weak = std::static_pointer_cast<QNMakeSenView>(shared_from_this());
    tagList->showWords = [weak](DWTagList& list, const QNDictWords& words) {
        if (auto self = weak.lock()) self->showWords(words, list);
    };
    addSubview(tagList);
    // Built from the same strings as the tags, and in place before the base class adds its own
    // part.
    orgData_ = scoringText(card && card->answer ? *card->answer : "", parts);

    QNSpeechViewBase::generateSenView();
}

void QNMakeSenView::triggerPlay() {
    QNSpeechViewBase::triggerPlay();
    // Set after the base class has run, so the record status is the last one applied.
    setBottomStatus(QNCardBottomRecord);
}

std::vector<std::shared_ptr<ui::View>> QNMakeSenView::hitViews() { return tagList->subviews(); }

void QNMakeSenView::tipDidHide(QNCardTipView&) { tagList->clearQNAttributes(); }

// The tags' marks are cleared even when the look-up found nothing; the tip is asked for only when
// there are words.
void QNMakeSenView::showWords(const QNDictWords& words, DWTagList& from) {
    from.clearQNAttributes();
    if (!words.empty())
        if (auto d = delegate()) d->showTipWords(words);
}

void QNMakeSenView::didGetSpeechResult(const QNSpeechResult& result) {
    QNSpeechViewBase::didGetSpeechResult(result);
    indicatorView_->stopAnimating();
    // Grading has just two outcomes: a score of 0 is wrong and any other score is right, so 1 and
    // 90 count the same.
    const QNScoreLevel grade = result.score == 0 ? QNScoreLevelWrong : QNScoreLevelRight;
    // Recorded before the delegate is checked, so the score is kept even when no delegate is set.
    updateScore(static_cast<int64_t>(grade));
    auto d = delegate();
    if (!d) return;
    auto c = sentence();
    // The feedback's content is handed over before showRebackView() is called at the end.
    d->prepareRebackView({{"evaluation", c->evaluation.value_or("")},
                          {"answer", c->answer.value_or("")},
                          {"type", c->type.value_or("")}},
                         true);
    d->setBottomStatus(QNCardBottomNext);
    d->showScoreLevel(grade);
    d->showRebackView();
}

// Gives no path when the card is of another kind or names no audio.
std::optional<std::string> QNMakeSenView::menterVoicePath() const {
    auto c = sentence();
    if (!c || !c->audio) return std::nullopt;
    return c->mediaPath(*c->audio);
}
