/*
 * Checks placeholder binding end to end through PrepareSql and BindByName, then the LIKE pattern
 * helpers and the number text made by DecimalText.
 */
#include "db/sql_text.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace torvik::db {
namespace {

// The names come out as x, y, x, so two given values fill three slots. Mixed case and the optional
// leading colon in the params must not matter.
TEST(BindByName, EveryOccurrenceBoundAndMissingNamesRefused) {
  const auto p = PrepareSql("SELECT 1 WHERE a = :X OR b = :y OR c = :x", SqlDialect::SqlServer);
  EXPECT_EQ(p.text, "SELECT 1 WHERE a = ? OR b = ? OR c = ?");
  const auto values = BindByName(p, {{"y", std::int64_t{2}}, {":x", std::string("v")}});
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(std::get<std::string>(values[0]), "v");
  EXPECT_EQ(std::get<std::int64_t>(values[1]), 2);
  EXPECT_EQ(std::get<std::string>(values[2]), "v");
  // Here y has no value, so binding throws instead of sending a short list.
  EXPECT_THROW(BindByName(p, {{"x", std::string("v")}}), std::invalid_argument);
  // The first value given for a name counts.
  const auto first =
      BindByName(p, {{"X", std::string("first")}, {"y", std::int64_t{2}}, {":x", std::string("v")}});
  EXPECT_EQ(std::get<std::string>(first[2]), "first");
}

TEST(LikePatterns, ValuesKeepTheirWildcards) {
  EXPECT_EQ(LikeContains("a%b"), "%a%b%");
  EXPECT_EQ(LikeBeginsWith("00001"), "00001%");
  EXPECT_EQ(LikeBeginsWith(""), "%");
}

// Trailing zeros go only after a decimal point, so 100 stays 100. A bare leading point gains a
// zero, negative zero loses its sign, and text that isn't a plain decimal comes back unchanged.
TEST(DecimalText, DriverTextBecomesTheNumbersText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"22480.0000", "22480"}, {".5000", "0.5"},    {"-.5000", "-0.5"},
      {"-0.0000", "0"},        {"0.0000", "0"},     {"57", "57"},
      {"100", "100"},          {"0012.50", "12.5"}, {"1234567890123.4567", "1234567890123.4567"},
      {"1e5", "1e5"},          {"abc", "abc"},      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecimalText(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace torvik::db
