#pragma once
// The talk card ("TALK"): a two-line dialogue as two chat bubbles, one line
// the learner's to speak. When the teacher's line comes first it is a
// question to answer (both lines heard, the learner then answers); else a
// role play in which the learner's line may come first or second.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cards/QNCardTalk.h"
#include "cards/QNDialogueView.h"
#include "cards/QNScoreLevel.h"
#include "cards/QNSpeechViewBase.h"
#include "platform/ui/ScrollView.h"

class JWCardTypeTalk : public QNSpeechViewBase {
public:
    enum SubType : unsigned { QuestionAnswer = 1, RolePlay = 2 };
    static constexpr const char* kViewClass = "JWCardTypeTalk";
    static constexpr const char* kQuestionTitle = "问答题:";
    static constexpr const char* kRoleTitle = "角色扮演题:";
    static constexpr const char* kCategory = "getFeedback";
    static constexpr const char* kLearnerRole = "me";
    static constexpr const char* kShareViewClass = "QNTalkTypeShareView";

    static std::shared_ptr<JWCardTypeTalk> create(const ui::Rect& frame, const std::shared_ptr<QNCardBase>& card);
    static void registerViewClass();

    // 5 → a ... 2 → d; 0 and 1 → e; 6 and above → none (never negative).
    static int64_t gradeForScore(long long score);

    void triggerPlay() override;
    void record() override;
    void recorded() override;
    void didGetSpeechResult(const QNSpeechResult& result) override;
    void endPlay() override;
    std::vector<std::shared_ptr<ui::View>> hitViews() override { return hitViews_; }
    void tipDidHide(QNCardTipView& /*tipView*/) override { showWord(nullptr); }

    std::optional<std::string> script() const override;
    std::optional<std::string> catagory() const override { return std::string(kCategory); }
    std::optional<std::string> voiceID() const override { return card() ? card()->id : std::nullopt; }
    std::optional<std::string> menterVoicePath() const override;

    std::string getRealAudioPath(const std::string& name) const;
    void showWords(const QNDictWords& words);
    void showWord(const QNDictWords* words);
    void dialogueDidClicked(QNDialogueView& bubble);

    unsigned subType() const { return subType_; }
    const std::vector<std::shared_ptr<QNDialogueView>>& dialogueArr() const { return dialogueArr_; }
    const std::shared_ptr<ui::ScrollView>& dialogueScrollView() const { return dialogueScrollView_; }
    const std::string& answer() const { return answer_; }

private:
    JWCardTypeTalk(const ui::Rect& frame, std::shared_ptr<QNCardBase> card);
    std::shared_ptr<QNCardTalk> talk() const { return std::dynamic_pointer_cast<QNCardTalk>(card()); }
    void build();
    bool learnerFirst() const;
    // The index of the first line the learner speaks, when there is one.
    std::optional<size_t> learnerLine() const;
    std::string lineText(size_t i) const;
    std::string lineAudio(size_t i) const;
    // Plays a dialogue line behind what plays; then runs on the main thread.
    void enqueueLine(size_t i, std::function<void(JWCardTypeTalk&)> then);
    void revealSecondBubble();

    unsigned subType_ = RolePlay;
    std::vector<std::shared_ptr<QNDialogueView>> dialogueArr_;
    std::shared_ptr<ui::ScrollView> dialogueScrollView_;
    std::vector<std::shared_ptr<ui::View>> hitViews_;
    std::string answer_;
    nlohmann::json rebackData_;
    bool bubblesTappable_ = false;
};
