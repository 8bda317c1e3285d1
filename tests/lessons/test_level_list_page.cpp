// The level list page: levels from a deep link's JSON list of ids or from
// the query's sections, the spacer, the title and its analytics name, and
// ids that try to change the database query.
#include <gtest/gtest.h>

#include "app/QNRoutes.h"
#include "kit/URLAction.h"
#include "lessons/QNLessonSectionHeaderItem.h"
#include "lessons/QNLessonTableCellItem.h"
#include "platform/sys/Url.h"
#include "tests/lessons/MissionListFixture.h"

using namespace missionlist_test;

namespace {

// openLink fills page, and levelIds and onlySpacer read it, so a test has to open a page before it
// asks for rows.
class LevelListPageTest : public MissionListTest {
protected:
    std::shared_ptr<QNLevels2rdPageViewController> openLink(const std::string& missions,
                                                            const std::string& extra = "") {
        // The JSON list holds quotes and brackets, so it is percent-encoded here. The extra text
        // is appended as it is: the caller starts it with "&" and encodes its values.
        auto action = ui::URLAction::actionWithURLPath(std::string(routes::kLinkMissions) + "?missions=" +
                                                       sys::percentEncode(missions) + extra);
        page = std::dynamic_pointer_cast<QNLevels2rdPageViewController>(XNavigator::navigator()->openURLAction(*action));
        // ASSERT_TRUE cannot be used in a function that returns a value, so a wrong screen is
        // recorded as a failure and the run goes on.
        EXPECT_TRUE(page);
        testsupport::pumpIdle();
        return page;
    }
    // Section 0 holds the spacer, hence the default of 1. Items that are not level cells are
    // passed over.
    std::vector<std::string> levelIds(int section = 1) {
        std::vector<std::string> ids;
        for (const auto& i : page->items().at(size_t(section)).items)
            if (auto level = std::dynamic_pointer_cast<QNLessonTableCellItem>(i)) ids.push_back(level->info.id);
        return ids;
    }
    // A list without levels still has two sections, the spacer's and an empty one. The size tests
    // come first so that the indexing after them stays in range.
    bool onlySpacer() {
        return page->items().size() == 2 && page->items()[0].size() == 1 &&
               std::dynamic_pointer_cast<QNLessonPlaceHolderItem>(page->items()[0][0]) && page->items()[1].empty();
    }
    std::shared_ptr<QNLevels2rdPageViewController> page;
};

}  // namespace

TEST_F(LevelListPageTest, ALinkListsThoseLevelsUnderItsTitle) {
    openLink(R"(["3-3-0-0-0-0","3-2-0-0-0-0"])", "&title=%E5%AD%A6%E4%B9%A0%E4%B8%AD");
    ASSERT_EQ(page->items().size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<QNLessonPlaceHolderItem>(page->items()[0][0]));
    auto ids = levelIds();
    // The ids are sorted before the comparison, so this test does not fix the order of the rows.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"3-2-0-0-0-0", "3-3-0-0-0-0"}));
    EXPECT_EQ(page->title(), "学习中");
    EXPECT_EQ(page->viewNameForAnalysis(), "OngoLevelView");
    EXPECT_EQ(page->tableView()->numberOfSections(), 2);
    EXPECT_EQ(page->tableView()->frame().minY(), page->qnNavigationBarHeight());
    ASSERT_TRUE(page->backButton());
    // The rows carry their progress, refreshed on each appearance.
    setRow(kLevel, "finished", 1);
    // The row was changed after the page had built its items, so the appearance is triggered by
    // hand to make the page take up the new progress.
    page->viewWillAppear(false);
    for (const auto& i : page->items()[1].items) {
        auto level = std::static_pointer_cast<QNLessonTableCellItem>(i);
        if (level->info.id == kLevel) {
            EXPECT_EQ(level->info.finished, 1);
        }
    }
}

TEST_F(LevelListPageTest, BadListsGiveOnlyTheSpacerAndQuotedIdsChangeNoQuery) {
    // The file's bytes are compared before and after all the links, so a change to some other row
    // would show as well.
    const auto before = sys::readFile(store->databasePath());
    // In turn: text that is not JSON, a list cut short, JSON that is not a list, a well-formed id
    // without a row, and ids with quotes. The \" pairs are JSON escapes, so the decoded ids hold
    // real quotes.
    for (const std::string bad : {"not json", "[", "5", R"("3-2-0-0-0-0")", R"({"a":1})", R"(["9-9-0-0-0-0"])",
                                  R"(["3-2-0-0-0-0\" OR \"1\"=\"1"])", R"(["\") OR 1=1 --"])",
                                  R"(["3-2-0-0-0-0\"); DROP TABLE lesson_info; --"])"}) {
        openLink(bad);
        EXPECT_TRUE(onlySpacer()) << bad;
    }
    EXPECT_EQ(sys::readFile(store->databasePath()), before);
    EXPECT_TRUE(store->getDataById(kLevel));
}

TEST_F(LevelListPageTest, ItemsSectionsTitlesAndAnalyticsNames) {
    const auto row = *store->getDataById(kLevel);
    struct Case {
        json query;
        size_t sections, levels;
        std::string title, view;
    };
    // "Items" is a list of sections, each a list of rows; one section gives two because the
    // spacer's comes first. "Title" wins over "title", and "missions" wins over "Items": "[]"
    // leaves the level section empty although a row was passed. Without either key there is not
    // even a spacer.
    const Case cases[] = {
        {{{"Items", json::array({json::array({row})})}, {"Title", "课间操"}, {"title", "x"}}, 2, 1, "课间操", "OpLevelView"},
        {{{"Items", json::array({json::array({row})})}, {"title", "待学习"}}, 2, 1, "待学习", "LockedLevelView"},
        {{{"Items", json::array({json::array({row})})}, {"Title", "课程"}}, 2, 1, "课程", "QNLevels2rdPageViewController"},
        {{{"Items", json::array({json::array({row})})}, {"missions", "[]"}}, 2, 0, "", "QNLevels2rdPageViewController"},
        {json::object(), 0, 0, "", "QNLevels2rdPageViewController"},
    };
    for (const auto& c : cases) {
        auto action = ui::URLAction::actionWithURLPath(routes::kLevels2rd);
        XNavigator::navigator()->urlMap().from(routes::kLevels2rd, XNavigator::screen<QNLevels2rdPageViewController>(),
                                               ui::NavigationMode::Push);
        // The rows are JSON objects, so they are handed over as a query object and not as URL
        // text.
        action->applyQuery(c.query);
        page = std::dynamic_pointer_cast<QNLevels2rdPageViewController>(XNavigator::navigator()->openURLAction(*action));
        ASSERT_TRUE(page) << c.query.dump();
        EXPECT_EQ(page->items().size(), c.sections) << c.query.dump();
        if (c.sections > 1) {
            EXPECT_EQ(page->items()[1].size(), c.levels) << c.query.dump();
        }
        EXPECT_EQ(page->title(), c.title);
        EXPECT_EQ(page->viewNameForAnalysis(), c.view);
    }
    // Text is kept, the number 7 becomes "7", and null and the object are dropped.
    EXPECT_EQ(QNLevels2rdPageViewController::levelIdsFromJSON(R"(["a", 7, null, {}])"),
              (std::vector<std::string>{"a", "7"}));
}

TEST_F(LevelListPageTest, ARowOfAnOpenLevelOpensItsMissionList) {
    openLink(R"(["3-2-0-0-0-0"])");
    page->view();
    // Section 1, because section 0 is the spacer.
    page->tableView()->selectRowByTap(ui::IndexPath{1, 0});
    // The condition never holds, so only the 50 ms limit ends this wait.
    testsupport::pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    auto top = XNavigator::navigator()->frontNavigationController()->topViewController();
    auto missions = std::dynamic_pointer_cast<QNPassViewController>(top);
    ASSERT_TRUE(missions);
    EXPECT_EQ(missions->levelInfo()->id, kLevel);
    EXPECT_EQ(missions->passArr.size(), 3u);
}
