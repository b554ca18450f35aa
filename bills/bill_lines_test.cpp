// The pure rules of bill lines: which account a line gets, how colour-size quantities count in base
// units, how line fields read, and which family a bill type writes to.

#include "bills/bill_lines.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace torvik {
namespace {

// Three distinct texts, so a failed case shows at once which fallback was taken. None of them is
// empty, so the expected "" can only come from a line that has no account of its own.
const BillAccounts kAccounts{"STOCK", "PREF", "CASH"};

// Ware lines of orientation 1001-1003 take the stock-goods account even when they carry
// "accountid" X, while the same ware line under 1010 keeps X. The text "1001" counts as the
// number, and "AccountID" is found as "accountid", so key case does not matter.
TEST(BillLines, AccountRuleFirstMatchWins) {
  const struct {
    const char* what;
    Json line;
    int billType;
    const char* account;
  } cases[] = {
      {"a ware line with its own account",
       {{"wareid", "W"}, {"orientation", 1002}, {"accountid", "X"}},
       115,
       "STOCK"},
      {"a ware line of orientation 1001", {{"wareid", "W"}, {"orientation", 1001}}, 112, "STOCK"},
      {"a ware line outside 1001-1003",
       {{"wareid", "W"}, {"orientation", 1010}, {"accountid", "X"}},
       115,
       "X"},
      {"a preferential line", {{"orientation", 1011}, {"accountid", "X"}}, 115, "PREF"},
      {"a money line without account", {{"orientation", 1010}}, 115, "CASH"},
      {"a money line with account", {{"orientation", 1010}, {"accountid", "X"}}, 115, "X"},
      {"a receipt line without account", {{"orientation", 1001}}, 171, "CASH"},
      {"a payment line without account", {{"orientation", "1001"}}, 172, "CASH"},
      {"the same line on a sale", {{"orientation", 1001}}, 115, ""},
      {"a receipt line with account", {{"orientation", 1001}, {"AccountID", "X"}}, 171, "X"},
  };
  for (const auto& c : cases) EXPECT_EQ(LineAccount(c.line, c.billType, kAccounts), c.account) << c.what;
}

// Both factors are cut to whole numbers before they are multiplied: 3 at rate 2.5 is 3 * 2 = 6,
// not 7. A "unitno" of 0 leaves the rate out, so 3 stays 3. An absent rate counts as 1, but a null
// one counts as 0 and makes the whole quantity 0.
TEST(BillLines, ColourSizeQuantitiesCountInBaseUnits) {
  const struct {
    Json entry, line;
    std::int64_t quantity;
  } cases[] = {
      {{{"quantity", 3}}, {{"unitno", 1}, {"unitrate", 12}}, 36},
      {{{"quantity", 3}}, {{"unitno", 0}, {"unitrate", 12}}, 3},
      {{{"quantity", 3}}, {{"unitno", 1}, {"unitrate", 2.5}}, 6},
      {{{"quantity", 2.9}}, {{"unitno", 1}}, 2},
      {{{"quantity", "4"}}, {{"unitno", 2}, {"unitrate", "6"}}, 24},
      {{{"quantity", 3}}, {{"unitno", 1}, {"unitrate", nullptr}}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ColourSizeQuantity(c.entry, c.line), c.quantity) << c.entry << c.line;
}

// The text "12.5" reads as a number but not as a whole number, whereas the JSON number 7.9 is cut
// to 7: only texts are held to being whole.
TEST(BillLines, FieldsReadTheirDefaultOnlyWhenAbsent) {
  const Json line = {{"unitrate", nullptr}, {"price", "12.5"}, {"qty", "abc"}, {"period", 7.9}};
  EXPECT_EQ(LineNumber(line, "unitrate", 1), 0) << "null counts as 0";
  EXPECT_EQ(LineNumber(line, "discount", 1), 1) << "absent takes the default";
  EXPECT_EQ(LineNumber(line, "PRICE"), 12.5);
  EXPECT_EQ(LineInt(line, "period"), 7);
  EXPECT_THROW(LineNumber(line, "qty"), std::invalid_argument);
  EXPECT_THROW(LineInt(line, "price"), std::invalid_argument) << "a whole number must be whole";
}

TEST(BillLines, FamiliesOfBillTypes) {
  EXPECT_EQ(LineFamilyOf(117).insertProc, "P_InsertBillDetailRetail");
  EXPECT_EQ(LineFamilyOf(118).serialTable, "BillSerialRetail");
  EXPECT_EQ(LineFamilyOf(114).insertProc, "P_InsertBillDetailOrder");
  EXPECT_EQ(LineFamilyOf(111).colourSizeTable, "BillDetailOrderColorSize");
  // Types 0 and 999 stand for unknown ones: they fall to the draft family instead of failing.
  for (const int type : {115, 112, 171, 136, 0, 999}) {
    EXPECT_EQ(LineFamilyOf(type).insertProc, "P_InsertBillDetailDraft") << type;
    EXPECT_EQ(LineFamilyOf(type).serialTable, "BillSerialDraft") << type;
  }
}

}  // namespace
}  // namespace torvik
