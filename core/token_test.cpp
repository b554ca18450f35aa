// Comparing presented secrets with the expected one.

#include "core/token.h"

#include <gtest/gtest.h>

#include <string>

namespace torvik {
namespace {

// Rows with a zero byte state their length so that the byte is kept. In the last row the missing
// second character is compared as 0 and equals the zero byte, so only the difference in length
// makes the two unequal.
TEST(TokenMatches, OnlyTheSameNonEmptyTextMatches) {
  const struct {
    std::string expected, given;
    bool matches;
  } cases[] = {
      {"3A5E0934", "3A5E0934", true},
      {"3A5E0934", "3A5E0935", false},
      {"3A5E0934", "3A5E093", false},
      {"3A5E0934", "3A5E09340", false},
      {"3A5E0934", "", false},
      {"3A5E0934", "3a5e0934", false},
      {"", "", false},
      {"", "anything", false},
      {std::string("a\0b", 3), "a", false},
      {std::string("a\0", 2), "a", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TokenMatches(c.expected, c.given), c.matches) << c.expected << "/" << c.given;
}

}  // namespace
}  // namespace torvik
