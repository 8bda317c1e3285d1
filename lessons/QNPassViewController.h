#pragma once
// The missions of one level, the road from the home screen into a mission: a
// header card (category picture in a progress ring, title, close button,
// download-all button or its progress text) over one row per mission, the
// last mission at the top. A tap reports a lock, downloads the mission's
// package (asking first on a cellular network) or offers the start popover.
//
// The screen also keeps the server's list of mission packages for the level
// (versions, addresses, sizes): a mission needs its package when its
// installed version is below the server's or its folder is missing. The
// download-all button fetches every such package, one at a time; a switch to
// a cellular network pauses the run and asks before going on.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/QNRoutes.h"
#include "kit/Palette.h"
#include "kit/ViewControllerAnalysis.h"
#include "kit/XLabel.h"
#include "kit/XTableViewController.h"
#include "lessons/JWDataManager.h"
#include "lessons/QNLessonInfoItem.h"
#include "lessons/QNPassCellItem.h"
#include "lessons/QNPassPopWin.h"
#include "lessons/QNPassView.h"
#include "lessons/QNRingProgressView.h"
#include "lessons/QNcellLockTip.h"
#include "platform/ui/Button.h"

class QNPassViewController : public QNListTableViewController, public QNPassViewDelegate, public AnalysisPageNamed {
public:
    static constexpr const char* kRoute = routes::kMissions;
    static constexpr const char* kDownloadAllTitle = "下载全部关卡";
    static constexpr const char* kContinueTitle = "继续下载";

    QNPassViewController();
    ~QNPassViewController() override;

    // Query: "LevelInfo" (a level row), "lock" (show every mission locked),
    // "mission" (a level id; replaces the whole query).
    void initWithNavigatorURL(const std::string& url, const nlohmann::json& query) override;
    // The route's initializer ("initWithLevelID:") with the level id.
    void initWith(const std::string& initializer, const std::string& argument);
    void initWithLevelID(const std::string& levelId);

    bool hideNavigationBar() const override { return true; }
    bool prefersStatusBarHidden() const override { return true; }
    std::string viewNameForAnalysis() const override { return "MissionView"; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    // The level shown (none without "LevelInfo" or "mission").
    const std::optional<QNLessonInfoItem>& levelInfo() const { return levelInfo_; }
    bool lockLevelFlag() const { return lockLevelFlag_; }

    // Rows.
    std::vector<XTableSection> generateTableData();
    void scrollToCurrentMission();
    void didSelectObject(const std::shared_ptr<XTableViewCellItem>& item, const std::shared_ptr<ui::TableView>& table,
                         std::optional<ui::IndexPath> index) override;
    void dimissSelf();

    // Row badges' delegate.
    void showLock() override;
    void unConnected() override;
    void setSelectedMission(int32_t index) override { selectedMission = index; }
    void downLoadFinished() override;

    // The server's mission list and the packages to fetch.
    void getDownLoadMisisonListOnce();
    void getDownLoadMisisonList(std::function<void()> block);
    void getMissionsizeAndInfo();
    void changeDownLoadBtnStatus();
    void showAllWaitDownlodMissionProgress();
    void downloadAllFnc();
    void makeSureDownloadAll();
    void downLoadAll();
    void pauseAllFnc();
    void restartDownload();

    // Whether a mission's folder is on the device.
    static bool isMissionOnDisk(const std::string& missionId);
    // "(共%0.1fM)" of a byte count.
    static std::string sizeText(int64_t bytes);

    std::shared_ptr<JWDataManager> dataManager;
    std::vector<nlohmann::json> missionsArr, missionDataFromDBArr;
    std::vector<std::shared_ptr<QNPassCellItem>> passArr;
    int32_t selectedMission = -1;
    std::shared_ptr<QNcellLockTip> lockTip, unConnectedTip;
    std::shared_ptr<QNPassPopWin> passPop;
    std::shared_ptr<ui::View> noticeShareView;
    ui::Size winSize;
    std::shared_ptr<ui::View> missionListHeader;
    std::shared_ptr<QNRingProgressView> Progress;
    std::shared_ptr<ui::ImageView> categoryView;
    std::shared_ptr<ui::Label> levelTitle;
    std::shared_ptr<ui::Button> closeBtn, downLoadAllBtn;
    std::shared_ptr<XLabel> downLoadedNumLabel;

    nlohmann::json downLoadAllArr = nlohmann::json::array();
    nlohmann::json missionsInfoDict = nlohmann::json::object();
    std::string allMissionSize;
    // How many of the server's packages the last count found missing.
    int32_t missionsToFetch = 0;
    int32_t downLoadNum = 0;
    bool isDownLoadAll = false;
    bool doingGetMissionList = false;
    // Whether the network monitor's cellular reports are acted on.
    bool monitoring() const { return monitoring_; }
    // Packages of the running (or last) bulk download that arrived or were
    // not needed, and the missions whose package failed.
    int32_t downLoadedCount = 0;
    std::vector<std::string> failedMissions;

private:
    std::string levelId() const { return levelInfo_ ? levelInfo_->id : std::string(); }
    nlohmann::json levelQuery() const;
    std::vector<nlohmann::json> readMissionRows();
    void generateMissionHeader();
    void refreshProgress();
    std::function<void()> refreshAction();
    std::shared_ptr<QNPassCellItem> itemAtDownloadPosition() const;
    void handOver(const std::shared_ptr<QNPassCellItem>& item, const nlohmann::json& info);
    void cellularPromptForMission(const std::shared_ptr<QNPassCellItem>& item);
    void sendMissionList(bool onDemand, std::function<void()> block);
    void showDownloadProgress();
    void downloadStepFinished(const std::string& missionId);
    void finishDownloadAll();
    void reachabilityChanged(bool cellular);
    void installReachabilityHandler();
    template <class F>
    std::function<void()> weakly(F f);

    std::optional<QNLessonInfoItem> levelInfo_;
    bool lockLevelFlag_ = false;
    bool createdOnCellular_ = false;
    bool monitoring_ = false;
    int reachabilityObserver_ = 0;
};
