#pragma once
// The follow-reading card ("REPE"): the sentence to read after the model
// recording, scored by the speech front end and turned into a grade. This is
// the card's first form: sentence, model audio, speaking cycle and grade.
#include <memory>
#include <optional>
#include <string>

#include "cards/QNCardREPE.h"
#include "cards/QNScoreLevel.h"
#include "cards/QNSpeechViewBase.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

class QNSenFollowView : public QNSpeechViewBase {
public:
    static constexpr const char* kViewClass = "QNSenFollowView";
    static constexpr const char* kTitle = "请跟读:";
    static constexpr const char* kCategory = "getFeedback";
    static constexpr const char* kPlayEvent = "FollowPlayBtn";
    static constexpr const char* kDataErrorTitle = "数据错误";
    static constexpr const char* kDataErrorMessage = "文件解析出错，请重试";

    static std::shared_ptr<QNSenFollowView> create(const ui::Rect& frame, const std::shared_ptr<QNCardBase>& card);
    // Registers the view under its class name for the card screen.
    static void registerViewClass();

    // The grade a score earns: 5 → a ... 1 → e, 6 → none, anything else e.
    static QNScoreLevel gradeForScore(long long score);

    void generateSenView() override;
    void triggerPlay() override;
    void didGetSpeechResult(const nlohmann::json& result, QNSpeechResultSource source) override;
    std::vector<std::shared_ptr<ui::View>> hitViews() override { return {queLabel}; }

    std::optional<std::string> script() const override;
    std::optional<std::string> catagory() const override { return std::string(kCategory); }
    std::optional<std::string> voiceID() const override;
    std::optional<std::string> menterVoicePath() const override;

    // The model recording: by the card itself (no sender) or the speaker button.
    void playSen(bool fromButton);
    void showTips();
    // The sentence shown: the question without its key-word marks.
    std::string sentence() const;

    std::shared_ptr<ui::Button> speakerBtn;
    std::shared_ptr<ui::Label> queLabel;

private:
    QNSenFollowView(const ui::Rect& frame, std::shared_ptr<QNCardBase> card);
    std::shared_ptr<QNCardREPE> repe() const { return std::dynamic_pointer_cast<QNCardREPE>(card()); }
    int playType_ = 0;
};
