/*
 * Checks how a scoring reply, from the server or from the device, becomes a score, a list of
 * mistakes and an optional notice. The tests are tables of JSON texts, parsed and handed to
 * resultAdapter with a category, or to forResult without one. A "data" dictionary decides the
 * result if there is one; otherwise the category chooses between the grade word and the status.
 * Nothing is shared between the tests, and no server or clock is needed.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "scoring/Scoring.h"
#include "speech/QNAnswerNotice.h"
#include "speech/QNResultAdapter.h"

namespace {

using nlohmann::json;

// One adapter call: result is the reply as JSON text, and expected holds the score and mistake
// list it must give. The name is only printed on failure.
struct AdapterCase {
    const char* name;
    const char* category;
    const char* result;
    const char* expected;
};

// Grade words count from "terrible" as 1 to "excellent" as 5, matched by exact case; anything else
// is 0. Errors come first as type 1 and confusions after them as type 2, whatever type the entry
// had: {"pos":1,"type":9} under "error" becomes type 1. Other categories take the status, where
// "2" as text counts as 2 and -1 as 0. A getFeedback reply does not fall back to its status:
// status 3 without a grade word scores 0.
const AdapterCase kCases[] = {
    {"data passes through for any category", "getMKSTResult",
     R"({"status":0,"data":{"score":72,"mistake":[{"type":1,"pos":0,"word":"I"},{"type":2,"pos":3,"word":"tea"}]}})",
     R"({"score":72,"mistake":[{"type":1,"pos":0,"word":"I"},{"type":2,"pos":3,"word":"tea"}]})"},
    {"grade word with errors before confusions", "getFeedback",
     R"({"level":"well done","error":[{"pos":1,"type":9}],"confusion":[{"pos":2}]})",
     R"({"score":4,"mistake":[{"pos":1,"type":1},{"pos":2,"type":2}]})"},
    {"every grade word", "getFeedback", R"({"level":"terrible"})", R"({"score":1,"mistake":[]})"},
    {"just passable", "getFeedback", R"({"level":"just passable"})", R"({"score":2,"mistake":[]})"},
    {"not bad", "getFeedback", R"({"level":"not bad"})", R"({"score":3,"mistake":[]})"},
    {"excellent", "getFeedback", R"({"level":"excellent","error":[]})", R"({"score":5,"mistake":[]})"},
    {"grade word in another case", "getFeedback", R"({"level":"Well Done"})", R"({"score":0,"mistake":[]})"},
    {"no grade word", "getFeedback", R"({"status":3})", R"({"score":0,"mistake":[]})"},
    {"other category takes the status", "getMKSTResult", R"({"status":3,"level":"excellent"})",
     R"({"score":3,"mistake":[]})"},
    {"status as text", "getPronunFeedback", R"({"status":"2"})", R"({"score":2,"mistake":[]})"},
    {"no status", "getPronunFeedback", R"({})", R"({"score":0,"mistake":[]})"},
    {"negative status is no score", "getMKSTResult", R"({"status":-1})", R"({"score":0,"mistake":[]})"},
    {"data that is not a dictionary is ignored", "getMKSTResult", R"({"data":"x","status":1})",
     R"({"score":1,"mistake":[]})"},
    {"entries that are not dictionaries are skipped", "getFeedback",
     R"({"level":"not bad","error":[3,{"pos":0}],"confusion":"x"})", R"({"score":3,"mistake":[{"pos":0,"type":1}]})"},
    {"top level not a dictionary", "getFeedback", R"([1,2])", R"({"score":0,"mistake":[]})"},
};

TEST(QNResultAdapter, MakesScoreAndMistakes) {
    for (const auto& c : kCases) {
        const QNSpeechResult out = QNResultAdapter::resultAdapter(json::parse(c.result), c.category);
        const json expected = json::parse(c.expected);
        EXPECT_EQ(out.score, expected["score"].get<long long>()) << c.name;
        // JSON arrays compare in order and with all their keys, so swapped mistakes or an extra
        // field would fail.
        EXPECT_EQ(out.mistakes, expected["mistake"]) << c.name << ": " << out.mistakes;
        EXPECT_FALSE(out.offline) << "the caller knows the source";
    }
}

// A recording the device's scorer refuses before aligning it, far too quiet
// or clipped ("status" 1), tells the learner why. Any other result graded
// nothing (no alignment, no feature, no prediction) is just its grade, and
// server replies and graded results say nothing either.
TEST(QNAnswerNotice, SaysWhyAResultGradedNothing) {
    // Every row here expects no notice; the results that do carry one are in ReadsTheDevicesJson
    // below. The last two rows also require that odd shapes, text as "data" or an array at the top
    // level, are accepted without throwing.
    const std::pair<const char*, std::optional<std::string>> rows[] = {
        {R"({"status":0,"errmsg":"","time":3,"data":{"score":4,"mistake":[]}})", std::nullopt},
        {R"({"status":1,"errmsg":"no align result","time":9,"data":{"score":0,"mistake":[]}})", std::nullopt},
        {R"({"status":1,"errmsg":"no feature provided","time":9,"data":{"score":0,"mistake":[]}})", std::nullopt},
        {R"({"status":1,"errmsg":"predict fail","time":9,"data":{"score":0,"mistake":[]}})", std::nullopt},
        {R"({"status":"1","data":{"score":0,"mistake":[]}})", std::nullopt},
        {R"({"status":1,"errmsg":"sent not correct","time":5,"data":{"score":0,"mistake":[]}})", std::nullopt},
        {R"({"level":"excellent"})", std::nullopt},
        {R"({"status":3})", std::nullopt},  // a server's make-a-sentence score
        {R"({"status":1,"data":"x"})", std::nullopt},
        {R"([1,2])", std::nullopt},
    };
    for (const auto& [result, notice] : rows) EXPECT_EQ(QNAnswerNotice::forResult(json::parse(result)), notice) << result;
}

// The device's ScoreResult JSON reads the same for every category: the
// score, the words as the JSON names them, the notice of an answer not
// graded, and a recording the scorer could not copy as one not saved.
TEST(QNResultAdapter, ReadsTheDevicesJson) {
    // The last argument of each mistake, 0.9 and 0.2, has no counterpart in the expected JSON. The
    // comparison is exact, so that number must not appear in the output.
    ScoreResult graded(0);
    graded.score = 3;
    graded.mistakes = {PronunMistake(1, "tea", 2, 0.9), PronunMistake(2, "cup", 4, 0.2)};
    // Two errors count as not saved: work files not written and no model folder. The other three
    // errors give score 0 and no notice, so a score of 0 alone does not tell the two groups apart.
    const struct {
        ScoreResult result;
        long long score;
        json mistakes;
        std::optional<std::string> notice;
        bool notSaved;
    } rows[] = {
        {graded, 3, json::parse(R"([{"type":1,"pos":2,"word":"tea"},{"type":2,"pos":4,"word":"cup"}])"), std::nullopt, false},
        {ScoreResult(0, kErrNoAlignResult), 0, json::array(), std::nullopt, false},
        {ScoreResult(0, kErrNoFeatureProvided), 0, json::array(), std::nullopt, false},
        {ScoreResult(2, kErrSentNotCorrect), 0, json::array(), std::nullopt, false},
        {ScoreResult(0, kErrWorkFilesNotWritten), 0, json::array(), QNAnswerNotice::kNotSaved, true},
        {ScoreResult(2, kErrNoModelFolder), 0, json::array(), QNAnswerNotice::kNotSaved, true},
    };
    for (const auto& row : rows) {
        for (const char* category : {"getFeedback", "getMKSTResult", "getPronunFeedback"}) {
            SCOPED_TRACE(row.result.toJson() + " " + category);
            // The JSON comes from ScoreResult's own toJson instead of a hand-written copy, so a
            // change in its field names that the adapter does not follow fails here.
            const QNSpeechResult value = QNResultAdapter::resultAdapter(json::parse(row.result.toJson()), category);
            EXPECT_EQ(value.score, row.score);
            // These scores are whole numbers, so the boolean agrees with score != 0;
            // ScoreReadAsABoolean covers the fraction where they part.
            EXPECT_EQ(value.scoreTrue, row.score != 0);
            EXPECT_EQ(value.mistakes, row.mistakes);
            EXPECT_EQ(value.notice, row.notice);
            EXPECT_EQ(value.notSaved(), row.notSaved);
        }
    }
}

// A sentence answered aloud is right when its score is true as a boolean:
// a server's fraction too, though its integer value is 0.
TEST(QNResultAdapter, ScoreReadAsABoolean) {
    // The last two rows have no "data", so the status stands in as the score: 2 is right and 0 is
    // wrong.
    const std::pair<const char*, bool> rows[] = {
        {R"({"status":0,"data":{"score":0.5,"mistake":[]}})", true},
        {R"({"status":0,"data":{"score":0,"mistake":[]}})", false},
        {R"({"status":2})", true},
        {R"({"status":0})", false},
    };
    for (const auto& [reply, right] : rows) {
        const QNSpeechResult value = QNResultAdapter::resultAdapter(json::parse(reply), "getMKSTResult");
        EXPECT_EQ(value.scoreTrue, right) << reply;
    }
    // The first row once more: 0.5 is cut to the integer 0 while scoreTrue stays true, so code
    // that asks whether an answer was right must not test score.
    EXPECT_EQ(QNResultAdapter::resultAdapter(json::parse(rows[0].first), "getMKSTResult").score, 0)
        << "its integer value";
}

}  // namespace
