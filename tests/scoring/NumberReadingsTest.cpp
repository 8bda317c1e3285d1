/*
 * Pins the exact English wording of numbers: whole integers, digits one at a time, number-like
 * tokens of a text, and years. The two larger tests walk a table of input and expected words, so a
 * new case is one more row. The expectations are non-fatal, so one wrong reading does not hide
 * those after it, and the input is printed with the failure.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "scoring/NumberReadings.h"

using Readings = std::vector<std::string>;

TEST(NumberReadings, Cardinals) {
  struct Case {
    int64_t n;
    const char* words;
  };
  // In these rows "and" follows a scale word whose group is under one hundred, and is left out
  // after a group in the hundreds: 1105 gives "one thousand and one hundred and five", but 105001
  // gives "one hundred and five thousand one".
  for (const Case& c : {
           Case{0, "zero"},
           {7, "seven"},
           {40, "forty"},
           {21, "twenty-one"},
           {99, "ninety-nine"},
           {100, "one hundred"},
           {105, "one hundred and five"},
           {1005, "one thousand and five"},
           {1105, "one thousand and one hundred and five"},
           {105001, "one hundred and five thousand one"},
           {1000000, "one million"},
           {2000301, "two million and three hundred and one"},
           {-21, "minus twenty-one"},
       }) {
    EXPECT_EQ(numberToWords(c.n), c.words) << c.n;
  }
  // Characters that are not digits are passed over: the "a" adds no word, and the 0 is still
  // spoken.
  EXPECT_EQ(digitsToWords("3a05"), "three zero five");
  // The most negative value has no positive counterpart; it must not overflow.
  EXPECT_EQ(numberToWords(INT64_MIN).rfind("minus nine quintillion and two hundred", 0), 0u);
}

TEST(NumberReadings, TokenReadings) {
  struct Case {
    const char* token;
    // Compared whole, so order counts: where a token has two readings, the cardinal comes before
    // the year. An empty list means the token has no reading.
    Readings readings;
  };
  const Case cases[] = {
      {"0", {}},
      {"0.5", {}},
      {"007", {}},
      {"7", {"seven"}},
      {"1,000,000", {"one million"}},
      {"2,000,010", {"two million and ten"}},
      {"2,100,000", {"two million and one hundred thousand"}},
      {"12,345,678",
       {"twelve million and three hundred and forty-five thousand six hundred and seventy-eight"}},
      {"123,456.7",
       {"one hundred and twenty-three thousand four hundred and fifty-six point seven"}},
      {"1234.5", {"one thousand and two hundred and thirty-four point five"}},
      {"3.14", {"three point one four"}},
      {"1,234.5", {}},
      {"1,23", {}},
      {"12,3456", {}},
      {"1234,567", {}},
      {"1.2.3", {}},
      {"12a", {}},
      {"$20", {"twenty dollars"}},
      {"$1", {"one dollar"}},
      {"$2.5", {"two point five dollars"}},
      {"$0.5", {}},
      {"1st", {"first"}},
      {"2nd", {"second"}},
      {"21st", {"twenty first"}},
      {"22nd", {"twenty second"}},
      {"101st", {"one hundred and first"}},
      {"11st", {"eleven first"}},
      {"4th", {"fourth"}},
      {"8th", {"eighth"}},
      {"5TH", {"fifth"}},
      {"25th", {"twenty-fifth"}},
      {"28th", {"twenty-eighth"}},
      {"18th", {"eighteenth"}},
      {"100th", {"one hundredth"}},
      {"12th", {"twelveth"}},
      {"month", {}},
      {"1984", {"one thousand and nine hundred and eighty-four", "nineteen eighty-four"}},
      {"1900", {"one thousand and nine hundred", "nineteen hundred"}},
      {"1000", {"one thousand", "ten hundred"}},
      {"1905", {"one thousand and nine hundred and five", "nineteen oh five"}},
      {"1005", {"one thousand and five"}},
      {"2024", {"two thousand and twenty-four"}},
      // Every value a signed 64-bit integer holds reads, 19 digits too;
      // past the largest there is no reading at all.
      {"1000000000000000000", {"one quintillion"}},
      {"9,223,372,036,854,775,807",
       {"nine quintillion and two hundred and twenty-three quadrillion three hundred and seventy-two "
        "trillion thirty-six billion and eight hundred and fifty-four million seven hundred and seventy-five "
        "thousand eight hundred and seven"}},
      {"9223372036854775808", {}},
      {"99999999999999999999999", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokenReadings(c.token), c.readings) << c.token;
}

// An empty string stands for "no year reading", as for a wrong length, a letter among the digits
// or a first digit of 2.
TEST(NumberReadings, YearNeedsFourDigitsFromOne) {
  EXPECT_EQ(yearToWords("1984"), "nineteen eighty-four");
  EXPECT_EQ(yearToWords("2024"), "");
  EXPECT_EQ(yearToWords("198"), "");
  EXPECT_EQ(yearToWords("19a4"), "");
  // Four digits starting with 1 are not enough: 1099 is refused, just as 1005 above has its
  // cardinal alone, though 1000 also reads "ten hundred".
  EXPECT_EQ(yearToWords("1099"), "");
}
