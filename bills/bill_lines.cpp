/*
 * Writes the lines of a bill into the database inside a transaction that the caller owns. The bill
 * type picks a family, meaning an insert procedure with its colour-size and serial tables, and the
 * bill's default accounts are read once beforehand. For each JSON line WriteBillLines works out
 * the account, fills the procedure's parameters from the bill and from kLineArgs, and runs it; the
 * line id it returns then ties the colour-size and serial rows to that line. The first refusal
 * ends the work with the procedure's code. Nothing here commits or rolls back.
 */
#include "bills/bill_lines.h"

#include <array>
#include <stdexcept>

#include "bills/bill_kinds.h"
#include "bills/posting.h"
#include "core/sys_public.h"
#include "core/text.h"

namespace torvik {

namespace {

// The three texts are, in order, the insert procedure, the colour-size table and the serial table.
// They must stay of one family, because the child rows carry the id the procedure gave the line.
constexpr LineFamily kRetailFamily{"P_InsertBillDetailRetail", "BillDetailRetailColorSize",
                                   "BillSerialRetail"};
constexpr LineFamily kOrderFamily{"P_InsertBillDetailOrder", "BillDetailOrderColorSize", "BillSerialOrder"};
constexpr LineFamily kDraftFamily{"P_InsertBillDetailDraft", "BillDetailDraftColorSize", "BillSerialDraft"};

// ReadBillAccounts takes the columns by position, so their order matters and the aliases do not:
// the third, LongName, is the cash account.
constexpr std::string_view kReadAccounts =
    "SELECT dbo.F_GetAccountOpposite('ACCOUNT_STOCK_GOODS_ID') AS StockGoods, "
    "dbo.F_GetAccountOpposite('ACCOUNT_PREFERENTIAL_ID') AS Preferential, "
    "dbo.F_GetAccountOpposite('ACCOUNT_CASH_MONEY_ID') AS LongName";

// Selects the reader in ArgValue: MemberText, LineInt or LineNumber.
enum class Kind { Text, Int, Number };

// A parameter of the line procedures filled from the line's own field.
struct LineArg {
  // The parameter name as the procedure declares it; key is the field of the JSON line that
  // supplies it. fallback stands in only for an absent field of the kinds Int and Number, and Text
  // ignores it. So @UnitRate is 1 without a "unitrate", but 0 when the field is null.
  std::string_view name;
  Kind kind;
  std::string_view key;
  double fallback = 0;
};

// The phone's "tax" is the amount (@TaxAtion), its "taxrate" the rate (@tax), its "wareorder" the
// place on the bill (@WareNumber).
constexpr LineArg kLineArgs[] = {
    {"@WareID", Kind::Text, "wareid"},
    {"@StockID", Kind::Text, "stockid"},
    {"@StockID2", Kind::Text, "stockid2"},
    {"@PositionID", Kind::Text, "positionid"},
    {"@PositionID2", Kind::Text, "positionid2"},
    {"@CompanyID2", Kind::Text, "companyid2"},
    {"@Quantity", Kind::Number, "quantity"},
    {"@ReferUnitRate", Kind::Number, "referunitrate"},
    {"@ReferQuantity", Kind::Number, "referquantity"},
    {"@discount", Kind::Number, "discount"},
    {"@discountprice", Kind::Number, "discountprice"},
    {"@CostSumTo", Kind::Number, "costsumto"},
    {"@costprice", Kind::Number, "costprice"},
    {"@BlockNumber", Kind::Text, "blocknumber"},
    {"@WareNumber", Kind::Int, "wareorder"},
    {"@price", Kind::Number, "price"},
    {"@SumTo", Kind::Number, "sumto"},
    {"@ProduceDate", Kind::Text, "producedate"},
    {"@ExpireDate", Kind::Text, "expiredate"},
    {"@taxprice", Kind::Number, "taxprice"},
    {"@TaxAtion", Kind::Number, "tax"},
    {"@Memo", Kind::Text, "memo"},
    {"@Orientation", Kind::Int, "orientation"},
    {"@period", Kind::Int, "period"},
    {"@TaxSumTo", Kind::Number, "taxsumto"},
    {"@tax", Kind::Number, "taxrate"},
    {"@discountSumTo", Kind::Number, "discountsumto"},
    {"@nCostingMode", Kind::Int, "costingmode"},
    {"@UnitNo", Kind::Int, "unitno"},
    {"@UnitID", Kind::Text, "unitid"},
    {"@UnitRate", Kind::Number, "unitrate", 1},
    {"@nOrderBillType", Kind::Int, "orderbilltype"},
    {"@nOrderMasterID", Kind::Int, "ordermasterid"},
    {"@nOrderDetailID", Kind::Int, "orderdetailid"},
    {"@SourceBillType", Kind::Int, "sourcebilltype"},
    {"@SourceMasterID", Kind::Int, "sourcemasterid"},
    {"@SourceDetailID", Kind::Int, "sourcedetailid"},
    {"@dInvoiceSumTo", Kind::Number, "invoicesumto"},
    {"@RetailPrice", Kind::Number, "retailprice"},
    {"@DonateStatus", Kind::Int, "donatestatus"},
    {"@VipCardID", Kind::Int, "cardid"},
    {"@PromoteID", Kind::Int, "promoteid"},
    {"@ForceZeroCost", Kind::Int, "forcezerocost"},
    {"@EligibleProve", Kind::Int, "eligibleprove"},
    {"@LinkKey", Kind::Text, "linkkey"},
    {"@PromoteIDs", Kind::Text, "promoteids"},
    {"@ZW_Custom1", Kind::Text, "zw_custom1"},
    {"@ZW_Custom2", Kind::Text, "zw_custom2"},
    {"@ZW_Custom3", Kind::Text, "zw_custom3"},
    {"@ZW_Custom4", Kind::Text, "zw_custom4"},
    {"@ZW_Custom5", Kind::Text, "zw_custom5"},
    {"@ZW_Custom6", Kind::Text, "zw_custom6"},
    {"@ZW_Custom7", Kind::Text, "zw_custom7"},
    {"@ZW_Custom8", Kind::Text, "zw_custom8"},
    {"@ZW_Custom9", Kind::Text, "zw_custom9"},
    {"@ZW_Custom10", Kind::Text, "zw_custom10"},
};

// :Quantity occurs twice, so one bound value fills both Quantity and DDQuantity.
constexpr std::string_view kInsertColourSize =
    "INSERT INTO {table} (BillID, DetailID, ColorID, SizeID, Quantity, DDQuantity) "
    "VALUES (:BillID, :DetailID, :ColorID, :SizeID, :Quantity, :Quantity)";
// NULLIF turns an empty bill date into NULL before the cast. Without it SQL Server would convert
// the empty text to 1 January 1900.
constexpr std::string_view kInsertSerial =
    "INSERT INTO {table} (BillType, BillID, LineNumber, BillDate, WareID, ClientID, StockID, PersonID, "
    "SerialNo, "
    "Memo, SerialField1, MemoField1, SerialField2, MemoField2, CompanyID) VALUES (:BillType, :BillID, "
    ":LineNumber, "
    "CAST(NULLIF(:BillDate, '') AS datetime), :WareID, :ClientID, :StockID, :PersonID, :SerialNo, :Memo, "
    ":SerialField1, :MemoField1, :SerialField2, :MemoField2, :CompanyID)";

// Orientation codes that LineAccount tests; the goods range includes both ends.
constexpr int kGoodsFirst = 1001, kGoodsLast = 1003;
constexpr int kMoneyOrientation = 1010, kPreferentialOrientation = 1011;

// An array member of a line, or nullptr when absent or null. Throws for any other value.
const Json* ArrayMember(const Json& line, std::string_view key) {
  const Json* member = FindMember(line, key);
  if (!member || member->is_null()) return nullptr;
  // WriteBillLines calls this after the line itself has been inserted, so a wrong type leaves by
  // exception with rows already written in the transaction. The caller must not commit after it.
  if (!member->is_array()) throw std::invalid_argument("单据明细的" + S(key) + "必须是数组");
  return member;
}

db::SqlValue ArgValue(const LineArg& arg, const Json& line) {
  switch (arg.kind) {
    case Kind::Text:
      return MemberText(line, arg.key);
    case Kind::Int:
      // The fallback is held as a double for both numeric kinds and is cut to a whole number here,
      // so an Int parameter needs a whole fallback.
      return LineInt(line, arg.key, static_cast<std::int64_t>(arg.fallback));
    case Kind::Number:
      return LineNumber(line, arg.key, arg.fallback);
  }
  // Not reached for the three kinds; it gives the function a value on the path after the switch.
  return std::monostate{};
}

void WriteColourSizes(db::TQuery& query, const Json& line, const Json& entries, const BillLineContext& bill,
                      int lineID, const LineFamily& family) {
  const auto sql = WithTable(kInsertColourSize, family.colourSizeTable);
  // Inserts one row per entry, and an empty array writes nothing. The quantity needs the line as
  // well as the entry, because the line holds the unit the entry was counted in.
  for (const auto& entry : entries)
    query.Execute(sql, {{"BillID", std::int64_t{bill.billID}},
                        {"DetailID", std::int64_t{lineID}},
                        {"ColorID", MemberText(entry, "colorid")},
                        {"SizeID", MemberText(entry, "sizeid")},
                        {"Quantity", ColourSizeQuantity(entry, line)}});
}

void WriteSerials(db::TQuery& query, const Json& line, const Json& entries, const BillLineContext& bill,
                  int lineID, const LineFamily& family) {
  const auto sql = WithTable(kInsertSerial, family.serialTable);
  // Ware and stock come from the line, client, person, date and company from the bill, and only
  // the serial number with its memo and extra fields from the entry. LineNumber receives the id
  // returned by the insert procedure, not the line's place on the bill.
  for (const auto& entry : entries)
    query.Execute(sql, {{"BillType", std::int64_t{bill.billType}},
                        {"BillID", std::int64_t{bill.billID}},
                        {"LineNumber", std::int64_t{lineID}},
                        {"BillDate", bill.date},
                        {"WareID", MemberText(line, "wareid")},
                        {"ClientID", bill.clientID},
                        {"StockID", MemberText(line, "stockid")},
                        {"PersonID", bill.personID},
                        {"SerialNo", MemberText(entry, "serialno")},
                        {"Memo", MemberText(entry, "memo")},
                        {"SerialField1", MemberText(entry, "serialfield1")},
                        {"MemoField1", MemberText(entry, "memofield1")},
                        {"SerialField2", MemberText(entry, "serialfield2")},
                        {"MemoField2", MemberText(entry, "memofield2")},
                        {"CompanyID", bill.companyID}});
}

}  // namespace

std::string WithTable(std::string_view sql, std::string_view table) {
  std::string text(sql);
  // A table name cannot be bound as a parameter, so it is put into the text; pass only fixed names
  // such as those of the families. 7 is the length of "{table}", and only the first occurrence is
  // replaced. A statement without the placeholder makes replace throw std::out_of_range.
  text.replace(text.find("{table}"), 7, table);
  return text;
}

// Chosen by type alone, with no regard to a posted state. 197 is not an order bill for
// GetIsOrderBill, so its lines go to the draft family although its detail sign is the order sign.
const LineFamily& LineFamilyOf(int billType) {
  if (billType == 117 || billType == 118) return kRetailFamily;
  if (GetIsOrderBill(billType)) return kOrderFamily;
  return kDraftFamily;
}

BillAccounts ReadBillAccounts(db::TQuery& query) {
  BillAccounts accounts;
  // Without a row the accounts are returned as constructed, with no error. Lines that rely on a
  // default account then get that initial value.
  if (query.Open(kReadAccounts) < 1) return accounts;
  auto& rows = query.Rows();
  rows.First();
  accounts.stockGoods = rows.AsText(0);
  accounts.preferential = rows.AsText(1);
  accounts.cash = rows.AsText(2);
  return accounts;
}

// The first matching rule wins. A line with a ware and orientation 1001 to 1003 gets the stock
// account even if it names another, and 1011 likewise forces the preferential account. The cash
// account only fills a gap: 1010 with its own "accountid" keeps it. On bills 171 and 172 a line
// with orientation 1001, no ware and no account also gets cash. Whatever is left keeps its own
// account, which may be empty.
std::string LineAccount(const Json& line, int billType, const BillAccounts& accounts) {
  const auto orientation = LineInt(line, "orientation");
  const auto accountID = MemberText(line, "accountid");
  if (!MemberText(line, "wareid").empty() && orientation >= kGoodsFirst && orientation <= kGoodsLast)
    return accounts.stockGoods;
  if (orientation == kPreferentialOrientation) return accounts.preferential;
  if (orientation == kMoneyOrientation && accountID.empty()) return accounts.cash;
  if ((billType == 171 || billType == 172) && orientation == kGoodsFirst && accountID.empty())
    return accounts.cash;
  return accountID;
}

// Absent and null are different here: a missing field gives the fallback, an explicit null gives
// 0. With fallback 1, a line without "unitrate" yields 1 and one with null yields 0.
double LineNumber(const Json& line, std::string_view key, double fallback) {
  const Json* value = FindMember(line, key);
  if (!value) return fallback;
  if (value->is_null()) return 0;
  return MemberNumber(line, key);
}

// Same rule as LineNumber for whole numbers: the fallback covers only an absent field, and null is
// 0.
std::int64_t LineInt(const Json& line, std::string_view key, std::int64_t fallback) {
  const Json* value = FindMember(line, key);
  if (!value) return fallback;
  if (value->is_null()) return 0;
  return MemberInt(line, key);
}

std::int64_t ColourSizeQuantity(const Json& entry, const Json& line) {
  const auto quantity = LineInt(entry, "quantity");
  // Unit number 0, which an absent or null "unitno" also gives, means the entry's quantity is
  // taken as it stands. Otherwise it is multiplied by the line's rate: quantity 3 with "unitno" 1
  // and "unitrate" 12 gives 36, and without a "unitrate" it stays 3.
  if (LineInt(line, "unitno") == 0) return quantity;
  return quantity * LineInt(line, "unitrate", 1);
}

// Returns nullopt when the lines were all written, also for an empty list. Otherwise the result is
// the code of the first line refused, and the lines before it remain in the transaction for the
// caller to undo. As that code can be 0, test whether the optional holds a value, not whether the
// value is nonzero.
std::optional<int> WriteBillLines(db::Transaction& tx, const Json& lines, const BillLineContext& bill,
                                  const LineFamily& family, const BillAccounts& accounts) {
  auto& proc = tx.Proc();
  for (const auto& line : lines) {
    // The same procedure object serves the whole loop, so each line starts again with Prepare and
    // supplies its complete parameter list.
    proc.Prepare(S(family.insertProc));
    proc.AddIn("@OperatorID", bill.operatorID);
    proc.AddIn("@CompanyID", bill.companyID);
    proc.AddIn("@BillID", std::int64_t{bill.billID});
    proc.AddIn("@ClientID", bill.clientID);
    proc.AddIn("@PersonID", bill.personID);
    proc.AddIn("@date", bill.date);
    // The account is worked out instead of copied, which is why "accountid" has no entry in
    // kLineArgs.
    proc.AddIn("@AccountID", LineAccount(line, bill.billType, accounts));
    proc.AddIn("@BillType", std::int64_t{bill.billType});
    proc.AddIn("@szProjectid", bill.branchID);
    for (const auto& arg : kLineArgs) proc.AddIn(S(arg.name), ArgValue(arg, line));
    auto key = MemberText(line, "detailkey");
    // A line without a "detailkey" gets a fresh GUID, so the parameter does not go out empty. The
    // test for empty is evaluated before the move, so the key is still intact when it is looked
    // at.
    proc.AddIn("@DetailKey", key.empty() ? TSysPublic::NewGuidString() : std::move(key));
    proc.ExecProc();
    const int lineID = GetProcResult(proc);
    // Ids start at 1, and anything lower is a refusal. Returning before the child inserts keeps
    // colour-size and serial rows from being written under an id that names no line.
    if (lineID < 1) return lineID;

    if (const Json* entries = ArrayMember(line, "colorsize"))
      WriteColourSizes(tx.Query(), line, *entries, bill, lineID, family);
    // The name "serialno" is used on two levels: on the line it is the array of entries, and
    // inside an entry it is the text of the number.
    if (const Json* entries = ArrayMember(line, "serialno"))
      WriteSerials(tx.Query(), line, *entries, bill, lineID, family);
  }
  return std::nullopt;
}

}  // namespace torvik
