/*
 * Checks the bill type lookups and the two text scans of the bill kinds unit against fixed
 * expectations. Two descriptions of the types are kept here: kListed, a table with the posted
 * sign, order flag and counterpart side of each special code, and SignByRules, an ordered chain of
 * tests that also covers drafts. The sweep over the whole 16-bit range compares the lookups with
 * the chain and uses the table to tell which codes must behave as ordinary ones. A change to a
 * bill type therefore has to be made in both. The remaining cases pin tables, letters, blanks and
 * number texts one by one, and no state passes between tests.
 */
#include "bills/bill_kinds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

namespace torvik {
namespace {

// One row of kListed. postedSign holds for the posted state only, since a draft of the same code
// mostly answers another sign, and side is the answer of BillToIsClient for the letter 'B'.
struct KindCase {
  int code;
  std::string_view postedSign;
  bool order;
  int side;
};

// Every bill type the system treats specially, as the desktop system defines them.
const KindCase kListed[] = {
    {105, kBillOrder, true, 2},   {106, kBillOrder, true, 2},   {107, kBillOrder, true, 1},
    {111, kBillOrder, true, 2},   {112, kBillBuy, false, 2},    {113, kBillBuy, false, 2},
    {114, kBillOrder, true, 1},   {115, kBillSale, false, 1},   {116, kBillSale, false, 1},
    {117, kBillRetail, false, 1}, {118, kBillRetail, false, 1}, {119, kBillBuy, false, 2},
    {120, kBillSale, false, 1},   {121, kBillSale, false, 1},   {122, kBillBuy, false, 2},
    {131, kBillStock, false, 0},  {132, kBillStock, false, 0},  {133, kBillStock, false, 0},
    {134, kBillStock, false, 0},  {135, kBillStock, false, 0},  {136, kBillStock, false, 0},
    {137, kBillStock, false, 0},  {138, kBillStock, false, 0},  {139, kBillStock, false, 0},
    {140, kBillAll, false, 0},    {141, kBillStock, false, 0},  {142, kBillStock, false, 0},
    {143, kBillStock, false, 0},  {144, kBillStock, false, 0},  {145, kBillStock, false, 0},
    {146, kBillStock, false, 0},  {147, kBillStock, false, 0},  {148, kBillStock, false, 0},
    {149, kBillStock, false, 0},  {150, kBillBuy, false, 0},    {151, kBillStock, false, 1},
    {152, kBillSale, false, 1},   {153, kBillStock, false, 1},  {154, kBillStock, false, 1},
    {155, kBillStock, false, 2},  {156, kBillBuy, false, 2},    {157, kBillStock, false, 2},
    {158, kBillStock, false, 2},  {161, kBillStock, false, 2},  {162, kBillStock, false, 2},
    {163, kBillBuy, false, 2},    {164, kBillStock, false, 1},  {165, kBillStock, false, 1},
    {166, kBillSale, false, 1},   {167, kBillAll, false, 1},    {168, kBillAll, false, 1},
    {169, kBillAll, false, 2},    {170, kBillAll, false, 2},    {171, kBillAcc, false, 1},
    {172, kBillAcc, false, 2},    {173, kBillAcc, false, 0},    {174, kBillAcc, false, 0},
    {175, kBillAcc, false, 0},    {176, kBillAcc, false, 0},    {177, kBillAcc, false, 0},
    {178, kBillAcc, false, 0},    {180, kBillAcc, false, 1},    {181, kBillAcc, false, 0},
    {182, kBillAcc, false, 0},    {183, kBillAcc, false, 0},    {184, kBillAcc, false, 0},
    {185, kBillAcc, false, 0},    {186, kBillAcc, false, 0},    {187, kBillAcc, false, 0},
    {188, kBillAcc, false, 0},    {189, kBillAcc, false, 0},    {190, kBillAcc, false, 0},
    {191, kBillAcc, false, 0},    {192, kBillAcc, false, 0},    {193, kBillAcc, false, 0},
    {194, kBillAcc, false, 0},    {195, kBillStock, false, 0},  {196, kBillStock, false, 0},
    {197, kBillOrder, false, 0},  {220, kBillOrder, true, 3},   {221, kBillOrder, true, 3},
    {222, kBillStock, false, 4},  {223, kBillStock, false, 4},  {224, kBillBuy, false, 3},
    {225, kBillBuy, false, 3},    {226, kBillSale, false, 5},   {227, kBillSale, false, 5},
    {228, kBillAcc, false, 5},    {229, kBillAcc, false, 5},    {231, kBillAll, false, 0},
    {232, kBillStock, false, 0},  {233, kBillCheck, false, 0},
};

bool In(int code, std::initializer_list<int> codes) {
  for (const int c : codes)
    if (c == code) return true;
  return false;
}
// Both ends belong to the range, so 131 and 139 are inside Between(t, 131, 139).
bool Between(int code, int from, int to) {
  return code >= from && code <= to;
}

// The sign as the desktop system decides it: ordered tests, the first that holds wins.
std::string_view SignByRules(int t, bool draft) {
  // Retail and order codes are tested before the draft flag, which is how they keep their own sign
  // as drafts: 117 as a draft stops here, while 115 as a draft goes on to the draft test. Moving
  // the draft test up would change the former.
  if (In(t, {117, 118})) return kBillRetail;
  if (In(t, {105, 106, 107, 111, 114, 197, 220, 221})) return kBillOrder;
  // 233 is let through even as a draft and reaches its own test further down, so it answers the
  // stocktaking sign in both states.
  if (draft && t != 233) return kBillDraft;
  if (In(t, {115, 116, 120, 121, 152, 166, 226, 227})) return kBillSale;
  if (In(t, {112, 113, 119, 122, 150, 156, 163, 224, 225})) return kBillBuy;
  // The two ranges leave out 140, which falls through to the last return. 150, 152, 156 and 163
  // carry buy or sale signs and were already answered above, so the list skips them.
  if (Between(t, 131, 139) || Between(t, 141, 149) ||
      In(t, {151, 153, 154, 155, 157, 158, 161, 162, 164, 165, 195, 196, 222, 223, 232}))
    return kBillStock;
  if (Between(t, 171, 178) || Between(t, 180, 194) || In(t, {228, 229})) return kBillAcc;
  if (t == 233) return kBillCheck;
  // Reached by posted bills only, because a draft has been answered by now. It serves special
  // codes such as 140 and 167 as well as ordinary ones such as 999.
  return kBillAll;
}

TEST(BillKinds, EveryListedCodeHasItsSignOrderFlagAndSide) {
  for (const auto& c : kListed) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(GetBillDetailSign(static_cast<std::uint16_t>(c.code), false), c.postedSign);
    EXPECT_EQ(GetIsOrderBill(c.code), c.order);
    EXPECT_EQ(BillToIsClient('B', c.code, 0), c.side);
    // Repeats the question with a flag that is no valid side. With the flag 0 alone, a lookup that
    // wrongly returned the flag would go unnoticed for the codes of side 0.
    EXPECT_EQ(BillToIsClient('B', c.code, 77), c.side) << "the flag only matters for other letters";
  }
}

TEST(BillKinds, EveryCodeFollowsTheOrderedRulesInBothStates) {
  std::map<int, KindCase> listed;
  // Indexes the table by code so that the sweep can recognise a code without an entry. A code
  // entered twice would silently keep its last row.
  for (const auto& c : kListed) listed[c.code] = c;
  // The counter is an int on purpose: a 16-bit counter would wrap from 65535 to 0 and the loop
  // would not end.
  for (int t = 0; t <= std::numeric_limits<std::uint16_t>::max(); ++t) {
    const auto code = static_cast<std::uint16_t>(t);
    for (const bool draft : {false, true}) {
      // Compared by hand instead of with EXPECT_EQ, so a message is built only for a mismatch
      // among the 131072 combinations of code and state.
      if (GetBillDetailSign(code, draft) != SignByRules(t, draft)) {
        ADD_FAILURE() << "type " << t << (draft ? " draft" : " posted") << ": "
                      << GetBillDetailSign(code, draft) << " instead of " << SignByRules(t, draft);
      }
    }
    if (!listed.contains(t)) {
      // The flag 9 is outside the sides 0 to 5, so an answer that merely echoed the flag would
      // show up as different from 0.
      if (GetIsOrderBill(t) || BillToIsClient('B', t, 9) != 0 || GetBillDetailSign(code, false) != kBillAll) {
        ADD_FAILURE() << "unlisted type " << t << " must be an ordinary <BILL_ALL> bill of side 0";
      }
    }
  }
}

TEST(BillKinds, IntegersOutsideTheCodeRangeNeverFail) {
  for (const int t :
       {-1, -115, 0, 65536, 65536 + 115, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
    // 65536 + 115 is the telling value: cut to 16 bits it becomes 115, a sale of side 1. Expecting
    // side 0 proves that the whole int is compared and not a narrowed copy.
    SCOPED_TRACE(t);
    EXPECT_FALSE(GetIsOrderBill(t));
    EXPECT_EQ(BillToIsClient('B', t, 3), 0);
  }
}

TEST(BillKinds, DetailAndSerialTablesOfTheSigns) {
  const struct {
    std::string_view sign, table, serials, tag;
  } cases[] = {
      {kBillRetail, "BillDetailRetail", "BillSerialRetail", "Tag = 0"},
      {kBillOrder, "BillDetailOrder", "BillSerialOrder", "Tag = 0"},
      {kBillDraft, "BillDetailDraft", "BillSerialDraft", "Tag = 0"},
      {kBillSale, "BillDetailSell", "BillSerialTable", "Tag > 0"},
      {kBillBuy, "BillDetailBuy", "BillSerialTable", "Tag > 0"},
      {kBillStock, "BillDetailElse", "BillSerialTable", "Tag > 0"},
      {kBillAcc, "BillDetailAccount", "BillSerialTable", "Tag > 0"},
      {kBillCheck, "BillDetailCheck", "BillSerialCheck", "Tag = 0"},
      // Its lines are kept with the drafts, its serial numbers with the posted bills.
      {kBillAll, "BillDetailDraft", "BillSerialTable", "Tag > 0"},
      {"<BILL_OTHER>", "", "BillSerialTable", "Tag > 0"},
      {"", "", "BillSerialTable", "Tag > 0"},
      {"<bill_sale>", "", "BillSerialTable", "Tag > 0"},
  };
  // The last three rows are no signs: an unknown one, the empty text and a sign in lower case.
  // They show that the match is exact and case-sensitive, and that the two lookups differ on a
  // miss: no detail table, but still the shared serial table.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sign);
    EXPECT_EQ(DetailTableOfSign(c.sign), c.table);
    EXPECT_EQ(SerialTableOfSign(c.sign).table, c.serials);
    EXPECT_EQ(SerialTableOfSign(c.sign).condition, c.tag);
  }
}

TEST(BillKinds, SignAndTableInBothStates) {
  const struct {
    std::uint16_t type;
    bool draft;
    std::string_view sign, table;
  } cases[] = {
      {115, false, kBillSale, "BillDetailSell"},    {115, true, kBillDraft, "BillDetailDraft"},
      {117, true, kBillRetail, "BillDetailRetail"}, {118, false, kBillRetail, "BillDetailRetail"},
      {114, true, kBillOrder, "BillDetailOrder"},   {233, true, kBillCheck, "BillDetailCheck"},
      {233, false, kBillCheck, "BillDetailCheck"},  {197, false, kBillOrder, "BillDetailOrder"},
      {197, true, kBillOrder, "BillDetailOrder"},   {140, false, kBillAll, "BillDetailDraft"},
      {139, false, kBillStock, "BillDetailElse"},   {999, false, kBillAll, "BillDetailDraft"},
      {999, true, kBillDraft, "BillDetailDraft"},   {171, false, kBillAcc, "BillDetailAccount"},
      {171, true, kBillDraft, "BillDetailDraft"},   {112, false, kBillBuy, "BillDetailBuy"},
  };
  // Pairs the two lookups on the same input, so the table must agree with the sign. 197 shows that
  // the order sign and the order flag are separate facts: it has the sign in both states, yet the
  // flag is false.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + (c.draft ? " draft" : " posted"));
    EXPECT_EQ(GetBillDetailSign(c.type, c.draft), c.sign);
    EXPECT_EQ(GetBillDetailTable(c.type, c.draft), c.table);
  }
  EXPECT_FALSE(GetIsOrderBill(197));
  EXPECT_TRUE(GetIsOrderBill(114));
}

TEST(BillKinds, ColourSizeTables) {
  EXPECT_EQ(ColorSizeTableOf("BillDetailRetail"), "BillDetailRetailColorSize");
  // Chains two lookups the way a writer of lines would: type 115 as a draft gives BillDetailDraft,
  // which then gets the colour-size suffix.
  EXPECT_EQ(ColorSizeTableOf(GetBillDetailTable(115, true)), "BillDetailDraftColorSize");
  EXPECT_EQ(ColorSizeTableOf("BillDetailAccount"), "");
  EXPECT_EQ(ColorSizeTableOf(""), "");
}

TEST(BillKinds, CounterpartSide) {
  const struct {
    char letter;
    int type, flag, expected;
  } cases[] = {
      {'B', 150, 0, 0},  // purchase sign, no counterpart
      {'B', 167, 0, 1},  // <BILL_ALL>, customer side
      {'B', 115, 0, 1}, {'B', 112, 0, 2}, {'B', 220, 0, 3},   {'B', 223, 0, 4},  {'B', 229, 0, 5},
      {'B', 999, 7, 0}, {'P', 115, 7, 7}, {'b', 115, -4, -4}, {'\0', 112, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter) + " " + std::to_string(c.type));
    // The letter is compared exactly: 'b' with flag -4 answers -4 although 115 is a customer bill,
    // and 'B' with the unlisted 999 answers 0 and not its flag 7.
    EXPECT_EQ(BillToIsClient(c.letter, c.type, c.flag), c.expected);
  }
}

TEST(BillKinds, StringEmpty) {
  const struct {
    std::string text;
    bool empty;
  } cases[] = {
      {"", true},     {" ", true},     {"\t\r\n ", true}, {std::string("\0\x1f", 2), true},
      {" a ", false}, {"\x7f", false}, {"中", false},     {"0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The row with an embedded zero byte needs the length constructor, as a plain literal would
    // end at that byte. The Chinese character guards against a signed comparison: its bytes are
    // above 0x7f, and as negative chars they would count as blanks.
    EXPECT_EQ(StringEmpty(c.text), c.empty);
  }
}

TEST(BillKinds, StringToDoubleReadsTheLongestNumberAtTheStart) {
  const struct {
    std::string text;
    double value;
  } cases[] = {
      {"  12.5kg", 12.5}, {"-3", -3},     {"1.2.3", 1.2},   {"1e3x", 1000}, {"+5", 0},
      {"abc", 0},         {"-", 0},       {"", 0},          {"   ", 0},     {"1e", 1},
      {"e5", 0},          {"E5", 0},      {" -0.5 ", -0.5}, {"\t7", 0},     {"13", 13},
      {"1.5e-2", 0.015},  {"2E+2%", 200}, {"0.", 0},        {".5", 0.5},    {"-.25", -0.25},
      {"12-3", 12},       {"1,5", 1},     {"1 000", 1},     {"--1", 0},     {"7!", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.text + "]");
    // Near neighbours mark the edges of the scan. "1e" drops the unfinished exponent and gives 1,
    // "1.2.3" stops at the second point, and "e5" is refused at once and gives 0, whereas "-e5"
    // belongs to the throwing cases below.
    EXPECT_DOUBLE_EQ(StringToDouble(c.text), c.value);
  }
}

TEST(BillKinds, StringToDoubleThrowsOnAnAcceptedBeginningThatIsNoNumber) {
  for (const std::string text : {"1e+", "3e-", ".", "-.", "-e5", "1e2e1", "  .e5", "5e-x"}) {
    SCOPED_TRACE("[" + text + "]");
    // Written as try and catch because the message is checked too, which EXPECT_THROW cannot do.
    // An exception of another type passes this handler and is reported by GoogleTest as a failure.
    try {
      StringToDouble(text);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("不是有效的数值："), std::string::npos) << e.what();
    }
  }
  // A well-formed number that is too large, as a double ends near 1.8e308. The type differs from
  // the one above, so a caller can tell a bad text from a value out of range.
  EXPECT_THROW(StringToDouble("1e999"), std::out_of_range);
}

}  // namespace
}  // namespace torvik
