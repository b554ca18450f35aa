// The fixed knowledge about basic types, and StringToInt.

#include "basic/basic_types.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "basic/basic_image.h"

namespace torvik {
namespace {

// The codes are written as numbers, not as enum names, so renumbering BasicType fails here. The
// sources cover the three shapes: plain table, view with the operator placeholder, and view with
// empty parentheses. The last four rows are unknown codes, among them 300 and 310 on either side
// of the 301 to 309 run, and must give empty strings.
TEST(BasicTypes, TablesSourcesAndTags) {
  struct Case {
    int type;
    const char* table;
    const char* source;
    const char* tag;
  };
  const Case cases[] = {
      {301, "AreaInfo", "F_AreaInfoEx(:OperatorID)", "Z"},
      {302, "BranchInfo", "F_BranchInfoEx(:OperatorID)", "D"},
      {303, "CompanyInfo", "CompanyInfo", ""},
      {304, "ClientInfo", "F_ClientInfoEx(:OperatorID)", "B"},
      {305, "PersonInfo", "F_PersonInfoEx(:OperatorID)", "E"},
      {306, "StockInfo", "F_StockInfoEx(:OperatorID)", "K"},
      {307, "PositionInfo", "PositionInfo", "O"},
      {308, "WareInfo", "F_WareInfoEx(:OperatorID)", "P"},
      {309, "AccountInfo", "F_AccountInfoEx()", "A"},
      {319, "BillTypeInfo", "BillTypeInfo", ""},
      {325, "ColorInfo", "ColorInfo", "L"},
      {326, "SizeInfo", "SizeInfo", "S"},
      {331, "UnitInfo", "UnitInfo", ""},
      {337, "ColorGroupInfo", "ColorGroupInfo", "1"},
      {338, "SizeGroupInfo", "SizeGroupInfo", "2"},
      {574, "LoginUser", "LoginUser", ""},
      {9999, "AccountOpposite", "AccountOpposite", ""},
      {0, "", "", ""},
      {300, "", "", ""},
      {310, "", "", ""},
      {-308, "", "", ""},
  };
  for (const auto& c : cases) {
    // The checks sit in a loop on shared lines, so the trace is what tells which code failed.
    SCOPED_TRACE(c.type);
    EXPECT_EQ(GetBasicTableName(c.type), c.table);
    EXPECT_EQ(GetBasicTableNameEX(c.type), c.source);
    EXPECT_EQ(GetBasicTag(c.type), c.tag);
  }
}

// 2147483647 is the largest 32-bit int; one more must give 0 and not wrap to a negative number.
// Trailing characters, as in "12a", void the whole number instead of leaving 12.
TEST(BasicTypes, StringToInt) {
  struct Case {
    const char* text;
    int value;
  };
  for (const auto& c : {Case{"12", 12}, Case{"-3", -3}, Case{"", 0}, Case{"12a", 0}, Case{"0", 0},
                        Case{"2147483647", 2147483647}, Case{"2147483648", 0}, Case{"1.5", 0}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StringToInt(c.text), c.value);
  }
}

// Traced: {0, 2} has two entries and 2 is taken, so the answer is 3, one past the highest. {0, 2,
// 5} has three entries and 3 is free, so it is used although 1 is a lower gap.
TEST(BasicImages, NextPictureNumber) {
  struct Case {
    std::vector<int> taken;
    int next;
  } cases[] = {
      {{}, 0},        {{0}, 1},    {{0, 1}, 2},  // the count, as long as it is free
      {{1}, 2},       {{0, 2}, 3},               // the count taken: one past the highest
      {{0, 2, 5}, 3}, {{3}, 1},                  // a free count is used, gaps or not
  };
  for (const auto& c : cases) {
    const int next = NextImageIndex(c.taken);
    EXPECT_EQ(next, c.next);
    // Checks the rule behind the table independently of the expected values: the number chosen
    // must not already be taken.
    EXPECT_EQ(std::count(c.taken.begin(), c.taken.end(), next), 0);
  }
}

}  // namespace
}  // namespace torvik
