#pragma once
// The round badge of one mission on the pass screen: its number (or a lock),
// its stars and, while its package downloads, a progress bar. It also decides
// what a tap on the mission does: fetch the package, report the lock or offer
// the start popover. The row item owns the badge, so a running download stays
// with the mission while its row scrolls.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lessons/JWDataManager.h"
#include "lessons/QNLessonDownLoad.h"
#include "platform/ui/Color.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class QNPassCellItem;

// A bar that shows how much of a package has arrived (0 to 1).
class QNPassProgressBar : public ui::View {
public:
    explicit QNPassProgressBar(const ui::Rect& frame) : ui::View(frame) {}
    float progress() const { return progress_; }
    void setProgress(float p) { progress_ = p < 0 ? 0 : (p > 1 ? 1 : p); }
    ui::Color progressTintColor = ui::Color::white();
    ui::Color trackTintColor = ui::Color::white();
    ui::Point scale{1, 1};

private:
    float progress_ = 0;
};

// Told about taps on a badge; the pass screen answers it.
class QNPassViewDelegate {
public:
    virtual ~QNPassViewDelegate() = default;
    virtual void showLock() {}
    virtual void setSelectedMission(int32_t /*index*/) {}
    virtual void unConnected() {}
    virtual void downLoadFinished() {}
};

class QNPassView : public ui::View {
public:
    static constexpr int kBadgeSize = 72;
    static constexpr int kBaseTag = 5000;
    static constexpr int kNumberTag = 10000;
    static constexpr int kLockTag = 10001;
    static constexpr int kStarTag = 10002;
    static constexpr int kProgressTag = 10003;
    static constexpr int kLockedColor = 0xE1E6E5;
    static constexpr const char* kLockImage = "lock.png";
    static constexpr const char* kDownloadImage = "dowland.png";

    // row: the mission's lesson_info row; index: its 1-based number in the level.
    static std::shared_ptr<QNPassView> create(const nlohmann::json& row, int32_t index);

    nlohmann::json passData;
    int32_t passArrIndex = 0;
    std::vector<ui::Color> passCellColorArr;
    std::shared_ptr<ui::View> ringView;
    std::shared_ptr<JWDataManager> dataManager;
    std::shared_ptr<QNLessonDownLoad> lessonDownload;
    bool isDownLoading = false;
    std::shared_ptr<QNPassProgressBar> downLoadProgress;
    std::weak_ptr<QNPassViewDelegate> passDelegate;

    // Redraws lock state, colour and stars from passData; never locks again.
    void reloadData();
    // The tap. missionInfo: mission id -> {"version", "downloadUrl"} from the
    // server's mission list (or null). next: the download-all continuation,
    // called exactly once when given and the run is to go on.
    void passCellClick(std::function<void()> next, bool isDownLoadAll, const nlohmann::json& missionInfo,
                       const std::shared_ptr<QNPassCellItem>& cellItem);
    // The waiting look of a download-all run that has not reached the badge.
    void prepareToDownLoad();
    void downloadNewZip(const std::string& url, const std::string& name,
                        const std::shared_ptr<QNPassProgressBar>& progress, std::function<void()> success,
                        std::function<void()> failure);
    void pauseDownLoad();
    void restartDownLoad();
    // Opens the mission's screen on the global navigator.
    void goToMission();
    // Opens a mission's screen by its level type: the card screen for a
    // normal mission, the pronunciation drill for a pronunciation one, and
    // nothing for another.
    static void openMission(const std::string& missionId, JWDataManager& db);
    // Whether the lesson data folder followed by path (beginning with "/") exists.
    static bool isExitFileInDoc(const std::string& path);

    explicit QNPassView(const ui::Rect& frame) : ui::View(frame) {}

private:
    void generatePassView();
    std::shared_ptr<QNPassProgressBar> getProgress();
    std::shared_ptr<ui::ImageView> getStarView(int32_t score);
    std::shared_ptr<ui::Label> getPassIndex(int32_t index);
    std::shared_ptr<ui::ImageView> getLockView();

    std::string missionId() const;
    bool unlocked() const;
    int32_t score() const;
    void showDownloadLook();
    void restoreLook();
    void startDownload(const std::string& url, int64_t version, std::function<void()> next);
    void showStartPopover(const std::shared_ptr<QNPassCellItem>& cellItem);
};
