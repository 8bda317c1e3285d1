/*
 * Runs the home screen as one table of three sections in a fixed order: entry points, a header
 * with up to three levels, and operations. Each source fills its own list, and reloadTableView
 * rebuilds items_ from all three. A pull first asks for the operations, falling back to the cached
 * reply or an offline row, then starts the data synchronisation, whose success rebuilds the
 * levels. Button handlers and timers hold the screen weakly, while the operations refresh keeps it
 * alive until its reply. Once the stream ad placer exists, rows are reloaded and deselected
 * through it.
 */
#include "lessons/QNLevelsViewController.h"

#include <algorithm>
#include <cmath>

#include "app/QNAnalyticsKit.h"
#include "app/QNDotManager.h"
#include "app/QNFileManager.h"
#include "app/QNGroupManager.h"
#include "app/QNHttpRequestManager.h"
#include "app/QNLaunchGate.h"
#include "app/QNLogManager.h"
#include "app/QNProfileButton.h"
#include "app/QNSessionKeys.h"
#include "kit/Palette.h"
#include "kit/URLAction.h"
#include "kit/ViewSizes.h"
#include "kit/XAppearance.h"
#include "kit/XNavigator.h"
#include "lessons/LessonAnalytics.h"
#include "lessons/QNLessonPlaceholderCellItem.h"
#include "lessons/QNLessonSectionHeaderItem.h"
#include "lessons/QNLevelHeaderScrollView.h"
#include "lessons/QNMissionStartPopover.h"
#include "lessons/QNOperationTableItem.h"
#include "lessons/QNPassView.h"
#include "lessons/QNUpdateManager.h"
#include "platform/sys/Device.h"
#include "platform/sys/DispatchQueue.h"
#include "platform/sys/Files.h"
#include "platform/sys/JsonField.h"
#include "platform/sys/JsonFormat.h"
#include "platform/sys/Log.h"
#include "platform/sys/MainLoop.h"
#include "platform/sys/UserDefaults.h"

namespace {

constexpr const char* kOperationsPath = "appdata";
constexpr int kGreen = 0x64D001;

// A reply that is not an object, or cards that give no list, yield an empty vector, so callers
// have just the empty case to handle.
std::vector<std::shared_ptr<QNOperationTableItem>> operationRows(const nlohmann::json& reply) {
    const auto cards = reply.is_object() ? reply.value("cards", nlohmann::json::array()) : nlohmann::json::array();
    return QNOperationItemManager::itemsWithDictionaryArray(cards).value_or(
        std::vector<std::shared_ptr<QNOperationTableItem>>{});
}

// Allocated once and never freed, so it has no place in the destruction order at exit. While the
// runner is empty, startDataSync uses the update manager.
QNLevelsViewController::SyncRunner& syncRunner() {
    static auto& runner = *new QNLevelsViewController::SyncRunner();
    return runner;
}

}  // namespace

// ---- the screen ----

void QNLevelsViewController::setSyncRunnerForTesting(SyncRunner runner) { syncRunner() = std::move(runner); }

void QNLevelsViewController::initWith(const std::string&, const std::string& lessonId) { initWithLessonId(lessonId); }

// Clears the lists but loads no rows; those come with the reload in viewWillAppear.
void QNLevelsViewController::initWithLessonId(const std::string& lessonId) {
    dataManager = JWDataManager::sharedInstance();
    lessonId_ = lessonId;
    // The largest double makes the first scroll count as upward, so the express bar stays shown.
    lastYOffset_ = std::numeric_limits<double>::max();
    opItems.clear();
    socialEnterPointItems.clear();
    if (dataManager) lessonInfoItem = dataManager->getItemByID(JWMissionId::lessonRowId(lessonId));
}

// Wraps a call on this screen in a handler that does nothing once the screen is gone. The screen
// owns the buttons that keep such handlers, so a strong pointer in them would form a cycle.
template <class F>
std::function<void()> QNLevelsViewController::weakly(F f) {
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    return [weak, f] {
        if (auto s = std::static_pointer_cast<QNLevelsViewController>(weak.lock())) f(*s);
    };
}

// personPage, gotoHonor and gotoStep drop their taps while this holds. It is false until
// viewDidLoad has made the wrapper.
bool QNLevelsViewController::syncing() const { return prlmWrapper && prlmWrapper->state == XPRLMRefreshing; }

// The order matters: the egg view, the wrapper and the load-more view must exist before the first
// pull is triggered, because its callbacks use them without a null check.
void QNLevelsViewController::viewDidLoad() {
    QNListTableViewController::viewDidLoad();
    loaded_ = true;
    // The ad shows only in a band built after it arrives, so the earlier this starts, the likelier
    // the first operations reply can include it.
    loadTopAD();
    showBars_ = true;
    auto v = view();
    const ui::CGFloat w = v->frame().size.width, h = v->frame().size.height;

    profileButton = std::make_shared<QNProfileButton>();
    profileButton->setFrame(ui::Rect(16, 10, 200, 40));
    profileButton->addTarget(ui::TouchUpInside, [f = weakly([](auto& s) { s.personPage(); })](ui::Control&) { f(); });
    honorBtn = ui::Button::create();
    honorBtn->setFrame(ui::Rect(0, 0, 40, 40));
    honorBtn->titleLabel()->setFont(XSystemFont(12));
    honorBtn->setTitle("复习");
    honorBtn->setTitleColor(XColorWithHex(kGreen));
    honorBtn->addTarget(ui::TouchUpInside, [f = weakly([](auto& s) { s.gotoHonor(); })](ui::Control&) { f(); });
    stepBtn = ui::Button::create();
    stepBtn->setFrame(ui::Rect(0, 0, 40, 40));
    stepBtn->titleLabel()->setFont(XSystemFont(13));
    stepBtn->setTitle("班级");
    stepBtn->setTitleColor(XColorWithHex(kGreen));
    stepBtn->addTarget(ui::TouchUpInside, [f = weakly([](auto& s) { s.gotoStep(); })](ui::Control&) { f(); });
    if (qnNavigationBar) {
        qnNavigationBar->addSubview(profileButton);
        qnNavigationBar->addSubview(honorBtn);
        qnNavigationBar->addSubview(stepBtn);
    }

    v->setBackgroundColor(XColorWithHex(palette::kPageGrey));
    auto table = tableView();
    table->setBackgroundColor(ui::Color::clear());
    table->showsVerticalScrollIndicator = true;
    // The sync header above the rows stays under the bar.
    table->setClipsToBounds(true);
    table->setFrame(ui::Rect(0, kBarHeight, w, h - kBarHeight));

    // This is the shown position, with the bottom edge at h; setShowBars slides the bar just past
    // that edge and back.
    expressButton = std::make_shared<QNLevelsExpressButton>(ui::Rect(0, h - kExpressHeight, w, kExpressHeight));
    expressButton->setBackgroundColor(XColorWithHex(palette::kBrandGreen));
    expressButton->addTarget(ui::TouchUpInside,
                             [f = weakly([](auto& s) { s.expressButtonAction(); })](ui::Control&) { f(); });
    v->addSubview(expressButton);

    // The negative y puts it above the first row, from -128 to -8 in content coordinates, so it
    // comes into sight as the table is pulled down.
    eggView = QNEasterEggView::create(ui::Rect(0, -128, table->frame().size.width, 120));
    table->addSubview(eggView);

    prlmWrapper = std::make_shared<QNPRLMWrapper>(
        table, std::static_pointer_cast<QNLevelsViewController>(shared_from_this()));

    loadMoreView = std::make_shared<QNTableLoadMoreView>(
        ui::Rect(0, table->frame().size.height, table->frame().size.width, 40));
    loadMoreView->setBackgroundColor(ui::Color::clear());
    table->addSubview(loadMoreView);

    scrollToTopButton = ui::Button::create();
    scrollToTopButton->setHidden(true);
    scrollToTopButton->setBackgroundImage(ui::Image::imageNamed("gotop"));
    scrollToTopButton->setBackgroundImage(ui::Image::imageNamed("gotop_pressed"), ui::StateHighlighted);
    scrollToTopButton->sizeToFit();
    setRight(*scrollToTopButton, w - 20);
    setBottom(*scrollToTopButton, h - 50);
    scrollToTopButton->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleTopMargin);
    scrollToTopButton->addTarget(ui::TouchUpInside, [f = weakly([](auto& s) { s.scrollToTop(); })](ui::Control&) { f(); });
    v->addSubview(scrollToTopButton);

    // The first pull-to-sync starts as the screen loads.
    prlmWrapper->triggerPullToRefresh();
    lessonLog("PullRefresh");
    // Load-more is allowed from the start; the first reply or the offline path then sets it anew.
    prlmWrapper->hasMore = true;

    setupStreamAds();
    setupSlideInAd();
}

void QNLevelsViewController::viewDidLayoutSubviews() {
    QNListTableViewController::viewDidLayoutSubviews();
    // Without a bar the three buttons were given no parent, so there is nothing to place.
    if (!qnNavigationBar) return;
    const ui::CGFloat barW = qnNavigationBar->frame().size.width, barH = qnNavigationBar->frame().size.height;
    profileButton->setFrame(ui::Rect(16, 0, 200, 40));
    setCenterY(*profileButton, barH / 2);
    x_sizeToFit(*honorBtn);
    setRight(*honorBtn, barW - 18);
    setCenterY(*honorBtn, centerY(*profileButton));
    // stepBtn hangs 25 points to the left of honorBtn, so honorBtn must have its size and position
    // first.
    x_sizeToFit(*stepBtn);
    setCenterY(*stepBtn, centerY(*profileButton));
    setRight(*stepBtn, left(*honorBtn) - 25);
}

void QNLevelsViewController::viewWillAppear(bool animated) {
    QNListTableViewController::viewWillAppear(animated);
    if (auto refresh = lessonsHooks().refreshMessageCount) {
        std::weak_ptr<ui::ViewController> weak = shared_from_this();
        refresh([weak](long long count) {
            auto s = std::static_pointer_cast<QNLevelsViewController>(weak.lock());
            if (s && s->profileButton) s->profileButton->setMessageCount(count);
        });
    }
    // Runs at each appearance, so stars and levels finished on other screens show here without a
    // sync.
    reloadLevelData();
    QNAnalyticsKit::shared().beginLogPageView(kPageViewName);
}

void QNLevelsViewController::viewDidAppear(bool animated) {
    QNListTableViewController::viewDidAppear(animated);
    // Brings the express bar back if scrolling had slid it out before the screen was left.
    setShowBars(true);
    // Posts the loading-finished notice, marks loading finished and, on the
    // first appearance only, releases held deep links a second later.
    QNLaunchGate::shared().homeScreenDidAppear();
    // Stored as well as passed on, because the band may be built later than this; updateHeaderBand
    // then hands it the stored value.
    showing_ = true;
    if (headerScrollView) headerScrollView->setShowing(true);
}

void QNLevelsViewController::viewWillDisappear(bool animated) {
    // A task already released gives null here and needs no cancelling. Refresh and load-more share
    // this field, so the call reaches the request started last.
    if (auto op = netOperation.lock()) op->cancel();
    QNListTableViewController::viewWillDisappear(animated);
    QNAnalyticsKit::shared().endLogPageView(kPageViewName);
}

void QNLevelsViewController::gotoRank() {
    if (auto rank = lessonsHooks().rankScreen) presentViewController(rank(), true);
}

void QNLevelsViewController::viewDidDisappear(bool animated) {
    QNListTableViewController::viewDidDisappear(animated);
    showing_ = false;
    if (headerScrollView) headerScrollView->setShowing(false);
}

// ---- levels ----

void QNLevelsViewController::reloadLevelData() {
    // Progress comes first: without levels, generateLevelData goes on to pointPastTheLastLevel,
    // which hides the express bar according to starProgress_.
    refreshProgress();
    generateLevelData();
    reloadTableView();
}

void QNLevelsViewController::reloadTableView() {
    // setupStreamAds relies on this order, as it places its ads in section 2, the operations. An
    // empty list still takes its place, so the indices hold.
    items_ = {XTableSection(socialEnterPointItems), XTableSection(levelItemsToShow), XTableSection(opItems)};
    if (isViewLoaded()) reloadRows();
}

void QNLevelsViewController::reloadRows() {
    if (streamAds)
        streamAds->reloadData();
    else if (auto table = tableView())
        table->reloadData();
}

// ip counts the screen's own rows. With ads in between, the table's numbering differs, so the
// placer has to do the deselecting when there is one.
void QNLevelsViewController::deselectRow(ui::IndexPath ip) {
    if (streamAds)
        streamAds->deselectRow(ip, true);
    else if (auto table = tableView())
        table->deselectRow(ip, true);
}

void QNLevelsViewController::refreshProgress() {
    // The stars held against the ones that open the next lesson: the bar
    // fills at the goal, the percentage goes on past it.
    starProgress_ = dataManager ? float(dataManager->getStarProgressOfLesson(std::atoll(lessonId_.c_str()))) : 0.0f;
    // starProgress_ is set even when there is no button to show it, since the express bar depends
    // on it too.
    if (!dataManager || !profileButton) return;
    // A lesson without a goal has no finite ratio: its bar and percentage
    // show none.
    const float shown = std::isfinite(starProgress_) ? starProgress_ : 0.0f;
    // Bar and title part ways above 1: a ratio of 1.25 fills the bar at 1.0 while the title reads
    // 125%. The title cuts decimals off, so 0.456 reads 45%.
    profileButton->applyProgress(std::clamp(shown, 0.0f, 1.0f));
    profileButton->applyTitle(lessonInfoItem.titleChs + " " + std::to_string(int(shown * 100)) + "%");
}

// Changes the lesson by replacing the home screen: pops back to the loading page, recognised by
// its route, then opens the new lesson on top of it. Both steps run without animation. Without the
// pop, home screens would pile up on the stack.
void QNLevelsViewController::openLessonHome(const std::string& lessonId) {
    auto navigator = XNavigator::navigator();
    XNavigator::popToViewControllerWithClass(
        *navigator,
        [](const ui::ViewController& vc) {
            auto x = dynamic_cast<const XViewController*>(&vc);
            return x && x->navigatorURL() == routes::kLoading;
        },
        false);
    openWithQueryAnimated(routes::levels(lessonId), nullptr, false);
}

// Rebuilds the level section. Levels under study come before those still to come, and the first of
// them is what the express bar offers. With five levels, allLevelItems holds five,
// levelItemsToShow the header and three, and the header's action carries all five to the full
// list. With none, a placeholder row stands in.
void QNLevelsViewController::generateLevelData() {
    allLevelItems.clear();
    if (dataManager) {
        const nlohmann::json query = {{"lessonId", lessonId_}};
        for (const auto& rows : {dataManager->getStudyingLevels(query), dataManager->getwillStudyLevels(query)})
            for (auto& item : QNLessonTableCellItem::arrayWithDictionaryArray(rows)) allLevelItems.push_back(item);
    }
    // Taken before the placeholder is added, which would make the list look as if it had levels.
    const bool hasLevels = !allLevelItems.empty();
    auto header = QNLessonSectionHeaderItem::create()
                      ->applyTipFLag(QNDotManager::sharedInstance()->showNewLessonsTip())
                      ->applyTitle(kLevelsTitle)
                      ->applySubTitle(hasLevels ? std::to_string(allLevelItems.size()) + "课" : "")
                      ->applyHandleSelectionAction(hasLevels);
    if (hasLevels) {
        auto action = ui::URLAction::actionWithURLPath(routes::kLevels2rd);
        nlohmann::json all = nlohmann::json::array();
        for (const auto& item : allLevelItems)
            all.push_back(std::static_pointer_cast<QNLessonTableCellItem>(item)->row);
        // "Items" is a list of sections, so the rows are wrapped once more: one section holding
        // all of them, the form the second-level page reads.
        action->applyAnimated(true).applyQuery({{"Title", kLevelsTitle}, {"Items", nlohmann::json::array({all})}});
        header->applyAction(action);

        levelItemsToShow.assign(allLevelItems.begin(), allLevelItems.begin() + std::min<size_t>(allLevelItems.size(), 3));
        // The front is still a level here because the header goes in last; with the header in
        // front this unchecked cast would be wrong.
        willStudyLevelItem = std::static_pointer_cast<QNLessonTableCellItem>(levelItemsToShow.front());
        willStudyMissionID = dataManager->getWillStudyMissionIDAtLevel(willStudyLevelItem->info.id);
        willStudyMissionIndex = dataManager->getFinishedMissionCountInLevel(willStudyLevelItem->info.id);
        if (expressButton) {
            expressButton->setName(willStudyLevelItem->info.titleChs + " 第" + std::to_string(willStudyMissionIndex) + "关",
                                   true);
        }
    } else {
        auto placeholder = std::make_shared<QNLessonPlaceholderCellItem>();
        pointPastTheLastLevel(*placeholder);
        // With both cleared, expressButtonAction takes its other branch and opens the achieve
        // route instead of offering an old mission.
        willStudyLevelItem.reset();
        willStudyMissionID.reset();
        allLevelItems.push_back(placeholder);
        levelItemsToShow = allLevelItems;
    }
    // Must run before the header is inserted: the snapshot looks at the front item, and finding no
    // level there it would clear the saved card.
    saveWidgetSnapshot();
    levelItemsToShow.insert(levelItemsToShow.begin(), header);
}

void QNLevelsViewController::pointPastTheLastLevel(QNLessonPlaceholderCellItem& placeholder) {
    placeholder.text = kNoLevelText;
    if (!expressButton) return;
    expressButton->setName(kAllDoneExpressText, false);
    // Nothing to review in a lesson without a star.
    expressButton->setHidden(starProgress_ < 0.001f);
}

// Three outcomes: a level and a loaded table save a picture and the mission id; no level clears
// both; a level without a table leaves what was saved before.
void QNLevelsViewController::saveWidgetSnapshot() {
    if (sys::Device::current().systemVersionNumber() < 8) return;
    auto first = levelItemsToShow.empty() ? nullptr
                                          : std::dynamic_pointer_cast<QNLessonTableCellItem>(levelItemsToShow.front());
    auto table = loaded_ ? tableView() : nullptr;
    if (first && table) {
        // A separate cell is made for the picture. It needs its frame and item before it is
        // prepared, and layoutIfNeeded comes after that so the subviews are in place when the cell
        // is saved.
        auto cell = std::dynamic_pointer_cast<QNLessonTableCellView>(first->cellClass().newCell());
        cell->setFrame(ui::Rect(0, 0, table->frame().size.width, first->heightForTableView(table)));
        cell->setTableViewCellItem(first);
        if (cell->backgroundView) cell->backgroundView->setAlpha(0.3);
        cell->prepareForExtensionShoot();
        cell->layoutIfNeeded();
        QNGroupManager::saveCardShoot(cell);
        QNGroupManager::saveMissionID(willStudyMissionID);
    } else if (!first) {
        QNGroupManager::saveMissionID(std::nullopt);
        QNGroupManager::saveCardShoot(nullptr);
    }
}

// ---- taps ----

void QNLevelsViewController::tableViewDidSelectRow(ui::TableView&, ui::IndexPath ip) {
    // The row is the screen's own (the placer converts): so is the row
    // deselected after it.
    auto table = tableView();
    didSelectObject(objectForTableView(table, ip), table, ip);
    deselectRow(ip);
}

void QNLevelsViewController::didSelectObject(const std::shared_ptr<XTableViewCellItem>& item,
                                             const std::shared_ptr<ui::TableView>& table,
                                             std::optional<ui::IndexPath> index) {
    QNListTableViewController::didSelectObject(item, table, index);
    if (auto level = std::dynamic_pointer_cast<QNLessonTableCellItem>(item)) {
        QNLogManager::logAttributes("CourseCardClick", {{"name", level->info.id}, {"status", 0}});
    } else if (auto header = std::dynamic_pointer_cast<QNLessonSectionHeaderItem>(item)) {
        // The new-lessons tip is cleared by the level header alone, and only when it has an
        // action; handleSelectAction is false without levels, and the tip then stays.
        if (header->title == kLevelsTitle && header->handleSelectAction)
            QNDotManager::sharedInstance()->setShowNewLessonsTip(false);
        lessonLog("MainOngoGroup");
    } else if (std::dynamic_pointer_cast<QNOperationTableItem>(item)) {
        lessonLog("HomeMainOpCard");
    }
}

void QNLevelsViewController::personPage() {
    if (syncing()) return;
    openURL(routes::kProfile);
    lessonLog("CheckFeedbackReply");
    lessonLog("MainUserPhoto");
}

void QNLevelsViewController::gotoHonor() {
    if (syncing()) return;
    lessonLog("MainHonorRoom");
    // The id as it stands: the route map makes this screen only for a lesson
    // number (decimal digits), so there is nothing in it to escape.
    openURL(routes::kAchieve + lessonId_);
}

void QNLevelsViewController::gotoStep() {
    if (syncing()) return;
    openURL(routes::advance(false));
    lessonLog("MainGlobalMap");
}

// With a next mission this opens the level's mission list and, if the mission is known, puts a
// start popover over it; otherwise it opens the achieve route. Both fields tested are filled only
// from rows of the data manager, so dataManager is not null in the first branch.
void QNLevelsViewController::expressButtonAction() {
    lessonLog("MainBottomBar");
    if (willStudyMissionID && willStudyLevelItem) {
        // A copy, so the popover is filled for one and the same mission even if opening the page
        // changes the member.
        const std::string missionId = *willStudyMissionID;
        openWithQueryAnimated(routes::kMissions, {{"LevelInfo", willStudyLevelItem->row}}, true);
        if (dataManager->isExistMissionWithId(missionId)) {
            const auto mission = dataManager->getItemByID(missionId);
            auto popover = QNMissionStartPopover::create();
            popover->setMissionID(missionId);
            popover->setIndex(std::to_string(willStudyMissionIndex));
            popover->setTitle(mission.titleChs);
            popover->setStarNum(mission.score);
            std::weak_ptr<ui::ViewController> weak = shared_from_this();
            popover->complete = [weak] {
                auto s = std::static_pointer_cast<QNLevelsViewController>(weak.lock());
                if (s && s->willStudyMissionID) QNPassView::openMission(*s->willStudyMissionID, *s->dataManager);
            };
            popover->setHidden(false);
        }
    } else {
        openURL(routes::achieve(lessonId_));
    }
    lessonLog("expressLevelBtn", std::string());
}

void QNLevelsViewController::scrollToTop() {
    lessonLog("MainOpUpBtn");
    tableView()->scrollRectToVisible(ui::Rect(0, 0, 1, 1), true);
}

// ---- scrolling and the express bar ----

void QNLevelsViewController::scrollViewDidScroll(ui::ScrollView& sv) {
    if (!loaded_) return;
    const double y = sv.contentOffset().y, H = sv.contentSize().height, h = sv.frame().size.height;
    placeLoadMoreView();
    if (prlmWrapper) prlmWrapper->scrollViewDidScroll(sv);
    if (eggView) eggView->scrollViewDidScroll(sv);
    // Acts only inside the content. A bounce past either end is ignored, as its way back would
    // count as a change of direction, and so is a list that hardly scrolls. With 3000 points of
    // content in a 600-point frame, offsets between 0 and 2400 count, and the to-top button shows
    // from 1000 on.
    if (y > 0 && y < H - h && H - h > kBarHeight + 40) {
        scrollToTopButton->setHidden(y < 1000);
        // A smaller offset than last time means scrolling up and shows the bar; a larger or equal
        // one hides it.
        setShowBars(lastYOffset_ > y);
        lastYOffset_ = y;
    }
}

void QNLevelsViewController::scrollViewDidEndDragging(ui::ScrollView& sv, bool willDecelerate) {
    if (prlmWrapper) prlmWrapper->scrollViewDidEndDragging(sv, willDecelerate);
}

void QNLevelsViewController::setShowBars(bool show) {
    // Scrolling calls this again and again; leaving when nothing changes gives one animation for
    // each change of direction.
    if (show == showBars_) return;
    showBars_ = show;
    if (!expressButton) return;
    const ui::CGFloat h = view()->frame().size.height;
    auto bar = expressButton;
    ui::View::animate(0.4, [bar, show, h] {
        if (show)
            setBottom(*bar, h);
        else
            setTop(*bar, h);
    });
}

void QNLevelsViewController::placeLoadMoreView() {
    auto table = tableView();
    if (!table || !loadMoreView) return;
    // Below the rows, or below the visible part when they do not fill it: 300 points of content in
    // a 500-point table puts the view at 500.
    setTop(*loadMoreView, std::max(table->contentSize().height, table->frame().size.height));
}

// ---- pull-to-sync ----

void QNLevelsViewController::scrollViewWillTriggerPullToRefresh(ui::ScrollView&, QNPRLMWrapper&) {
    eggView->setState(2);
}
void QNLevelsViewController::scrollViewWillCancelPullToReFresh(ui::ScrollView&, QNPRLMWrapper&) {
    eggView->setState(1);
}

// Starts two independent loads: the entry points replace section 0 whenever they arrive, and the
// operations refresh leads on to the data sync.
void QNLevelsViewController::scrollViewDidTriggerPullToRefresh(ui::ScrollView&, QNPRLMWrapper&) {
    if (auto fetch = lessonsHooks().fetchEntryPoints) {
        std::weak_ptr<ui::ViewController> weak = shared_from_this();
        fetch([weak](std::optional<XTableItems> rows) {
            auto s = std::static_pointer_cast<QNLevelsViewController>(weak.lock());
            // Nothing or an empty list keeps the entries shown before.
            if (!s || !rows || rows->empty()) return;
            s->socialEnterPointItems = std::move(*rows);
            s->reloadTableView();
        });
    }
    lessonLog("MainPullRefresh");
    // The result flag is dropped on purpose of the sequence: the sync follows a cached or offline
    // result just as it follows a fresh reply.
    refreshOperationDataComplete([f = weakly([](auto& s) { s.startDataSync(); })](bool) { f(); });
    eggView->startAnimate();
    eggView->setState(4);
}

// Both ways end in syncFinished on the main queue: an installed runner, called directly, or the
// update manager on a high-priority global queue.
void QNLevelsViewController::startDataSync() {
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    // The update manager reports from its own queue: the screen's part runs
    // on the main queue.
    auto finished = [weak](bool success) {
        sys::post([weak, success] {
            if (auto s = std::static_pointer_cast<QNLevelsViewController>(weak.lock())) s->syncFinished(success);
        });
    };
    if (syncRunner()) {
        syncRunner()(finished);
        return;
    }
    sys::DispatchQueue::global(sys::QueuePriority::High).async([finished] {
        auto& manager = QNUpdateManager::sharedInstance();
        // Set before the checks start, so that a result reported early finds its receiver.
        manager.setActionFinished(finished);
        manager.checkAndUpdateLessonInfo();
        manager.checkAndUpdateBeep();
    });
}

// The result state is set at once, while the egg animation and the refresh end a second later.
// Rows are rebuilt only on success; a failed sync leaves them as they are.
void QNLevelsViewController::syncFinished(bool success) {
    sys::postAfter(sys::Duration(std::chrono::seconds(1)), weakly([](auto& s) {
                       s.eggView->endAnimate();
                       s.prlmWrapper->didFinishRefreshing();
                   }));
    eggView->setState(success ? 8 : 16);
    if (success) reloadLevelData();
}

// ---- operations ----

nlohmann::json QNLevelsViewController::operationParameters() const {
    const auto uid = sys::UserDefaults::standard().stringForKey(kQNUserIDKey);
    // A missing user id is sent as an empty text, not left out. "len" is the page size, and
    // load-more takes a shorter page as the end of the list.
    return {{"method", "homePage"}, {"type", "oplist"}, {"uid", uid.value_or("")}, {"len", kPageLength}};
}

std::optional<nlohmann::json> QNLevelsViewController::getCachedHomePageData() {
    const auto text = sys::readFile(QNCachesDirectory() + "/" + kCacheFileName);
    if (!text) return std::nullopt;
    auto reply = sys::parseJson(*text);
    if (!reply.is_object()) return std::nullopt;
    return reply;
}

void QNLevelsViewController::saveOperationData(const nlohmann::json& reply) {
    if (!reply.is_object()) return;
    sys::createDirectory(QNCachesDirectory());
    sys::writeFileAtomically(QNCachesDirectory() + "/" + kCacheFileName, reply.dump());
}

// With five cards and position 2 the ad goes in at index 2, the later cards move back and the last
// is dropped. With two cards, position 4 is clamped to 2, the end. Without an ad the list is not
// shortened.
nlohmann::json QNLevelsViewController::headerCardsWithTopAd(const nlohmann::json& header,
                                                           const std::optional<nlohmann::json>& adCard, int position) {
    nlohmann::json cards = nlohmann::json::array();
    if (header.is_array())
        for (const auto& c : header)
            if (c.is_object()) cards.push_back(c);
    if (adCard) {
        const int at = std::clamp(position, 0, int(cards.size()));
        cards.insert(cards.begin() + at, *adCard);
        // Positions from topPositionFromReply end at 4, so when there are more than five cards the
        // one dropped is not the ad.
        if (cards.size() > 5) cards.erase(cards.end() - 1);
    }
    return cards;
}

// {"fixed":[{"position":7}]} gives 4, and a negative position gives 0. A missing or mistyped step
// on the way gives nothing, and the caller then keeps the position it has.
std::optional<int> QNLevelsViewController::topPositionFromReply(const std::string& body) {
    const auto reply = sys::parseJson(body);
    if (!reply.is_object()) return std::nullopt;
    const auto fixed = reply.find("fixed");
    if (fixed == reply.end() || !fixed->is_array() || fixed->empty() || !(*fixed)[0].is_object()) return std::nullopt;
    const auto position = sys::looseIntegerValue((*fixed)[0].value("position", nlohmann::json()));
    if (!position) return std::nullopt;
    return int(std::clamp<int64_t>(*position, 0, 4));
}

void QNLevelsViewController::refreshOperationDataComplete(std::function<void(bool)> complete) {
    auto params = operationParameters();
    // Only the refresh asks for the header cards; load-more sends no such key.
    params["header"] = "true";
    // The handlers keep the screen until they have run; either way the
    // completion runs, so the data synchronisation follows.
    auto s = std::static_pointer_cast<QNLevelsViewController>(shared_from_this());
    // Serves both a failed request and an unusable reply. It hands complete on to
    // handleOperationReply or showOffline, and each of those runs it once.
    auto fallBack = [s, complete] {
        if (auto cached = getCachedHomePageData())
            s->handleOperationReply(*cached, false, complete);
        else
            s->showOffline(complete);
    };
    auto task = QNHttpRequestManager::sharedInstance().GET(
        kOperationsPath, params,
        [s, complete, fallBack](const std::shared_ptr<sys::HttpTask>&, const std::optional<nlohmann::json>& reply) {
            // An empty or non-object success is no reply: the cache serves
            // instead of the list being wiped.
            if (!reply || !reply->is_object() || reply->empty()) {
                fallBack();
                return;
            }
            s->handleOperationReply(*reply, true, complete);
        },
        [fallBack](const std::shared_ptr<sys::HttpTask>&, const sys::Error&) { fallBack(); });
    netOperation = task;
}

// Replaces the operations shown so far by a header and one offline row, and turns load-more off
// until a later reply turns it on again.
void QNLevelsViewController::showOffline(const std::function<void(bool)>& complete) {
    auto header = QNLessonSectionHeaderItem::create()
                      ->applyTitle(kOperationsTitle)
                      ->applySubTitle("")
                      ->applyHandleSelectionAction(false);
    auto placeholder = std::make_shared<QNLessonPlaceholderCellItem>();
    placeholder->placeholderType = QNLessonPlaceholderCellItem::kOffline;
    placeholder->text = kOfflineText;
    opItems = {header, placeholder};
    reloadTableView();
    complete(false);
    prlmWrapper->hasMore = false;
    loadMoreView->setState(XLoadMoreAllLoaded);
}

void QNLevelsViewController::handleOperationReply(const nlohmann::json& reply, bool fromNetwork,
                                                  const std::function<void(bool)>& complete) {
    // A reply read from the cache is written back too, so this step need not know where the reply
    // came from.
    saveOperationData(reply);
    const auto rows = operationRows(reply);
    // The last row's id is where the next page starts; without rows there is none, and load-more
    // sends an empty "start".
    lastOperationID = rows.empty() ? std::nullopt : std::optional<std::string>(rows.back()->id);
    // The list is replaced, not extended: a refresh begins again at the first page, and load-more
    // appends to it.
    opItems = {QNLessonSectionHeaderItem::create()->applyTitle(kOperationsTitle)->applyHandleSelectionAction(false)};
    opItems.insert(opItems.end(), rows.begin(), rows.end());
    reloadTableView();
    placeLoadMoreView();
    updateHeaderBand(reply);
    // False for a cached reply, although its rows are shown.
    complete(fromNetwork);
    prlmWrapper->hasMore = true;
    loadMoreView->setState(XLoadMoreIdle);
}

void QNLevelsViewController::scrollViewWillTriggerLoadMore(ui::ScrollView&, QNPRLMWrapper&) {
    loadMoreView->setState(XLoadMoreTriggered);
}
void QNLevelsViewController::scrollViewWillCancelLoadMore(ui::ScrollView&, QNPRLMWrapper&) {
    loadMoreView->setState(XLoadMoreIdle);
}

void QNLevelsViewController::scrollViewDidTriggerLoadMore(ui::ScrollView&, QNPRLMWrapper&) {
    lessonLog("MainScrollLoadMore");
    loadMoreView->setState(XLoadMoreLoading);
    auto params = operationParameters();
    params["start"] = lastOperationID.value_or("");
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    auto task = QNHttpRequestManager::sharedInstance().GET(
        kOperationsPath, params,
        [weak](const std::shared_ptr<sys::HttpTask>&, const std::optional<nlohmann::json>& reply) {
            auto s = std::static_pointer_cast<QNLevelsViewController>(weak.lock());
            if (!s) return;
            // A missing reply becomes null JSON, gives no rows and so counts as the last page.
            const auto rows = operationRows(reply.value_or(nlohmann::json()));
            s->opItems.insert(s->opItems.end(), rows.begin(), rows.end());
            // An empty page keeps the earlier id; back() on an empty vector would be undefined.
            if (!rows.empty()) s->lastOperationID = rows.back()->id;
            s->reloadTableView();
            s->placeLoadMoreView();
            // A page shorter than kPageLength is taken as the last. If a full page happens to be
            // the last one, the next request comes back empty and ends the loading then.
            if (rows.size() < size_t(kPageLength)) {
                s->prlmWrapper->hasMore = false;
                s->loadMoreView->setState(XLoadMoreAllLoaded);
            } else {
                s->loadMoreView->setState(XLoadMoreIdle);
            }
            s->prlmWrapper->didFinishLoadMore();
        },
        [weak](const std::shared_ptr<sys::HttpTask>&, const sys::Error&) {
            auto s = std::static_pointer_cast<QNLevelsViewController>(weak.lock());
            if (!s) return;
            // The failed state stands for half a second before load-more is finished.
            // lastOperationID is untouched, so the next try asks for the same page.
            s->loadMoreView->setState(XLoadMoreFailed);
            sys::postAfter(sys::Duration(std::chrono::milliseconds(500)), s->weakly([](auto& me) {
                               me.prlmWrapper->didFinishLoadMore();
                           }));
        });
    netOperation = task;
}

// ---- header band and ads ----

void QNLevelsViewController::updateHeaderBand(const nlohmann::json& reply) {
    auto table = tableView();
    // Built with the first reply handled, fresh or cached; offline without a cache, no band is
    // made.
    if (!headerScrollView) {
        // The band keeps the 750 × 272 design ratio at the screen's width.
        const ui::CGFloat width = table->frame().size.width;
        headerScrollView = QNLevelHeaderScrollView::create(ui::Rect(0, 0, width, width / 750 * 272));
        table->setTableHeaderView(headerScrollView);
        headerScrollView->setShowing(showing_);
    }
    const auto frequency = reply.find("frequency");
    // The division turns milliseconds into seconds: 4000 becomes 4. A missing or non-numeric value
    // gives 0.
    headerInterval = frequency != reply.end() && frequency->is_number() ? frequency->get<double>() / 1000 : 0;
    headerScrollView->setInteval(headerInterval);

    const auto header = reply.value("header", nlohmann::json());
    const std::optional<nlohmann::json> adCard = topAD ? std::optional(topAdCard(*topAD)) : std::nullopt;
    headerCards = headerCardsWithTopAd(header, adCard, topPosition);
    // Where the ad card went: its position within the object cards.
    size_t objects = 0;
    if (header.is_array())
        for (const auto& c : header) objects += c.is_object();
    // Repeats the clamp in headerCardsWithTopAd, where objects alone are counted, and must stay in
    // step with it, or the ad would be tied to another card. Two objects and a topPosition of 4
    // give 2, where the ad card went in.
    const size_t adAt = size_t(std::clamp<int64_t>(topPosition, 0, int64_t(objects)));
    std::vector<std::shared_ptr<QNLevelHeaderItem>> cards;
    for (size_t i = 0; i < headerCards.size(); ++i) {
        auto card = XObject::objectWithDictionary<QNLevelHeaderItem>(headerCards[i]);
        // Tied before the cards reach the band, because the cell decides on the badge by this
        // pointer when it gets its item.
        if (adCard && i == adAt) card->ad = topAD;
        cards.push_back(card);
    }
    // Counted once for each handled reply that puts the ad card in the band, not each time the
    // carousel comes round to it.
    if (adCard && adAt < cards.size()) topAD->trackImpression();
    headerScrollView->setItems(std::move(cards));
    placeLoadMoreView();
}

// Uses the keys of a server header card, so the ad passes through the same item class and opener
// as the rest. Missing texts fall back to kPromotionText, a missing picture to an empty URL.
nlohmann::json QNLevelsViewController::topAdCard(const QNHomeAd& ad) {
    const auto p = ad.properties();
    const std::string image = sys::textField(p, "mainimage").value_or("");
    return {{"imgUrl", image},
            {"act",
             {{"title", sys::textField(p, "title").value_or(kPromotionText)},
              {"shareImg", image},
              {"url", ad.defaultActionURL()},
              {"shareBrief", sys::textField(p, "text").value_or(kPromotionText)}}}};
}

// Gives 2 without a cached reply; with one, its "adshowposition", or 0 when that is absent,
// unreadable or negative. Row 0 is where the section's header stands.
int QNLevelsViewController::streamAdRow(const std::optional<nlohmann::json>& cachedReply) {
    if (!cachedReply) return 2;
    const auto row = sys::looseIntegerValue(cachedReply->value("adshowposition", nlohmann::json()));
    return row ? int(std::clamp<int64_t>(*row, 0, std::numeric_limits<int>::max())) : 0;
}

QNHomeAdTargeting QNLevelsViewController::streamAdTargeting() {
    QNHomeAdTargeting targeting;
    targeting.desiredAssets = {"title", "text", "mainimage"};
    targeting.keywords = "vendor:'AppStore' AND dimei:'" + sys::Device::current().identifier() + "' AND abtest:'0'";
    return targeting;
}

void QNLevelsViewController::loadTopAD() {
    auto source = lessonsHooks().homeAds;
    if (!source) return;
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    // The card shows from the next reply handled after the ad arrives.
    source->loadAd(kTopAdUnitID, [weak](std::shared_ptr<QNHomeAd> ad) {
        if (auto s = std::static_pointer_cast<QNLevelsViewController>(weak.lock())) s->topAD = std::move(ad);
    });
    // The ad and its position load separately and may arrive in either order; without a usable
    // position topPosition keeps its value.
    source->loadPositions(kTopAdUnitID, [weak](std::optional<std::string> body) {
        auto s = std::static_pointer_cast<QNLevelsViewController>(weak.lock());
        if (!s || !body) return;
        if (const auto position = topPositionFromReply(*body)) s->topPosition = *position;
    });
}

void QNLevelsViewController::setupStreamAds() {
    auto source = lessonsHooks().homeAds;
    // Without a source streamAds stays null, and reloadRows and deselectRow turn to the table
    // itself.
    if (!source) return;
    // The screen is the table's data source and delegate by now; the placer
    // stands in front of it from here on.
    streamAds = source->attachStreamAds(tableView(), weak_from_this(), ui::IndexPath{2, streamAdRow(getCachedHomePageData())},
                                        kStreamAdUnitID, streamAdTargeting());
}

void QNLevelsViewController::setupSlideInAd() {
    auto source = lessonsHooks().homeAds;
    if (!source) return;
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    adVC = source->slideInAd([weak] {
        auto s = std::static_pointer_cast<QNLevelsViewController>(weak.lock());
        if (s && s->qnNavigationBar) s->qnNavigationBar->setAlpha(1);
    });
    if (!adVC) return;
    auto v = view();
    const ui::Size size = v->frame().size;
    // Parked one screen width to the left, out of sight, until panAction moves it in.
    adVC->view()->setFrame(ui::Rect(-size.width, 0, size.width, size.height));
    v->addSubview(adVC->view());
    adPan = std::make_shared<ui::PanGestureRecognizer>([weak](ui::GestureRecognizer& g) {
        if (auto s = std::static_pointer_cast<QNLevelsViewController>(weak.lock()))
            s->panAction(static_cast<ui::PanGestureRecognizer&>(g));
    });
    v->addGestureRecognizer(adPan);
}

void QNLevelsViewController::panAction(ui::PanGestureRecognizer& pan) {
    if (!adVC || pan.state() != ui::GestureState::Changed) return;
    auto v = view();
    // Acts while the finger is still down, once the drag to the right passes half the width:
    // beyond 187.5 points on a 375-point view. Drags to the left are negative and end here.
    if (pan.translationInView(v.get()).x <= v->frame().size.width / 2) return;
    auto adView = adVC->view();
    auto bar = qnNavigationBar;
    const ui::Rect bounds = v->bounds();
    ui::View::animate(
        0.3,
        [adView, bar, bounds] {
            adView->setFrame(bounds);
            if (bar) bar->setAlpha(0);
        },
        [](bool) { lessonLog("SlideToStartup"); });
    // Measures the drag from zero again, so the next events of the same drag do not start the
    // slide once more straight away.
    pan.setTranslation(ui::Point{0, 0}, v.get());
}
