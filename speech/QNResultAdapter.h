#pragma once
// Reads a reply of the scoring server (or a JSON result of the device's
// scorer, which passes as it is) in the one form a QNSpeechResult is made
// of:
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
