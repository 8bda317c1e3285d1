/*
 * Checks the path from a mission's JSON file to its card objects, and the grades, running total
 * and lesson names kept beside them. The fixture writes text where QNCardManager expects a mission
 * file, and the loading tests read it back through getCardsByLevel, so path building, parsing and
 * the type map run together. The tests on scores and names need no mission file: they work on the
 * user defaults, the total held by QNCardManager and the lesson database.
 */
#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "app/QNFileManager.h"
#include "app/QNSessionKeys.h"
#include "cards/QNCardManager.h"
#include "cards/QNCardCHOS.h"
#include "cards/QNCardMakeSentence.h"
#include "cards/QNCardQuestionAnswer.h"
#include "cards/QNCardREPE.h"
#include "cards/QNCardTalk.h"
#include "cards/QNCardVoiceSelection.h"
#include "lessons/JWDataManager.h"
#include "platform/sys/Files.h"
#include "platform/sys/Sandbox.h"
#include "platform/sys/UserDefaults.h"
#include "tests/support/AppHome.h"

namespace {

using nlohmann::json;

constexpr const char* kMission = "3-2-1-4-0-1";

class CardData : public testsupport::AppTest {
protected:
    // The folder is cut from the path at its last slash, so the helper follows the layout
    // missionFilePath gives. The ASSERT macros return from this helper alone; the calling test
    // runs on after a failure here.
    void writeMission(const std::string& text, const std::string& mission = kMission) {
        const std::string path = QNCardManager::missionFilePath(mission);
        ASSERT_FALSE(path.empty());
        sys::createDirectory(path.substr(0, path.rfind('/')));
        ASSERT_TRUE(sys::writeFile(path, text));
    }
};

TEST_F(CardData, MissionFileLivesUnderItsLevelFolder) {
    EXPECT_EQ(QNCardManager::missionFilePath(kMission),
              QNLessonDataDirectory() + "/3-2-0-0-0-1/3-2-1-4-0-1/3-2-1-4-0-1.json");
    // Ids from links must not reach outside the lesson folder.
    for (const char* bad : {"../../x", "3-2-1-4-0", "3-2-1-4-0-1/..", ""})
        EXPECT_EQ(QNCardManager::missionFilePath(bad), "") << bad;
    EXPECT_FALSE(QNCardManager::getCardsByLevel("../3-2-1-4-0-1"));
}

TEST_F(CardData, ItemsBecomeCardsOfTheTypeMap) {
    // The eight usable entries come first, so an entry's position is also its card's index in the
    // checks below. The lids in two entries differ from the mission's, which lets the check on lid
    // show that the mission id replaces them.
    const json items = json::array({
        {{"type", "CHOS"}, {"id", 7}, {"lid", "9-9-9-9-9-9"}, {"answer", "2"}, {"audio", "q.mp3"},
         {"options", json::array({{{"image", "a.png"}, {"option", "A"}}, {{"image", "b.png"}}})}},
        {{"type", "REPE"}, {"lid", "1-1-1-1-0-0"}, {"tips", json::array({{{"tip", "null"}}, {{"tip", "Say it"}}})},
         {"image", "p.png"}},
        {{"type", "TALK"}, {"talk", json::array({{{"role", "mentor"}, {"text", "Hi"}}})}},
        {{"type", "TALK"}, {"talk", json::array({{{"role", "me"}}})}},
        {{"type", "TALK"}},
        {{"type", "MKST"}, {"answer", 12}, {"parts", json::array({{{"part", "I"}}, {{"part", "like"}}})}},
        {{"type", "AUDIOCHOS"}, {"options", json::array({{{"audio", "o.mp3"}, {"len", 1.5}}})}, {"answer", "1"}},
        {{"type", "SORT"}, {"parts", json::array({{{"part", "tea"}}})}, {"ans_audio", "a.mp3"}, {"evaluation", "e"}},
        {{"type", "NOPE"}},
        "not an entry",
    });
    writeMission(json{{"items", items}}.dump());
    // The cards keep a weak reference, so this shared pointer must live until the loop below has
    // locked it.
    auto delegate = std::make_shared<QNCardDelegate>();
    const auto cards = QNCardManager::getCardsByLevel(kMission, delegate);
    ASSERT_TRUE(cards);
    ASSERT_EQ(cards->size(), 8u);  // unknown types and non-entries are left out

    std::vector<std::string> names, views;
    for (const auto& c : *cards) {
        EXPECT_EQ(c->lid, kMission);
        EXPECT_EQ(c->missionName, "");
        EXPECT_EQ(c->delegate.lock(), delegate);
        names.push_back(c->cardName());
        views.push_back(c->viewClass());
    }
    // TALK has two names: a talk whose entry has the role mentor is Answer, while one with the
    // role me, or with no talk list, is Role.
    EXPECT_EQ(names, (std::vector<std::string>{"Choice", "Follow", "Answer", "Role", "Role", "Sentence",
                                               "VoiceSelection", "QuestionAnswer"}));
    EXPECT_EQ(views[0], "QNPicView");
    EXPECT_EQ(views[2], "JWCardTypeTalk");

    auto chos = std::dynamic_pointer_cast<QNCardCHOS>((*cards)[0]);
    ASSERT_TRUE(chos);
    // Values are converted to the field's type: the number 7 becomes a text id, and the text
    // answer "2" becomes an integer.
    EXPECT_EQ(chos->id, "7");
    EXPECT_EQ(chos->answer, 2);
    EXPECT_EQ(chos->optionAtIndex(1)->image, "b.png");
    EXPECT_EQ(chos->optionAtIndex(1)->option, std::nullopt);
    EXPECT_EQ(chos->optionAtIndex(2), nullptr);  // index == count

    auto repe = std::dynamic_pointer_cast<QNCardREPE>((*cards)[1]);
    EXPECT_EQ(repe->tipAtIndex(0)->tip, "");
    EXPECT_EQ(repe->tipAtIndex(1)->tip, "Say it");
    EXPECT_EQ(repe->image, "p.png");

    auto mkst = std::dynamic_pointer_cast<QNCardMakeSentence>((*cards)[5]);
    // Here the answer field is text, so the number 12 is converted the other way from the choice
    // card's answer.
    EXPECT_EQ(mkst->answer, "12");
    EXPECT_EQ(mkst->partAtIndex(1)->part, "like");
    EXPECT_EQ(std::dynamic_pointer_cast<QNCardVoiceSelection>((*cards)[6])->options->at(0)->len, 1.5);
    auto sort = std::dynamic_pointer_cast<QNCardQuestionAnswer>((*cards)[7]);
    EXPECT_EQ(sort->parts->at(0)->part, "tea");
    EXPECT_FALSE(sort->parts->at(0)->autoSetValues());
    EXPECT_EQ(sort->evaluation, "e");
    EXPECT_EQ(std::dynamic_pointer_cast<QNCardTalk>((*cards)[4])->talk, std::nullopt);
}

TEST_F(CardData, FilesThatGiveNoCards) {
    // An empty items array is a valid mission, so the result is set and holds no cards; a caller
    // can tell this from the unset result of the texts below.
    writeMission(R"({"items": []})");
    auto cards = QNCardManager::getCardsByLevel(kMission);
    ASSERT_TRUE(cards);
    EXPECT_TRUE(cards->empty());

    for (const char* text : {R"({"items": [)", "", R"({"items": {}})", R"({"other": []})", "[1, 2]"}) {
        writeMission(text);
        EXPECT_FALSE(QNCardManager::getCardsByLevel(kMission)) << text;
    }
    writeMission(R"({"items": [)");
    EXPECT_FALSE(QNCardManager::jsonDataForMission(kMission));
    EXPECT_FALSE(QNCardManager::getCardsByLevel("3-2-1-5-0-1"));  // no file
}

TEST_F(CardData, TypeMapIsOnePerProcess) {
    EXPECT_EQ(&QNCardBase::classMap(), &QNCardBase::classMap());
    EXPECT_EQ(QNCardBase::classMap().size(), 6u);
    EXPECT_EQ(QNCardBase::cardWithDictionary(json{{"type", "X"}}), nullptr);
    EXPECT_EQ(QNCardBase().cardName(), "QNCardBase");
    EXPECT_EQ(QNCardBase().viewClass(), "");
}

TEST_F(CardData, HistoryScoresArePerUserAndMission) {
    auto& defaults = sys::UserDefaults::standard();
    defaults.setObject("42", kQNUserIDKey);
    const json scores{{"0", 1}, {"1", -6}, {QNCardManager::kQNCardProgressKey, 2}};
    EXPECT_FALSE(QNCardManager::getHistoryScoresByMissionID("1-1-1-1-0-0"));
    QNCardManager::saveHistoryScores(scores, "1-1-1-1-0-0");
    EXPECT_EQ(defaults.dictionaryForKey("history_scores_42_1-1-1-1-0-0"), scores);
    EXPECT_EQ(QNCardManager::getHistoryScoresByMissionID("1-1-1-1-0-0"), scores);

    // Under another user the same mission has no scores. The id must go back to 42 before the
    // removal, which acts for the current user.
    defaults.setObject("0", kQNUserIDKey);
    EXPECT_FALSE(QNCardManager::getHistoryScoresByMissionID("1-1-1-1-0-0"));
    defaults.setObject("42", kQNUserIDKey);
    QNCardManager::removeHistoryScoresByMissionID("1-1-1-1-0-0");
    EXPECT_FALSE(defaults.hasKey("history_scores_42_1-1-1-1-0-0"));
}

TEST_F(CardData, RunningTotal) {
    EXPECT_EQ(QNCardManager::getTotallScore(2.9), 2);  // absent counts 0
    // Without the reset the 2 from the first call would stay in the total and the next line would
    // give 5.
    QNCardManager::resetTotallScore();
    EXPECT_EQ(QNCardManager::getTotallScore(3), 3);
    EXPECT_EQ(QNCardManager::getTotallScore(2), 5);
    // A number with no 64-bit integer value adds nothing; the total stops at
    // the end of the range.
    EXPECT_EQ(QNCardManager::getTotallScore(1e300), 5);
    // 5 + 9e18 still fits below 9223372036854775807, and the trailing 5 shows that the sum is made
    // in integers, since a double of that size cannot hold it. Adding 9e18 again would overflow,
    // so the total is held at the maximum.
    EXPECT_EQ(QNCardManager::getTotallScore(9e18), 9000000000000000005LL);
    EXPECT_EQ(QNCardManager::getTotallScore(9e18), std::numeric_limits<long long>::max());
}

}  // namespace

namespace {

TEST_F(CardData, LevelAndLessonNamesComeFromTheLessonDatabase) {
    sys::UserDefaults::standard().setObject("u1", kQNUserIDKey);
    auto store = JWDataManager::sharedInstance();
    store->createTable();
    store->addUserData();
    store->addLessonData(json::parse(R"({"version": 1, "lessons": [{"id": "1-0-0-0-0-0", "title": "Lesson one",
        "levels": [{"id": "1-1-0-0-0-0", "type": "teaching", "title-chs": "问候", "title-eng": "Greetings",
                    "units": []}]}]})"),
                         false);
    QNCardCHOS card;
    // The lid is a mission's id, and the names come from its ancestors: 1-1-0-0-0-0 for the level
    // and 1-0-0-0-0-0 for the lesson.
    card.lid = "1-1-1-1-0-0";
    EXPECT_EQ(card.levelName(), "问候");
    EXPECT_TRUE(card.lessonName());

    QNCardCHOS stranger;
    stranger.lid = "7-1-1-1-0-0";
    EXPECT_EQ(stranger.levelName(), std::nullopt);
    EXPECT_EQ(stranger.lessonName(), std::nullopt);
    stranger.lid = std::nullopt;
    EXPECT_EQ(stranger.levelName(), std::nullopt);
}

}  // namespace
