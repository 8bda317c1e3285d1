#include "scoring/ScoreResult.h"

#include <nlohmann/json.hpp>

namespace {
// A JSON string literal, quotes included. Bytes that are not valid UTF-8 are
// replaced rather than thrown over, so a bad word never loses the result.
std::string quoted(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

PronunMistake::PronunMistake(int t, std::string w, int p, double wt)
    : type(t), word(std::move(w)), pos(p), weight(wt) {}

std::string PronunMistake::toJson() const {
  return "\"type\":" + std::to_string(type) + ",\"pos\":" + std::to_string(pos) +
         ",\"word\":" + quoted(word);
}

ScoreResult::ScoreResult(int t) : type(t) {}

ScoreResult::ScoreResult(int t, std::string message)
    : status(1), errmsg(std::move(message)), type(t) {}

std::string ScoreResult::toJson() const {
  std::string json = "{\"status\":" + std::to_string(status) + ",\"errmsg\":" + quoted(errmsg) +
                     ",\"time\":" + std::to_string(time) +
                     ",\"data\":{\"score\":" + std::to_string(score) + ",\"mistake\":[";
  for (size_t i = 0; i < mistakes.size(); ++i) {
    if (i) json += ',';
    json += '{' + mistakes[i].toJson() + '}';
  }
  json += "]}}";
  return json;
}
