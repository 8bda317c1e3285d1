#pragma once
// The home screen of one lesson, the app's central screen: the portrait
// button with the lesson's progress and the "班级" and "复习" buttons, the
// levels the learner is working on under a "课程" header, the "课间操"
// operations section the app server sends page by page (the last reply kept
// in a cache file for offline starts), a green express bar that continues
// the next mission, and a scroll-to-top button. Pulling the list down
// synchronises progress and lesson data; pulling up loads more operations.
//
// Its first appearance ends the app's launch (the launch gate), and every
// rebuild of the level section writes the Today widget's snapshot and
// mission id into the app group (or clears them when no level is left).
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/QNRoutes.h"
#include "kit/ViewControllerAnalysis.h"
#include "kit/XPRLMWrapper.h"
#include "kit/XTableViewController.h"
#include "lessons/JWDataManager.h"
#include "lessons/QNHomeAdSource.h"
#include "lessons/QNEasterEggView.h"
#include "lessons/QNLessonInfoItem.h"
#include "lessons/QNLessonTableCellItem.h"
#include "lessons/QNLevelsExpressButton.h"
#include "lessons/QNTableLoadMoreView.h"
#include "platform/sys/HttpClient.h"
#include "platform/ui/Button.h"
#include "platform/ui/Gesture.h"

class QNHomeAd;
class QNLessonPlaceholderCellItem;
class QNLevelHeaderScrollView;
class QNProfileButton;

class QNLevelsViewController : public QNListTableViewController,
                               public QNPRLMDelegate,
                               public AnalysisPageNamed {
public:
    static constexpr const char* kRoute = routes::kLevels;
    static constexpr const char* kCacheFileName = "HomePageCacheData";
    static constexpr const char* kOperationsTitle = "课间操";
    static constexpr const char* kLevelsTitle = "课程";
    static constexpr const char* kOfflineText = "同学你没有网络,臣妾做不到啊!";
    static constexpr const char* kNoLevelText = "学霸真乃神速!此班存货已经被学完,\n这位同学可去课间操操练下~";
    static constexpr const char* kAllDoneExpressText = "牛X! 把内容都干掉了,去复习吧";
    static constexpr int kPageLength = 6;
    static constexpr ui::CGFloat kBarHeight = 60;
    static constexpr ui::CGFloat kExpressHeight = 40;
    static constexpr const char* kTopAdUnitID = "e72b5f1c08a4d63b9e0f7c21a5d48b6e";
    static constexpr const char* kStreamAdUnitID = "4f8a2c6e0b3d9174a5e8c2f60d1b7a39";
    static constexpr const char* kPromotionText = "推广";

    // The route's initializer ("initWithLessonId:") with the lesson number.
    void initWith(const std::string& initializer, const std::string& lessonId);
    void initWithLessonId(const std::string& lessonId);
    const std::string& lessonId() const { return lessonId_; }

    // Hooks of the base screens.
    bool hasQNNavigationBar() const override { return true; }
    bool hideNavigationBar() const override { return true; }
    ui::CGFloat qnNavigationBarHeight() const override { return kBarHeight; }
    bool enableDragBack() const override { return false; }
    bool prefersStatusBarHidden() const override { return true; }
    std::string viewNameForAnalysis() const override { return "HomepageView"; }
    // The usage-analytics page view while the screen is in view.
    static constexpr const char* kPageViewName = "LevelViewController";

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // The progress (refreshProgress), then the levels and the express bar
    // from the same star progress.
    void reloadLevelData();
    void reloadTableView();
    // The portrait button's bar and "<title> N%": the lesson's stars against
    // its goal, the stars that open the next lesson (the bar full from the
    // goal on, the percentage not capped).
    void refreshProgress();
    // Leaves whatever is shown for the home screen of that lesson, as
    // entering a newly opened lesson does.
    static void openLessonHome(const std::string& lessonId);
    void setShowBars(bool show);
    // Presents the rank screen modally; nothing on this screen calls it.
    void gotoRank();
    bool showBars() const { return showBars_; }
    bool showing() const { return showing_; }

    // Row selection: the row's own handling, then its analytics event.
    void tableViewDidSelectRow(ui::TableView& table, ui::IndexPath ip) override;
    void didSelectObject(const std::shared_ptr<XTableViewCellItem>& item, const std::shared_ptr<ui::TableView>& table,
                         std::optional<ui::IndexPath> index) override;

    // Scrolling.
    void scrollViewDidScroll(ui::ScrollView& sv) override;
    void scrollViewDidEndDragging(ui::ScrollView& sv, bool willDecelerate) override;

    // Pull-to-refresh and load-more.
    // The kit's own pull-to-refresh callbacks stay as they are beside these.
    using XPRLMDelegate::scrollViewWillTriggerPullToRefresh;
    using XPRLMDelegate::scrollViewWillCancelPullToReFresh;
    using XPRLMDelegate::scrollViewDidTriggerPullToRefresh;
    using XPRLMDelegate::scrollViewWillTriggerLoadMore;
    using XPRLMDelegate::scrollViewWillCancelLoadMore;
    using XPRLMDelegate::scrollViewDidTriggerLoadMore;
    void scrollViewWillTriggerPullToRefresh(ui::ScrollView&, QNPRLMWrapper&) override;
    void scrollViewWillCancelPullToReFresh(ui::ScrollView&, QNPRLMWrapper&) override;
    void scrollViewDidTriggerPullToRefresh(ui::ScrollView&, QNPRLMWrapper&) override;
    void scrollViewWillTriggerLoadMore(ui::ScrollView&, QNPRLMWrapper&) override;
    void scrollViewWillCancelLoadMore(ui::ScrollView&, QNPRLMWrapper&) override;
    void scrollViewDidTriggerLoadMore(ui::ScrollView&, QNPRLMWrapper&) override;

    // Operations: page one (and the carousel's cards); the completion gets
    // YES when the rows came from the network.
    void refreshOperationDataComplete(std::function<void(bool)> complete);
    static void saveOperationData(const nlohmann::json& reply);
    // The header band's cards of a reply's "header" array with the top ad
    // card inserted at position: a position past the end appends and a
    // negative one puts the card first; with more than five cards the last
    // goes. Cards that are not objects are skipped.
    static nlohmann::json headerCardsWithTopAd(const nlohmann::json& header, const std::optional<nlohmann::json>& adCard,
                                               int position);
    // The top ad's position from the ad server's position reply: the first
    // "fixed" element's "position", at most 4 and not below 0; none when the
    // reply has none.
    static std::optional<int> topPositionFromReply(const std::string& body);
    static std::optional<nlohmann::json> getCachedHomePageData();
    // The header card of an ad: its main image, and an action that opens the
    // ad's page with its title and text ("推广" when missing).
    static nlohmann::json topAdCard(const QNHomeAd& ad);
    // The row of section 2 where the stream's native ad row goes: the cached
    // reply's "adshowposition" (0 without the key), row 2 without a cache.
    static int streamAdRow(const std::optional<nlohmann::json>& cachedReply);
    // The native ad rows' targeting: title, text and main image, keywords
    // naming the vendor, the device and the test group.
    static QNHomeAdTargeting streamAdTargeting();

    // The top ad and its position (both once, as the view loads).
    void loadTopAD();
    // Slides the start-up ad in on a long enough rightward pan.
    void panAction(ui::PanGestureRecognizer& pan);

    // Taps.
    void personPage();
    void gotoHonor();
    void gotoStep();
    void expressButtonAction();
    void scrollToTop();

    // What the screen shows.
    std::shared_ptr<JWDataManager> dataManager;
    QNLessonInfoItem lessonInfoItem;
    std::shared_ptr<QNProfileButton> profileButton;
    std::shared_ptr<ui::Button> honorBtn, stepBtn, scrollToTopButton;
    std::shared_ptr<QNLevelsExpressButton> expressButton;
    std::shared_ptr<QNEasterEggView> eggView;
    std::shared_ptr<QNPRLMWrapper> prlmWrapper;
    std::shared_ptr<QNTableLoadMoreView> loadMoreView;
    XTableItems allLevelItems, levelItemsToShow, opItems, socialEnterPointItems;
    std::shared_ptr<QNLessonTableCellItem> willStudyLevelItem;
    std::optional<std::string> willStudyMissionID;
    int64_t willStudyMissionIndex = 0;
    std::optional<std::string> lastOperationID;
    std::weak_ptr<sys::HttpTask> netOperation;
    // The header band's cards and interval (seconds) of the last reply, and
    // the top ad with its position.
    nlohmann::json headerCards = nlohmann::json::array();
    double headerInterval = 0;
    std::shared_ptr<QNLevelHeaderScrollView> headerScrollView;
    std::shared_ptr<QNHomeAd> topAD;
    int topPosition = 2;
    // The stream ad placer on the table (none without an ad source): its ad
    // row sits at streamAdRow of section 2, and the screen's reloads and
    // deselections go through it.
    std::shared_ptr<QNHomeStreamAds> streamAds;
    std::shared_ptr<ui::ViewController> adVC;
    std::shared_ptr<ui::PanGestureRecognizer> adPan;

    // Community entry points are the rows of section 0, fetched on every
    // pull-to-sync; the unread community message count is refreshed on every
    // appearance and shown on the portrait button (both LessonsHooks).

    // Where the data synchronisation of a pull-to-sync runs; by default the
    // update manager's lesson data and dictionary checks. Tests may replace it.
    using SyncRunner = std::function<void(std::function<void(bool)> finished)>;
    static void setSyncRunnerForTesting(SyncRunner runner);

private:
    bool syncing() const;
    void generateLevelData();
    // The placeholder row and express bar of a lesson without levels left.
    void pointPastTheLastLevel(QNLessonPlaceholderCellItem& placeholder);
    void saveWidgetSnapshot();
    void handleOperationReply(const nlohmann::json& reply, bool fromNetwork, const std::function<void(bool)>& complete);
    void showOffline(const std::function<void(bool)>& complete);
    void setupStreamAds();
    void setupSlideInAd();
    void updateHeaderBand(const nlohmann::json& reply);
    void reloadRows();
    void deselectRow(ui::IndexPath ip);
    void placeLoadMoreView();
    void startDataSync();
    void syncFinished(bool success);
    nlohmann::json operationParameters() const;
    template <class F>
    std::function<void()> weakly(F f);

    std::string lessonId_;
    // The lesson's star progress, read by refreshProgress once for each
    // reload of the levels.
    float starProgress_ = 0;
    bool showBars_ = false;
    bool showing_ = false;
    bool loaded_ = false;
    double lastYOffset_ = std::numeric_limits<double>::max();
};
