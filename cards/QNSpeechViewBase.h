#pragma once
// Base of the card views that record a spoken answer: record (each
// recording in a place of its own), stop, refuse an answer over 30 seconds
// or one the recorder or the device's scorer could not write (said on the
// card in place of its title, until the learner records again), send the
// recording to the speech front end (an answer in which the scorer heard
// nothing keeps its grade and says so in the same place), hand its result on
// to the card, show progress in the blinking status line, play the model's
// and the learner's audio from the review panel, and drive the card screen's
// bottom bar. Subclasses give the reference text, the category, the
// voice id and the model audio. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cards/QNCardViewBase.h"
#include "cards/Speaker.h"
#include "kit/CardPanelGeometry.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "speech/QNAnswerNotice.h"
#include "speech/QNLocalSpeechEngine.h"
#include "speech/QNMarkingView.h"
#include "speech/QNRecorder.h"
#include "speech/QNSpeechEngine.h"
#include "speech/QNSpeechEngineTypes.h"
#include "speech/QNSpeechResult.h"

class QNSpeechViewBase : public QNCardViewBase, public SpeakerDelegate {
public:
    static constexpr double kMaxAnswerSeconds = 30;
    static constexpr double kTooLongHintSeconds = 2;
    static constexpr const char* kRecordingText = "录音中";
    static constexpr const char* kMentorVoiceText = "大师原音";
    static constexpr const char* kOwnVoiceText = "你的原音";
    static constexpr const char* kTooLongHint = "录音时间过长";
    static constexpr const char* kNotRecordedText = QNAnswerNotice::kNotSaved;
    static constexpr const char* kFailedTitle = "网络异常";
    static constexpr const char* kFailedMessage = "网络连接超时，请重试";
    static constexpr const char* kFailedButton = "我知道了";
    static constexpr const char* kWillResignActiveNotification = ui::kApplicationWillResignActiveNotification;
    // Bottom bar values of the speaking cycle.
    static constexpr QNCardBottomStatus kStatusRecording = QNCardBottomRecording | QNCardBottomRecordingLevel;
    static constexpr QNCardBottomStatus kStatusScoring = 0;

    ~QNSpeechViewBase() override;

    // Subclass hooks.
    virtual std::optional<std::string> script() const { return std::nullopt; }
    virtual std::optional<std::string> catagory() const { return std::nullopt; }
    virtual std::optional<std::string> voiceID() const { return std::nullopt; }
    virtual bool isDial() const { return false; }
    virtual std::optional<std::string> menterVoicePath() const { return std::nullopt; }
    virtual std::string voicePath() const { return recorder_->path(); }
    bool shouldShowReback() const override { return true; }

    // Called by the subclass once its views exist: the card screen hears the
    // recorder's levels; the status line moves onto the title.
    virtual void generateSenView();
    void recordStart();
    void record() override;
    void stopRecord() override;
    // The recording stopped: send it (talk cards let the partner answer first).
    virtual void recorded();
    // The recording, or the device scorer's working files, could not be
    // written: it is not graded, the card says so and the learner records
    // again.
    void recordingFailed();
    void sendData();
    // The text sent for scoring: "%" read out, and every byte outside
    // printable ASCII, every comma and colon a space.
    static std::string handleScript(std::string text);

    // A result came; the base marks it, frees the bottom bar and tells the
    // card screen whether the device scored it.
    virtual void didGetSpeechResult(const QNSpeechResult& result);
    virtual void getResultFailed();
    void endPlay() override;
    void willEndPlay() override;
    void rebackViewDidClickButtonType(QNCardRebackView& view, uint64_t type) override;

    bool nextFlag() const { return nextFlag_; }
    bool recording() const { return recording_; }
    const std::shared_ptr<QNRecorder>& recorder() const { return recorder_; }
    const std::shared_ptr<QNMarkingView>& markingView() const { return markingView_; }
    // What the card says in place of its title (a recording not saved).
    const std::shared_ptr<ui::Label>& noticeLabel() const { return noticeLabel_; }
    const std::shared_ptr<ui::Label>& titleView() const { return titleView_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& indicatorView() const { return indicatorView_; }
    const std::shared_ptr<Speaker>& speaker() const { return speaker_; }

protected:
    QNSpeechViewBase(const ui::Rect& frame, std::shared_ptr<QNCardBase> card);
    // Second step of construction, once the view is shared.
    void didCreate();
    void setBottomStatus(QNCardBottomStatus status);
    void showMarking(const std::string& text);
    void hideMarking();
    void showNotice(const std::string& text);
    void hideNotice();
    void playForReview(const std::string& path, const std::string& text);
    void setRecording(bool recording) { recording_ = recording; }

    std::shared_ptr<Speaker> speaker_;
    std::shared_ptr<ui::Label> titleView_;
    std::shared_ptr<ui::ActivityIndicatorView> indicatorView_;

private:
    // The front end's result, read for the card's category: one not saved
    // asks for another recording, any other is the card's result.
    void takeResult(const nlohmann::json& result, const std::string& category, QNSpeechResultSource source);

    std::shared_ptr<QNRecorder> recorder_;
    // Where the last recording is, kept for the learner to hear it again.
    std::shared_ptr<QNLocalSpeechEngine::Answer> answer_;
    std::shared_ptr<QNMarkingView> markingView_;
    std::shared_ptr<ui::Label> noticeLabel_;
    sys::ObserverToken resignToken_{};
    bool nextFlag_ = false;
    bool recording_ = false;
};
