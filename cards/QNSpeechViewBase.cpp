/*
 * Takes a spoken answer through one cycle: record opens a new answer, stopRecord checks what the
 * recorder wrote, sendData hands it to the scorer, and takeResult turns the reply into a notice, a
 * request to record again or the card's result. recording_ blocks the review buttons and lets
 * willEndPlay act, while nextFlag_ remembers that a result has come and so picks the bottom bar
 * after a failed or dropped recording. The scoring and playback callbacks hold the view weakly, so
 * a card may go away while either is under way.
 */
#include "cards/QNSpeechViewBase.h"

#include <algorithm>

#include "kit/XAppearance.h"
#include "kit/XAudioManager.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"
#include "speech/QNLocalSpeechEngine.h"
#include "speech/QNRecorderPermission.h"
#include "speech/QNResultAdapter.h"
#include "speech/QNSpeechEngine.h"

namespace {
// A notice the learner must not miss, among the card's greys.
constexpr int kNoticeColor = 0xE64340;
}  // namespace

QNSpeechViewBase::QNSpeechViewBase(const ui::Rect& frame, std::shared_ptr<QNCardBase> card)
    : QNCardViewBase(frame, std::move(card)) {
    recorder_ = QNRecorder::create();
    markingView_ = QNMarkingView::create(ui::Rect());
    markingView_->setHidden(true);
    addSubview(markingView_);
    noticeLabel_ = std::make_shared<ui::Label>();
    noticeLabel_->setFont(XSystemFont(QNMarkingView::kTextFontSize));
    noticeLabel_->setTextColor(XColorWithHex(kNoticeColor));
    noticeLabel_->setNumberOfLines(0);
    noticeLabel_->setBackgroundColor(ui::Color::clear());
    noticeLabel_->setUserInteractionEnabled(false);
    noticeLabel_->setHidden(true);
    addSubview(noticeLabel_);
    indicatorView_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
}

void QNSpeechViewBase::didCreate() {
    // shared_from_this needs an owning shared_ptr, which does not exist yet inside the
    // constructor, so the observer is registered in this second step.
    auto self = std::static_pointer_cast<QNSpeechViewBase>(shared_from_this());
    // Leaving the app while recording discards the recording.
    resignToken_ = sys::NotificationCenter::shared().addWeakObserver<QNSpeechViewBase>(
        kWillResignActiveNotification, self, [](QNSpeechViewBase& view, const sys::Notification&) { view.willEndPlay(); });
}

QNSpeechViewBase::~QNSpeechViewBase() {
    if (resignToken_) sys::NotificationCenter::shared().removeObserver(resignToken_);
    // recorder() hands out the shared pointer, so letting go of the view's own reference need not
    // end a running recording.
    if (recorder_ && recorder_->isRecording()) recorder_->breakRecording();
}

void QNSpeechViewBase::setBottomStatus(QNCardBottomStatus status) {
    if (auto d = delegate()) d->setBottomStatus(status);
}

// The status line, the notice and the title share one place: one shows.
void QNSpeechViewBase::showMarking(const std::string& text) {
    noticeLabel_->setHidden(true);
    markingView_->setText(text);
    markingView_->setHidden(false);
    if (titleView_) titleView_->setHidden(true);
}

void QNSpeechViewBase::hideMarking() {
    markingView_->setHidden(true);
    // A notice still up keeps the title hidden. When a result brings a notice, the scoring
    // callback runs showNotice first and hideMarking after it, and without this check the title
    // would come back on top of the notice.
    if (titleView_) titleView_->setHidden(!noticeLabel_->hidden());
}

void QNSpeechViewBase::showNotice(const std::string& text) {
    markingView_->setHidden(true);
    // From the title's place across the card, as many lines as it takes.
    const ui::Point origin = titleView_ ? titleView_->frame().origin : ui::Point{};
    // The title's left margin is repeated on the right: an x of 20 on a card 320 wide leaves 280.
    // The floor of 0 covers a card narrower than both margins.
    const double width = std::max(0.0, bounds().size.width - 2 * origin.x);
    noticeLabel_->setText(text);
    const ui::Size fit = noticeLabel_->sizeThatFits(ui::Size{width, bounds().size.height});
    noticeLabel_->setFrame(ui::Rect(origin.x, origin.y, width, fit.height));
    noticeLabel_->setHidden(false);
    bringSubviewToFront(noticeLabel_);
    if (titleView_) titleView_->setHidden(true);
}

void QNSpeechViewBase::hideNotice() {
    noticeLabel_->setHidden(true);
    if (titleView_) titleView_->setHidden(!markingView_->hidden());
}

// Needs the title laid out already, since the status line copies its origin. With no title, the
// status line stays where it was.
void QNSpeechViewBase::generateSenView() {
    recorder_->setDelegate(recorderDelegate());
    if (titleView_) markingView_->setFrame(ui::Rect(titleView_->frame().origin, markingView_->frame().size));
    markingView_->sizeToFit();
    bringSubviewToFront(markingView_);
    markingView_->setHidden(true);
}

void QNSpeechViewBase::recordStart() { QNRecorderPermission::checkPermission(); }

void QNSpeechViewBase::record() {
    recordStart();
    hideNotice();
    setBottomStatus(kStatusRecording);
    recorder_->setDelegate(recorderDelegate());
    // Each recording in a place of its own; the one before goes with it.
    auto answer = QNLocalSpeechEngine::newAnswer();
    recorder_->setPath(answer->wav);
    recorder_->record();
    // Replaced after the recorder has moved to the new path, so the old folder is not released
    // while the recorder still points into it. A scoring under way holds its own reference.
    answer_ = std::move(answer);
    showMarking(kRecordingText);
    recording_ = true;
}

void QNSpeechViewBase::stopRecord() {
    indicatorView_->startAnimating();
    // The recorder has to be stopped before forRecording judges what it wrote.
    recorder_->stop();
    setBottomStatus(kStatusScoring);
    hideMarking();
    if (QNAnswerNotice::forRecording(*recorder_)) return recordingFailed();
    recorded();
}

void QNSpeechViewBase::recordingFailed() {
    indicatorView_->stopAnimating();
    recording_ = false;
    showNotice(kNotRecordedText);
    // A card that already has a result keeps its way on to the next one; a card without one goes
    // back to Record.
    setBottomStatus(nextFlag_ ? QNCardBottomNext : QNCardBottomRecord);
}

void QNSpeechViewBase::recorded() {
    sendData();
    // From here willEndPlay returns at once, so leaving the app during scoring does not reset the
    // bottom bar.
    recording_ = false;
}

void QNSpeechViewBase::sendData() {
    // Exactly 30 seconds still goes to the scorer; anything longer is refused, with or without a
    // window to show the hint in.
    if (recorder_->lastLength() > kMaxAnswerSeconds) {
        if (auto window = ui::Window::keyWindow()) {
            auto hud = ui::ProgressHUD::showHUDAddedTo(window, true);
            hud->mode = ui::ProgressHUDMode::Text;
            hud->labelText = kTooLongHint;
            hud->removeFromSuperViewOnHide = true;
            hud->hideAfterDelay(true, kTooLongHintSeconds);
        }
        setBottomStatus(QNCardBottomRecord);
        return;
    }
    showMarking(QNMarkingView::kScoringText);
    std::weak_ptr<QNSpeechViewBase> weak = std::static_pointer_cast<QNSpeechViewBase>(shared_from_this());
    // Read once and captured, so the reply is interpreted under the same category it was sent
    // with.
    const std::string category = catagory().value_or("");
    // The answer's folder stays until the scoring has reported, even past
    // this card: its recording's path holds good only while it lives.
    QNSpeechEngine::sharedInstance().getFeedbackCatagory(
        script().value_or(""), voicePath(), recorder_->mp3Path(), voiceID(), isDial(), category,
        [weak, category, answer = answer_](const std::optional<nlohmann::json>& result, QNSpeechResultSource source) {
            auto self = weak.lock();
            if (!self) return;
            if (result) self->takeResult(*result, category, source);
            else self->getResultFailed();
            self->hideMarking();
        });
}

void QNSpeechViewBase::takeResult(const nlohmann::json& result, const std::string& category,
                                  QNSpeechResultSource source) {
    QNSpeechResult adapted = QNResultAdapter::resultAdapter(result, category);
    adapted.offline = source == QNSpeechResultSourceLocal;
    // Checked before didGetSpeechResult, which would set nextFlag_ and offer the next card for an
    // answer that was not graded.
    if (adapted.notSaved()) return recordingFailed();
    if (adapted.notice) showNotice(*adapted.notice);
    didGetSpeechResult(adapted);
}

void QNSpeechViewBase::didGetSpeechResult(const QNSpeechResult& result) {
    nextFlag_ = true;
    setBottomStatus(QNCardBottomNext);
    if (auto d = delegate()) d->setOffline(result.offline);
}

void QNSpeechViewBase::getResultFailed() {
    indicatorView_->stopAnimating();
    auto alert = std::make_shared<ui::AlertView>(kFailedTitle, kFailedMessage, kFailedButton, std::vector<std::string>{});
    alert->show();
}

void QNSpeechViewBase::endPlay() {
    if (speaker_) speaker_->stop();
    if (recorder_->isRecording()) recorder_->stop();
    hideMarking();
    recording_ = false;
}

void QNSpeechViewBase::willEndPlay() {
    if (!recording_) return;
    // endPlay stops the recorder without going through recorded(), so the dropped recording is not
    // sent for scoring.
    endPlay();
    setBottomStatus(nextFlag_ ? QNCardBottomNext : QNCardBottomRecord);
}

void QNSpeechViewBase::playForReview(const std::string& path, const std::string& text) {
    std::weak_ptr<QNSpeechViewBase> weak = std::static_pointer_cast<QNSpeechViewBase>(shared_from_this());
    XAudioManager::playAudioStartComplete(
        path,
        [weak, text] {
            if (auto self = weak.lock()) self->showMarking(text);
        },
        [weak] {
            if (auto self = weak.lock()) self->hideMarking();
        });
}

void QNSpeechViewBase::rebackViewDidClickButtonType(QNCardRebackView& /*view*/, uint64_t type) {
    if (recording_) return;
    if (type == QNRebackButtonRetry) {
        // Playback is cancelled before recording begins, so that review audio does not sound into
        // the new answer.
        XAudioManager::cancel();
        record();
    } else if (type == QNRebackButtonMentor) {
        playForReview(menterVoicePath().value_or(""), kMentorVoiceText);
    } else if (type == QNRebackButtonMine) {
        playForReview(voicePath(), kOwnVoiceText);
    }
}

std::string QNSpeechViewBase::handleScript(std::string text) {
    // The search resumes 8 characters on, the length of " percent". In "5% up" the sign at index 1
    // becomes indexes 1 to 8, and the search goes on from 9.
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 8)) text.replace(at, 1, " percent");
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Works byte by byte, so a UTF-8 letter of two bytes leaves two spaces.
        if (byte < 32 || byte > 126 || c == ',' || c == ':') c = ' ';
    }
    return text;
}
