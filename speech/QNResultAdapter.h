#pragma once
// Turns what the speech front end delivered (a parsed local score result or
// a parsed reply of the scoring server) into the one form the card views
// and the pronunciation drill read:
//   {"score": n, "mistake": [{"type": t, ...}, ...]}
#include <string>

#include <nlohmann/json.hpp>

class QNResultAdapter {
public:
    QNResultAdapter() = delete;

    // category: the question's category ("getFeedback", "getMKSTResult",
    // "getPronunFeedback"). A result that is not a dictionary reads as an
    // empty one.
    static nlohmann::json resultAdapter(const nlohmann::json& result, const std::string& category);
};
