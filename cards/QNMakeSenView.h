#pragma once
// The make-a-sentence card ("MKST"): a prompt and the parts of a sentence
// as word tags; the learner says the sentence the parts make, and the
// sentence recogniser judges it right or wrong.
#include <memory>
#include <optional>
#include <string>

#include "cards/DWTagList.h"
#include "cards/QNCardMakeSentence.h"
#include "cards/QNScoreLevel.h"
#include "cards/QNSpeechViewBase.h"

class QNMakeSenView : public QNSpeechViewBase {
public:
    static constexpr const char* kViewClass = "QNMakeSenView";
    static constexpr const char* kTitle = "造句题:";
    static constexpr const char* kCategory = "getMKSTResult";
    static constexpr const char* kVoiceID = "42356875";
    static constexpr const char* kShareViewClass = "QNMakeSenShareView";
    static constexpr const char* kSeparator = "_SEP_";

    static std::shared_ptr<QNMakeSenView> create(const ui::Rect& frame, const std::shared_ptr<QNCardBase>& card);
    static void registerViewClass();

    // The answer, then "_SEP_" and each part in order.
    static std::string scoringText(const std::string& answer, const std::vector<std::string>& parts);

    void generateSenView() override;
    void triggerPlay() override;
    void didGetSpeechResult(const QNSpeechResult& result) override;
    std::vector<std::shared_ptr<ui::View>> hitViews() override;
    void tipDidHide(QNCardTipView& tipView) override;
    void showWords(const QNDictWords& words, DWTagList& from);

    std::optional<std::string> script() const override { return orgData_; }
    std::optional<std::string> catagory() const override { return std::string(kCategory); }
    std::optional<std::string> voiceID() const override { return std::string(kVoiceID); }
    bool isDial() const override { return true; }
    std::optional<std::string> menterVoicePath() const override;

    std::shared_ptr<ui::Label> promptLabel;
    std::shared_ptr<DWTagList> tagList;

private:
    QNMakeSenView(const ui::Rect& frame, std::shared_ptr<QNCardBase> card);
    std::shared_ptr<QNCardMakeSentence> sentence() const { return std::dynamic_pointer_cast<QNCardMakeSentence>(card()); }
    std::string orgData_;
};
