#pragma once
// The pronunciation drill: one mission of rows played one after another in
// a card area. Sentence rows record the learner after the model, are scored
// by the speech front end and show a grade (a recording that could not be
// written is not: the row asks for another); after the last row the screen
// lists every row, and a row opened from the list can be heard again (the
// model, the learner's own recording) or recorded again. "完成" under the
// list turns the grades into the mission's stars, stores them, shows the
// mission-end popovers and uploads the learner's progress.
//
// Grades are kept per user, mission and row in the user defaults; the
// learner's recordings are copied per row into the level's recording
// folder, so a mission opened again can show and play them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/QNRoutes.h"
#include "kit/XTableViewController.h"
#include "lessons/JWDataManager.h"
#include "lessons/QNMissionEnd.h"
#include "platform/sys/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "pronunciation/QNPronCells.h"
#include "pronunciation/QNPronPopOverWindow.h"
#include "speech/QNLocalSpeechEngine.h"
#include "speech/QNRecorder.h"
#include "speech/QNSpeechEngineTypes.h"
#include "speech/QNSpeechResult.h"
#include "speech/QNVoiceEffectView.h"

class QNPronViewController : public QNListTableViewController,
                             public QNPronCardDelegate,
                             public QNRecorderDelegate {
public:
    static constexpr const char* kRoute = routes::kPronouncing;
    static constexpr const char* kFailedTitle = "网络异常";
    static constexpr const char* kFailedMessage = "网络连接超时，请重试";
    static constexpr const char* kFailedButton = "我知道了";
    static constexpr const char* kNextCall = "QNPronViewController.nextCard";
    static constexpr double kDefaultLength = 5;
    static constexpr double kNextDelay = 1.0;
    static constexpr double kBarSeconds = 0.4;
    static constexpr double kHeaderAlpha = 0.4;
    static constexpr double kResultWidth = QNPronSenCell::kGradeWidth, kResultHeight = QNPronSenCell::kGradeHeight;

    // The route's initializer ("initWithLevelId:") with the mission id.
    void initWith(const std::string& initializer, const std::string& missionId);
    void initWithLevelId(const std::string& missionId);
    ~QNPronViewController() override;

    bool hideNavigationBar() const override { return true; }
    bool prefersStatusBarHidden() const override { return true; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // ---- files and keys ----
    // The mission file, the model audio of a row, the level's recording
    // folder and a row's recording copy; empty for an id that is not a
    // mission id.
    static std::string missionFilePath(const std::string& missionId);
    static std::string modelAudioPath(const std::string& missionId, const std::string& audio);
    static std::string recordingFolder(const std::string& missionId);
    static std::string recordingCopyPath(const std::string& missionId, int row);
    // The reference text sent for scoring: marked phrases joined by "-",
    // curly apostrophes made straight, a tab, the phonetic text.
    static std::string referenceText(const nlohmann::json& item);
    // The grade letter of a score's integer value: 0 and 1 "e" up to 5 "a";
    // anything else "e".
    static std::string gradeForScore(const nlohmann::json& score);
    // Row length: "length" when it is a number above 0, else 5 s.
    static double rowLength(const nlohmann::json& item);

    void saveHistoryScore(const std::string& grade);
    std::optional<std::string> getHistoryScore(int row) const;
    std::optional<std::string> getHistoryIsLocal(int row) override;

    // ---- the drill pass ----
    void loadData();
    void setupCardView();
    void setHeaderViewWithType(int type);
    void nextCard() override;
    void showRecorder() override;
    void stopRecorder() override;
    void endRecorder() override;
    void playVoice(const std::optional<std::string>& voice) override;
    void updatePower(double power) override;
    void sendData();
    // The row's grade from the adapted result (offline: the device's).
    void didGetSpeechResult(const QNSpeechResult& result);
    // A result that is nothing (the device's text was not JSON): the
    // network alert; the row stays.
    void getResultFailed();
    // A recording that could not be written is not scored: the row says so
    // in its status line and offers the review bar to record again.
    void recordingNotSaved(const std::string& notice);
    // What the current row says about its last recording, while it says it.
    const std::optional<std::string>& notice() const { return notice_; }
    void showResult();
    void showList();
    void setShowBars(bool show);

    // ---- pause, quit, restart, review ----
    void pause();
    void enterBackground();
    void resume();
    void restart();
    void restartOK();
    void quiteOut();
    void finishMission();
    void openRow(int row);
    void checkRebackView();
    void mentorVoice();
    void myVoice();
    void retry();

    // ---- list ----
    double tableViewHeightForFooterInSection(ui::TableView&, int) override { return 30; }
    void didSelectObject(const std::shared_ptr<XTableViewCellItem>& item, const std::shared_ptr<ui::TableView>& table,
                         std::optional<ui::IndexPath> index) override;
    void scrollViewDidEndDragging(ui::ScrollView& sv, bool willDecelerate) override;

    // ---- grading (mission end) ----
    // Points of the graded rows' letters: a 3, b and c 2, d 1, e 0; rows
    // without a letter do not count.
    static int starsForGrades(const std::vector<std::optional<std::string>>& grades);
    void totalScore();
    const std::shared_ptr<QNMissionEnd>& missionEnd() const { return end_; }

    // ---- state ----
    const std::string& levelid() const { return levelid_; }
    const std::vector<std::shared_ptr<QNPronBasicCellItem>>& cardItems() const { return cardItems_; }
    int curCard() const { return curCard_; }
    const std::shared_ptr<QNPronBasicCell>& curCell() const { return curCell_; }
    const std::optional<std::string>& score() const { return score_; }
    bool complete() const { return complete_; }
    bool finished() const { return finished_; }
    bool isUpdated() const { return isUpdated_; }
    bool isLocal() const { return isLocal_; }
    bool showBars() const { return showBars_; }
    const std::shared_ptr<QNRecorder>& recorder() const { return recorder_; }
    const std::shared_ptr<QNPronPopOverWindow>& popoverWindow() const { return popoverWindow_; }

    std::shared_ptr<ui::View> header, curCardView, footer, rebackView, pauseView;
    std::shared_ptr<ui::Button> backBtn, resetBtn, closeBtn, endBtn, mentorBtn, yourBtn, retryBtn, continueBtn,
        restartBtn, finishBtn;
    // The grade's place: its background picture under the grade's own.
    std::shared_ptr<ui::ImageView> resultView;
    std::shared_ptr<QNVoiceEffectView> voiceView;

private:
    std::shared_ptr<QNPronViewController> self();
    std::string rowLabel() const;
    // The current row's item; none when curCard is past the rows.
    std::shared_ptr<QNPronBasicCellItem> currentItem() const;
    std::string historyKey(const char* prefix, int row) const;
    void buildLayout();
    void closeScreen();
    void startCurrent();
    // The recording phase is over: the row stops and shows the status, the
    // meter and the end button go.
    void leaveRecording(const std::string& status);
    bool popoverShowing() const;

    std::string levelid_;
    std::vector<std::shared_ptr<QNPronBasicCellItem>> cardItems_;
    int curCard_ = 0;
    std::shared_ptr<QNPronBasicCell> curCell_;
    std::optional<std::string> score_;
    std::optional<std::string> mentorVoice_;
    bool complete_ = false;
    bool finished_ = false;
    bool isUpdated_ = false;
    bool isLocal_ = false;
    bool showBars_ = true;
    bool reviewRecording_ = false;
    std::optional<std::string> notice_;
    std::shared_ptr<QNRecorder> recorder_;
    // Where the row's recording is until it is scored and copied.
    std::shared_ptr<QNLocalSpeechEngine::Answer> answer_;
    std::shared_ptr<JWDataManager> dataManager_;
    std::shared_ptr<QNPronPopOverWindow> popoverWindow_;
    std::shared_ptr<QNMissionEnd> end_;
    sys::ObserverToken backgroundToken_{};
};
