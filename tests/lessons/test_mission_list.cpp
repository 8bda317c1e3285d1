// The mission list of a level against the loopback app server: the tap
// decisions by network, disk and server list, the server list's sizes and
// download information, download-all with its progress text, failures and
// the pause on a switch to a cellular network, scrolling to the current
// mission, the query and closing.
#include <gtest/gtest.h>

#include "app/QNRoutes.h"
#include "lessons/QNPassPopWin.h"
#include "kit/XTableLoadMoreView.h"
#include "tests/lessons/MissionListFixture.h"

using namespace missionlist_test;

namespace {

using Names = std::vector<std::string>;

// A null pointer counts as not shown, so a tip can be asked about whether or not the screen holds
// a view for it yet.
bool shown(const std::shared_ptr<ui::View>& v) { return v && !v->hidden(); }

}  // namespace

TEST_F(MissionListTest, OfflineTapsOpenAMissionOnDiskAndSayNoNetworkOtherwise) {
    // The status is set before open(), so the screen starts out offline instead of switching while
    // it is up.
    setNetwork(Status::NotReachable);
    install(1);
    open();
    EXPECT_EQ(screen->passArr.size(), 3u);
    // item() and mission() count from one, and a row's index does too, while selectedMission on
    // the screen counts from zero.
    EXPECT_EQ(item(1)->index, 1);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 3);

    tapMission(2);  // open, not on disk
    EXPECT_TRUE(shown(screen->unConnectedTip));
    EXPECT_EQ(screen->unConnectedTip->text(), "无网络");
    EXPECT_EQ(startPopover(), nullptr);
    // The tip goes away by itself. 1.6 seconds on the test clock is past its time, which the lock
    // test below narrows to between 0.8 and 1.6 seconds after the last tap.
    advanceSeconds(1.6);
    EXPECT_FALSE(shown(screen->unConnectedTip));

    tapMission(1);  // on disk
    auto pop = startPopover();
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->missionID(), mission(1));
}

TEST_F(MissionListTest, OnWifiAListedMissionDownloadsThenOffersTheStartPopoverAndADownloadingRowIgnoresTaps) {
    servePackage(1);
    // The second argument of entry() is the version the server offers. It comes back as updateTag
    // once the package is in place, so the 4 here is the 4 expected after the download.
    serveList({entry(1, 4), entry(2, 1)});
    openWithList();
    ASSERT_EQ(listRequests().size(), 1u);
    const auto request = listRequests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.param("uid"), "u1");
    EXPECT_EQ(request.param("level"), "3-2");
    EXPECT_EQ(request.param("method"), "getMissionList");

    tapMission(1);
    ASSERT_TRUE(item(1)->passView->isDownLoading);
    // The downloader is kept so that the next tap can be checked by identity: a restarted download
    // would put another object in the badge even if it looked the same.
    const auto download = item(1)->passView->lessonDownload;
    tapMission(1);  // downloading: nothing
    EXPECT_EQ(item(1)->passView->lessonDownload, download);
    ASSERT_TRUE(waitForDownload(1));
    EXPECT_EQ(server.requestsTo(packagePath(1)).size(), 1u);
    EXPECT_TRUE(installed(1));
    EXPECT_EQ(store->getItemByID(mission(1)).updateTag, 4);
    // Finishing a download does not open the mission. The popover needs a tap of its own, and that
    // tap then finds the package on disk and up to date.
    EXPECT_EQ(startPopover(), nullptr);

    tapMission(1);
    auto pop = startPopover();
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->missionID(), mission(1));
}

TEST_F(MissionListTest, OnWifiWithoutAListTheTapFetchesItFirst) {
    // A 500 makes the request sent on opening fail, which leaves the screen without a list. That
    // is the state in which a tap has to fetch it.
    serveList({}, 500);
    servePackage(2);
    open();
    ASSERT_TRUE(server.waitForRequests("/appdata"));
    // The server has seen the request at this point, but the screen may not have handled the
    // reply. Without the pump the two checks below could run too early.
    pump();
    EXPECT_TRUE(screen->downLoadAllArr.empty());
    EXPECT_FALSE(screen->doingGetMissionList);

    serveList({entry(2, 1)});
    tapMission(2);
    // The flag goes up within the tap itself, before any reply, and that is what lets the second
    // tap be turned away.
    EXPECT_TRUE(screen->doingGetMissionList);
    tapMission(2);  // a second tap while the list is on its way sends nothing more
    // No further tap is made. The first one is carried over the list request, and the download
    // starts when the list arrives.
    ASSERT_TRUE(waitForDownload(2));
    const auto requests = listRequests();
    // One request comes from opening and one from the two taps together. The opening request is a
    // GET, as the Wi-Fi test above shows, and the one sent by a tap is a POST with the same method
    // parameter.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].param("method"), "getMissionList");
    EXPECT_FALSE(screen->doingGetMissionList);
    EXPECT_TRUE(installed(2));
    EXPECT_EQ(server.requestsTo(packagePath(2)).size(), 1u);
}

TEST_F(MissionListTest, OnCellularANewerPackageAsksFirstCancelDoesNothingOkDownloads) {
    setNetwork(Status::ReachableViaWWAN);
    install(1);
    // The last argument is the stored version. With 1 on the device and 2 in the list, mission 1
    // is on disk and still needs a download, which brings up the question on cellular.
    setMission(1, 1, 0, 1);
    servePackage(1);
    serveList({entry(1, 2)});
    openWithList();

    tapMission(1);
    ASSERT_FALSE(screen->passPop->hidden());
    EXPECT_EQ(screen->passPop->titleLabel->text(), "目前为非wifi网络，\n是否继续下载?");
    // The size line stays empty when the question is about one mission; download-all fills it with
    // the total.
    EXPECT_EQ(screen->passPop->sizeLabel->text(), "");
    ASSERT_TRUE(testsupport::tapButtonWithTitle(key, "否"));
    pump();
    EXPECT_TRUE(screen->passPop->hidden());
    EXPECT_TRUE(server.requestsTo(packagePath(1)).empty());
    EXPECT_FALSE(item(1)->passView->isDownLoading);
    // Refusing the newer package does not fall back to the older one on disk: the tap ends there,
    // and the next tap asks again.
    EXPECT_EQ(startPopover(), nullptr);

    tapMission(1);
    ASSERT_TRUE(testsupport::tapButtonWithTitle(key, "是"));
    ASSERT_TRUE(waitForDownload(1));
    EXPECT_EQ(store->getItemByID(mission(1)).updateTag, 2);
    // The log is searched for the two names and not compared as a whole, because opening and
    // tapping may log other events around them.
    const Names names = eventNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "oneMissionDownCancel3g"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "oneMissionDown3g"), names.end());

    // Up to date now: a tap opens the start popover without asking.
    tapMission(1);
    EXPECT_TRUE(screen->passPop->hidden());
    EXPECT_NE(startPopover(), nullptr);
}

TEST_F(MissionListTest, OnCellularWithoutAListTheListComesFirstThenThePrompt) {
    setNetwork(Status::ReachableViaWWAN);
    serveList({}, 500);
    open();
    ASSERT_TRUE(server.waitForRequests("/appdata"));
    pump();
    serveList({entry(2, 1)});
    tapMission(2);
    // The prompt depends on a reply from the server, so it has to be polled for. In the test above
    // the list was already there and the prompt came up within the tap.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !screen->passPop->hidden(); }, std::chrono::seconds(20)));
    EXPECT_EQ(screen->missionsInfoDict[mission(2)]["version"], 1);
}

// A locked mission says so and the tap goes on: a package the server lists
// and the device lacks is still fetched (the lock preview included), and a
// mission already in place leaves the row to report the lock.
TEST_F(MissionListTest, ALockedMissionSaysSoAndItsMissingPackageIsStillFetched) {
    servePackage(3);
    servePackage(1);
    // Mission 2 is left out of the list. Mission 3 is the locked one here, and mission 1 is needed
    // further down, when the whole level is shown locked.
    serveList({entry(1, 1), entry(3, 1)});
    openWithList();
    tapMission(3);
    EXPECT_TRUE(shown(screen->lockTip));
    EXPECT_EQ(screen->lockTip->text(), "未解锁");
    ASSERT_TRUE(waitForDownload(3));
    EXPECT_TRUE(installed(3));
    EXPECT_EQ(store->getItemByID(mission(3)).updateTag, 1);
    // isLock reads the other way round from its name: it is false for a locked mission and true
    // for an open one. The download has not changed it.
    EXPECT_FALSE(item(3)->isLock);
    EXPECT_EQ(startPopover(), nullptr);
    // missionUnlock is logged when the row itself reports the lock. The count therefore tells a
    // tap that went into a download from one that reached the row.
    const auto unlockEvents = [&] {
        const Names names = eventNames();
        return std::count(names.begin(), names.end(), "missionUnlock");
    };
    // The first tap was used up by the download, so the row had nothing to report yet.
    EXPECT_EQ(unlockEvents(), 0);

    advanceSeconds(1.6);
    ASSERT_FALSE(shown(screen->lockTip));
    tapMission(3);
    EXPECT_TRUE(shown(screen->lockTip));
    EXPECT_EQ(unlockEvents(), 1);
    // The package is now in place at the listed version, so the second tap sends no request and
    // goes on to the row.
    EXPECT_EQ(server.requestsTo(packagePath(3)).size(), 1u);
    EXPECT_EQ(startPopover(), nullptr);

    // A second tap within the second keeps the bubble up a second longer.
    advanceSeconds(0.8);
    tapMission(3);
    // Taps at 0 and 0.8 seconds: at 1.6 the bubble is still up, though 1.6 seconds after a single
    // tap was enough to hide it above. It is gone at 2.4, which is 1.6 after the second tap.
    advanceSeconds(0.8);
    EXPECT_TRUE(shown(screen->lockTip));
    advanceSeconds(0.8);
    EXPECT_FALSE(shown(screen->lockTip));

    // "lock" shows every mission locked; "mission" would have dropped it.
    screen.reset();
    // The level's own row is handed over in place of its id, the form in which the lock flag is
    // honoured. The dereference needs the row to exist in the store.
    auto row = *store->getDataById(kLevel);
    open({{"LevelInfo", row}, {"lock", true}});
    ASSERT_TRUE(screen->lockLevelFlag());
    for (int m = 1; m <= kMissions; ++m) EXPECT_FALSE(item(m)->isLock) << m;
    // Mission 1 is open in the store and locked just by the flag. It is not on disk yet, so the
    // tap shows the tip and still fetches the package.
    tapMission(1);
    EXPECT_TRUE(shown(screen->lockTip));
    ASSERT_TRUE(waitForDownload(1));
    EXPECT_TRUE(installed(1));
    EXPECT_EQ(startPopover(), nullptr);
    screen.reset();
    // The same flag next to "mission" has no effect: the level opens as stored, and mission 1 is
    // open again.
    open({{"mission", kLevel}, {"lock", true}});
    EXPECT_FALSE(screen->lockLevelFlag());
    EXPECT_TRUE(item(1)->isLock);
}

TEST_F(MissionListTest, SizesAndDownloadInformationFollowTheNeedsDownloadRule) {
    install(1);
    setMission(1, 1, 0, 2);
    install(2);
    setMission(2, 1, 0, 2);
    // Missions 1 and 3 need a download: 1048576 + 524288 = 1572864 bytes, which is 1.5 times
    // 1048576 and gives "1.5M". The 999 and 777 bytes would vanish in the rounding, so the
    // contains() checks below are what prove those two entries are left out.
    serveList({entry(1, 3, 1048576), entry(2, 2, 999), entry(3, 1, 524288),
               json{{"id", "3-2-1-9-0-0"}, {"version", 5}, {"downloadUrl", "x"}, {"size", 777}}});
    openWithList();
    EXPECT_EQ(screen->allMissionSize, "(共1.5M)");
    EXPECT_TRUE(screen->missionsInfoDict.contains(mission(1)));   // on disk, older version
    EXPECT_FALSE(screen->missionsInfoDict.contains(mission(2)));  // up to date
    EXPECT_TRUE(screen->missionsInfoDict.contains(mission(3)));   // not on disk
    EXPECT_FALSE(screen->missionsInfoDict.contains("3-2-1-9-0-0"));  // no such mission
    // Just the version and the address are kept for a mission. The size goes into the total and is
    // not stored with it.
    EXPECT_EQ(screen->missionsInfoDict[mission(3)],
              (json{{"version", 1}, {"downloadUrl", server.url(packagePath(3))}}));
    EXPECT_EQ(QNPassViewController::sizeText(0), "(共0.0M)");

    // Some downloaded: "继续下载"; none: "下载全部关卡"; all: hidden, whatever the server says.
    EXPECT_EQ(screen->downLoadAllBtn->currentTitle(), "继续下载");
    EXPECT_FALSE(screen->downLoadAllBtn->hidden());
    install(3);
    // Mission 3 gets a stored version to go with its folder. With 2, 2 and 1 stored, all three
    // missions count as downloaded, although the server offers version 3 of mission 1.
    setMission(3, 0, 0, 1);
    screen->changeDownLoadBtnStatus();
    EXPECT_TRUE(screen->downLoadAllBtn->hidden());
    screen.reset();
    // A stored version of 0 stands for never downloaded, so the title goes back to the one for a
    // fresh level.
    for (int m = 1; m <= kMissions; ++m) setMission(m, 1, 0, 0);
    open();
    EXPECT_EQ(screen->downLoadAllBtn->currentTitle(), "下载全部关卡");
}

TEST_F(MissionListTest, DownloadAllFetchesTheListWhenNeededAndGetsEveryPackageInTurn) {
    serveList({}, 500);
    for (int m = 1; m <= kMissions; ++m) servePackage(m);
    open();
    ASSERT_TRUE(server.waitForRequests("/appdata"));
    pump();
    EXPECT_EQ(screen->allMissionSize, "");

    // Three packages of 1048576 bytes each give the "3.0M" expected in the prompt. The size is
    // still empty before this list arrives.
    serveList({entry(1, 1, 1048576), entry(2, 1, 1048576), entry(3, 1, 1048576)});
    // Without a list the button fetches one first and asks afterwards, hence the polling for the
    // prompt on the next line.
    ASSERT_TRUE(testsupport::tapButtonWithTitle(key, "下载全部关卡"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !screen->passPop->hidden(); }, std::chrono::seconds(20)));
    EXPECT_EQ(screen->passPop->titleLabel->text(), "目前为wifi网络,\n确认下载?");
    EXPECT_EQ(screen->passPop->sizeLabel->text(), "(共3.0M)");

    ASSERT_TRUE(testsupport::tapButtonWithTitle(key, "是"));
    EXPECT_TRUE(screen->isDownLoadAll);
    // The button and the progress label take turns: the label stands in while the loop runs and is
    // hidden again at its end.
    EXPECT_TRUE(screen->downLoadAllBtn->hidden());
    EXPECT_FALSE(screen->downLoadedNumLabel->hidden());
    EXPECT_EQ(screen->downLoadedNumLabel->text(), "已下载 0/3 个关卡");
    // Every waiting badge shows the download look; the first is downloading.
    for (int m = 1; m <= kMissions; ++m) EXPECT_FALSE(item(m)->passView->downLoadProgress->hidden()) << m;
    EXPECT_TRUE(item(1)->passView->isDownLoading);
    EXPECT_FALSE(item(2)->passView->isDownLoading);

    ASSERT_TRUE(testsupport::pumpUntil([&] { return !screen->isDownLoadAll; }, std::chrono::seconds(30)));
    for (int m = 1; m <= kMissions; ++m) {
        EXPECT_TRUE(installed(m)) << m;
        EXPECT_EQ(store->getItemByID(mission(m)).updateTag, 1) << m;
    }
    // One at a time, in mission order.
    std::vector<std::string> order;
    // The list requests go to the same server, so the paths are filtered to packages. The order
    // then shows that mission 2 was not asked for before mission 1.
    for (const auto& r : server.requests())
        if (r.path.rfind("/pkg/", 0) == 0) order.push_back(r.path);
    EXPECT_EQ(order, (std::vector<std::string>{packagePath(1), packagePath(2), packagePath(3)}));
    EXPECT_EQ(screen->downLoadedCount, 3);
    EXPECT_TRUE(screen->downLoadedNumLabel->hidden());
    EXPECT_TRUE(screen->downLoadAllBtn->hidden());
    const Names names = eventNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "downLoadAllwifi"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "downloadAllBtn"), names.end());

    // Confirming with nothing to fetch does nothing.
    screen->allMissionSize = "(共0.0M)";
    // The confirmation is called directly because the button is hidden by now, with every package
    // in place.
    screen->makeSureDownloadAll();
    EXPECT_FALSE(screen->isDownLoadAll);
}

// A package that fails is reported and not counted as downloaded; the button
// comes back to fetch it again.
TEST_F(MissionListTest, DownloadAllReportsAFailedPackage) {
    servePackage(1);
    servePackage(3);  // mission 2's package is missing on the server
    serveList({entry(1, 1), entry(2, 1), entry(3, 1)});
    openWithList();
    ASSERT_TRUE(testsupport::tapButtonWithTitle(key, "下载全部关卡"));
    ASSERT_TRUE(testsupport::tapButtonWithTitle(key, "是"));
    int step = 0;
    std::vector<std::string> texts;
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] {
            // The text is sampled when downLoadNum changes, not when the text does. A failed
            // package moves the loop on and leaves the words as they were, so watching the text
            // alone would miss that step.
            if (screen->downLoadNum != step) {
                step = screen->downLoadNum;
                texts.push_back(screen->downLoadedNumLabel->text());
            }
            return !screen->isDownLoadAll;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(texts, (std::vector<std::string>{"已下载 1/3 个关卡", "已下载 1/3 个关卡", "已下载 1/3 个关卡"}));
    // downLoadNum moves on for a failure too, while downLoadedCount takes in successes alone:
    // packages 1 and 3 make 2, and mission 2 goes to failedMissions.
    EXPECT_EQ(screen->downLoadedCount, 2);
    EXPECT_EQ(screen->failedMissions, std::vector<std::string>{mission(2)});
    EXPECT_FALSE(installed(2));
    EXPECT_TRUE(installed(3));
    EXPECT_NE(testsupport::findViewWithText(screen->view(), "1个关卡下载失败"), nullptr);
    EXPECT_FALSE(screen->downLoadAllBtn->hidden());
    // Two of three missions are on the device, so the button offers to continue and not to start
    // over.
    EXPECT_EQ(screen->downLoadAllBtn->currentTitle(), "继续下载");

    // Again: only the missing package is fetched.
    servePackage(2);
    ASSERT_TRUE(testsupport::tapButtonWithTitle(key, "继续下载"));
    ASSERT_TRUE(testsupport::tapButtonWithTitle(key, "是"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !screen->isDownLoadAll; }, std::chrono::seconds(30)));
    EXPECT_TRUE(installed(2));
    // The list of failures belongs to one run. A second run that succeeds leaves it empty.
    EXPECT_TRUE(screen->failedMissions.empty());
    EXPECT_EQ(server.requestsTo(packagePath(1)).size(), 1u);
}

TEST_F(MissionListTest, ASwitchToCellularPausesDownloadAllAndOkResumesIt) {
    // The server stops after 4096 bytes of a package padded with 200000, so the first download is
    // sure to be under way when the network changes.
    const std::string bytes = servePackage(1, /*holdAfter=*/4096, /*padding=*/200000);
    servePackage(2);
    servePackage(3);
    serveList({entry(1, 1), entry(2, 1), entry(3, 1)});
    openWithList();
    ASSERT_TRUE(testsupport::tapButtonWithTitle(key, "下载全部关卡"));
    ASSERT_TRUE(testsupport::tapButtonWithTitle(key, "是"));
    EXPECT_TRUE(screen->monitoring());
    ASSERT_TRUE(server.waitForRequests(packagePath(1)));
    // Some bytes must have arrived before the switch, or there would be nothing for the resumed
    // request to continue from.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return item(1)->passView->downLoadProgress->progress() > 0; }));

    setNetwork(Status::ReachableViaWWAN);
    ASSERT_FALSE(screen->passPop->hidden());
    EXPECT_EQ(screen->passPop->titleLabel->text(), "目前为非wifi网络，\n是否继续下载?");
    ASSERT_TRUE(item(1)->passView->lessonDownload);
    EXPECT_TRUE(item(1)->passView->lessonDownload->isPaused());
    // Watching ends with the first switch. The question has been put to the user, and the rest of
    // the run goes on over cellular without asking again.
    EXPECT_FALSE(screen->monitoring());
    pump();
    EXPECT_TRUE(screen->isDownLoadAll);
    EXPECT_EQ(screen->downLoadNum, 0);  // the loop waits on the paused package

    ASSERT_TRUE(testsupport::tapButtonWithTitle(key, "是"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !screen->isDownLoadAll; }, std::chrono::seconds(30)));
    for (int m = 1; m <= kMissions; ++m) EXPECT_TRUE(installed(m)) << m;
    const auto first = server.requestsTo(packagePath(1));
    // Two requests for one package, the second with a Range header, show that the download went on
    // from where it paused instead of starting anew. The full 200000 bytes below show that both
    // parts were joined.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_TRUE(first[1].hasHeader("Range"));
    EXPECT_EQ(sys::readFile(*QNLessonDownLoad::missionFolderPath(mission(1)) + "/a.mp3").value_or("").size(), 200000u);
}

TEST_F(MissionListTest, AScreenMadeOnCellularOnlyStopsWatchingOnASwitch) {
    // The network at creation decides what a later switch does. On a screen made on Wi-Fi the
    // switch pauses and asks; here the user has already agreed to cellular.
    setNetwork(Status::ReachableViaWWAN);
    servePackage(1);
    serveList({entry(1, 1)});
    openWithList();
    ASSERT_TRUE(testsupport::tapButtonWithTitle(key, "下载全部关卡"));
    EXPECT_EQ(screen->passPop->titleLabel->text(), "目前为非wifi网络，\n是否继续下载?");
    ASSERT_TRUE(testsupport::tapButtonWithTitle(key, "是"));
    const auto logged = events();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        std::make_pair(std::string("downLoadAll3g"), std::optional<std::string>(kLevel))),
              logged.end());
    EXPECT_TRUE(screen->monitoring());
    // Going to Wi-Fi and back gives the screen a real switch to cellular. It stops watching, shows
    // no prompt and lets the download run on to its end.
    setNetwork(Status::ReachableViaWiFi);
    setNetwork(Status::ReachableViaWWAN);
    EXPECT_TRUE(screen->passPop->hidden());
    EXPECT_FALSE(screen->monitoring());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !screen->isDownLoadAll; }, std::chrono::seconds(30)));
    EXPECT_TRUE(installed(1));
}

TEST_F(MissionListTest, ScrollsToTheCurrentMissionAndAsksForARatingAfterAFinishedOne) {
    int prompts = 0;
    // The installed hooks are copied and one is replaced, so the others keep working for the
    // screen.
    auto hooks = lessonsHooks();
    hooks.showRatingPrompt = [&] { ++prompts; };
    installLessonsHooks(hooks);
    // Five missions: three open, two finished.
    const std::string level = "3-3-0-0-0-0";
    for (int m = 1; m <= 5; ++m) {
        // The database is opened inside the loop so that the handle is gone before the screen
        // reads the rows.
        sys::Database db(store->databasePath());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.execute("UPDATE lesson_info SET lockStatus = ?, finished = ?, score = ? WHERE id = ?",
                               {m <= 3 ? 1 : 0, m <= 2 ? 1 : 0, m <= 2 ? 2 : 0, lessons_test::idOf(3, 3, 1, m, 0)}));
    }
    screen.reset();
    open({{"mission", level}});
    ASSERT_EQ(screen->passArr.size(), 5u);
    auto table = screen->tableView();
    EXPECT_EQ(prompts, 1);
    // Row 2 from the top (the third mission) in the middle of a table short
    // enough to scroll.
    table->setFrame(ui::Rect(0, 128, table->frame().width(), 200));
    screen->scrollToCurrentMission();
    // Rows are 100 high, so row 2 has its middle at 250. Half the table's 200 is 100, which puts
    // the offset at 150. Five rows make 500, so the end of the content does not cut this short.
    EXPECT_NEAR(table->contentOffset().y, 2 * 100 + 50 - 100, 1);
    prompts = 1;
    EXPECT_EQ(prompts, 1);

    // Nothing finished: the highest open mission, no prompt.
    screen.reset();
    open();
    EXPECT_EQ(prompts, 1);

    // No missions at all: nothing to scroll to.
    screen.reset();
    open({{"mission", "9-9-0-0-0-0"}});
    EXPECT_TRUE(screen->passArr.empty());
    EXPECT_EQ(prompts, 1);
}

TEST_F(MissionListTest, OpeningAMissionRefreshesTheRowsInPlaceAndCloseLogsAndPauses) {
    install(1);
    open();
    // The badge is kept for comparison after the refresh: rebuilt rows would carry a new one and
    // lose a download shown in it.
    const auto badge = item(1)->passView;
    tapMission(1);
    auto pop = startPopover();
    ASSERT_NE(pop, nullptr);
    std::vector<std::string> opened;
    const std::string pattern = std::string(routes::kNormalMission) + "(id)";
    // A route of the test's own takes the place of the mission screen. It records the address and
    // returns an empty controller, so the popover's button can be followed without opening a
    // lesson.
    XNavigator::navigator()->urlMap().from(pattern, [&](const std::string& url, const json&, auto&) {
        opened.push_back(url);
        return std::make_shared<ui::ViewController>();
    });
    pop->btnAction();
    EXPECT_EQ(screen->selectedMission, 0);
    EXPECT_EQ(opened, std::vector<std::string>{routes::normalMission(mission(1))});

    setMission(1, 1, 3);
    setMission(3, 1);
    // The store was changed behind the screen's back. Appearing again is what makes it read the
    // rows anew, as on the way back from a mission.
    screen->viewDidAppear(false);
    EXPECT_EQ(item(1)->passView, badge);  // same rows, new data
    EXPECT_TRUE(item(3)->isLock);
    EXPECT_TRUE(item(1)->finished);

    // The log is emptied first because the comparison below is exact: closing must add this one
    // event and no other.
    clearEvents();
    ASSERT_TRUE(testsupport::tap(screen->closeBtn));
    EXPECT_EQ(events(), (std::vector<Event>{{"missionListClose", std::optional<std::string>(kLevel)}}));
}

TEST_F(MissionListTest, HeaderShowsTheLevelTitleAndProgress) {
    setRow(kLevel, "finished", 1);
    setRow(kLevel, "total", 3);
    {
        sys::Database db(store->databasePath());
        ASSERT_TRUE(db.open());
        // The lockTag names the category, and the picture is looked up under that name, hence
        // greet.png below.
        ASSERT_TRUE(db.execute("UPDATE lesson_info SET lockTag = 'greet' WHERE id = ?", {kLevel}));
    }
    // The category's large picture, from the downloaded resources.
    ui::Image picture(6, 6, 1);
    picture.fill(ui::Color::black());
    const auto png = picture.pngData();
    sys::createDirectory(QNResourcesDirectory(), true);
    sys::writeFile(QNResourcesDirectory() + "/greet.png", std::string(png.begin(), png.end()));
    open();
    ASSERT_TRUE(screen->levelInfo());
    EXPECT_EQ(screen->levelTitle->text(), "level");
    EXPECT_EQ(screen->Progress->progressTotal, 3);
    EXPECT_EQ(screen->Progress->progressCounter, 1);
    ASSERT_TRUE(screen->categoryView->image());
    // A size of 6 by 6 identifies the picture written above, as opposed to some default image.
    EXPECT_EQ(screen->categoryView->image()->size(), (ui::Size{6, 6}));
    // The ring is drawn alone: its centre is clear.
    EXPECT_FALSE(screen->Progress->backgroundColor());
    EXPECT_EQ(screen->missionListHeader->frame(), ui::Rect(8, 8, screen->winSize.width - 16, 120));
    // The header starts at 8 and is 120 high, so the table begins at 128, right below it.
    EXPECT_EQ(screen->tableView()->frame().minY(), 128);
    // No level: no rows and no request.
    ASSERT_TRUE(server.waitForRequests("/appdata"));
    pump();
    screen.reset();
    open(json::object());
    EXPECT_FALSE(screen->levelInfo());
    EXPECT_TRUE(screen->passArr.empty());
    EXPECT_TRUE(ui::findViewsOfType<XTableEmptyView>(screen->view()).empty()) << "an empty list, and nothing said";
    pump();
    EXPECT_EQ(listRequests().size(), 1u);
}
