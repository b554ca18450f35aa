/*
 * Table-driven checks of the text helpers, with the limits and refusals next to the ordinary
 * values. Each loop reports or compares one row at a time, so one failing row does not hide the
 * others.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace torvik {
namespace {

// The rows include both ends of the 32-bit range and the first value beyond the upper one, which
// must be refused and not wrapped or clamped.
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
  // With a false fallback the table cannot tell an unknown word from a plain no; a true fallback
  // shows the difference.
  EXPECT_TRUE(ParseIniBool("maybe", true));
}

TEST(Text, CaseInsensitiveHelpers) {
  EXPECT_TRUE(EqualsIgnoreCase("Method", "mEthod"));
  EXPECT_FALSE(EqualsIgnoreCase("method", "methods"));
  EXPECT_EQ(ToLowerAscii("LongName中文"), "longname中文");
  EXPECT_EQ(TrimAscii("  a b \r\n"), "a b");
}

// The row with the zero byte gives its length of 12, since a string built from the bare literal
// would end at that byte. Each of the Chinese characters takes three bytes, so a limit of 3 cuts
// exactly between two and a limit of 2 keeps none.
TEST(LoggedValue, ControlsAreWrittenOutAndLongValuesCut) {
  const struct {
    std::string value;
    std::size_t max;
    std::string logged;
  } cases[] = {
      {"torvik_demo", 256, "torvik_demo"},
      {"a\r\n14:07:09:042[message]:forged", 256, "a\\r\\n14:07:09:042[message]:forged"},
      {std::string("tab\there\0end", 12), 256, "tab\\there\\x00end"},
      {"\x1b[31mred\x7f", 256, "\\x1B[31mred\\x7F"},
      {"中文不变", 256, "中文不变"},
      {"abcdef", 4, "abcd...(6 bytes)"},
      {"中文", 4, "中...(6 bytes)"},  // the cut falls inside 文: the whole character goes
      {"中文", 3, "中...(6 bytes)"},
      {"中文", 2, "...(6 bytes)"},
      {std::string(1 << 20, 'x'), 256, std::string(256, 'x') + "...(1048576 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(LoggedValue(c.value, c.max), c.logged);
}

}  // namespace
}  // namespace torvik
