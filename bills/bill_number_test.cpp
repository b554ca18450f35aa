/*
 * Checks RenderBillNumber against one fixed moment and the Chinese regional settings, so neither a
 * clock nor a database affects the expected texts. Each row's name is printed when it fails.
 */
#include "bills/bill_number.h"

#include <gtest/gtest.h>

#include <string>

namespace torvik {
namespace {

// 2024-03-05 14:07:09.042
constexpr LocalTime kMoment{2024, 3, 5, 14, 7, 9, 42};

// Expected texts hold the sequence plus one. A picture sets a least width, not a limit: 999 under
// [000] gives 1000. In "[yy00]" the date step leaves "[2400]", where 24 stands as text and 42
// fills the zeros, giving 2442.
TEST(BillNumbers, Rendering) {
  // "x" is no date part, so all 5000 must come through unchanged.
  const std::string longFormat(5000, 'x');
  struct Case {
    const char* name;
    std::uint32_t sequence;
    std::string format;
    LocalTime moment;
    std::string number;
  } cases[] = {
      {"date and sequence", 41, "yyyymmdd[0000]", kMoment, "202403050042"},
      {"quoted head, picture too short", 999, "'XS'yymm[000]", kMoment, "XS24031000"},
      {"no brackets: the date alone", 41, "'XS'yyyymmdd", kMoment, "XS20240305"},
      {"] before [: no mask", 41, "yy]00[", kMoment, "24]00["},
      {"only the first pair", 41, "[000]-[00]", kMoment, "042-[00]"},
      {"carriage return dropped, line feed kept", 0, "yy\r\n[00]", kMoment, "24\n01"},
      {"empty mask: the plain number", 41, "dd[]", kMoment, "0542"},
      {"thousands", 1233, "[#,##0]", kMoment, "1,234"},
      {"32-bit wrap", 4294967295u, "[0000]", kMoment, "0000"},
      {"largest value", 4294967294u, "[0]", kMoment, "4294967295"},
      {"letters in a mask are date parts first", 41, "[yy00]", kMoment, "2442"},
      {"an unclosed mask", 41, "'NO'[0000", kMoment, "NO[0000"},
      {"empty format: short date and long time", 41, "", kMoment, "2024/3/5 14:07:09"},
      {"12-hour clock", 41, "hh:nn am/pm[00]", kMoment, "02:07 pm42"},
      {"weekday and month names", 41, "ddd mmmm[0]", kMoment, "周二 三月42"},
      {"absurdly long", 41, longFormat + "[0]", kMoment, longFormat + "42"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RenderBillNumber(c.sequence, c.format, c.moment, ChineseRegionalSettings()), c.number)
        << c.name;
}

}  // namespace
}  // namespace torvik
