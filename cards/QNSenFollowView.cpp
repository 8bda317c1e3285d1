#include "cards/QNSenFollowView.h"

#include "kit/CardImages.h"
#include "kit/XAppearance.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "profile/QNLogManager.h"

namespace {
constexpr const char* kSpeakerImage = "voice_pic";
constexpr const char* kSentenceFont = "HelveticaNeue-Light";
constexpr char kKeyWordMark = '@';
constexpr int kPlayedByCard = 1;
constexpr int kPlayedByButton = 3;

double unit() { return ui::Screen::bounds().size.width / 375.0; }

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}
}  // namespace

QNSenFollowView::QNSenFollowView(const ui::Rect& frame, std::shared_ptr<QNCardBase> card)
    : QNSpeechViewBase(frame, std::move(card)) {}

std::shared_ptr<QNSenFollowView> QNSenFollowView::create(const ui::Rect& frame, const std::shared_ptr<QNCardBase>& card) {
    auto view = std::shared_ptr<QNSenFollowView>(new QNSenFollowView(frame, card));
    view->didCreate();
    std::weak_ptr<QNSenFollowView> weak = view;
    view->speaker_ = Speaker::create(
        ui::Rect(-1, 0, 1, 1),
        [weak] {
            if (auto self = weak.lock()) self->speakerBtn->setEnabled(false);
        },
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->speakerBtn->setEnabled(true);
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
    const long long grade = 6 - score;
    return grade >= 0 && grade <= 5 ? static_cast<QNScoreLevel>(grade) : QNScoreLevelE;
}

std::string QNSenFollowView::sentence() const {
    std::string text = card() && card()->question ? *card()->question : std::string();
    std::erase(text, kKeyWordMark);
    return text;
}

void QNSenFollowView::generateSenView() {
    const double u = unit();
    titleView_ = std::make_shared<ui::Label>();
    titleView_->setFrame(ui::Rect(20 * u, 29 * u, 0, 0));
    titleView_->setFont(XSystemFont(16));
    titleView_->setTextColor(XColorWithGray(221));
    titleView_->setText(kTitle);
    titleView_->setBackgroundColor(ui::Color::clear());
    titleView_->setUserInteractionEnabled(false);
    titleView_->sizeToFit();
    addSubview(titleView_);

    speakerBtn = ui::Button::create();
    speakerBtn->setFrame(ui::Rect(20 * u, titleView_->frame().maxY() + 29 * u, 48, 48));
    speakerBtn->setBackgroundColor(ui::Color::clear());
    speakerBtn->setBackgroundImage(cardImageNamed(kSpeakerImage));
    speakerBtn->layer().cornerRadius = 24;
    speakerBtn->setClipsToBounds(true);
    speakerBtn->setTag(1);
    std::weak_ptr<QNSenFollowView> weak = std::static_pointer_cast<QNSenFollowView>(shared_from_this());
    speakerBtn->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->playSen(true);
    });
    addSubview(speakerBtn);

    queLabel = std::make_shared<ui::Label>();
    const double left = speakerBtn->frame().maxX() + 12 * u;
    const double width = frame().size.width - speakerBtn->frame().maxX() - 32 * u;
    queLabel->setFont(ui::Font::fontWithName(kSentenceFont, 18));
    queLabel->setTextColor(XColorWithHex(0x595757));
    queLabel->setBackgroundColor(ui::Color::clear());
    queLabel->setNumberOfLines(0);
    queLabel->setText(sentence());
    const auto fit = queLabel->sizeThatFits(ui::Size{width, 1e6});
    queLabel->setFrame(ui::Rect(left, speakerBtn->frame().minY(), width, std::max(56.0, fit.height)));
    addSubview(queLabel);

    QNSpeechViewBase::generateSenView();
}

void QNSenFollowView::triggerPlay() {
    QNSpeechViewBase::triggerPlay();
    const auto path = menterVoicePath();
    if (path && sys::fileExists(*path))
        playSen(false);
    else
        // Without a model recording there is nothing to wait for.
        setBottomStatus(QNCardBottomRecord);
    showTips();
}

void QNSenFollowView::playSen(bool fromButton) {
    QNLogManager::logLabel(kPlayEvent, card() ? card()->id : std::nullopt);
    if (recording()) return;
    playType_ = fromButton ? kPlayedByButton : kPlayedByCard;
    speaker_->playPath(menterVoicePath().value_or(""));
}

void QNSenFollowView::showTips() {
    auto card = repe();
    if (!card) return;
    const auto tip = card->tipAtIndex(0);
    if (tip && tip->tip)
        if (auto d = delegate()) d->showTip(*tip->tip);
}

void QNSenFollowView::didGetSpeechResult(const nlohmann::json& result, QNSpeechResultSource source) {
    QNSpeechViewBase::didGetSpeechResult(result, source);
    auto d = delegate();
    if (d) d->setBottomStatus(QNCardBottomNext);
    if (!result.is_object()) {
        std::make_shared<ui::AlertView>(kDataErrorTitle, kDataErrorMessage, kFailedButton, std::vector<std::string>{})
            ->show();
        return;
    }
    const auto score = result.find("score");
    const long long s = score != result.end() && score->is_number() ? score->get<long long>() : 0;
    const QNScoreLevel grade = gradeForScore(s);
    updateScore(static_cast<int64_t>(grade));
    if (!d) return;
    d->prepareRebackView({{"evaluation", card()->evaluation.value_or("")}, {"type", card()->type.value_or("")}}, true);
    d->showRebackView();
    d->showScoreLevel(grade);
    d->setBottomStatus(QNCardBottomNext);
}

std::optional<std::string> QNSenFollowView::script() const { return replaceAll(sentence(), "\u2019", "'"); }

std::optional<std::string> QNSenFollowView::voiceID() const { return card() ? card()->id : std::nullopt; }

std::optional<std::string> QNSenFollowView::menterVoicePath() const {
    auto card = repe();
    if (!card || !card->audio || card->audio->empty()) return std::nullopt;
    const std::string path = card->mediaPath(*card->audio);
    if (path.empty()) return std::nullopt;
    return path;
}
