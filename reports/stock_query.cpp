/*
 * Answers two direct calls about ware stock and supplies stock figures for ware rows held as JSON.
 * The page call turns request members into statement parts, in which request text travels as bound
 * parameters and only names from fixed tables are joined into the SQL. The ware report runs three
 * steps on one pooled query and stops at the first that fails. Its two report functions turn
 * exceptions into a code and a message, while the fill functions let them pass to their caller.
 * Each Open reuses the query, so its rows must be read or copied before the next one.
 */
#include "reports/stock_query.h"

#include <array>
#include <exception>
#include <unordered_map>
#include <utility>
#include <vector>

#include "basic/basic_edit.h"
#include "basic/basic_types.h"
#include "core/text.h"
#include "db/paged_query.h"
#include "db/sql_text.h"
#include "direct/page_keys.h"
#include "direct/record_convert.h"
#include "wares/colour_size.h"

namespace torvik {

namespace {

// Ware columns a stock list can show as "price1" and "price2". There is no sixth preset price.
constexpr std::array<std::string_view, kStockPriceCount> kStockPrices{
    "PREPPRICE1",   "PREPPRICE2",   "PREPPRICE3",    "PREPPRICE4", "PREPPRICE5",     "INTOPRICE",
    "INLIMITPRICE", "MINPRICE",     "STANDARDPRICE", "PPRICE",     "ATONEMENTPRICE", "MEMBERPRICE1",
    "MEMBERPRICE2", "MEMBERPRICE3", "SHOPPRICE",     "ALLOTPRICE", "FOBPRICE",
};

// Both direct calls pass this to AnswerDirect and both report functions log their exceptions with
// it, so the type alone does not tell which of them wrote an entry.
constexpr std::string_view kLogType = "getBasicList";

// The bill types whose lines count as sales of a day.
constexpr std::string_view kSaleBillTypes = "0, 115, 116, 166, 152, 121, 120, 226, 227";

// The statement parts of one stock list request.
db::PageSelect StockListSelect(const DirectCall& call, std::string_view price1, std::string_view price2) {
  const auto& q = call.qparam;
  auto parentID = q.GetString("parentid", kRootID);
  // The root becomes an empty prefix, so the list is not narrowed to one branch. A request without
  // a parent takes the same path, because the root is the default.
  if (parentID == kRootID) parentID.clear();
  const auto stockID = q.GetString("stockid");

  db::PageSelect s;
  // The two price names become part of the SQL text, so they must come from StockPriceColumn and
  // never straight from the request.
  s.select =
      "SELECT A.SelfID id, A.CodeName code, A.LongName name, A.Standard, A.WareType, A.BrandName,"
      " A.ProducingArea area, A.UnitName0 UnitName, A.UnitName1, A.UnitRate1, A.UnitName2, A.UnitRate2,"
      " A.UnitName3, A.UnitRate3, A.BarCode, A." +
      S(price1) + " price1, A." + S(price2) + " price2, ISNULL(SUM(B.Quantity), 0) Quantity, " +
      "ISNULL(SUM(B.SumTo), 0) SumTo";
  // The stock condition belongs to the join and not to WHERE: a ware without rows in the chosen
  // stocks then stays in the list, and ISNULL turns its missing sums into 0.
  s.from = " FROM " + GetBasicTableNameEX(kBasicWare) +
           " A LEFT JOIN StockWare B ON B.WareID = A.SelfID AND B.StockID LIKE :StockID";
  s.params = {{S(kOperatorParam), call.params.operatorid},
              {"StockID", db::LikeBeginsWith(stockID)},
              {"ParentID", db::LikeBeginsWith(parentID)}};

  // The root row is shut out by name because an empty parent prefix would match it too. WHERE
  // always starts with these fixed conditions, so each filter below can simply append its own "
  // AND ...".
  s.where = "WHERE A.SelfID <> '00000' AND A.SelfID LIKE :ParentID AND A.Deleted = 0 AND A.NodeSum = 0";
  // A positive value lifts the condition, so stopped wares are listed along with the others, not
  // alone.
  if (q.GetInt("isstop", 0) <= 0) s.where += " AND A.isStop = 0";
  // One bound value serves all three columns. The brackets around the OR group are needed because
  // AND binds tighter: without them a match on LongName alone would get past the other conditions.
  if (const auto text = q.GetString("searchstr"); !text.empty()) {
    s.where +=
        " AND (A.CodeName LIKE :SearchStr OR A.LongName LIKE :SearchStr OR A.Bopomofo LIKE :SearchStr)";
    s.params.emplace_back("SearchStr", db::LikeContains(text));
  }
  // Request member, column and placeholder of the single-column filters.
  struct ColumnFilter {
    std::string_view member, column, param;
  };
  // Column and param go into the SQL text and so must stay constants. A further filter needs only
  // a row here, with a param name that no other parameter of the statement uses.
  static constexpr std::array kFilters{
      ColumnFilter{"standard", "A.Standard", "Standard"},
      ColumnFilter{"waretype", "A.WareType", "WareType"},
      ColumnFilter{"brand", "A.BrandName", "Brand"},
      ColumnFilter{"area", "A.ProducingArea", "Area"},
  };
  // An empty or absent member adds neither condition nor parameter. With only "brand" given, the
  // loop appends " AND A.BrandName LIKE :Brand" and binds one value.
  for (const auto& f : kFilters) {
    const auto text = q.GetString(f.member);
    if (text.empty()) continue;
    s.where += " AND " + S(f.column) + " LIKE :" + S(f.param);
    s.params.emplace_back(S(f.param), db::LikeContains(text));
  }
  // This tests single stock rows, not their sum: a ware with 5 in one row and -5 in another is
  // kept and shows quantity 0. It reuses the :StockID of the join, so both look at the same
  // stocks.
  if (q.GetInt("haveqty", 0) > 0)
    s.where +=
        " AND A.SelfID IN (SELECT WareID FROM StockWare WHERE StockID LIKE :StockID AND Quantity <> 0)";

  s.idFields = {"A.IndexID"};
  s.orderFields = {"A.IndexID"};
  // Every selected column outside a SUM has to be listed here, or the server rejects the
  // statement. A column added to the select therefore needs an entry too, as the two chosen prices
  // have.
  s.groupFields = {"A.SelfID",       "A.CodeName",      "A.LongName",  "A.Standard",  "A.WareType",
                   "A.BrandName",    "A.ProducingArea", "A.UnitName0", "A.UnitName1", "A.UnitRate1",
                   "A.UnitName2",    "A.UnitRate2",     "A.UnitName3", "A.UnitRate3", "A.BarCode",
                   "A." + S(price1), "A." + S(price2)};
  return s;
}

}  // namespace

std::optional<std::string_view> StockPriceColumn(int pvIndex) {
  // The range is checked before the cast, which would turn -1 into a huge index. 16 gives the last
  // column and 17 gives nullopt. The returned view points into a constant table and stays valid.
  if (pvIndex < 0 || pvIndex >= kStockPriceCount) return std::nullopt;
  return kStockPrices[static_cast<std::size_t>(pvIndex)];
}

std::string StockPriceIndexMessage(int pvIndex) {
  return "价格索引错误：" + std::to_string(pvIndex);
}

std::string DirectQueryStockWare(DirectCall& call) {
  return AnswerDirect(call.sys, kLogType, [&](DirectReply& reply) {
    const auto& q = call.qparam;
    const int index1 = q.GetInt("price1", 0);
    const int index2 = q.GetInt("price2", 0);
    const auto price1 = StockPriceColumn(index1);
    const auto price2 = StockPriceColumn(index2);
    // Both indexes are checked before a query is taken from the pool. The message names the first
    // bad one: price1 = 3 with price2 = 20 reports 20, and when both are bad price1 is reported.
    if (!price1 || !price2) {
      reply.Refuse(StockPriceIndexMessage(price1 ? index2 : index1));
      return;
    }
    const int pageID = q.GetInt("pageid", 0);
    const int pageSize = q.GetInt("pagesize", 30);

    auto query = call.sys.SqlPool().PopQuery(call.params.database);
    const auto select = StockListSelect(call, *price1, *price2);
    // This goes in as the expressions to total and is sent as the reply's "foot" after the paging
    // call, so that call must come first. The retail sum uses prepprice4 whichever two prices the
    // request chose.
    Json foot = Json::array({"B.Quantity Quantity", "B.SumTo SumTo", "A.prepprice4*B.Quantity RetailSumTo"});
    db::DirectPageQueryEx(call.sys.Log(), *query, select, pageID, pageSize, foot);
    Json detail;
    DataSetToQJson(query->Rows(), detail);

    reply.result = Json::object();
    reply.result["detail"] = std::move(detail);
    reply.result["foot"] = std::move(foot);
    reply.Succeed();
  });
}

std::string DirectGetWareReport(DirectCall& call) {
  return AnswerDirect(call.sys, kLogType, [&](DirectReply& reply) {
    const auto& p = call.params;
    const auto wareID = call.qparam.GetString("wareid");
    auto query = call.sys.SqlPool().PopQuery(p.database);

    Json ware, sale, stock;
    std::string msg;
    // The three steps share the query and the message. Each copies its rows into its own Json
    // before the next step opens another statement.
    int code =
        GetBasicEdit(call.sys, *query, p.database, p.operatorid, p.companyid, kBasicWare, wareID, ware, msg);
    if (code == kDirectOk)
      code = GetWareDaySaleReport(call.sys, *query, p.database, p.operatorid, p.companyid, wareID,
                                  call.qparam.GetString("startdate"), call.qparam.GetString("enddate"), sale,
                                  msg);
    if (code == kDirectOk)
      code = GetWareStockDist(call.sys, *query, p.database, p.operatorid, p.companyid, wareID, stock, msg);
    // The failing step's own code and message go out, and parts already read are dropped, so a
    // report is either whole or refused.
    if (code != kDirectOk) {
      reply.Refuse(msg, code);
      return;
    }
    reply.result = Json::object();
    reply.result["ware"] = std::move(ware);
    reply.result["sale"] = std::move(sale);
    reply.result["stock"] = std::move(stock);
    reply.Succeed();
  });
}

int GetWareDaySaleReport(TSysPublic& sys, db::TQuery& pvQuery, std::string_view /*pvDataBase*/,
                         std::string_view pvOperatorID, std::string_view pvCompanyID,
                         std::string_view pvWareID, std::string_view pvStartDate, std::string_view pvEndDate,
                         Json& pvData, std::string& pvMsg) {
  sys.LogMessage("GetWareDaySaleReport");
  try {
    std::string sums;
    // Each piece starts with a comma so that it can follow the date column directly. The minus
    // turns the sign around: day lines of -3 and -2 give a Quantity of 5.
    for (const char* column : {"Quantity", "CostSumTo", "SumTo", "DiscountSumTo", "TaxAtion", "TaxSumTo"})
      sums += ", -ISNULL(SUM(A." + S(column) + "), 0) " + column;
    // The bill types are a constant joined into the text, since one parameter cannot stand for an
    // IN list. Grouping by date means a day without such bills has no row.
    const auto sql = "SELECT A.[DATE]" + sums +
                     " FROM F_BillDetailSellEx(:OperatorID, 1) A"
                     " WHERE A.CompanyID LIKE :CompanyID AND A.WareID LIKE :WareID"
                     " AND A.[DATE] BETWEEN :StartDate AND :EndDate AND A.BillType IN (" +
                     S(kSaleBillTypes) + ") GROUP BY A.[DATE] ORDER BY A.[DATE]";
    pvQuery.Open(sql, {{S(kOperatorParam), S(pvOperatorID)},
                       {"CompanyID", db::LikeBeginsWith(pvCompanyID)},
                       {"WareID", db::LikeBeginsWith(pvWareID)},
                       {"StartDate", S(pvStartDate)},
                       {"EndDate", S(pvEndDate)}});
    DataSetToQJson(pvQuery.Rows(), pvData);
    return kDirectOk;
  } catch (const std::exception& e) {
    // The caller gets the reason as text and a code instead of an exception, which lets the ware
    // report stop and refuse.
    pvMsg = e.what();
    sys.LogMessage(pvMsg, kLogType);
    return kDirectFailed;
  }
}

int GetWareStockDist(TSysPublic& sys, db::TQuery& pvQuery, std::string_view /*pvDataBase*/,
                     std::string_view pvOperatorID, std::string_view pvCompanyID, std::string_view pvWareID,
                     Json& pvData, std::string& pvMsg) {
  try {
    // A stock with no matching quantity row does not appear, because the conditions on A in WHERE
    // fail for NULL. Only stocks that are neither deleted nor stopped are considered.
    static constexpr std::string_view sql =
        "SELECT A.StockID, ISNULL(B.LongName, '') StockName, ISNULL(SUM(A.Quantity), 0) Quantity,"
        " ISNULL(SUM(A.SumTo), 0) SumTo FROM F_StockWareEx(:OperatorID, 1) A RIGHT JOIN StockInfo B"
        " ON A.StockID = B.SelfID"
        " WHERE B.NodeSum = 0 AND B.Deleted = 0 AND B.isStop = 0"
        " AND A.CompanyID LIKE :CompanyID AND A.WareID LIKE :WareID"
        " GROUP BY A.StockID, B.LongName ORDER BY A.StockID";
    pvQuery.Open(sql, {{S(kOperatorParam), S(pvOperatorID)},
                       {"CompanyID", db::LikeBeginsWith(pvCompanyID)},
                       {"WareID", db::LikeBeginsWith(pvWareID)}});
    DataSetToQJson(pvQuery.Rows(), pvData);
    // This is handed the same query, so the stock rows must already be in pvData. It runs inside
    // the try, so a failure here fails the whole step.
    FillStockWareCSs(sys, pvQuery, pvData, pvCompanyID, pvWareID);
    return kDirectOk;
  } catch (const std::exception& e) {
    pvMsg = e.what();
    sys.LogMessage(pvMsg, kLogType);
    return kDirectFailed;
  }
}

void FillDataSetWareQuantitys(TSysPublic& sys, db::TQuery& pvQuery, Json& pvData,
                              std::string_view pvCompanyID, std::string_view pvStockID,
                              std::string_view pvPositionID) {
  // A page without rows can arrive as null and is left as it is.
  if (!pvData.is_array()) return;
  // One statement per page for the totals and one for the colour-size cells, whatever the page's
  // size: at a customer each statement is a round trip to the server.
  const auto keys = PageKeys::OfMember(pvData, "id");
  // Both statements share this condition and the parameters below, so totals and cells count the
  // same stock rows. Stock and position are matched as prefixes, the company exactly.
  const auto stockRows = " WHERE B.WareID IN (" + keys.InList() +
                         ") AND B.StockID LIKE :StockID AND B.PositionID LIKE :PositionID"
                         " AND B.CompanyID = :CompanyID";
  const auto params = keys.Params({{"StockID", db::LikeBeginsWith(pvStockID)},
                                   {"PositionID", db::LikeBeginsWith(pvPositionID)},
                                   {"CompanyID", S(pvCompanyID)}});

  std::unordered_map<std::string, double> totals;
  // Without keys the IN list would be empty, which is not valid SQL. The totals then stay empty
  // and the loop below still gives each row 0.
  if (!keys.Empty()) {
    pvQuery.Open("SELECT B.WareID PageKey, ISNULL(SUM(B.Quantity), 0) Quantity FROM StockWare B" + stockRows +
                     " GROUP BY B.WareID",
                 params);
    for (auto& rows = pvQuery.Rows(); !rows.Eof(); rows.Next())
      totals[ComparedKey(rows.AsText(0))] += rows.AsDouble(1);
  }
  // Keys are looked up by row position, so pvData must keep its order and size from the making of
  // the keys up to here. Rows that share an id each get the full total.
  for (std::size_t i = 0; i < pvData.size(); ++i) {
    const auto total = totals.find(keys.KeyOfRow(i));
    pvData[i]["stockquantity"] = total == totals.end() ? 0.0 : total->second;
  }

  if (!ColourSizeEdition(sys) || keys.Empty()) return;
  pvQuery.Open(
      "SELECT B.WareID PageKey, A.ColorID, A.SizeID, ISNULL(SUM(A.Quantity), 0) Quantity"
      " FROM StockWareColorSize A INNER JOIN StockWare B ON A.IndexID = B.IndexID" +
          stockRows + " GROUP BY B.WareID, A.ColorID, A.SizeID ORDER BY B.WareID, A.ColorID, A.SizeID",
      params);
  // The page's key is the first column.
  GiveRowsByKey(pvData, keys, RowsByKey(pvQuery.Rows(), 0, 1), "csstockquantity");
}

void FillDataSetWareQuantity(TSysPublic& sys, db::TQuery& pvQuery, Json& pvData, std::string_view pvCompanyID,
                             std::string_view pvStockID, std::string_view pvPositionID) {
  static constexpr std::string_view kStockRows =
      " WHERE B.WareID = :WareID AND B.StockID LIKE :StockID AND B.PositionID LIKE :PositionID"
      " AND B.CompanyID = :CompanyID";
  // The ware is matched by equality here, so only this one ware's stock counts, not that of wares
  // whose ids begin with it.
  const db::SqlParams params{{"WareID", MemberText(pvData, "id")},
                             {"StockID", db::LikeBeginsWith(pvStockID)},
                             {"PositionID", db::LikeBeginsWith(pvPositionID)},
                             {"CompanyID", S(pvCompanyID)}};

  pvQuery.Open("SELECT ISNULL(SUM(B.Quantity), 0) Quantity FROM StockWare B" + S(kStockRows), params);
  auto& total = pvQuery.Rows();
  total.First();
  // A SUM without GROUP BY returns one row even when nothing matches, and ISNULL makes it 0. The
  // value has to be read before the next Open, since total refers to the query's own rows.
  pvData["stockquantity"] = total.Eof() ? 0.0 : total.AsDouble(0);

  if (!ColourSizeEdition(sys)) return;
  pvQuery.Open(
      "SELECT A.ColorID, A.SizeID, ISNULL(SUM(A.Quantity), 0) Quantity FROM StockWareColorSize A"
      " INNER JOIN StockWare B ON A.IndexID = B.IndexID" +
          S(kStockRows) + " GROUP BY A.ColorID, A.SizeID ORDER BY A.ColorID, A.SizeID",
      params);
  Json cells;
  DataSetToQJson(pvQuery.Rows(), cells);
  // With no cells the member is left out instead of being set to null.
  if (!cells.is_null()) pvData["csstockquantity"] = std::move(cells);
}

}  // namespace torvik
