#pragma once
// The question-and-answer card ("SORT"): a tutor asks a spoken question;
// the answer's words are shuffled tiles. The learner orders the tiles
// (graded here by their order) or says the answer (graded by the sentence
// recogniser), choosing with the card screen's answer-mode selector.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cards/QNCardQuestionAnswer.h"
#include "cards/QNDragContentView.h"
#include "cards/QNScoreLevel.h"
#include "cards/QNSpeechViewBase.h"
#include "platform/sys/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

class QNCardAnimateAudioView;

class QNCardQuestionAnswerView : public QNSpeechViewBase {
public:
    static constexpr const char* kViewClass = "QNCardQuestionAnswerView";
    static constexpr const char* kTitle = "问答题";
    static constexpr const char* kDragTitle = "请拖拽作答";
    static constexpr const char* kCategory = "getMKSTResult";
    static constexpr const char* kShareViewClass = "QNCardQuestionAnswerShareView";
    static constexpr uint64_t kModeAudio = 0x800;
    static constexpr uint64_t kModeDrag = 0x1000;

    static std::shared_ptr<QNCardQuestionAnswerView> create(const ui::Rect& frame, const std::shared_ptr<QNCardBase>& card);
    static void registerViewClass();

    // Whether the tile texts, in this order, run through the answer:
    // spaces and case aside, each is found at or after where the one before
    // it ended.
    static bool answerInOrder(const std::vector<std::string>& tiles, const std::string& answer);

    void triggerPlay() override;
    void playQuestion();
    void stopLorix();
    void dragAction();
    void handleAction(uint64_t action, const nlohmann::json& info) override;
    void record() override;
    void recorded() override;
    bool checkAnswer() const;
    void didGetSpeechResult(const QNSpeechResult& result) override;
    uint64_t audioControlStatus() const override;
    void endPlay() override;

    std::optional<std::string> script() const override { return orgData_; }
    std::optional<std::string> catagory() const override { return std::string(kCategory); }
    std::optional<std::string> voiceID() const override { return card() ? card()->id : std::nullopt; }
    bool isDial() const override { return true; }
    std::optional<std::string> menterVoicePath() const override;
    std::string getRealAudioPath(const std::string& name) const { return card() ? card()->mediaPath(name) : ""; }
    uint64_t replyMode() const { return replyMode_; }

    std::shared_ptr<ui::ImageView> lorixView;
    std::shared_ptr<ui::Button> dialogButton;
    std::shared_ptr<QNCardAnimateAudioView> animateAudioView;
    std::shared_ptr<QNDragContentView> dragView;

private:
    QNCardQuestionAnswerView(const ui::Rect& frame, std::shared_ptr<QNCardBase> card);
    std::shared_ptr<QNCardQuestionAnswer> qa() const { return std::dynamic_pointer_cast<QNCardQuestionAnswer>(card()); }
    void build();
    void setWords();
    void playQuestionAudio(bool first);
    void setTitle(const char* text);
    void reviewAndGrade(QNScoreLevel grade, bool gradeFirst);

    std::string orgData_;
    uint64_t replyMode_ = 0;
    std::shared_ptr<sys::Timer> lorixTimer_;
};
