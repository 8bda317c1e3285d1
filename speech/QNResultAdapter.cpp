/*
 * Turns a parsed scoring result into a QNSpeechResult in two steps. scoreAndMistakes first reduces
 * the input to a dictionary with "score" and "mistake": a "data" dictionary passes through, a
 * read-aloud reply is graded by its word, and other categories take their number from "status".
 * resultAdapter then reads that dictionary with loose conversions, so a missing or unusable field
 * ends as 0, false or an empty list.
 */
#include "speech/QNResultAdapter.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "kit/XObject.h"
#include "platform/sys/JsonField.h"
#include "speech/QNAnswerNotice.h"
#include "speech/QNNetSpeechEngine.h"

namespace {

constexpr const char* kScore = "score";
constexpr const char* kMistake = "mistake";
constexpr const char* kType = "type";

// The grade words of a read-aloud reply and their scores.
constexpr std::array<std::pair<std::string_view, int>, 5> kLevels{{
    {"terrible", 1},
    {"just passable", 2},
    {"not bad", 3},
    {"well done", 4},
    {"excellent", 5},
}};

constexpr int kErrorMistake = 1;
constexpr int kConfusionMistake = 2;

// The match is exact, case included: "not bad" gives 3, while "Not bad", an unknown word or a
// non-string gives 0.
int levelScore(const nlohmann::json& level) {
    if (!level.is_string()) return 0;
    for (const auto& [word, score] : kLevels)
        if (level.get_ref<const std::string&>() == word) return score;
    return 0;
}

// Each dictionary entry of list, copied with its "type" set.
void appendMarked(nlohmann::json& mistakes, const nlohmann::json& list, int type) {
    if (!list.is_array()) return;
    for (const auto& entry : list) {
        if (!entry.is_object()) continue;
        nlohmann::json marked = entry;
        // Replaces a "type" the entry already had. Only the copy changes, the caller's result
        // stays as it was.
        marked[kType] = type;
        mistakes.push_back(std::move(marked));
    }
}

// Scores are counts of the grade: never below zero.
std::uint64_t unsignedScore(std::int64_t n) { return n < 0 ? 0 : static_cast<std::uint64_t>(n); }

// The result's {"score": n, "mistake": [...]}.
nlohmann::json scoreAndMistakes(const nlohmann::json& result, const std::string& category) {
    // Kept in a static that is never freed, so dict can refer to it or to result without copying
    // either.
    static const auto& empty = *new nlohmann::json(nlohmann::json::object());
    const nlohmann::json& dict = result.is_object() ? result : empty;

    // Tested before the category, so a "data" dictionary wins over "level" and "status" for every
    // category.
    if (auto data = dict.find("data"); data != dict.end() && data->is_object()) return *data;

    nlohmann::json mistakes = nlohmann::json::array();
    if (category == QNNetSpeechEngine::kCategoryFeedback) {
        const int score = dict.contains("level") ? levelScore(dict["level"]) : 0;
        // Errors are appended before confusions, so the list holds its type 1 entries first,
        // whatever their places in the sentence.
        if (dict.contains("error")) appendMarked(mistakes, dict["error"], kErrorMistake);
        if (dict.contains("confusion")) appendMarked(mistakes, dict["confusion"], kConfusionMistake);
        return {{kScore, unsignedScore(score)}, {kMistake, std::move(mistakes)}};
    }
    std::int64_t status = 0;
    if (auto s = dict.find("status"); s != dict.end()) status = sys::looseIntegerValue(*s).value_or(0);
    return {{kScore, unsignedScore(status)}, {kMistake, std::move(mistakes)}};
}

}  // namespace

QNSpeechResult QNResultAdapter::resultAdapter(const nlohmann::json& result, const std::string& category) {
    QNSpeechResult value;
    value.notice = QNAnswerNotice::forResult(result);
    const nlohmann::json adapted = scoreAndMistakes(result, category);
    // Both fields come from the raw value. Deriving scoreTrue from the integer would turn a 0.5
    // into false.
    if (const auto score = adapted.find(kScore); score != adapted.end()) {
        value.score = sys::looseIntegerValue(*score).value_or(0);
        value.scoreTrue = xobject_detail::toBool(*score).value_or(false);
    }
    // A "data" dictionary may carry something other than a list here; the default empty array then
    // stays.
    if (const auto mistakes = adapted.find(kMistake); mistakes != adapted.end() && mistakes->is_array())
        value.mistakes = *mistakes;
    return value;
}
