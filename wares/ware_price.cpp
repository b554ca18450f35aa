/*
 * Reads units, prices and member terms of a ware through a query or procedure the caller lends.
 * ResetMemberPrice chains the member steps: the card's terms name the columns, the ware's row
 * supplies their values, and MemberValue chooses between them and the default.
 * DirectSelectPrePrice stands apart and pages a stored procedure's rows into a reply. Functions
 * that take a log turn database errors into a fallback answer; the plain readers let them through.
 */
#include "wares/ware_price.h"

#include <exception>

#include "core/text.h"
#include "db/paged_query.h"
#include "db/sql_text.h"

namespace torvik {

namespace {

constexpr std::string_view kLogType = "getBasicList";
// The head company: its prices are the ware's own.
constexpr std::string_view kHeadCompany = "00001";
// The SQL type declared for @UnitRate, with the same precision as the rate and price columns of
// kPrePriceColumns.
constexpr std::string_view kNumberType = "numeric(28, 8)";

constexpr std::string_view kBaseUnit = "SELECT UnitID, UnitName0 FROM WareInfo WHERE SelfID = :WareID";
constexpr std::string_view kExtraUnit =
    "SELECT A.UnitID, ISNULL(B.LongName, '') AS UnitName, A.UnitRate FROM WareMultiUnit A"
    " LEFT JOIN UnitInfo B ON A.UnitID = B.SelfID WHERE A.WareID = :WareID AND A.UnitRowNumber = :UnitNo";

// "PREPPRICE1, PREPPRICE2, ..., FOBPRICE".
std::string PriceColumnList() {
  // The list follows kPriceColumns, and LoadWareUnitPrice stores column i as price i. The array
  // and the Price enumeration must therefore change together, or prices land under the wrong name.
  std::string list;
  for (const auto column : kPriceColumns) list += (list.empty() ? "" : ", ") + S(column);
  return list;
}

// A card's member type, with the discount of the band its total lies in (several bands: the last read).
constexpr std::string_view kMemberTerms =
    "SELECT T.PriceFieldName, T.DiscountFieldName,"
    " CAST(CASE WHEN T.AutoDiscount = 1 AND B.DiscountRate IS NOT NULL THEN B.DiscountRate ELSE T.Discount "
    "END"
    " AS numeric(28, 8)) AS MemberDiscount"
    " FROM MemberCardInfo C INNER JOIN MemberTypeInfo T ON T.MemberTypeID = C.MemberTypeID"
    " LEFT JOIN MemberDiscountInfo B ON B.DiscountBegin <= C.NowSumTo AND C.NowSumTo < B.DiscountEnd"
    " WHERE C.CardID = :CardID";

// NULL counts as 0, which MemberValue in turn takes as "the ware has no value of its own".
double NumberOrZero(const db::OdbcRows& rows, int index) {
  return rows.IsNull(index) ? 0.0 : rows.AsDouble(index);
}

// The work table of selectPrePrice: the columns P_SelectPrePrice answers, in its order.
constexpr std::string_view kPrePriceColumns =
    ",[WareID] [varchar](25),[UnitID] [varchar](25),[UnitRate] [numeric](28, 8),[UnitBarCode] [varchar](50)"
    ",[prepPrice1] [numeric](28, 8),[prepPrice2] [numeric](28, 8),[prepPrice3] [numeric](28, 8)"
    ",[prepPrice4] [numeric](28, 8),[prepPrice5] [numeric](28, 8),[prepPrice6] [numeric](28, 8)"
    ",[IntoPrice] [numeric](28, 8),[InLimitPrice] [numeric](28, 8),[MinPrice] [numeric](28, 8)"
    ",[StandardPrice] [numeric](28, 8),[PPrice] [numeric](28, 8),[AtonmentPrice] [numeric](28, 8)"
    ",[MemberPrice1] [numeric](28, 8),[MemberPrice2] [numeric](28, 8),[MemberPrice3] [numeric](28, 8)"
    ",[ShopPrice] [numeric](28, 8),[AllotPrice] [numeric](28, 8),[FobPrice] [numeric](28, 8)"
    ",[UnitRowNumber] [numeric](28, 8),[UnitName] [varchar](50)";

constexpr std::string_view kSelectPrePrice =
    "EXEC P_SelectPrePrice;1 @OperatorID = :OperatorID, @CompanyID = :CompanyID, @Mode = :Mode,"
    " @WareID = :WareID, @UnitID = :UnitID, @StockID = :StockID";

// Also the upper limit of the answer, since DirectSelectPrePrice only asks for page 0.
constexpr int kPrePricePage = 100;

}  // namespace

bool GetWareUnit(TLog& log, db::TQuery& pvQuery, std::string_view pvWareID, int pvUnitNo, WareUnit& pvUnit) {
  try {
    if (pvUnitNo <= 0) {
      if (pvQuery.Open(kBaseUnit, {{"WareID", S(pvWareID)}}) < 1) return false;
      auto& rows = pvQuery.Rows();
      rows.First();
      pvUnit.unitID = rows.AsText(0);
      pvUnit.unitName = rows.AsText(1);
      // The base unit is the measure for the others, so its rate is fixed and not read from the
      // record.
      pvUnit.unitRate = 1;
      return true;
    }
    if (pvQuery.Open(kExtraUnit, {{"WareID", S(pvWareID)}, {"UnitNo", std::int64_t{pvUnitNo}}}) < 1)
      return false;
    auto& rows = pvQuery.Rows();
    rows.First();
    pvUnit.unitID = rows.AsText(0);
    pvUnit.unitName = rows.AsText(1);
    // Unlike the base unit, an extra unit whose rate is NULL is found with rate 0, so a caller
    // that divides by the rate has to check it.
    pvUnit.unitRate = NumberOrZero(rows, 2);
    return true;
  } catch (const std::exception& e) {
    log.Log(e.what(), kLogType);
    return false;
  }
}

void QueryBillLastUnit(db::TStoredProc& pvProc, std::string_view pvOperatorID, std::string_view pvCompanyID,
                       int pvBillType, std::string_view pvWareID, std::string_view pvClientID,
                       WareUnit& pvUnit) {
  try {
    pvProc.Prepare("P_QueryBillLastUnit");
    pvProc.AddIn("@OperatorID", S(pvOperatorID));
    pvProc.AddIn("@CompanyID", S(pvCompanyID));
    pvProc.AddIn("@BillType", std::int64_t{pvBillType});
    pvProc.AddIn("@WareID", S(pvWareID));
    pvProc.AddIn("@ClientID", S(pvClientID));
    // The four in/out arguments start from empty or zero values, so the procedure does not see
    // what `pvUnit` held before.
    pvProc.AddInOut("@UnitNo", "int", std::int64_t{0});
    pvProc.AddInOut("@UnitID", "nvarchar(100)");
    pvProc.AddInOut("@UnitName", "nvarchar(100)");
    pvProc.AddInOut("@UnitRate", S(kNumberType), 0.0);
    pvProc.ExecProc();
    // Gathered in a local first: an exception while reading the outputs then cannot leave `pvUnit`
    // half changed. On success all four fields are replaced, including the unit number.
    WareUnit unit;
    // Text that is no number becomes 0, which as a unit number means the base unit.
    unit.unitNo = ParseInt32(pvProc.OutText("@UnitNo")).value_or(0);
    unit.unitID = pvProc.OutText("@UnitID");
    unit.unitName = pvProc.OutText("@UnitName");
    unit.unitRate = ParseDouble(pvProc.OutText("@UnitRate")).value_or(0);
    pvUnit = std::move(unit);
  } catch (const std::exception&) {
    // The phone then gets the unit it would have had without a history: nothing to report.
  }
}

bool LoadWareUnitPrice(db::TQuery& pvQuery, bool pvWareMultiPrice, std::string_view pvCompanyID,
                       std::string_view pvStockID, std::string_view pvWareID, int pvUnitNo,
                       WarePrices& pvPrices) {
  // Built on the first call and kept. It can be joined into the statements because it consists of
  // constants only.
  static const std::string columns = PriceColumnList();
  int found = 0;
  // With the option on, company 00001 without a stock still reads the ware's own prices, while
  // 00001 with stock 00003, or 00002 with no stock, goes to WareMultiPrice. An empty stock makes
  // both StockID conditions the same, so only the row for every stock can match.
  if (pvWareMultiPrice && (pvCompanyID != kHeadCompany || !pvStockID.empty())) {
    // The stock's own row sorts before the row for every stock ('').
    found = pvQuery.Open(
        "SELECT TOP 1 " + columns +
            " FROM WareMultiPrice WHERE CompanyID = :CompanyID AND (StockID = :StockID OR"
            " StockID = '') AND WareID = :WareID AND UnitRowNumber = :UnitNo ORDER BY StockID DESC",
        {{"CompanyID", S(pvCompanyID)},
         {"StockID", S(pvStockID)},
         {"WareID", S(pvWareID)},
         {"UnitNo", std::int64_t{pvUnitNo}}});
  } else if (pvUnitNo != 0) {
    found = pvQuery.Open(
        "SELECT " + columns + " FROM WareMultiUnit WHERE WareID = :WareID AND UnitRowNumber = :UnitNo",
        {{"WareID", S(pvWareID)}, {"UnitNo", std::int64_t{pvUnitNo}}});
  } else {
    found = pvQuery.Open("SELECT " + columns + " FROM WareInfo WHERE SelfID = :WareID",
                         {{"WareID", S(pvWareID)}});
  }
  // Tested before anything is written, which is what keeps the caller's values when no row exists.
  if (found < 1) return false;
  auto& rows = pvQuery.Rows();
  rows.First();
  // Index i is the position in the select list and in the Price enumeration alike.
  for (std::size_t i = 0; i < kPriceCount; ++i) pvPrices.values[i] = NumberOrZero(rows, static_cast<int>(i));
  return true;
}

// The band includes its begin and excludes its end: with bands 0 to 1000 and 1000 to 5000, a total
// of 1000 falls in the second. The band's rate counts only when the type has AutoDiscount 1 and a
// band matches; otherwise the type's own discount is taken.
std::optional<MemberTerms> ReadMemberTerms(db::TQuery& pvQuery, int ACardID) {
  if (ACardID <= 0) return std::nullopt;
  if (pvQuery.Open(kMemberTerms, {{"CardID", std::int64_t{ACardID}}}) < 1) return std::nullopt;
  auto& rows = pvQuery.Rows();
  MemberTerms terms;
  // Overlapping bands give several rows. The statement sets no order, so which of them comes last
  // is up to the database.
  for (rows.First(); !rows.Eof(); rows.Next()) {
    // Trimmed so that a name of blanks counts as no column, rather than becoming a quoted
    // identifier.
    terms.priceField = S(TrimAscii(rows.AsText(0)));
    terms.discountField = S(TrimAscii(rows.AsText(1)));
    terms.discount = NumberOrZero(rows, 2);
  }
  return terms;
}

MemberColumns ReadMemberColumns(db::TQuery& pvQuery, const MemberTerms& pvTerms, std::string_view AWareID) {
  MemberColumns columns;
  // With no column named there is nothing to read, and the zeros returned make MemberValue use its
  // fallbacks.
  if (pvTerms.priceField.empty() && pvTerms.discountField.empty()) return columns;
  // An unnamed column is replaced by the constant 0, so the price stays at index 0 and the
  // discount at index 1.
  const auto price = pvTerms.priceField.empty() ? S("0") : db::QuotedIdentifier(pvTerms.priceField);
  const auto discount = pvTerms.discountField.empty() ? S("0") : db::QuotedIdentifier(pvTerms.discountField);
  if (pvQuery.Open("SELECT " + price + " AS MemberPrice, " + discount +
                       " AS MemberDiscount FROM WareInfo WHERE SelfID = :WareID",
                   {{"WareID", S(AWareID)}}) < 1)
    return columns;
  auto& rows = pvQuery.Rows();
  rows.First();
  columns.price = NumberOrZero(rows, 0);
  columns.discount = NumberOrZero(rows, 1);
  return columns;
}

// With a default of 50, a ware price of 42 gives 42 and a price of 0 gives 50. With a type
// discount of 90, a ware discount of 80 gives 80, but 0 or 100 gives 90; a ware therefore cannot
// opt out of the type's discount by storing 100.
double MemberValue(const MemberTerms& pvTerms, const MemberColumns& pvColumns, int AType, double ADefault) {
  if (AType == 0) return pvTerms.priceField.empty() || pvColumns.price == 0 ? ADefault : pvColumns.price;
  if (pvTerms.discountField.empty() || pvColumns.discount == 0 || pvColumns.discount == 100)
    return pvTerms.discount;
  return pvColumns.discount;
}

double ResetMemberPrice(TLog& log, db::TQuery& pvQuery, int ACardID, std::string_view AWareID, int AType,
                        double ADefault) {
  // Only card 0 is answered with 0 here. A negative card id goes on to ReadMemberTerms, which
  // finds no terms, and so gets `ADefault`.
  if (ACardID == 0 || AWareID.empty()) return 0;
  try {
    const auto terms = ReadMemberTerms(pvQuery, ACardID);
    if (!terms) return ADefault;
    // Reuses the same query object. That works because the terms were copied into strings before
    // this second statement opens.
    return MemberValue(*terms, ReadMemberColumns(pvQuery, *terms, AWareID), AType, ADefault);
  } catch (const std::exception& e) {
    log.Log(e.what(), kLogType);
    return ADefault;
  }
}

std::string DirectSelectPrePrice(DirectCall& call) {
  return AnswerDirect(call.sys, kLogType, [&](DirectReply& reply) {
    const auto& q = call.qparam;
    // None of these members is required: "Mode" falls back to 2, and the other three are passed on
    // as GetString gives them.
    const db::SqlParams params{
        {"OperatorID", call.params.operatorid},      {"CompanyID", call.params.companyid},
        {"Mode", std::int64_t{q.GetInt("Mode", 2)}}, {"WareID", q.GetString("WareID")},
        {"UnitID", q.GetString("UnitID")},           {"StockID", q.GetString("StockID")}};
    // Filter and foot statement are empty, so only the work table's columns and the EXEC statement
    // are supplied.
    db::ProcPageCallbacks callbacks{
        .setFilter = [] { return std::string(); },
        .setTable = [] { return S(kPrePriceColumns); },
        .setStatement = [] { return S(kSelectPrePrice); },
        .setFoot = [] { return std::string(); },
    };
    auto query = call.sys.SqlPool().PopQuery(call.params.database);
    Json detail;
    Json foot = Json::object();
    // `detail` and `foot` are filled by this call and must not be moved into the result before it.
    db::RunProcByPage(*query, 0, kPrePricePage, callbacks, detail, foot, false, params);
    reply.result = Json{{"detail", std::move(detail)}, {"foot", std::move(foot)}};
    reply.Succeed();
  });
}

}  // namespace torvik
