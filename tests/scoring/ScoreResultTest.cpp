/*
 * Pins the JSON text that a score result produces: exact string comparisons fix the field order
 * and spacing, and a parse with nlohmann::json checks that awkward strings survive the round trip.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "scoring/ScoreResult.h"

TEST(ScoreResult, ErrorResultJson) {
  // Giving an error text makes status 1; the results below built from one argument report status 0
  // and an empty errmsg.
  ScoreResult r(0, kErrNoAlignResult);
  r.time = 35;
  EXPECT_EQ(r.toJson(),
            R"({"status":1,"errmsg":"no align result","time":35,"data":{"score":0,"mistake":[]}})");
}

TEST(ScoreResult, MistakesAreCommaSeparatedWithoutTypeOrWeight) {
  ScoreResult r(1);
  r.score = 4;
  r.time = 120;
  r.mistakes.emplace_back(2, "like", 1, 0.5);
  r.mistakes.emplace_back(1, "tea", 2, 1.25);
  EXPECT_EQ(r.toJson(), R"({"status":0,"errmsg":"","time":120,"data":{"score":4,"mistake":[)"
                        R"({"type":2,"pos":1,"word":"like"},{"type":1,"pos":2,"word":"tea"}]}})");
  // A mistake yields bare fields; the enclosing result adds the braces and commas. The fourth
  // argument, 0.5, appears in neither.
  EXPECT_EQ(r.mistakes[0].toJson(), R"("type":2,"pos":1,"word":"like")");
}

TEST(ScoreResult, NegativeNumbersKeepTheirSign) {
  ScoreResult r(2);
  r.score = -1;
  r.time = -5;
  EXPECT_EQ(r.toJson(), R"({"status":0,"errmsg":"","time":-5,"data":{"score":-1,"mistake":[]}})");
}

TEST(ScoreResult, StringsAreEscaped) {
  ScoreResult r(0, "say \"hi\"\\\n");
  r.mistakes.emplace_back(1, "a\"b\\c\td\x01", 0, 1.0);
  r.mistakes.emplace_back(1, "caf\xc3\xa9", 1, 1.0);
  r.mistakes.emplace_back(1, "bad\xff", 2, 1.0);  // not UTF-8: must not lose the result
  const std::string text = r.toJson();
  // Checked on the raw text, since parsing would hide which escape form was used.
  EXPECT_NE(text.find(R"("word":"a\"b\\c\td\u0001")"), std::string::npos) << text;
  const auto json = nlohmann::json::parse(text);
  EXPECT_EQ(json["errmsg"], "say \"hi\"\\\n");
  EXPECT_EQ(json["data"]["mistake"][0]["word"], "a\"b\\c\td\x01");
  EXPECT_EQ(json["data"]["mistake"][1]["word"], "caf\xc3\xa9");
  // Only the count covers the invalid third word, leaving its replacement text open.
  EXPECT_EQ(json["data"]["mistake"].size(), 3u);
}
