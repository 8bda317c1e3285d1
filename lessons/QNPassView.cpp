/*
 * Draws the badge of one mission and carries out what a tap on it asks for. The row in passData
 * drives both: lock state and score choose the look, and updateTag is compared with the server's
 * version to decide on a download. A started download changes the look, sets isDownLoading and, on
 * success, writes the new version to the row and the database before the caller's continuation
 * runs. With nothing to fetch, a tap ends in the continuation, the lock notice or the start
 * popover, whose confirmation opens the mission.
 */
#include "lessons/QNPassView.h"

#include "app/QNFileManager.h"
#include "app/QNRoutes.h"
#include "kit/ColorHelper.h"
#include "kit/Palette.h"
#include "kit/XNavigator.h"
#include "lessons/LessonAnalytics.h"
#include "lessons/QNMissionStartPopover.h"
#include "lessons/QNPassCellItem.h"
#include "platform/sys/Files.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Navigator.h"

namespace {

constexpr int kBadgeColors[6] = {0x307AAB, 0xFFCC00, 0xF9725E, 0x02CE99, 0x799DFE, 0xC0D401};
constexpr int kProgressTint = 0x7FD94F;

}  // namespace

std::shared_ptr<QNPassView> QNPassView::create(const nlohmann::json& row, int32_t index) {
    auto v = std::make_shared<QNPassView>(ui::Rect{0, 0, kBadgeSize, kBadgeSize});
    v->dataManager = std::make_shared<JWDataManager>();
    for (int c : kBadgeColors) v->passCellColorArr.push_back(colorWithHex(c));
    // The row, the index and the colours must be in place before generatePassView(), which reads
    // all three.
    v->passData = row.is_object() ? row : nlohmann::json::object();
    v->passArrIndex = index;
    v->generatePassView();
    return v;
}

// Gives an empty string when the id is absent or not text; passCellClick then skips the server's
// list and so starts no download.
std::string QNPassView::missionId() const {
    auto it = passData.find("id");
    return it != passData.end() && it->is_string() ? it->get<std::string>() : std::string();
}
bool QNPassView::unlocked() const { return passRowInteger(passData, "lockStatus") != 0; }
int32_t QNPassView::score() const { return static_cast<int32_t>(passRowInteger(passData, "score")); }

void QNPassView::generatePassView() {
    // Half of 72 is 36, which turns the square view into a circle.
    layer().cornerRadius = kBadgeSize / 2.0;
    setTag(kBaseTag + passArrIndex);
    // The double remainder keeps the colour index within 0 to 5 even for a negative number: 7
    // gives 1, and -1 gives 5.
    setBackgroundColor(passCellColorArr[static_cast<size_t>(((passArrIndex % 6) + 6) % 6)]);
    ringView = std::make_shared<ui::View>(ui::Rect{6, 6, 60, 60});
    ringView->setBackgroundColor(ui::Color::clear());
    ringView->layer().cornerRadius = 30;
    ringView->layer().borderWidth = 0;
    addSubview(ringView);
    ringView->addSubview(getPassIndex(passArrIndex));
    if (!unlocked()) {
        // The number is hidden, not left out, so reloadData() can bring it back when the mission
        // is unlocked. It must already be in the ring for this lookup to find it.
        ringView->viewWithTag(kNumberTag)->setHidden(true);
        ringView->addSubview(getLockView());
        setBackgroundColor(colorWithHex(kLockedColor));
    }
    auto stars = getStarView(score());
    // getStarView() hands out its view hidden, so the first one has to be shown here.
    stars->setHidden(false);
    ringView->addSubview(stars);
    downLoadProgress = getProgress();
    ringView->addSubview(downLoadProgress);
}

std::shared_ptr<QNPassProgressBar> QNPassView::getProgress() {
    auto bar = std::make_shared<QNPassProgressBar>(ui::Rect{5, 45, 50, 10});
    bar->progressTintColor = colorWithHex(kProgressTint);
    bar->trackTintColor = colorWithHex(palette::kTrackGrey);
    bar->layer().cornerRadius = 4;
    bar->layer().borderWidth = 0.5;
    bar->layer().borderColor = colorWithHex(palette::kTrackGrey);
    bar->layer().masksToBounds = true;
    bar->scale = {1, 3};
    bar->setTag(kProgressTag);
    bar->setHidden(true);
    return bar;
}

std::shared_ptr<ui::ImageView> QNPassView::getStarView(int32_t stars) {
    auto v = std::make_shared<ui::ImageView>(ui::Rect{13, 40, 37, 10});
    // The score becomes part of the image name: a score of 3 loads "pass_star3.png".
    v->setImage(ui::Image::imageNamed("pass_star" + std::to_string(stars) + ".png"));
    v->setTag(kStarTag);
    v->setHidden(true);
    return v;
}

std::shared_ptr<ui::Label> QNPassView::getPassIndex(int32_t index) {
    auto l = std::make_shared<ui::Label>(ui::Rect{5, 10, 50, 30});
    l->setText(std::to_string(index));
    l->setFont(ui::Font::boldSystemFont(20));
    l->setTextColor(ui::Color::white());
    l->setTextAlignment(ui::TextAlignment::Center);
    l->setBackgroundColor(ui::Color::clear());
    l->setTag(kNumberTag);
    return l;
}

std::shared_ptr<ui::ImageView> QNPassView::getLockView() {
    auto v = std::make_shared<ui::ImageView>(ui::Rect{20, 15, 20, 20});
    v->setImage(ui::Image::imageNamed(kLockImage));
    v->setTag(kLockTag);
    return v;
}

void QNPassView::reloadData() {
    if (unlocked()) {
        ringView->viewWithTag(kNumberTag)->setHidden(false);
        // A badge that was created unlocked has no lock view, hence the check.
        if (auto lock = ringView->viewWithTag(kLockTag)) lock->setHidden(true);
        setBackgroundColor(passCellColorArr[static_cast<size_t>(((passArrIndex % 6) + 6) % 6)]);
    }
    // The old stars must be found before the new ones are added, since both carry the same tag.
    // The new view takes over the hidden state, so a refresh in the middle of a download does not
    // bring the stars out over the progress bar.
    auto old = ringView->viewWithTag(kStarTag);
    auto stars = getStarView(score());
    stars->setHidden(old ? old->hidden() : false);
    if (old) old->removeFromSuperview();
    ringView->addSubview(stars);
}

// The stars give way because the bar covers the same place: the stars run from 40 to 50 down the
// ring, the bar from 45 to 55. On a locked badge the lock picture turns into the download picture;
// without a lock view that step is skipped.
void QNPassView::showDownloadLook() {
    if (auto lock = std::dynamic_pointer_cast<ui::ImageView>(ringView->viewWithTag(kLockTag)))
        lock->setImage(ui::Image::imageNamed(kDownloadImage));
    downLoadProgress->setHidden(false);
    downLoadProgress->setProgress(0);
    if (auto stars = ringView->viewWithTag(kStarTag)) stars->setHidden(true);
}

// Undoes showDownloadLook(). It changes the lock's picture but not whether the lock is hidden, so
// a mission unlocked meanwhile does not show its lock again.
void QNPassView::restoreLook() {
    if (auto lock = std::dynamic_pointer_cast<ui::ImageView>(ringView->viewWithTag(kLockTag)))
        lock->setImage(ui::Image::imageNamed(kLockImage));
    downLoadProgress->setHidden(true);
    if (auto stars = ringView->viewWithTag(kStarTag)) stars->setHidden(false);
}

void QNPassView::prepareToDownLoad() { showDownloadLook(); }

bool QNPassView::isExitFileInDoc(const std::string& path) {
    return sys::directoryExists(QNLessonDataDirectory() + path) || sys::fileExists(QNLessonDataDirectory() + path);
}

void QNPassView::passCellClick(std::function<void()> next, bool isDownLoadAll, const nlohmann::json& missionInfo,
                               const std::shared_ptr<QNPassCellItem>& cellItem) {
    // The running download goes on and reports to the continuation it was started with; this
    // caller's continuation runs at once.
    if (isDownLoading) {
        if (next) next();
        return;
    }
    const std::string id = missionId();
    // The id comes from the catalogue: only a well-formed mission id may
    // become part of a path, so anything else counts as not installed.
    const auto level = QNLessonDownLoad::levelFolderName(id);
    const bool installed = level && isExitFileInDoc("/" + *level + "/" + id);

    int64_t version = 0;
    std::string url;
    if (missionInfo.is_object() && !id.empty() && missionInfo.contains(id) && missionInfo.at(id).is_object()) {
        const auto& entry = missionInfo.at(id);
        version = passRowInteger(entry, "version");
        if (entry.contains("downloadUrl") && entry.at("downloadUrl").is_string())
            url = entry.at("downloadUrl").get<std::string>();
    }

    // With an installed package, updateTag 2 against version 3 starts a download and 3 against 3
    // does not. A missing package is fetched whatever its tag says. Without a URL there is no
    // download in either case.
    if (!url.empty() && (passRowInteger(passData, "updateTag") < version || !installed)) {
        startDownload(url, version, std::move(next));
        return;
    }
    // The badge may still wear the waiting look from prepareToDownLoad(), so that is taken back
    // before the run moves on. Returning here also keeps a download-all run from reaching the lock
    // notice or the popover.
    if (next && isDownLoadAll) {
        restoreLook();
        next();
        return;
    }
    // The lock is checked after the download branch, so a locked mission can still have its
    // package fetched in advance.
    if (!unlocked()) {
        lessonLog("missionUnlock", id);
        if (auto d = passDelegate.lock()) d->showLock();
        return;
    }
    if (installed) showStartPopover(cellItem);
}

void QNPassView::showStartPopover(const std::shared_ptr<QNPassCellItem>& cellItem) {
    const std::string id = missionId();
    auto pop = QNMissionStartPopover::create();
    pop->setMissionID(id);
    lessonLog("missionStartBtn", id);
    pop->setIndex(std::to_string(passArrIndex));
    pop->setTitle(cellItem ? cellItem->titleChs : std::string());
    // The stars come from the database, not from passData, which may hold an older score.
    pop->setStarNum(dataManager->getItemByID(cellItem ? cellItem->missionId : id).score);
    std::weak_ptr<QNPassView> weak = std::static_pointer_cast<QNPassView>(shared_from_this());
    pop->complete = [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Badge numbers start at 1 and the selected mission at 0, so badge 5 reports 4. The
        // delegate hears of it before the mission's screen opens.
        if (auto d = self->passDelegate.lock()) d->setSelectedMission(self->passArrIndex - 1);
        self->goToMission();
    };
    pop->setHidden(false);
}

void QNPassView::startDownload(const std::string& url, int64_t version, std::function<void()> next) {
    showDownloadLook();
    // Set before the request goes out, so a further tap takes the early return in passCellClick()
    // and does not start a second download.
    isDownLoading = true;
    const std::string id = missionId();
    std::weak_ptr<QNPassView> weak = std::static_pointer_cast<QNPassView>(shared_from_this());
    downloadNewZip(
        url, id, downLoadProgress,
        [weak, version, id, next] {
            auto self = weak.lock();
            if (!self) return;
            self->restoreLook();
            // Row and database take the new version before `next` runs, because the download-all
            // step reads the database to tell whether the package arrived. The busy flag is
            // cleared first for the same reason: `next` must find the badge idle.
            self->passData["updateTag"] = version;
            self->dataManager->updateMissionVersion(version, id);
            self->isDownLoading = false;
            if (next)
                next();
            else
                lessonLog("oneMissionDown", id);
        },
        [weak, next] {
            auto self = weak.lock();
            if (!self) return;
            // The version stays as it was, so the mission still counts as needing its package.
            // `next` runs here too, which lets a download-all run go past a failure.
            self->restoreLook();
            self->isDownLoading = false;
            if (next) next();
        });
}

void QNPassView::downloadNewZip(const std::string& url, const std::string& name,
                                const std::shared_ptr<QNPassProgressBar>& progress, std::function<void()> success,
                                std::function<void()> failure) {
    // Held weakly, so a progress report that arrives after the badge has gone is dropped.
    std::weak_ptr<QNPassProgressBar> bar = progress;
    lessonDownload = QNLessonDownLoad::create(
        name,
        [bar](float p) {
            if (auto b = bar.lock()) b->setProgress(p);
        },
        url, [success](auto&, const sys::HttpResponse&) { if (success) success(); },
        [failure](auto&, const QNLessonDownLoad::FailureReason&) { if (failure) failure(); });
    // The download is stored before it starts, so pauseDownLoad() and restartDownLoad() can reach
    // it from then on.
    lessonDownload->show();
}

void QNPassView::pauseDownLoad() {
    if (lessonDownload) lessonDownload->pauseDownLoad();
}

void QNPassView::restartDownLoad() {
    if (lessonDownload) lessonDownload->restartDownLoad();
}

void QNPassView::goToMission() { openMission(missionId(), *dataManager); }

void QNPassView::openMission(const std::string& id, JWDataManager& db) {
    const auto* mission = routes::missionRouteForType(db.getItemByID(id).levelType);
    if (!mission) return;
    const auto action = ui::URLAction::actionWithURLPath(routes::withPart(mission->route, id));
    XNavigator::navigator()->openURLAction(*action);
}
