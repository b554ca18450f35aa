#pragma once
// What every bill handler knows about a bill type: the family of tables its lines live in (the detail
// sign and detail table), whether it is an order bill, and on which trading side its counterpart
// stands. Also the two readers of the desktop system's settings and the number scan used on setting
// texts.

#include <cstdint>
#include <string>
#include <string_view>

namespace torvik {

class TSysPublic;

// Detail signs: the family of detail storage a bill belongs to. The sign is also handed unchanged to
// the database (the detail reader's @dbname).
inline constexpr std::string_view kBillRetail = "<BILL_RETAIL>";
inline constexpr std::string_view kBillOrder = "<BILL_ORDER>";
inline constexpr std::string_view kBillDraft = "<BILL_DRAFT>";
inline constexpr std::string_view kBillSale = "<BILL_SALE>";
inline constexpr std::string_view kBillBuy = "<BILL_BUY>";
inline constexpr std::string_view kBillStock = "<BILL_STOCK>";
inline constexpr std::string_view kBillAcc = "<BILL_ACC>";
inline constexpr std::string_view kBillCheck = "<BILL_CHECK>";
inline constexpr std::string_view kBillAll = "<BILL_ALL>";

// The Draft column of a bill master row: 2 is posted, anything else a draft.
inline constexpr int kDraftPosted = 2;

// The master tables: order bills keep theirs apart.
inline constexpr std::string_view kBillMasterAll = "BillMasterAll";
inline constexpr std::string_view kBillMasterOrder = "BillMasterOrder";

// The detail sign of a bill type as a draft (`pvDraft`) or posted. Retail, order and stocktaking bills
// keep their own sign as drafts; every other draft has "<BILL_DRAFT>". Codes the system does not treat
// specially give "<BILL_ALL>". The answer is a static text.
std::string_view GetBillDetailSign(std::uint16_t pvBillType, bool pvDraft);

// The table holding the lines of a bill of that type and state ("BillDetailSell").
std::string_view GetBillDetailTable(std::uint16_t pvBillType, bool pvDraft);

// The table of a detail sign; "" for a text that is not one of the nine signs.
std::string_view DetailTableOfSign(std::string_view pvSign);

// Where the serial numbers of a bill's lines are kept.
struct SerialTable {
  std::string_view table;      // "BillSerialDraft"
  std::string_view condition;  // what its Tag column must hold: "Tag = 0" or "Tag > 0"
};
// The serial table of a detail sign: retail, order, draft and stocktaking bills have their own (Tag
// 0); every other sign, and a text that is no sign, shares BillSerialTable (Tag above 0).
SerialTable SerialTableOfSign(std::string_view pvSign);

// The colour-size table of a detail table ("BillDetailRetailColorSize"); "" for BillDetailAccount,
// whose bills have none, and for "".
std::string ColorSizeTableOf(std::string_view pvDetailTable);

// True exactly for the order bills 105, 106, 107, 111, 114, 220 and 221 (197 has the order sign but
// is an ordinary bill).
bool GetIsOrderBill(int ABillType);

// With `cDBF` 'B': the counterpart side of the bill type (1 customer, 2 supplier, 3 to 5 the three
// groups of distribution bills, 0 none or an unlisted code). Any other letter answers `lFlag`.
int BillToIsClient(char cDBF, int lBillType, int lFlag);

// The subvalue of the SystemOption row named `pvSubName` in the account database; "" when there is no
// such row or the read fails (the failure is logged under "getBillNumber").
std::string getSystemValue(TSysPublic& sys, std::string_view pvDatabase, std::string_view pvSubName);

// Whether user option `pvID` is on (its stats is 1). False for another value, a missing row, or a
// failed read (logged under "getBillNumber").
bool getUserOption(TSysPublic& sys, std::string_view pvDatabase, int pvID);

// True when the text holds nothing but characters up to the space (blanks and control characters).
bool StringEmpty(std::string_view lpszInString);

// The number at the start of a setting text: after leading spaces, an optional "-", digits with at
// most one ".", and exponents; whatever follows is ignored ("12.5kg" is 12.5). 0 when there is no
// such beginning (empty text, "+5", "abc", "-", a text starting with a tab or with "e"). A beginning
// the scan accepts but that spells no number ("1e+", ".", "-e5") throws std::invalid_argument; one
// beyond the range of a double throws std::out_of_range.
double StringToDouble(std::string_view szInString);

}  // namespace torvik
