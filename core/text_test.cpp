#include "core/text.h"

#include <gtest/gtest.h>

namespace torvik {
namespace {

TEST(ParseInt32, AcceptsOnlyWholeNumbers) {
  struct Case {
    const char* text;
    std::optional<int> expected;
  } cases[] = {
      {"0", 0},
      {"1024", 1024},
      {"-7", -7},
      {"+5", 5},
      {" 12 ", 12},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483648LL},
      {"2147483648", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"12a", std::nullopt},
      {"1.5", std::nullopt},
      {"-", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInt32(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ParseIniBool, ReadsNumbersAndWords) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"-1", true},     {"1", true}, {"True", true}, {"true", true}, {"0", false},
      {"False", false}, {"", false}, {"yes", false}, {"2", true},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseIniBool(c.text, false), c.expected) << '"' << c.text << '"';
  EXPECT_TRUE(ParseIniBool("maybe", true));
}

TEST(Text, CaseInsensitiveHelpers) {
  EXPECT_TRUE(EqualsIgnoreCase("Method", "mEthod"));
  EXPECT_FALSE(EqualsIgnoreCase("method", "methods"));
  EXPECT_EQ(ToLowerAscii("LongName中文"), "longname中文");
  EXPECT_EQ(TrimAscii("  a b \r\n"), "a b");
}

}  // namespace
}  // namespace torvik
