/*
 * Runs the screen of one level: a header with progress and a download button above a list of
 * missions, last mission first. Local rows from the database say what is unlocked and installed,
 * and the server's list says which versions exist; comparing them fills missionsInfoDict, the size
 * text and the count of missions to fetch. Taps and the download-all run both end in the badge's
 * passCellClick(), with the network state deciding whether a question comes first. A run visits
 * one mission at a time, and each badge's continuation starts the next step. One pop-up serves all
 * questions, so its blocks are replaced before use.
 */
#include "lessons/QNPassViewController.h"

#include <cstdio>

#include "app/QNHttpRequestManager.h"
#include "app/QNSessionKeys.h"
#include "kit/ImageHelper.h"
#include "kit/Palette.h"
#include "kit/QNUtils.h"
#include "kit/ViewControllerNavigation.h"
#include "kit/ViewControllerProgressHUD.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "lessons/LessonAnalytics.h"
#include "lessons/LessonPopoverParts.h"
#include "lessons/QNLessonDownLoad.h"
#include "lessons/QNLessonTableCellItem.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/Reachability.h"
#include "platform/sys/UserDefaults.h"

namespace {

constexpr const char* kMissionListPath = "appdata";
constexpr const char* kLockText = "未解锁";
constexpr const char* kNoNetworkText = "无网络";
// The placeholder takes a pair such as "3/12", downloaded missions over all missions.
constexpr const char* kProgressFormat = "已下载 %s 个关卡";

// A missing key, null, an array or an object reads as false, and text counts as true only in these
// four spellings, so "TRUE" is false.
bool queryFlag(const nlohmann::json& query, const char* key) {
    auto it = query.find(key);
    if (it == query.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    if (it->is_string()) {
        const auto s = it->get<std::string>();
        return s == "1" || s == "true" || s == "YES" || s == "yes";
    }
    return false;
}

// The only handler on the shared network monitor: a newer screen replaces
// the one before.
int& installedReachabilityObserver() {
    // 0 stands for no handler installed.
    static int id = 0;
    return id;
}

}  // namespace

QNPassViewController::QNPassViewController()
    : dataManager(std::make_shared<JWDataManager>()), passPop(QNPassPopWin::create()) {
    // Read once at construction: reachabilityChanged() needs to know how the screen was opened,
    // not what the network is now.
    createdOnCellular_ = QNUtils::connected() && !QNUtils::WIFIConnected();
}

QNPassViewController::~QNPassViewController() {
    // If a newer screen has installed its own handler, it has already removed this one, and the
    // shared id must stay with the newer screen.
    if (reachabilityObserver_ && installedReachabilityObserver() == reachabilityObserver_) {
        sys::Reachability::shared().removeObserver(reachabilityObserver_);
        installedReachabilityObserver() = 0;
    }
}

// Wraps an action so that it does nothing once the screen is gone. Timers, buttons and requests
// can then hold it without keeping the screen alive. It relies on shared_from_this(), so it can't
// be used in the constructor.
template <class F>
std::function<void()> QNPassViewController::weakly(F f) {
    std::weak_ptr<QNPassViewController> weak = std::static_pointer_cast<QNPassViewController>(shared_from_this());
    return [weak, f] {
        if (auto self = weak.lock()) f(*self);
    };
}

// ---- creation ----

void QNPassViewController::initWithNavigatorURL(const std::string& url, const nlohmann::json& query) {
    QNListTableViewController::initWithNavigatorURL(url, query);
    const nlohmann::json q = query.is_object() ? query : nlohmann::json::object();
    auto mission = q.find("mission");
    if (mission != q.end()) {
        // A level id from a link: the level's real lock state, "lock" dropped.
        levelInfo_ = JWDataManager::sharedInstance()->getItemByID(mission->is_string() ? mission->get<std::string>() : "");
        lockLevelFlag_ = false;
    } else {
        // The level is taken from the query only when it is an object; the lock flag is read
        // either way.
        auto level = q.find("LevelInfo");
        if (level != q.end() && level->is_object()) levelInfo_ = QNLessonInfoItem(*level);
        lockLevelFlag_ = queryFlag(q, "lock");
    }
    installReachabilityHandler();
}

void QNPassViewController::initWith(const std::string& initializer, const std::string& argument) {
    if (initializer == "initWithLevelID:") initWithLevelID(argument);
}

void QNPassViewController::initWithLevelID(const std::string& id) {
    levelInfo_ = JWDataManager::sharedInstance()->getItemByID(id);
    lockLevelFlag_ = false;
    installReachabilityHandler();
}

void QNPassViewController::installReachabilityHandler() {
    auto& reachability = sys::Reachability::shared();
    // A screen set up twice keeps the handler it already has.
    if (reachabilityObserver_) return;
    if (installedReachabilityObserver()) reachability.removeObserver(installedReachabilityObserver());
    std::weak_ptr<QNPassViewController> weak = std::static_pointer_cast<QNPassViewController>(shared_from_this());
    reachabilityObserver_ = reachability.addObserver([weak](sys::Reachability::Status status) {
        if (auto self = weak.lock()) self->reachabilityChanged(status == sys::Reachability::Status::ReachableViaWWAN);
    });
    installedReachabilityObserver() = reachabilityObserver_;
}

// Null marks a level id that can't be parsed; readMissionRows() turns it into an empty list
// without asking the database.
nlohmann::json QNPassViewController::levelQuery() const {
    const auto id = JWMissionId::parse(levelId());
    if (!id) return nullptr;
    return {{"lessonId", id->lesson()}, {"levelId", id->level()}, {"sex", id->sex()}};
}

std::vector<nlohmann::json> QNPassViewController::readMissionRows() {
    const auto query = levelQuery();
    return query.is_null() ? std::vector<nlohmann::json>{} : dataManager->getUnits(query);
}

// An id without a valid level folder counts as not installed and never becomes part of a path.
bool QNPassViewController::isMissionOnDisk(const std::string& missionId) {
    const auto level = QNLessonDownLoad::levelFolderName(missionId);
    return level && QNPassView::isExitFileInDoc("/" + *level + "/" + missionId);
}

std::string QNPassViewController::sizeText(int64_t bytes) {
    char text[64];
    // Bytes become mebibytes with one decimal: 5767168 reads "(共5.5M)", and anything under about
    // 50 kilobytes reads "(共0.0M)".
    std::snprintf(text, sizeof text, "(共%0.1fM)", static_cast<double>(bytes) / 1048576.0);
    return text;
}

// ---- view ----

void QNPassViewController::viewDidLoad() {
    QNListTableViewController::viewDidLoad();
    // The size must be stored before generateMissionHeader(), which places its parts by winSize.
    winSize = view()->frame().size;
    const ui::CGFloat W = winSize.width, H = winSize.height;
    view()->setBackgroundColor(XColorWithHex(palette::kPageGrey));
    tableView()->setBackgroundColor(ui::Color::clear());
    // 128 is the header's top of 8 plus its height of 120. With a view height of 667 the table is
    // 532 high and ends at 660, 7 points above the bottom.
    tableView()->setFrame(ui::Rect(0, 128, W, H - 135));

    missionListHeader = std::make_shared<ui::View>(ui::Rect(8, 8, W - 16, 120));
    missionListHeader->setBackgroundColor(ui::Color::white());
    missionListHeader->layer().cornerRadius = 8;
    missionListHeader->layer().shadowOpacity = 1;
    missionListHeader->layer().shadowOffset = ui::Size{0, 2};
    missionListHeader->layer().shadowColor = XColorWithHex(0xE2E2E2);
    missionListHeader->setClipsToBounds(false);
    view()->addSubview(missionListHeader);
    generateMissionHeader();

    // Items are made before the server's list is requested, so the rows appear from local data
    // without waiting for the reply.
    setItems(generateTableData());
    getDownLoadMisisonListOnce();

    // Both tips sit at the same place, centred near the bottom: a width of 320 puts them at x 130.
    lockTip = QNcellLockTip::create(ui::Rect((W - 60) / 2, H - 60, 60, 30), kLockText);
    unConnectedTip = QNcellLockTip::create(ui::Rect((W - 60) / 2, H - 60, 60, 30), kNoNetworkText);
    view()->addSubview(lockTip);
    view()->addSubview(unConnectedTip);

    noticeShareView = lessonRatingPromptView();
    // There may be no rating prompt to show; if there is one, it goes above the list and the tips.
    if (noticeShareView) {
        view()->addSubview(noticeShareView);
        view()->bringSubviewToFront(noticeShareView);
    }
}

void QNPassViewController::generateMissionHeader() {
    const ui::CGFloat W = winSize.width;
    Progress = std::make_shared<QNRingProgressView>(ui::Rect(W - 95, 30, 65, 65));
    Progress->theme.completedColor = XColorWithRGB(143, 215, 77);
    Progress->theme.incompletedColor = XColorWithRGB(247, 247, 247);
    Progress->theme.centerColor = ui::Color::clear();
    Progress->theme.sliceDividerHidden = true;
    Progress->theme.thickness = 11;
    refreshProgress();
    missionListHeader->addSubview(Progress);

    // The picture sits in the middle of the ring: 12.5 on either side of 40 makes up the 65.
    categoryView = std::make_shared<ui::ImageView>(ui::Rect(12.5, 12.5, 40, 40));
    categoryView->setBackgroundColor(ui::Color::white());
    categoryView->layer().cornerRadius = 32.5;
    if (levelInfo_) categoryView->setImage(QNLessonTableCellView::imageForCatagory(levelInfo_->lockTag, true));
    Progress->addSubview(categoryView);

    levelTitle = std::make_shared<ui::Label>(ui::Rect(15, 47, W - 30 - 65, 26));
    levelTitle->setFont(XSystemFont(20));
    levelTitle->setTextColor(ui::Color::black());
    levelTitle->setTextAlignment(ui::TextAlignment::Left);
    levelTitle->setBackgroundColor(ui::Color::clear());
    levelTitle->setText(levelInfo_ ? levelInfo_->titleChs : std::string());
    missionListHeader->addSubview(levelTitle);

    closeBtn = ui::Button::create(ui::ButtonType::Custom);
    closeBtn->setFrame(ui::Rect(width(*missionListHeader) - 45, -5, 48, 48));
    setCloseButtonImages(*closeBtn, "pron_close.png", "pron_close_pressed.png");
    closeBtn->setAccessibilityLabel("close");
    closeBtn->addTarget(ui::TouchUpInside, [w = weakly([](QNPassViewController& s) { s.dimissSelf(); })](ui::Control&) {
        w();
    });
    missionListHeader->addSubview(closeBtn);

    downLoadAllBtn = ui::Button::create(ui::ButtonType::Custom);
    downLoadAllBtn->setFrame(ui::Rect(15, 80, 120, 32));
    downLoadAllBtn->setBackgroundImage(stretchableImageByCenter(*ui::Image::imageNamed("btn_download")));
    downLoadAllBtn->setBackgroundImage(stretchableImageByCenter(*ui::Image::imageNamed("btn_download_pressed")),
                                       ui::StateHighlighted);
    downLoadAllBtn->setTitle(kDownloadAllTitle);
    downLoadAllBtn->titleLabel()->setFont(XSystemFont(14));
    downLoadAllBtn->setTitleColor(ui::Color::white());
    downLoadAllBtn->setTitleColor(ui::Color::black(), ui::StateHighlighted);
    downLoadAllBtn->addTarget(ui::TouchUpInside,
                              [w = weakly([](QNPassViewController& s) { s.downloadAllFnc(); })](ui::Control&) { w(); });
    missionListHeader->addSubview(downLoadAllBtn);

    // Lies over the place of the download button and stays hidden until a download-all run shows
    // its count there.
    downLoadedNumLabel = XLabel::create(ui::Rect(15, 87, 0, 0));
    downLoadedNumLabel->setFont(XSystemFont(16));
    downLoadedNumLabel->setTextColor(XColorWithHex(palette::kDimText));
    downLoadedNumLabel->setBackgroundColor(ui::Color::clear());
    downLoadedNumLabel->setText("已下载 0 个关卡");
    downLoadedNumLabel->setTextColorRange(XColorWithHex(palette::kBrandGreen), ui::TextRange{4, 1});
    downLoadedNumLabel->sizeToFit();
    downLoadedNumLabel->setHidden(true);
    missionListHeader->addSubview(downLoadedNumLabel);

    // Comes last because it needs the button, which it hides or renames.
    changeDownLoadBtnStatus();
}

void QNPassViewController::refreshProgress() {
    if (!Progress) return;
    // Without a progress record both numbers are 0, so the ring does not keep an earlier level's
    // figures.
    const auto progress = dataManager->getLevelProgress(levelId());
    Progress->progressTotal = progress ? progress->value("total", int64_t(0)) : 0;
    Progress->progressCounter = progress ? progress->value("finished", int64_t(0)) : 0;
}

std::vector<XTableSection> QNPassViewController::generateTableData() {
    auto rows = readMissionRows();
    // A level opened as locked shows each mission locked whatever its row says. Only these copies
    // change, not the database.
    if (lockLevelFlag_)
        for (auto& row : rows) row["lockStatus"] = 0;
    missionDataFromDBArr = rows;
    missionsArr = rows;
    passArr.clear();
    auto delegate = std::static_pointer_cast<QNPassViewController>(shared_from_this());
    // Walks backwards so the highest mission comes first: 3 rows give missions 3, 2, 1. Mission
    // index i therefore sits at passArr.size() - 1 - i, a rule that scrollToCurrentMission() and
    // itemAtDownloadPosition() both depend on.
    for (size_t n = rows.size(); n-- > 0;) {
        auto item = QNPassCellItem::create(rows[n], static_cast<int32_t>(n + 1));
        item->passView->passDelegate = std::static_pointer_cast<QNPassViewDelegate>(delegate);
        passArr.push_back(item);
    }
    return {XTableSection(XTableItems(passArr.begin(), passArr.end()))};
}

void QNPassViewController::viewDidAppear(bool animated) {
    QNListTableViewController::viewDidAppear(animated);
    refreshProgress();
    // After a mission was selected, the existing items are refreshed in place, so their badges and
    // running downloads stay. Otherwise the list is built anew, with new badges.
    if (selectedMission != -1 && !passArr.empty()) {
        for (auto& item : passArr)
            if (auto row = dataManager->getDataById(item->missionId)) item->reloadData(*row);
        missionsArr = readMissionRows();
        tableView()->reloadData();
    } else {
        setItems(generateTableData());
    }
    scrollToCurrentMission();
}

void QNPassViewController::scrollToCurrentMission() {
    // A level without missions has no row to scroll to.
    if (missionsArr.empty() || passArr.empty()) return;
    size_t current = 0;
    bool remembered = false, stoppedAtFinished = false;
    // Searches from the last mission down. The first unlocked one met is the current mission, and
    // the search ends at the first finished one. If none is unlocked, current stays 0, the first
    // mission.
    for (size_t i = missionsArr.size(); i-- > 0;) {
        if (!remembered && passRowInteger(missionsArr[i], "lockStatus") != 0) {
            current = i;
            remembered = true;
        }
        if (passRowInteger(missionsArr[i], "finished") != 0) {
            stoppedAtFinished = true;
            break;
        }
    }
    // Turns a mission index into a row of the reversed list: with 5 missions and index 1 current,
    // the row is 5 - 1 - 1 = 3.
    const int row = static_cast<int>(passArr.size()) - 1 - static_cast<int>(current);
    if (row >= 0) tableView()->scrollToRow(ui::IndexPath{0, row}, 2, true);
    // A finished mission must have been met; a level in which nothing is finished does not ask for
    // a rating.
    if (stoppedAtFinished) showLessonRatingPrompt();
}

// ---- taps ----

std::function<void()> QNPassViewController::refreshAction() {
    return weakly([](QNPassViewController& s) {
        s.changeDownLoadBtnStatus();
        s.getMissionsizeAndInfo();
    });
}

void QNPassViewController::handOver(const std::shared_ptr<QNPassCellItem>& item, const nlohmann::json& info) {
    // With false for the download-all flag, a badge that has nothing to fetch goes on to the lock
    // notice or the start popover and does not call the refresh.
    item->passView->passCellClick(refreshAction(), false, info, item);
}

void QNPassViewController::cellularPromptForMission(const std::shared_ptr<QNPassCellItem>& item) {
    const std::string id = item->missionId;
    // A copy is kept for the answer, so what gets fetched is what was known when the question was
    // asked, even if a new server list arrives meanwhile.
    const nlohmann::json info = missionsInfoDict;
    // The list may be rebuilt while the question is open; the answer then finds no item and does
    // nothing.
    std::weak_ptr<QNPassCellItem> weakItem = item;
    passPop->set3gWin("");
    passPop->okEvent = weakly([id, info, weakItem](QNPassViewController& s) {
        lessonLog("oneMissionDown3g", id);
        if (auto i = weakItem.lock()) s.handOver(i, info);
    });
    passPop->cancelEvent = [id] { lessonLog("oneMissionDownCancel3g", id); };
    passPop->setHidden(false);
}

void QNPassViewController::didSelectObject(const std::shared_ptr<XTableViewCellItem>& object,
                                           const std::shared_ptr<ui::TableView>&, std::optional<ui::IndexPath>) {
    auto item = std::dynamic_pointer_cast<QNPassCellItem>(object);
    if (!item) return;
    // A locked mission says so at once, and the tap goes on: the row still
    // fetches a missing or outdated package, and otherwise reports the lock.
    if (!item->isLock) showLock();
    // The running download already has its own continuation, so a further tap asks nothing and
    // fetches nothing.
    if (item->passView->isDownLoading) return;

    const std::string id = item->missionId;
    const bool onDisk = isMissionOnDisk(id);
    int64_t version = 0;
    bool hasURL = false;
    // An entry is present only if getMissionsizeAndInfo() has found the mission missing or
    // outdated, so having none is normal for a package that is up to date.
    if (auto it = missionsInfoDict.find(id); it != missionsInfoDict.end() && it->is_object()) {
        version = passRowInteger(*it, "version");
        hasURL = !sys::textField(*it, "downloadUrl").value_or("").empty();
    }
    std::weak_ptr<QNPassCellItem> weakItem = item;

    // Offline, an installed mission still goes to its badge, while a missing one can only show the
    // no-network tip.
    if (!QNUtils::connected()) {
        if (onDisk)
            handOver(item, missionsInfoDict);
        else
            unConnected();
    } else if (QNUtils::WIFIConnected()) {
        // On Wi-Fi no question is asked. A mission that is neither listed nor on disk needs the
        // server's list first; the block then hands over the dictionary that the reply has filled.
        if (hasURL || onDisk) {
            handOver(item, missionsInfoDict);
        } else {
            getDownLoadMisisonList(weakly([weakItem](QNPassViewController& s) {
                if (auto i = weakItem.lock()) s.handOver(i, s.missionsInfoDict);
            }));
        }
    } else if (hasURL) {
        // The same test as in passCellClick(), made here first so that the cellular question
        // appears only when a tap would really download. Tag 3 with version 3 and the package on
        // disk goes straight to the badge.
        if (passRowInteger(item->passView->passData, "updateTag") < version || !onDisk)
            cellularPromptForMission(item);
        else
            handOver(item, missionsInfoDict);
    } else if (onDisk) {
        handOver(item, missionsInfoDict);
    } else {
        // Nothing is known about the package yet, so the list is fetched first and the question
        // follows. The badge is reached only through the pop-up's yes.
        getDownLoadMisisonList(weakly([weakItem](QNPassViewController& s) {
            if (auto i = weakItem.lock()) s.cellularPromptForMission(i);
        }));
    }
}

void QNPassViewController::showLock() {
    if (lockTip) lockTip->show();
}

void QNPassViewController::unConnected() {
    if (unConnectedTip) unConnectedTip->show();
}

void QNPassViewController::downLoadFinished() {
    if (downLoadAllBtn) downLoadAllBtn->setHidden(false);
}

void QNPassViewController::dimissSelf() {
    // The download at the run's position is paused before the screen goes.
    pauseAllFnc();
    lessonLog("missionListClose", levelId());
    dismiss(*this);
}

// ---- the server's mission list ----

void QNPassViewController::getDownLoadMisisonListOnce() { sendMissionList(false, nullptr); }

void QNPassViewController::getDownLoadMisisonList(std::function<void()> block) {
    // While one on-demand request is running, another call returns at once and its block is not
    // run.
    if (doingGetMissionList) return;
    sendMissionList(true, std::move(block));
}

void QNPassViewController::sendMissionList(bool onDemand, std::function<void()> block) {
    const auto uid = sys::UserDefaults::standard().stringForKey(kQNUserIDKey).value_or("");
    const auto id = JWMissionId::parse(levelId());
    // Only a signed-in learner's level is asked for.
    if (uid.empty() || !id) return;
    const nlohmann::json params = {{"uid", uid},
                                   {"level", id->parts[0] + "-" + id->parts[1]},
                                   {"method", "getMissionList"}};
    std::weak_ptr<QNPassViewController> weak = std::static_pointer_cast<QNPassViewController>(shared_from_this());
    // Only the on-demand request owns the busy flag: the one at load must
    // not clear it under a request still in flight.
    if (onDemand) doingGetMissionList = true;
    auto success = [weak, onDemand, block](const auto&, const std::optional<nlohmann::json>& reply) {
        auto self = weak.lock();
        if (!self) return;
        // A reply that is not an array leaves the earlier list in place and does not run the
        // block.
        if (reply && reply->is_array()) {
            self->downLoadAllArr = *reply;
            // Has to run before the block, which reads the dictionary, the count and the size text
            // it works out.
            self->getMissionsizeAndInfo();
            if (block) block();
        }
        if (onDemand) self->doingGetMissionList = false;
    };
    auto failure = [weak, onDemand](const auto&, const sys::Error&) {
        if (auto self = weak.lock(); self && onDemand) self->doingGetMissionList = false;
    };
    auto& manager = QNHttpRequestManager::sharedInstance();
    if (onDemand)
        manager.POST(kMissionListPath, params, success, failure);
    else
        manager.GET(kMissionListPath, params, success, failure);
}

void QNPassViewController::getMissionsizeAndInfo() {
    // Rows are read again because a download may have changed their tags since the last call.
    missionDataFromDBArr = readMissionRows();
    // Total and count start from zero each time, while missionsInfoDict is only added to. Entries
    // of missions fetched since then remain, and the version tests elsewhere sort them out.
    int64_t total = 0;
    missionsToFetch = 0;
    for (const auto& entry : downLoadAllArr) {
        if (!entry.is_object()) continue;
        const std::string id = sys::textField(entry, "id").value_or("");
        for (const auto& row : missionDataFromDBArr) {
            if (sys::textField(row, "id").value_or("") != id) continue;
            // Outdated and missing packages both count. Row tag 1 against version 2 with a size of
            // 2097152 adds one mission and "(共2.0M)"; tag 2 with the package on disk adds nothing.
            if (passRowInteger(row, "updateTag") < passRowInteger(entry, "version") || !isMissionOnDisk(id)) {
                total += passRowInteger(entry, "size");
                ++missionsToFetch;
                missionsInfoDict[id] = {{"version", passRowInteger(entry, "version")},
                                        {"downloadUrl", sys::textField(entry, "downloadUrl").value_or("")}};
            }
            // Only the first row with this id is considered, so a package is not added twice for
            // one entry.
            break;
        }
    }
    allMissionSize = sizeText(total);
}

void QNPassViewController::changeDownLoadBtnStatus() {
    missionsArr = readMissionRows();
    size_t downloaded = 0;
    // Both conditions are needed: a tag without its folder means the package was removed, and a
    // folder without a tag has no recorded version.
    for (const auto& row : missionsArr)
        if (passRowInteger(row, "updateTag") != 0 && isMissionOnDisk(sys::textField(row, "id").value_or("")))
            ++downloaded;
    if (!downLoadAllBtn) return;
    // Also true for a level without missions, where 0 equals 0 and there is nothing to download.
    // With 3 of 10 present the button offers to continue, with none it offers the full download. A
    // hidden button is not shown again here.
    if (downloaded == missionsArr.size())
        downLoadAllBtn->setHidden(true);
    else
        downLoadAllBtn->setTitle(downloaded == 0 ? kDownloadAllTitle : kContinueTitle);
}

void QNPassViewController::showAllWaitDownlodMissionProgress() {
    for (const auto& entry : downLoadAllArr) {
        if (!entry.is_object()) continue;
        const std::string id = sys::textField(entry, "id").value_or("");
        for (const auto& item : passArr) {
            if (item->missionId != id) continue;
            const bool needs = passRowInteger(item->passView->passData, "updateTag") < passRowInteger(entry, "version") ||
                               !isMissionOnDisk(id);
            // A badge already downloading is left alone, because the waiting look would set its
            // bar back to 0.
            if (needs && !item->passView->isDownLoading) item->passView->prepareToDownLoad();
            break;
        }
    }
}

// ---- download all ----

void QNPassViewController::downloadAllFnc() {
    if (!QNUtils::connected()) {
        unConnected();
        return;
    }
    // Brings size and count up to date before they appear in the question.
    getMissionsizeAndInfo();
    const std::string level = levelId();
    // The same pop-up asks about single missions, so both blocks are replaced here; otherwise an
    // answer would act on the mission asked about before.
    passPop->okEvent = weakly([level](QNPassViewController& s) {
        lessonLog(QNUtils::WIFIConnected() ? "downLoadAllwifi" : "downLoadAll3g", level);
        s.makeSureDownloadAll();
    });
    passPop->cancelEvent = [level] {
        lessonLog(QNUtils::WIFIConnected() ? "downLoadAllCancelwifi" : "downLoadAllCancel3g", level);
    };
    // The wording follows the network at the moment of the press, while the two blocks above look
    // at it again when the answer comes.
    const bool wifi = QNUtils::WIFIConnected();
    auto prompt = weakly([wifi](QNPassViewController& s) {
        if (wifi)
            s.passPop->setWifiWin(s.allMissionSize);
        else
            s.passPop->set3gWin(s.allMissionSize);
        s.passPop->setHidden(false);
    });
    // Nothing to fetch is told by the count: packages of a few kilobytes
    // also read "(共0.0M)".
    if (missionsToFetch == 0)
        getDownLoadMisisonList(prompt);
    else
        prompt();
}

void QNPassViewController::makeSureDownloadAll() {
    if (missionsToFetch == 0) return;
    lessonLog("downloadAllBtn", levelId());
    // Gives the missions to be fetched their waiting look before the first step starts, since each
    // step treats just one badge.
    showAllWaitDownlodMissionProgress();
    monitoring_ = true;
    // Must be reset before downLoadAll(): steps with nothing to fetch finish inside that call and
    // count straight away.
    downLoadedCount = 0;
    failedMissions.clear();
    downLoadAll();
    downLoadAllBtn->setHidden(true);
}

// The run goes from the first mission up while passArr holds the last one first: with 10 items,
// position 0 is index 9 and position 9 is index 0. Outside that range there is no item, and
// pausing or restarting then does nothing.
std::shared_ptr<QNPassCellItem> QNPassViewController::itemAtDownloadPosition() const {
    const auto n = static_cast<int32_t>(passArr.size());
    if (downLoadNum < 0 || downLoadNum >= n) return nullptr;
    return passArr[static_cast<size_t>(n - 1 - downLoadNum)];
}

void QNPassViewController::showDownloadProgress() {
    const std::string count = std::to_string(downLoadedCount) + "/" + std::to_string(passArr.size());
    char text[128];
    std::snprintf(text, sizeof text, kProgressFormat, count.c_str());
    downLoadedNumLabel->setText(text);
    // The count starts at position 4, after three characters and a space, and is plain digits with
    // a slash, so its byte length is also its character count: 4 for "3/12".
    downLoadedNumLabel->setTextColorRange(XColorWithHex(palette::kBrandGreenVariant), ui::TextRange{4, count.size()});
    downLoadedNumLabel->sizeToFit();
    downLoadedNumLabel->setHidden(false);
}

void QNPassViewController::downLoadAll() {
    auto item = itemAtDownloadPosition();
    if (!item) return;
    showDownloadProgress();
    isDownLoadAll = true;
    // Waiting here would stall the run, because the tap's download does not call back into it. The
    // mission is passed over without being counted as downloaded or failed.
    if (item->passView->isDownLoading) {
        // Its own download (from a tap) reports to the row, not to this run.
        ++downLoadNum;
        if (downLoadNum < static_cast<int32_t>(passArr.size())) {
            downLoadAll();
        } else {
            finishDownloadAll();
            monitoring_ = false;
        }
        return;
    }
    const std::string id = item->missionId;
    // With a continuation and the download-all flag set, the badge either downloads and then calls
    // back or calls back at once. It does not reach the popover, so no item is passed. A callback
    // made at once starts the next step inside this call.
    item->passView->passCellClick(
        weakly([id](QNPassViewController& s) { s.downloadStepFinished(id); }), true, missionsInfoDict, nullptr);
}

void QNPassViewController::downloadStepFinished(const std::string& missionId) {
    // A package that did not arrive is not counted as downloaded: the
    // mission still needs it afterwards.
    bool failed = false;
    // A mission without an entry had nothing to fetch and counts as downloaded. For the others the
    // database and the disk decide: version 3 with a stored tag of 2, or with no row at all, is a
    // failure.
    if (auto it = missionsInfoDict.find(missionId); it != missionsInfoDict.end() && it->is_object()) {
        const auto row = dataManager->getDataById(missionId);
        const int64_t installed = row ? passRowInteger(*row, "updateTag") : 0;
        failed = installed < passRowInteger(*it, "version") || !isMissionOnDisk(missionId);
    }
    if (failed)
        failedMissions.push_back(missionId);
    else
        ++downLoadedCount;
    // The position moves on after failures too, so one bad package does not stop the rest.
    ++downLoadNum;
    if (downLoadNum < static_cast<int32_t>(passArr.size()))
        downLoadAll();
    else
        finishDownloadAll();
}

void QNPassViewController::finishDownloadAll() {
    downLoadedNumLabel->setHidden(true);
    isDownLoadAll = false;
    // Without failures the button stays hidden and the position stays behind the last mission,
    // where no item is found.
    if (failedMissions.empty()) return;
    // Failed packages are reported and can be fetched again from the button.
    showHint(*this, std::to_string(failedMissions.size()) + "个关卡下载失败", 2.0);
    // The next run starts again from the first mission. Those already installed call back at once,
    // so in effect only the failed ones are fetched.
    downLoadNum = 0;
    downLoadAllBtn->setTitle(kContinueTitle);
    downLoadAllBtn->setHidden(false);
}

void QNPassViewController::pauseAllFnc() {
    // Stops the watch for cellular as well, so a paused run does not raise the question again.
    monitoring_ = false;
    if (auto item = itemAtDownloadPosition()) item->passView->pauseDownLoad();
}

void QNPassViewController::restartDownload() {
    if (auto item = itemAtDownloadPosition()) item->passView->restartDownLoad();
}

void QNPassViewController::reachabilityChanged(bool cellular) {
    // Only a change to cellular while a run is being watched matters; other changes, or one with
    // no run, are ignored.
    if (!cellular || !monitoring_) return;
    // A learner who opened the screen on cellular is not asked again; the run goes on and the
    // watch ends.
    if (createdOnCellular_) {
        monitoring_ = false;
        return;
    }
    // The download is paused before the question appears, so nothing more is fetched over cellular
    // until the answer. A yes restarts the mission at the current position, and the run continues
    // from there.
    pauseAllFnc();
    passPop->set3gWin("");
    passPop->okEvent = weakly([](QNPassViewController& s) {
        s.monitoring_ = false;
        s.restartDownload();
    });
    passPop->setHidden(false);
}
