#pragma once
// The reply bar's voice panel: hold the record button to record, let go on
// it to keep the recording, drag off and let go to drop it; a recording
// ends by itself after 120 s. A kept recording shows as a green button with
// its length, which plays it, and a delete button.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "SocialContact/SCObservable.h"
#include "platform/sys/Clock.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

class AudioRecorder;
namespace sys {
class Timer;
}

// The record button, with a pulsing bar under its image while pressed.
class SCRecordButton : public ui::Button {
public:
    SCRecordButton();
    void setHighlighted(bool highlighted) override;
    // The pulsing bar; in the button only while it is highlighted.
    const std::shared_ptr<ui::View>& animateLayer() const { return animateLayer_; }

private:
    std::shared_ptr<ui::View> animateLayer_;
};

class SCRecordView : public ui::View {
public:
    enum State : unsigned long long { Idle = 1, Recording = 2, Recorded = 4 };
    // The longest recording, in clock ticks of a second.
    static constexpr std::int64_t kMaxSeconds = 120;

    explicit SCRecordView(const ui::Rect& frame = ui::Rect());
    ~SCRecordView() override;

    unsigned long long state() const { return state_.value(); }
    // Setting the current state again does nothing.
    void setState(unsigned long long state);
    // The state as a signal (for the bar's badge).
    SCObservable<unsigned long long>& stateSignal() { return state_; }
    // Seconds of the kept recording in clock ticks (whole seconds held + 1);
    // 0 unless a recording is kept.
    double audioDuration() const;
    // The recorder's file; empty before the first recording.
    std::string recordFilePath() const;

    std::shared_ptr<SCRecordButton> recordButton;
    std::shared_ptr<ui::Label> stateLabel, timeLabel;
    // The bar along the top edge that grows while recording.
    std::shared_ptr<ui::View> progressLayer;
    std::shared_ptr<ui::Button> recordedButton, deleteButton;
    std::optional<sys::TimePoint> startDate;
    std::int64_t recordedTime = 0;

    void playRecord();
    void deleteButtonAction();
    void recordButtonTouchDown();
    void recordButtonTouchUpInside();
    void recordButtonTouchUpOutside();
    void recordButtonMoveInside();
    void recordButtonTouchMoveOut();
    void timerAction();
    void layoutSubviews() override;

    AudioRecorder& recorder() { return *recorder_; }

private:
    void executeBeginAudioRecord();
    void recordButtonUp();
    void setDragBack(bool on);
    void layoutStateLabel();
    void layoutTimeLabel();
    void stopClock();

    SCObservable<unsigned long long> state_{0};
    std::unique_ptr<AudioRecorder> recorder_;
    std::shared_ptr<sys::Timer> timeLabelTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
