// The pass badge and its row: colours and lock look, the tap decision
// (download, lock, start popover), the download-all continuation and the
// installed version written back, against a loopback package server.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/QNFileManager.h"
#include "app/QNRoutes.h"
#include "kit/ColorHelper.h"
#include "kit/Palette.h"
#include "kit/XNavigator.h"
#include "lessons/JWDataManager.h"
#include "lessons/QNMissionStartPopover.h"
#include "lessons/QNPassCellItem.h"
#include "lessons/QNPassView.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/ui/Image.h"
#include "tests/app/ZipFixture.h"
#include "tests/lessons/LessonStoreFixture.h"
#include "tests/lessons/LessonUiFixture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/Pixels.h"
#include "platform/ui/Snapshot.h"
#include "tests/support/VirtualClock.h"

namespace {

// The mission under test. Its package folder lies inside 3-2-0-0-0-0, a name spelled out by hand
// in install() and in two of the tests, so a new id here means changing those too.
constexpr const char* kId = "3-2-1-1-0-0";

struct Delegate : QNPassViewDelegate {
    int locks = 0;
    std::vector<int32_t> selected;
    void showLock() override { ++locks; }
    void setSelectedMission(int32_t index) override { selected.push_back(index); }
};

class PassBadgeTest : public lessons_test::LessonUiTest {
protected:
    void SetUp() override {
        LessonUiTest::SetUp();
        store = std::make_shared<JWDataManager>(std::string("u1"), sys::documentsDirectory());
        store->createTable();
        store->addUserData();
        store->addLessonData(lessons_test::catalogue({lessons_test::LevelSpec{3, 2, 0, "teaching", "", "", true, 2}}), false);
        server.start();
    }
    void TearDown() override {
        server.stop();
        LessonUiTest::TearDown();
    }

    // Changes a copy of the stored record, so the store keeps its own values: row(1, 0, 3) hands a
    // badge updateTag 3 while the store may still hold 0. The mission has to be in the catalogue
    // loaded by SetUp, since the look-up result is dereferenced.
    nlohmann::json row(int lock, int score = 0, int updateTag = 0) {
        auto r = *store->getDataById(kId);
        r["lockStatus"] = lock;
        r["score"] = score;
        r["updateTag"] = updateTag;
        return r;
    }
    std::shared_ptr<QNPassView> badge(const nlohmann::json& r, int32_t index = 1) {
        auto b = QNPassView::create(r, index);
        b->passDelegate = delegate;
        return b;
    }
    // An empty folder is enough for a badge to take the package as installed; whether it is up to
    // date then rests on updateTag against the version in info().
    void install() {
        sys::createDirectory(QNLessonDataDirectory() + "/3-2-0-0-0-0/" + kId);
    }
    // The archive's single entry is 3-2-1-1-0-0/3-2-1-1-0-0.json, so unpacking it yields the very
    // folder that marks the mission as installed.
    void servePackage() {
        server.serveFile("/pkg.zip",
                         testzip::zipBytes({{std::string(kId) + "/" + kId + ".json", "{}"}},
                                           sys::joinPath(sys::temporaryDirectory(), "scratch.zip")),
                         "application/zip");
    }
    // Package information keyed by mission id, as passCellClick takes it. The version is compared
    // with the row's updateTag, and a path the server was not given makes the download fail.
    nlohmann::json info(int version, const std::string& path = "/pkg.zip") {
        return {{kId, {{"version", version}, {"downloadUrl", server.url(path)}}}};
    }
    std::string lockImage(QNPassView& b) {
        auto lock = std::dynamic_pointer_cast<ui::ImageView>(b.ringView->viewWithTag(QNPassView::kLockTag));
        return lock && lock->image() ? lock->image()->name() : "<none>";
    }
    bool starsHidden(QNPassView& b) { return b.ringView->viewWithTag(QNPassView::kStarTag)->hidden(); }
    std::shared_ptr<QNMissionStartPopover> shownPopover() { return testsupport::findView<QNMissionStartPopover>(key); }

    std::shared_ptr<JWDataManager> store;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    testsupport::HttpTestServer server;
};

TEST_F(PassBadgeTest, ColourFollowsTheNumberAndALockedBadgeTurnsColouredOnRefresh) {
    const std::pair<int32_t, int> cases[] = {{1, 0xFFCC00}, {5, 0xC0D401}, {6, 0x307AAB}};
    for (auto [index, colour] : cases) {
        auto b = badge(row(1), index);
        EXPECT_EQ(b->backgroundColor(), colorWithHex(colour)) << index;
        EXPECT_EQ(b->tag(), 5000 + index);
        EXPECT_FALSE(b->ringView->viewWithTag(QNPassView::kNumberTag)->hidden());
        // Created unlocked, a badge has no lock view at all; one unlocked later keeps the view and
        // hides it, as checked below. Code that looks the lock up by tag must allow for null.
        EXPECT_EQ(b->ringView->viewWithTag(QNPassView::kLockTag), nullptr);
    }
    auto b = badge(row(0, 2), 5);
    EXPECT_EQ(b->backgroundColor(), colorWithHex(0xE1E6E5));
    EXPECT_TRUE(b->ringView->viewWithTag(QNPassView::kNumberTag)->hidden());
    EXPECT_EQ(lockImage(*b), "lock.png");
    EXPECT_FALSE(starsHidden(*b));

    b->passData = row(0, 3);
    b->reloadData();  // still locked: nothing unlocks, the stars change
    EXPECT_EQ(b->backgroundColor(), colorWithHex(0xE1E6E5));
    b->passData = row(1, 3);
    b->reloadData();
    EXPECT_EQ(b->backgroundColor(), colorWithHex(0xC0D401));
    EXPECT_FALSE(b->ringView->viewWithTag(QNPassView::kNumberTag)->hidden());
    EXPECT_TRUE(b->ringView->viewWithTag(QNPassView::kLockTag)->hidden());
    auto stars = std::dynamic_pointer_cast<ui::ImageView>(b->ringView->viewWithTag(QNPassView::kStarTag));
    EXPECT_EQ(stars->image()->name(), "pass_star3.png");
    EXPECT_EQ(b->ringView->subviews().size(), 4u);  // number, lock, stars, bar: the old stars went
}

// Earned stars stand out on every badge colour, the yellow one too: their
// ink is plainly unlike the badge around them.
TEST_F(PassBadgeTest, EarnedStarsShowOnEveryBadgeColour) {
    for (int32_t index = 0; index < 6; ++index) {
        SCOPED_TRACE(index);
        auto b = badge(row(1, 3), index);
        b->setFrame(ui::Rect(0, 0, 72, 72));
        const auto image = ui::renderView(*b, 2);
        const ui::Color bg = *b->backgroundColor();
        // Adds up the differences of the three channels. White on the yellow 0xFFCC00 gives 0 + 51
        // + 255 = 306 and counts; a shade 30 off in each channel gives 90 and does not.
        auto distinct = [&](const ui::Color& p) {
            return std::abs(p.redByte() - bg.redByte()) + std::abs(p.greenByte() - bg.greenByte()) +
                       std::abs(p.blueByte() - bg.blueByte()) >
                   120;
        };
        // The stars' frame: (13, 40, 37, 10) in the ring at (6, 6).
        const int shown = testsupport::countPixels(*image, ui::Rect(19, 46, 37, 10), distinct);
        EXPECT_GT(shown, 150);
        testsupport::keepPicture(*image, "pass_badge_" + std::to_string(index));
    }
}

TEST_F(PassBadgeTest, ALockedMissionWithoutPackageDownloadsOnceAndRecordsTheVersion) {
    servePackage();
    auto b = badge(row(0));
    // The missing package counts before the lock: a locked mission is fetched on a tap, and the
    // event list checked below holds no missionUnlock.
    b->passCellClick(nullptr, false, info(7), nullptr);
    EXPECT_TRUE(b->isDownLoading);
    EXPECT_EQ(lockImage(*b), "dowland.png");
    EXPECT_FALSE(b->downLoadProgress->hidden());
    EXPECT_TRUE(starsHidden(*b));
    const auto first = b->lessonDownload;

    int nexts = 0;
    // The continuation runs within the call, before any event is pumped, so a download-all run
    // moves past a busy badge instead of waiting for it.
    b->passCellClick([&] { ++nexts; }, true, info(7), nullptr);  // already downloading
    EXPECT_EQ(nexts, 1);
    EXPECT_EQ(b->lessonDownload, first);

    ASSERT_TRUE(testsupport::pumpUntil([&] { return !b->isDownLoading; }, std::chrono::seconds(20)));
    EXPECT_TRUE(QNPassView::isExitFileInDoc(std::string("/3-2-0-0-0-0/") + kId));
    // The row began with updateTag 0 and info() offers 7. The store and the badge's own passData
    // both have to take the 7, or a later tap on this badge would still see the old version.
    EXPECT_EQ(store->getItemByID(kId).updateTag, 7);
    EXPECT_EQ(b->passData["updateTag"], 7);
    EXPECT_EQ(lockImage(*b), "lock.png");  // still locked after the download
    EXPECT_TRUE(b->downLoadProgress->hidden());
    EXPECT_FALSE(starsHidden(*b));
    EXPECT_FLOAT_EQ(b->downLoadProgress->progress(), 1.0f);
    EXPECT_EQ(eventNames(), std::vector<std::string>{"oneMissionDown"});
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(PassBadgeTest, DownloadAllGoesOnAfterAFailureAndPastAnUpToDateBadge) {
    auto failing = badge(row(1));
    int nexts = 0;
    failing->passCellClick([&] { ++nexts; }, true, info(3, "/missing.zip"), nullptr);
    // A failed download has to run the continuation as well, or a download-all run would stop at
    // the first bad package.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return nexts > 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(nexts, 1);
    EXPECT_FALSE(failing->isDownLoading);
    EXPECT_TRUE(failing->downLoadProgress->hidden());
    // The offered version 3 is not written back, so the mission still counts as out of date, and
    // no oneMissionDown is logged.
    EXPECT_EQ(store->getItemByID(kId).updateTag, 0);
    EXPECT_TRUE(events().empty());

    install();
    auto upToDate = badge(row(1, 0, 3));
    // Hides the stars ahead of the tap; passCellClick then finds folder and version 3 in order,
    // starts no download and has to bring the stars back itself.
    upToDate->prepareToDownLoad();
    EXPECT_TRUE(starsHidden(*upToDate));
    upToDate->passCellClick([&] { ++nexts; }, true, info(3), nullptr);
    EXPECT_EQ(nexts, 2);
    EXPECT_FALSE(starsHidden(*upToDate));
    EXPECT_TRUE(upToDate->downLoadProgress->hidden());
    // The flag true marks a download-all run: an up-to-date badge passes on to the next one, where
    // a single tap would open the popover.
    EXPECT_EQ(shownPopover(), nullptr);
    EXPECT_FALSE(upToDate->isDownLoading);
}

TEST_F(PassBadgeTest, TapDecisionsWithoutADownload) {
    install();
    // Locked and installed: the lock is reported.
    auto locked = badge(row(0, 0, 5));
    locked->passCellClick(nullptr, false, info(5), nullptr);
    EXPECT_EQ(delegate->locks, 1);
    EXPECT_EQ(eventNames(), std::vector<std::string>{"missionUnlock"});
    EXPECT_EQ(events()[0].second, kId);

    // Unlocked, no package, no URL: nothing at all.
    auto missing = QNPassView::create(row(1), 1);
    missing->dataManager = store;
    // Takes away the parent folder and with it the mission's folder made by install(), so this
    // badge has no package.
    sys::removeItem(QNLessonDataDirectory() + "/3-2-0-0-0-0");
    missing->passCellClick(nullptr, false, nullptr, nullptr);
    EXPECT_EQ(shownPopover(), nullptr);
    EXPECT_FALSE(missing->isDownLoading);
    EXPECT_EQ(events().size(), 1u);
}

TEST_F(PassBadgeTest, AnUpToDateMissionOpensTheStartPopoverWhichSelectsTheMission) {
    install();
    // row() changes no stored value, so the score is saved separately: the popover's stars are
    // compared with the store's score.
    store->saveMissionScore(kId, 2);
    auto item = QNPassCellItem::create(row(1, 2, 9), 4);
    item->passView->passDelegate = delegate;
    std::vector<std::string> opened;
    // Both mission routes answer with a plain controller and note the URL, so opening a mission is
    // visible without building its screen.
    for (const char* route : {routes::kNormalMission, routes::kPronouncing})
        XNavigator::navigator()->urlMap().from(std::string(route) + "(id)",
                                               [&](const std::string& url, const nlohmann::json&, auto&) {
                                                   opened.push_back(url);
                                                   return std::make_shared<ui::ViewController>();
                                               });
    int nexts = 0;
    item->passView->passCellClick([&] { ++nexts; }, false, info(9), item);  // single tap with a continuation
    EXPECT_EQ(nexts, 0);
    auto pop = shownPopover();
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->index(), "4");
    EXPECT_EQ(pop->missionID(), kId);
    EXPECT_EQ(pop->starNum(), store->getItemByID(kId).score);
    const auto names = eventNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "missionStartBtn"), 1);
    EXPECT_EQ(events()[static_cast<size_t>(std::find(names.begin(), names.end(), "missionStartBtn") - names.begin())].second,
              kId);
    ASSERT_TRUE(testsupport::tapButtonWithTitle(key, "开始"));
    // The popover shows index 4 as text; the delegate is given it counted from zero, 4 - 1 = 3.
    EXPECT_EQ(delegate->selected, std::vector<int32_t>{3});
    EXPECT_EQ(opened, std::vector<std::string>{routes::normalMission(kId)});

    // A drill opens the drill; a mission of any other kind opens nothing.
    for (const char* type : {"pronunciation", "quiz", ""}) {
        // The kind is changed in the stored row itself, since openMission is given just the id and
        // the store and has to read it from there.
        sys::Database db(store->databasePath());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.execute("update lesson_info set levelType=? where id=?", {type, kId}));
        QNPassView::openMission(kId, *store);
    }
    EXPECT_EQ(opened, (std::vector<std::string>{routes::normalMission(kId), routes::pronouncing(kId)}));
}

TEST_F(PassBadgeTest, RowItemKeepsItsBadgeAcrossCellsAndColoursByState) {
    auto r = row(0, 0);
    // One title of the wrong type and one missing: both have to come out as empty strings rather
    // than throw.
    r["titleChs"] = 5;
    r.erase("titleEng");
    auto item = QNPassCellItem::create(r, 2);
    EXPECT_EQ(item->titleChs, "");
    EXPECT_EQ(item->titleEng, "");
    EXPECT_EQ(item->missionId, kId);
    // isLock is false for lockStatus 0, the state whose badge shows the lock, so read it by the
    // row's value and not by its name.
    EXPECT_FALSE(item->isLock);
    EXPECT_FALSE(item->finished);
    EXPECT_EQ(item->heightForTableView(nullptr), 100);

    auto cell = std::make_shared<QNPassBasicCell>(ui::TableViewCellStyle::Default, "QNPassBasicCell");
    EXPECT_EQ(cell->reuseIdentifier(), "");
    cell->setTableViewCellItem(item);
    EXPECT_EQ(cell->titleChsLabel->textColor(), colorWithHex(palette::kMutedText));
    EXPECT_EQ(cell->finishedLine->backgroundColor(), colorWithHex(0xE8E8E8));
    EXPECT_EQ(item->passView->superview().get(), static_cast<ui::View*>(cell.get()));

    // The item owns the badge, so the reload recolours it straight away; labels and line belong to
    // a cell and follow when a cell is given the item.
    item->reloadData(row(1, 2));
    EXPECT_EQ(item->titleChs, "");
    EXPECT_EQ(item->passView->backgroundColor(), colorWithHex(0xF9725E));  // at once
    auto next = std::make_shared<QNPassBasicCell>();
    next->setFrame({0, 0, 320, 100});
    next->setTableViewCellItem(item);
    next->layoutIfNeeded();
    EXPECT_EQ(next->titleChsLabel->textColor(), ui::Color::black());
    EXPECT_EQ(next->finishedLine->backgroundColor(), colorWithHex(0x5CBA0C));
    EXPECT_EQ(item->passView->superview().get(), static_cast<ui::View*>(next.get()));  // taken from the old cell
    EXPECT_EQ(item->passView->frame(), ui::Rect(35, 24, 72, 72));
    EXPECT_EQ(next->finishedLine->frame(), ui::Rect(70, 0, 4, 20));
    // The cell lets go of the badge while the item keeps it alive, ready to be put into another
    // cell.
    next->prepareForReuse();
    EXPECT_EQ(item->passView->superview(), nullptr);
}

}  // namespace
