#pragma once
// The screen on which the learner plays one mission of cards, from the card
// it stopped at to the last: one card view per page of a horizontally paged
// area, a bottom bar of record, finish, verify, answer-mode and next
// controls, a grade badge, a review panel, a tip panel and a source-text
// button. Grades land in the mission's history scores, stored at each move
// to the next card, so a mission left half-way resumes where it stopped.
//
// At the end of the mission the grades become 0 to 3 stars; the better of
// the old and new stars is stored, the next lesson unlocks when the lesson
// holds enough stars, the popover that fits is shown, and the learner's
// progress is exchanged with the app server in the background.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/QNRoutes.h"
#include "cards/QNCardBase.h"
#include "cards/QNCardManager.h"
#include "cards/QNCardDelegate.h"
#include "cards/QNCardNextView.h"
#include "cards/QNCardOverView.h"
#include "cards/QNReplyModeSelectView.h"
#include "cards/QNCardRebackView.h"
#include "cards/QNCardScoreView.h"
#include "pronunciation/QNCardTipView.h"
#include "cards/QNCardViewBase.h"
#include "kit/XPopoverView.h"
#include "kit/XTableLoadMoreView.h"
#include "kit/XViewController.h"
#include "lessons/JWDataManager.h"
#include "lessons/JWProgressExchange.h"
#include "lessons/QNMissionEnd.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "speech/QNRecorder.h"
#include "speech/QNVoiceEffectView.h"

// The page dots above the card area: "page_gray", and "page_blue" for the
// current page.
class QNCardPageDots : public ui::View {
public:
    static constexpr double kDotSize = 8;
    explicit QNCardPageDots(const ui::Rect& frame) : ui::View(frame) {}
    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int pages);
    int currentPage() const { return current_; }
    void setCurrentPage(int page);
    double dotSpacing() const { return spacing_; }
    void setDotSpacing(double spacing);
    void layoutSubviews() override;

private:
    void refresh();
    int pages_ = 0;
    int current_ = 0;
    double spacing_ = 6;
    std::vector<std::shared_ptr<ui::ImageView>> dots_;
};

using QNCardCards = QNCardManager::Cards;

class QNCardViewController : public QNViewController,
                             public QNCardDelegate,
                             public QNRecorderDelegate,
                             public QNCardRebackDelegate,
                             public ui::ScrollViewDelegate {
public:
    static constexpr const char* kRoute = routes::kNormalMission;
    static constexpr const char* kDataErrorTitle = "数据解析错误";
    static constexpr const char* kDataErrorButton = "确定";
    static constexpr double kDataErrorCloseDelay = 1.5;
    static constexpr const char* kRecordTitle = "点击录音";
    static constexpr const char* kVerifyTitle = "确认答案";
    static constexpr const char* kVerifyDisabledTitle = "勾选正确选项";
    static constexpr const char* kFinishTitle = "完成";
    static constexpr const char* kSourceTextTitle = "原文";
    static constexpr const char* kAnswerPrefix = "正确答案:";
    static constexpr double kMinCardHeight = 368;
    static constexpr const char* kCardShareText = "这个题目有意思，快来一起长姿势→_→";

    // The route's initializer ("initWithLevel:") with the mission id.
    void initWith(const std::string& initializer, const std::string& missionId);
    void initWithLevel(const std::string& missionId);
    const std::string& levelId() const { return levelId_; }

    bool prefersStatusBarHidden() const override { return true; }
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    // ---- loading and paging ----
    void generateCards();
    void prepareCardForIndex(int64_t index);
    // The view of the card at the index (made when the area has none), and
    // the card through the out parameter; null outside the cards.
    std::shared_ptr<QNCardViewBase> generateCardAtIndex(int64_t index, std::shared_ptr<QNCardBase>* card = nullptr);
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
    void nextLevel();

    // ---- controls ----
    void recordAction();
    void recordStopActon();
    void bottomButtonAction();
    void quiteOut();
    void rebackButtonAction();
    void sourceTextButtonAction();
    void rebackViewDidClickButtonType(QNCardRebackView& view, uint64_t type) override;

    // ---- QNCardDelegate ----
    QNCardBottomStatus bottomStatus() override { return bottomStatus_; }
    void setBottomStatus(QNCardBottomStatus status) override;
    void setOffline(bool offline) override;
    void showScoreLevel(uint64_t level) override;
    // Stored negated while the badge shows a grade scored on the device.
    void updateScore(int64_t level, const std::shared_ptr<QNCardBase>& card,
                     const std::shared_ptr<QNCardViewBase>& cardView) override;
    void prepareRebackView(const nlohmann::json& info, bool hasAudioControl) override;
    void showRebackView() override;
    void showTip(const std::string& text) override;
    void showTipWords(const QNDictWords& words) override;
    void setSourceTextButtonEnabled(bool enabled) override;
    // QNRecorderDelegate: the level bar follows the input level.
    void updatePower(double power) override;

    // ---- mission end ----
    // Stars from the history scores of cardCount cards: the mean star credit
    // of their grades (an ungraded card counts 0), below 1 → 0, below 1.5 → 1,
    // below 2.5 → 2, else 3.
    static int starsForProgress(const nlohmann::json& progress, size_t cardCount);
    void missionEnd();
    void allMissionComplete(int stars);
    std::optional<std::string> unlockNewLesson();
    void processSuccessOrFail(int stars);
    void replayThisMission();
    void nextMission();
    // Exchanges progress with the app server; done (tests) hears the outcome.
    void updateUserMissionScore(std::function<void(JWProgressExchange::Outcome)> done = {});

    // ---- sharing ----
    static constexpr const char* kSharePath = "share";
    static constexpr const char* kShareServerError = "服务器错误！";
    static constexpr const char* kShareNetworkError = kXOfflineMessage;
    static constexpr const char* kTeacherName = "Lorix";
    // Asks the app server for a share id of the current card and its grade.
    void shareButtonAction();
    // The share image in its preview and the share sheet.
    void presentSharePreview();
    // A tap on the preview: it fills the screen, zoomable to twice its
    // size, or goes back to its place over the sheet.
    void shareViewTaped();
    static constexpr double kSharePreviewDuration = 0.3;
    std::shared_ptr<ui::View> viewForZoomingInScrollView(ui::ScrollView& scrollView) override;
    // The share URL of the last share id the server gave.
    const std::string& shareURL() const { return shareURL_; }
    // The share preview: the current card's share image over the screen,
    // made once, after the share id has come back.
    std::shared_ptr<ui::ScrollView> cardShareScrollView;
    std::shared_ptr<ui::ImageView> cardShareView;

    // ---- state ----
    const std::optional<QNCardCards>& cardItems() const { return cardItems_; }
    int64_t currentCardIndex() const { return currentCardIndex_; }
    int64_t latestCardIndex() const { return latestCardIndex_; }
    const nlohmann::json& progress() const { return progress_; }
    uint64_t currentScoreLevel() const { return currentScoreLevel_; }
    int32_t lastScore() const { return end_->lastScore(); }
    // Whether the mission end stored its stars.
    bool starsSaved() const { return end_->starsSaved(); }
    const std::shared_ptr<QNCardBase>& currentCard() const { return currentCard_; }
    const std::shared_ptr<QNCardViewBase>& currentCardView() const { return currentCardView_; }
    // The popover the mission end showed last.
    const std::shared_ptr<XPopoverView>& endPopover() const { return end_->endPopover(); }
    // Observes every exchange a mission end starts (tests).
    static void setUploadObserverForTesting(std::function<void(JWProgressExchange::Outcome)> observer);

    std::shared_ptr<ui::Button> closeButton, recordBtn, verifyButton, recordFinishBtn, showRebackButton,
        sourceTextButton;
    std::shared_ptr<QNCardPageDots> cardPageControl;
    std::shared_ptr<ui::ScrollView> cardScrollView;
    std::shared_ptr<QNCardNextView> nextView;
    std::shared_ptr<QNVoiceEffectView> voiceView;
    // The answer-mode selector's place in the bar; the question-and-answer
    // card brings its own selector.
    std::shared_ptr<QNReplyModeSelectView> replyModeSelectView;
    std::shared_ptr<QNCardOverView> overView;
    std::shared_ptr<QNCardTipView> tipView;
    std::shared_ptr<QNCardRebackView> rebackView;
    std::shared_ptr<QNCardScoreView> scoreView;

private:
    std::shared_ptr<QNCardViewController> self();
    std::string cardName() const;
    std::optional<std::string> cardId() const;
    // The grade a share carries.
    QNScoreLevel shareLevel() const;
    void buildLayout();
    void triggerPlay(const std::shared_ptr<QNCardViewBase>& view);
    void prepareSourceTextButton(const std::shared_ptr<QNCardViewBase>& view);
    void prepareRebackButton();
    void closeScreen();

    std::string levelId_;
    std::shared_ptr<JWDataManager> dataManager_;
    std::optional<QNCardCards> cardItems_;
    std::shared_ptr<QNCardBase> currentCard_;
    std::shared_ptr<QNCardViewBase> currentCardView_;
    int64_t currentCardIndex_ = 0;
    int64_t latestCardIndex_ = 0;
    nlohmann::json progress_ = nlohmann::json::object();
    uint64_t currentScoreLevel_ = 0;
    QNCardBottomStatus bottomStatus_ = 0;
    std::shared_ptr<QNMissionEnd> end_;
    std::string shareURL_;
};
