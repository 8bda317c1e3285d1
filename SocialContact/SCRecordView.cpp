#include "SocialContact/SCRecordView.h"

#include <cstdio>
#include <limits>

#include "SocialContact/SCTheme.h"
#include "kit/ViewSizes.h"
#include "kit/XAudioManager.h"
#include "kit/XNavigationController.h"
#include "platform/sys/AudioSession.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/Timer.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Screen.h"
#include "speech/AACRecorder/AudioRecorder.h"
#include "speech/AACRecorder/AudioUtil.h"

namespace {

constexpr const char* kHoldToRecord = "长按开始录音";
constexpr const char* kReleaseToEnd = "松手结束录音";
constexpr const char* kReleaseToCancel = "松手取消录音";
constexpr const char* kProgressKey = "Progress";
constexpr double kProgressHeight = 2;

std::shared_ptr<ui::Image> roundedGreen(ui::Size size, double radius) {
    const double scale = ui::Screen::scale();
    auto image = std::make_shared<ui::Image>(static_cast<int>(size.width * scale),
                                             static_cast<int>(size.height * scale), scale);
    ui::Canvas canvas(*image, true);
    canvas.fillRect(ui::Rect(ui::Point{0, 0}, size), SCThemeColor(), 1, radius);
    return image;
}

}  // namespace

SCRecordButton::SCRecordButton() {
    setImage(SCResourceImage("icon_recording_normal"));
    setImage(SCResourceImage("icon_recording_pressed"), ui::StateHighlighted);
    setClipsToBounds(true);
    animateLayer_ = std::make_shared<ui::View>(ui::Rect(40, 25, 20, 35));
    animateLayer_->setBackgroundColor(SCThemeColor());
}

void SCRecordButton::setHighlighted(bool highlighted) {
    if (highlighted != this->highlighted()) {
        if (highlighted) {
            insertSubviewAt(animateLayer_, 0);
            ui::LayerAnimation pulse;
            pulse.keyPath = "path";
            pulse.values = {35, 1};  // the bar's height, from full to a line and back
            pulse.duration = 0.7;
            pulse.repeatCount = static_cast<double>(std::numeric_limits<std::int64_t>::max());
            pulse.timingFunctions = {"easeInEaseOut"};
            animateLayer_->layer().addAnimation(pulse, "RecordAnimation");
        } else {
            animateLayer_->layer().removeAnimation("RecordAnimation");
            animateLayer_->removeFromSuperview();
        }
    }
    ui::Button::setHighlighted(highlighted);
}

SCRecordView::SCRecordView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::white());
    stateLabel = std::make_shared<ui::Label>();
    stateLabel->setTextColor(SCGray(164));
    stateLabel->setFont(ui::Font::systemFont(12));
    stateLabel->setBackgroundColor(ui::Color::clear());
    stateLabel->setText(kHoldToRecord);
    addSubview(stateLabel);
    layoutStateLabel();

    sys::AudioSession::shared().setCategory(sys::AudioCategory::kPlayAndRecord,
                                            sys::kAudioOptionAllowBluetooth | sys::kAudioOptionDefaultToSpeaker);
    recorder_ = std::make_unique<AudioRecorder>();

    timeLabel = std::make_shared<ui::Label>(ui::Rect(65, 70, 0, 0));
    timeLabel->setTextColor(SCGray(164));
    timeLabel->setFont(ui::Font::systemFont(16));
    timeLabel->setAutoresizingMask(ui::FlexibleRightMargin | ui::FlexibleBottomMargin);
    timeLabel->setHidden(true);
    addSubview(timeLabel);

    recordButton = std::make_shared<SCRecordButton>();
    recordButton->sizeToFit();
    recordButton->addTarget(ui::TouchDown, [this](ui::Control&) { recordButtonTouchDown(); });
    recordButton->addTarget(ui::TouchUpInside, [this](ui::Control&) { recordButtonTouchUpInside(); });
    // A touch the system takes away ends like a release off the button:
    // otherwise the microphone would stay on until the time limit.
    recordButton->addTarget(ui::TouchUpOutside | ui::TouchCancel,
                            [this](ui::Control&) { recordButtonTouchUpOutside(); });
    recordButton->addTarget(ui::TouchDragEnter, [this](ui::Control&) { recordButtonMoveInside(); });
    recordButton->addTarget(ui::TouchDragExit, [this](ui::Control&) { recordButtonTouchMoveOut(); });
    addSubview(recordButton);

    progressLayer = std::make_shared<ui::View>(ui::Rect(0, 0, 0, kProgressHeight));
    progressLayer->setBackgroundColor(SCThemeColor());
    addSubview(progressLayer);

    recordedButton = ui::Button::create();
    recordedButton->setFrame(ui::Rect(0, 0, 120, 40));
    recordedButton->setBackgroundImage(roundedGreen({120, 40}, 13));
    recordedButton->setTitleColor(ui::Color::white());
    recordedButton->titleLabel()->setFont(ui::Font::systemFont(14));
    recordedButton->addTarget(ui::TouchUpInside, [this](ui::Control&) { playRecord(); });
    addSubview(recordedButton);
    deleteButton = ui::Button::create();
    deleteButton->setImage(SCResourceImage("icon_close_normal"));
    deleteButton->setImage(SCResourceImage("icon_close_pressed"), ui::StateHighlighted);
    deleteButton->sizeToFit();
    deleteButton->addTarget(ui::TouchUpInside, [this](ui::Control&) { deleteButtonAction(); });
    addSubview(deleteButton);

    setState(Idle);
}

SCRecordView::~SCRecordView() {
    *alive_ = false;
    stopClock();
}

void SCRecordView::setState(unsigned long long state) {
    if (state == state_.value()) return;
    const bool recorded = state & Recorded;
    recordButton->setHidden(recorded);
    stateLabel->setHidden(recorded);
    progressLayer->setHidden(recorded);
    recordedButton->setHidden(!recorded);
    deleteButton->setHidden(!recorded);
    timeLabel->setHidden(!(state & Recording));
    state_.set(state);
}

double SCRecordView::audioDuration() const {
    return state() == Recorded ? static_cast<double>(recordedTime) : 0.0;
}

std::string SCRecordView::recordFilePath() const { return recorder_->recordedFilePath(); }

void SCRecordView::setDragBack(bool on) {
    auto vc = viewController(*this);
    auto nav = vc ? std::dynamic_pointer_cast<KKNavigationController>(vc->navigationController()) : nullptr;
    if (nav) nav->canDragBack = on;
}

void SCRecordView::recordButtonTouchDown() {
    setDragBack(false);
    stateLabel->setText(kReleaseToEnd);
    layoutStateLabel();
    executeBeginAudioRecord();
    startDate = sys::Clock::now();
    setState(Recording);
    progressLayer->setFrame(ui::Rect(0, 0, 0, kProgressHeight));
    ui::LayerAnimation grow;
    grow.keyPath = "path";
    grow.values = {0, bounds().size.width};  // the bar's width
    grow.duration = static_cast<double>(kMaxSeconds);
    progressLayer->layer().addAnimation(grow, kProgressKey);
    recordedTime = 0;
    timerAction();
    stopClock();
    timeLabelTimer_ = sys::Timer::schedule(sys::seconds(1), true, [this](sys::Timer& t) {
        auto keep = t.shared_from_this();
        timerAction();
    });
}

void SCRecordView::executeBeginAudioRecord() {
    if (!recorder_->prepareToRecord()) return;
    std::weak_ptr<bool> alive = alive_;
    AudioUtil::hasRecordGranted([this, alive](bool granted) {
        // The answer may come on another thread; the recorder lives on the main one.
        auto onMain = [this, alive, granted] {
            if (!alive.lock() || !*alive.lock()) return;
            if (!granted) {
                if (auto d = recorder_->delegate()) d->audioRecordNotGranted();
                return;
            }
            AudioUtil::switchToSpeakerMode();
            recorder_->record(kMaxSeconds);
        };
        if (sys::isMainThread()) onMain();
        else sys::post(onMain);
    });
}

void SCRecordView::timerAction() {
    char text[32];
    std::snprintf(text, sizeof text, "%lld\"", static_cast<long long>(recordedTime));
    timeLabel->setText(text);
    layoutTimeLabel();
    ++recordedTime;
    // What the growing bar shows at this tick.
    const double shown = static_cast<double>(std::min<std::int64_t>(recordedTime - 1, kMaxSeconds));
    progressLayer->setFrame(ui::Rect(0, 0, bounds().size.width * shown / kMaxSeconds, kProgressHeight));
    if (recordedTime > kMaxSeconds) {
        stopClock();
        const bool onButton = recordButton->highlighted();
        recordButton->cancelTracking();
        if (onButton) recordButtonTouchUpInside();
        else recordButtonTouchUpOutside();
    }
}

void SCRecordView::stopClock() {
    if (timeLabelTimer_) timeLabelTimer_->invalidate();
    timeLabelTimer_.reset();
}

void SCRecordView::recordButtonUp() {
    stopClock();
    progressLayer->layer().removeAnimation(kProgressKey);
    progressLayer->setFrame(ui::Rect(0, 0, 0, kProgressHeight));
    stateLabel->setText(kHoldToRecord);
    layoutStateLabel();
    recorder_->completeRecord();
}

void SCRecordView::recordButtonTouchUpInside() {
    setDragBack(true);
    recordButtonUp();
    const double length = startDate ? sys::toSeconds(sys::Clock::now() - *startDate) : 0.0;
    char title[32];
    std::snprintf(title, sizeof title, length > 1 ? "%.0f\"" : "%.2f\"", length);
    recordedButton->setTitle(title);
    recordedButton->setNeedsLayout();
    recordedButton->layoutIfNeeded();
    setState(Recorded);
}

void SCRecordView::recordButtonTouchUpOutside() {
    setDragBack(true);
    recordButtonUp();
    recorder_->cancelRecord();
}

void SCRecordView::recordButtonMoveInside() {
    stateLabel->setText(kReleaseToEnd);
    layoutStateLabel();
}

void SCRecordView::recordButtonTouchMoveOut() {
    stateLabel->setText(kReleaseToCancel);
    layoutStateLabel();
}

void SCRecordView::playRecord() { XAudioManager::playAudio(recordFilePath()); }

void SCRecordView::deleteButtonAction() {
    auto alert = std::make_shared<ui::AlertView>("确定删除录音", "", "取消", std::vector<std::string>{"删除"});
    std::weak_ptr<bool> alive = alive_;
    alert->onClick = [this, alive](ui::AlertView& a, int index) {
        auto live = alive.lock();
        if (!live || !*live || index == a.cancelButtonIndex) return;
        setState(Idle);
        recorder_->cleanResource();
    };
    alert->show();
}

void SCRecordView::layoutStateLabel() {
    stateLabel->sizeToFit();
    const ui::Size s = stateLabel->frame().size;
    stateLabel->setFrame(ui::Rect((bounds().size.width - s.width) / 2, 7, s.width, s.height));
}

void SCRecordView::layoutTimeLabel() {
    timeLabel->sizeToFit();
    timeLabel->setFrame(ui::Rect(65, 70, timeLabel->frame().size.width, timeLabel->frame().size.height));
}

void SCRecordView::layoutSubviews() {
    const ui::Rect b = bounds();
    recordButton->setCenter({b.midX(), b.midY()});
    recordedButton->setCenter(recordButton->center());
    deleteButton->setCenter({recordedButton->frame().maxX(), recordedButton->frame().minY()});
    layoutTimeLabel();
    layoutStateLabel();
}
