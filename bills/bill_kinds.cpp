#include "bills/bill_kinds.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "core/sys_public.h"

namespace torvik {

namespace {

// One bill type the system treats specially: its sign when posted, whether its master lives in the
// order tables, and its counterpart side.
struct BillKind {
  int code;
  std::string_view postedSign;
  bool order;
  int side;
};

// Every code not listed here has sign "<BILL_ALL>", is no order bill and has side 0. Sorted by code.
constexpr std::array kBillKinds{
    BillKind{105, kBillOrder, true, 2},    // purchase inquiry
    BillKind{106, kBillOrder, true, 2},    // purchase plan
    BillKind{107, kBillOrder, true, 1},    // sales quotation
    BillKind{111, kBillOrder, true, 2},    // purchase order
    BillKind{112, kBillBuy, false, 2},     // purchase
    BillKind{113, kBillBuy, false, 2},     // purchase return
    BillKind{114, kBillOrder, true, 1},    // sales order
    BillKind{115, kBillSale, false, 1},    // sale
    BillKind{116, kBillSale, false, 1},    // sales return
    BillKind{117, kBillRetail, false, 1},  // retail sale
    BillKind{118, kBillRetail, false, 1},  // retail return
    BillKind{119, kBillBuy, false, 2},     // purchase exchange
    BillKind{120, kBillSale, false, 1},    // sales exchange
    BillKind{121, kBillSale, false, 1},    // sale, second form
    BillKind{122, kBillBuy, false, 2},     // purchase at estimated price
    BillKind{131, kBillStock, false, 0},   // stock in
    BillKind{132, kBillStock, false, 0},   // stock out
    BillKind{133, kBillStock, false, 0},   // loss write-off
    BillKind{134, kBillStock, false, 0},   // surplus
    BillKind{135, kBillStock, false, 0},   // disassembly or assembly
    BillKind{136, kBillStock, false, 0},   // transfer between stocks
    BillKind{137, kBillStock, false, 0},   // transfer with price change
    BillKind{138, kBillStock, false, 0},   // partial cost price adjustment
    BillKind{139, kBillStock, false, 0},   // off-book stock in
    BillKind{140, kBillAll, false, 0},     // off-book stock out (unlike 139)
    BillKind{141, kBillStock, false, 0},   // material requisition
    BillKind{142, kBillStock, false, 0},   // material return
    BillKind{143, kBillStock, false, 0},   // storage position adjustment
    BillKind{144, kBillStock, false, 0},   // stock in, second form
    BillKind{145, kBillStock, false, 0},   // stock out, second form
    BillKind{146, kBillStock, false, 0},   // issue of low-value consumables
    BillKind{147, kBillStock, false, 0},   // return of low-value consumables
    BillKind{148, kBillStock, false, 0},   // compensation for low-value consumables
    BillKind{149, kBillStock, false, 0},   // loss of low-value consumables
    BillKind{150, kBillBuy, false, 0},     // expense allocation
    BillKind{151, kBillStock, false, 1},   // consignment out
    BillKind{152, kBillSale, false, 1},    // consignment-out settlement
    BillKind{153, kBillStock, false, 1},   // consignment-out return
    BillKind{154, kBillStock, false, 1},   // consignment-out price adjustment
    BillKind{155, kBillStock, false, 2},   // consignment in
    BillKind{156, kBillBuy, false, 2},     // consignment-in settlement
    BillKind{157, kBillStock, false, 2},   // consignment-in return
    BillKind{158, kBillStock, false, 2},   // consignment-in price adjustment
    BillKind{161, kBillStock, false, 2},   // borrowing in
    BillKind{162, kBillStock, false, 2},   // giving back borrowed goods
    BillKind{163, kBillBuy, false, 2},     // settlement of borrowed goods
    BillKind{164, kBillStock, false, 1},   // lending out
    BillKind{165, kBillStock, false, 1},   // lent goods returned
    BillKind{166, kBillSale, false, 1},    // settlement of lent goods
    BillKind{167, kBillAll, false, 1},     // repair intake from a client
    BillKind{168, kBillAll, false, 1},     // repair delivery to a client
    BillKind{169, kBillAll, false, 2},     // repair goods sent to the maker
    BillKind{170, kBillAll, false, 2},     // repaired goods back from the maker
    BillKind{171, kBillAcc, false, 1},     // receipt of money
    BillKind{172, kBillAcc, false, 2},     // payment of money
    BillKind{173, kBillAcc, false, 0},     // cash expense
    BillKind{174, kBillAcc, false, 0},     // expense
    BillKind{175, kBillAcc, false, 0},     // income
    BillKind{176, kBillAcc, false, 0},     // fund transfer
    BillKind{177, kBillAcc, false, 0},     // loan to an employee
    BillKind{178, kBillAcc, false, 0},     // repayment by an employee
    BillKind{180, kBillAcc, false, 1},     // collection on behalf of another
    BillKind{181, kBillAcc, false, 0},     // (kind not named)
    BillKind{182, kBillAcc, false, 0},     // purchase of fixed assets
    BillKind{183, kBillAcc, false, 0},     // sale of fixed assets
    BillKind{184, kBillAcc, false, 0},     // depreciation
    BillKind{185, kBillAcc, false, 0},     // deferred expense
    BillKind{186, kBillAcc, false, 0},     // amortisation
    BillKind{187, kBillAcc, false, 0},     // account adjustment, gain on a client account
    BillKind{188, kBillAcc, false, 0},     // account adjustment, loss on a client account
    BillKind{189, kBillAcc, false, 0},     // the same loss, second form
    BillKind{190, kBillAcc, false, 0},     // the same gain, second form
    BillKind{191, kBillAcc, false, 0},     // account adjustment, stocktaking gain
    BillKind{192, kBillAcc, false, 0},     // account adjustment, stocktaking loss
    BillKind{193, kBillAcc, false, 0},     // wage payment
    BillKind{194, kBillAcc, false, 0},     // wage allocation to expense
    BillKind{195, kBillStock, false, 0},   // branch transfer
    BillKind{196, kBillStock, false, 0},   // transfer with price change, second form
    BillKind{197, kBillOrder, false, 0},   // branch requisition into stock: order lines, ordinary master
    BillKind{220, kBillOrder, true, 3},    // planned distribution
    BillKind{221, kBillOrder, true, 3},    // store requisition into stock
    BillKind{222, kBillStock, false, 4},   // distribution to a stock
    BillKind{223, kBillStock, false, 4},   // distribution from a stock
    BillKind{224, kBillBuy, false, 3},     // distribution receipt
    BillKind{225, kBillBuy, false, 3},     // return of a distribution receipt
    BillKind{226, kBillSale, false, 5},    // distribution issue
    BillKind{227, kBillSale, false, 5},    // return of a distribution issue
    BillKind{228, kBillAcc, false, 5},     // payment of money, distribution form
    BillKind{229, kBillAcc, false, 5},     // receipt of money, distribution form
    BillKind{231, kBillAll, false, 0},     // tool lending
    BillKind{232, kBillStock, false, 0},   // tool return
    BillKind{233, kBillCheck, false, 0},   // stocktaking
};

static_assert(std::is_sorted(kBillKinds.begin(), kBillKinds.end(),
                             [](const BillKind& a, const BillKind& b) { return a.code < b.code; }));

constexpr BillKind kUnlisted{0, kBillAll, false, 0};

const BillKind& KindOf(int code) {
  const auto it = std::lower_bound(kBillKinds.begin(), kBillKinds.end(), code,
                                   [](const BillKind& k, int c) { return k.code < c; });
  return it != kBillKinds.end() && it->code == code ? *it : kUnlisted;
}

struct SignTable {
  std::string_view sign;
  std::string_view table;
  SerialTable serials;
};

// Drafts and the families that keep drafts of their own hold their serial numbers apart, with Tag 0;
// posted bills of every other family share one table, where Tag tells the direction.
constexpr SerialTable kSharedSerials{"BillSerialTable", "Tag > 0"};

constexpr std::array kSignTables{
    SignTable{kBillRetail, "BillDetailRetail", {"BillSerialRetail", "Tag = 0"}},
    SignTable{kBillOrder, "BillDetailOrder", {"BillSerialOrder", "Tag = 0"}},
    SignTable{kBillDraft, "BillDetailDraft", {"BillSerialDraft", "Tag = 0"}},
    SignTable{kBillSale, "BillDetailSell", kSharedSerials},
    SignTable{kBillBuy, "BillDetailBuy", kSharedSerials},
    SignTable{kBillStock, "BillDetailElse", kSharedSerials},
    SignTable{kBillAcc, "BillDetailAccount", kSharedSerials},
    SignTable{kBillCheck, "BillDetailCheck", {"BillSerialCheck", "Tag = 0"}},
    SignTable{kBillAll, "BillDetailDraft", kSharedSerials},
};

// The scan's "ends here" character, appended so that looking one past the text is always safe.
constexpr char kSentinel = '!';

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string_view GetBillDetailSign(std::uint16_t pvBillType, bool pvDraft) {
  const auto sign = KindOf(pvBillType).postedSign;
  // Retail and order bills keep their own lines while drafts, and so does stocktaking.
  if (pvDraft && sign != kBillRetail && sign != kBillOrder && sign != kBillCheck) return kBillDraft;
  return sign;
}

std::string_view DetailTableOfSign(std::string_view pvSign) {
  for (const auto& s : kSignTables)
    if (s.sign == pvSign) return s.table;
  return {};
}

SerialTable SerialTableOfSign(std::string_view pvSign) {
  for (const auto& s : kSignTables)
    if (s.sign == pvSign) return s.serials;
  return kSharedSerials;
}

std::string_view GetBillDetailTable(std::uint16_t pvBillType, bool pvDraft) {
  return DetailTableOfSign(GetBillDetailSign(pvBillType, pvDraft));
}

std::string ColorSizeTableOf(std::string_view pvDetailTable) {
  if (pvDetailTable.empty() || pvDetailTable == "BillDetailAccount") return {};
  return std::string(pvDetailTable) + "ColorSize";
}

bool GetIsOrderBill(int ABillType) {
  return KindOf(ABillType).order;
}

int BillToIsClient(char cDBF, int lBillType, int lFlag) {
  return cDBF == 'B' ? KindOf(lBillType).side : lFlag;
}

std::string getSystemValue(TSysPublic& sys, std::string_view pvDatabase, std::string_view pvSubName) {
  try {
    auto query = sys.SqlPool().PopQuery(pvDatabase);
    if (query->Open("SELECT TOP 1 subvalue FROM SystemOption WHERE subname = :SubName",
                    {{"SubName", std::string(pvSubName)}}) < 1)
      return {};
    auto& rows = query->Rows();
    rows.First();
    return rows.AsText(0);
  } catch (const std::exception& e) {
    sys.LogMessage(e.what(), "getBillNumber");
    return {};
  }
}

bool getUserOption(TSysPublic& sys, std::string_view pvDatabase, int pvID) {
  try {
    auto query = sys.SqlPool().PopQuery(pvDatabase);
    if (query->Open("SELECT TOP 1 stats FROM UserOption WHERE [order] = :OptionID",
                    {{"OptionID", std::int64_t{pvID}}}) < 1)
      return false;
    auto& rows = query->Rows();
    rows.First();
    return !rows.IsNull(0) && rows.AsInt64(0) == 1;
  } catch (const std::exception& e) {
    sys.LogMessage(e.what(), "getBillNumber");
    return false;
  }
}

bool StringEmpty(std::string_view lpszInString) {
  return std::all_of(lpszInString.begin(), lpszInString.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

double StringToDouble(std::string_view szInString) {
  if (StringEmpty(szInString)) return 0;
  std::string text(szInString);
  text += kSentinel;

  std::size_t start = 0;
  while (text[start] == ' ') ++start;
  const std::size_t digits = text[start] == '-' ? start + 1 : start;

  std::size_t end = digits;
  bool point = false;
  for (;;) {
    const char c = text[end];
    if (IsDigit(c)) {
      ++end;
    } else if (c == '.' && !point) {
      point = true;
      ++end;
    } else if ((c == 'E' || c == 'e') &&
               (text[end + 1] == '+' || text[end + 1] == '-' || IsDigit(text[end + 1]))) {
      end += 2;
    } else {
      break;
    }
  }
  if (end == digits) return 0;
  if (text[start] == 'E' || text[start] == 'e') return 0;

  // from_chars takes neither a leading "+" nor blanks, and always reads "." as the decimal point.
  const std::string_view number(text.data() + start, end - start);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec == std::errc::result_out_of_range) throw std::out_of_range("数值超出范围：" + std::string(number));
  if (ec != std::errc() || ptr != number.data() + number.size())
    throw std::invalid_argument("不是有效的数值：" + std::string(number));
  return value;
}

}  // namespace torvik
