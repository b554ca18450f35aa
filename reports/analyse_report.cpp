/*
 * Computes sale, purchase, income and expense totals for a list of report items and answers them
 * in the order asked. DirectGetAnalyseReport checks the list's shape, then GetAnalyseReport turns
 * each item into a filter and picks the sum by its "type". The sums share SumSelect, which builds
 * the SQL from a LineSource constant describing the view, bill types, sign and usable filters. One
 * query object serves the whole list, so each sum closes it before the next statement opens.
 */
#include "reports/analyse_report.h"

#include <array>
#include <exception>
#include <span>
#include <utility>

#include "basic/basic_types.h"
#include "bills/cash_bank.h"
#include "db/sql_text.h"
#include "reports/proc_report.h"

namespace torvik {

namespace {

// A filter the sums may apply: the line column and the filter's value.
struct FilterColumn {
  std::string_view column;
  // A pointer to member, so a constant table can name the field and SumSelect can read it from
  // whichever filter it is given.
  std::string AnalyseFilter::*value;
};

constexpr std::array kLineFilters{
    FilterColumn{"WareID", &AnalyseFilter::wareID},
    FilterColumn{"ClientID", &AnalyseFilter::clientID},
    FilterColumn{"PersonID", &AnalyseFilter::personID},
    FilterColumn{"StockID", &AnalyseFilter::stockID},
    FilterColumn{"PositionID", &AnalyseFilter::positionID},
    FilterColumn{"BranchID", &AnalyseFilter::branchID},
    FilterColumn{"CompanyID", &AnalyseFilter::companyID},
};
// Has no ware, stock or position column, so those filter values cannot reach an account sum.
constexpr std::array kAccountFilters{
    FilterColumn{"AccountID", &AnalyseFilter::accountID}, FilterColumn{"ClientID", &AnalyseFilter::clientID},
    FilterColumn{"PersonID", &AnalyseFilter::personID},   FilterColumn{"BranchID", &AnalyseFilter::branchID},
    FilterColumn{"CompanyID", &AnalyseFilter::companyID},
};

// Where one sum reads its lines.
struct LineSource {
  // Contains the :OperatorID placeholder, which is why SumSelect binds OperatorID for every
  // source.
  std::string_view from;       // the operator's view of the lines, aliased A
  std::string_view billTypes;  // the types counted; empty: all
  std::string_view sign;       // "-" when stored values are the negative of what is shown
  // Refers to one of the constant tables above without owning it.
  std::span<const FilterColumn> filters;
};

constexpr LineSource kSaleLines{"F_BillDetailSellEx(:OperatorID, 1) A",
                                "115, 116, 166, 152, 121, 120, 226, 227", "-", kLineFilters};
constexpr LineSource kBuyLines{"F_BillDetailBuyEx(:OperatorID, 1) A",
                               "112, 122, 113, 163, 156, 119, 224, 225", "", kLineFilters};
constexpr LineSource kAccountLines{"F_BillDetailAccountEx(:OperatorID) A", "", "", kAccountFilters};

// The order is fixed: SumLines selects these after the count and reads them back by position, 1 to
// 5, into the fields of LineSums.
constexpr std::array<std::string_view, 5> kLineSumColumns{"Quantity", "CostSumTo", "SumTo", "DiscountSumTo",
                                                          "TaxSumTo"};

// "SELECT <items> FROM <source> WHERE <period, types and filters>" with its values.
std::pair<std::string, db::SqlParams> SumSelect(const LineSource& source, std::string_view items,
                                                std::string_view operatorID, const AnalyseFilter& filter) {
  // BETWEEN includes both the start and the end date. Text from the request is bound as
  // parameters; only constants from this code are joined into the statement.
  std::string sql = "SELECT " + std::string(items) + " FROM " + std::string(source.from) +
                    " WHERE A.[DATE] BETWEEN :StartDate AND :EndDate";
  db::SqlParams params{
      {"OperatorID", std::string(operatorID)}, {"StartDate", filter.startDate}, {"EndDate", filter.endDate}};
  if (!source.billTypes.empty()) sql += " AND A.BillType IN (" + std::string(source.billTypes) + ")";
  for (const auto& f : source.filters) {
    const auto& value = filter.*f.value;
    // An empty value sets no condition, and the root company stands for all companies, so it sets
    // none either. Comparing the member pointer limits that second rule to the company filter.
    if (value.empty() || (f.value == &AnalyseFilter::companyID && value == kRootID)) continue;
    // The column name doubles as the parameter name: a ware filter adds " AND A.WareID LIKE
    // :WareID" and binds its pattern as "WareID".
    sql += " AND A." + std::string(f.column) + " LIKE :" + std::string(f.column);
    params.emplace_back(std::string(f.column), db::LikeBeginsWith(value));
  }
  return {std::move(sql), std::move(params)};
}

double NumberAt(const db::IResultSet& rows, int index) {
  return rows.IsNull(index) ? 0 : rows.AsDouble(index);
}

LineSums SumLines(db::TQuery& query, const LineSource& source, std::string_view operatorID,
                  const AnalyseFilter& filter) {
  std::string items = "COUNT(1) TotalNum";
  for (const auto column : kLineSumColumns) {
    const std::string c(column);
    // For sales this gives "-ISNULL(SUM(A.Quantity), 0) Quantity", so a stored total of -5 is
    // answered as 5. ISNULL covers a selection without lines, where SUM yields null. The count
    // takes no sign.
    items += ", " + std::string(source.sign) + "ISNULL(SUM(A." + c + "), 0) " + c;
  }
  const auto [sql, params] = SumSelect(source, items, operatorID, filter);
  LineSums sums;
  if (query.Open(sql, params) > 0) {
    auto& rows = query.Rows();
    rows.First();
    sums = {rows.IsNull(0) ? 0 : rows.AsInt64(0),
            NumberAt(rows, 1),
            NumberAt(rows, 2),
            NumberAt(rows, 3),
            NumberAt(rows, 4),
            NumberAt(rows, 5)};
  }
  query.Close();
  return sums;
}

// "type" -> what the item answers.
enum class Figure { Sale, Buy, Income, Outlay };
// Names are compared exactly, so "Sale" with a capital finds nothing.
constexpr std::array<std::pair<std::string_view, Figure>, 4> kFigures{{
    {"sale", Figure::Sale},
    {"buy", Figure::Buy},
    {"income", Figure::Income},
    {"outlay", Figure::Outlay},
}};

const Figure* FigureOf(std::string_view type) {
  // The binding must stay a reference: the returned address then points into the constant table
  // and remains valid after the call. A copy would end with the loop turn.
  for (const auto& [name, figure] : kFigures)
    if (name == type) return &figure;
  return nullptr;
}

void PutLineSums(Json& answer, const LineSums& s) {
  answer["TotalNum"] = s.totalNum;
  answer["Quantity"] = s.quantity;
  answer["CostSumTo"] = s.costSumTo;
  answer["SumTo"] = s.sumTo;
  answer["DiscountSumTo"] = s.discountSumTo;
  answer["TaxSumTo"] = s.taxSumTo;
}

}  // namespace

LineSums GetSaleSumTo(db::TQuery& pvQuery, std::string_view pvOperatorID, const AnalyseFilter& pvFilter) {
  return SumLines(pvQuery, kSaleLines, pvOperatorID, pvFilter);
}

LineSums GetBuySumTo(db::TQuery& pvQuery, std::string_view pvOperatorID, const AnalyseFilter& pvFilter) {
  return SumLines(pvQuery, kBuyLines, pvOperatorID, pvFilter);
}

// Counts every bill type, since its source lists none. An empty account id sets no condition, so
// the sum then spans all accounts the view returns.
double GetAccountSumTo(db::TQuery& pvQuery, std::string_view pvOperatorID, const AnalyseFilter& pvFilter) {
  const auto [sql, params] =
      SumSelect(kAccountLines, "ISNULL(SUM(A.SumTo), 0) SumTo", pvOperatorID, pvFilter);
  double sum = 0;
  if (pvQuery.Open(sql, params) > 0) {
    auto& rows = pvQuery.Rows();
    rows.First();
    sum = NumberAt(rows, 0);
  }
  pvQuery.Close();
  return sum;
}

int GetAnalyseReport(TSysPublic& sys, db::TQuery& pvQuery, std::string_view pvOperatorID,
                     std::string_view pvCompanyID, const Json& pvQuerys, Json& pvData, std::string& pvMsg) {
  // Assumes failure from the start; the message is cleared only after the last item has been
  // answered.
  pvMsg = std::string(kMsgFailed);
  if (!pvData.is_array()) pvData = Json::array();
  try {
    for (const auto& item : pvQuerys) {
      Json answer = Json::object();
      answer["id"] = MemberText(item, "id");
      AnalyseFilter filter{
          .companyID = std::string(pvCompanyID),
          .startDate = MemberText(item, "StartDate"),
          .endDate = MemberText(item, "EndDate"),
          .wareID = MemberText(item, "WareID"),
          .clientID = MemberText(item, "ClientID"),
          .personID = MemberText(item, "PersonID"),
          .stockID = MemberText(item, "StockID"),
          .positionID = MemberText(item, "PositionID"),
          .branchID = MemberText(item, "BranchID"),
          .accountID = {},
      };
      // An unknown type is no error: its answer holds just the "id". The pointer refers to the
      // constant table, so it outlives the temporary text.
      const auto* figure = FigureOf(MemberText(item, "type"));
      if (figure && (*figure == Figure::Sale || *figure == Figure::Buy)) {
        PutLineSums(answer, *figure == Figure::Sale ? GetSaleSumTo(pvQuery, pvOperatorID, filter)
                                                    : GetBuySumTo(pvQuery, pvOperatorID, filter));
      } else if (figure) {
        // Income and expenses count only the partner, staff member and department.
        filter.wareID.clear();
        filter.stockID.clear();
        filter.positionID.clear();
        // Looks up the root account with the same query object, so it has to finish before the sum
        // opens its own statement. SumSelect then matches accounts by a prefix pattern made from
        // this id.
        filter.accountID = GetAccountOpposite(
            pvQuery, *figure == Figure::Income ? "ACCOUNT_ROOT_INCOME_ID" : "ACCOUNT_ROOT_OUTLAY_ID");
        answer["SumTo"] = GetAccountSumTo(pvQuery, pvOperatorID, filter);
      }
      // Appended only when complete: if the third item throws, `pvData` keeps the first two
      // answers and the rest are not tried.
      pvData.push_back(std::move(answer));
    }
  } catch (const std::exception& e) {
    pvMsg = e.what();
    sys.LogMessage(pvMsg, kReportLogType);
    return kDirectFailed;
  }
  pvMsg.clear();
  return kDirectOk;
}

std::string DirectGetAnalyseReport(DirectCall& call) {
  return AnswerDirect(call.sys, kReportLogType, [&](DirectReply& reply) {
    const Json* querys = call.qparam.Find("querys");
    const Json none = Json::array();
    // A missing or null list counts as an empty one and succeeds with an empty array. `none` is
    // declared beside the pointer so that it lives as long as it is used.
    if (querys == nullptr || querys->is_null()) querys = &none;
    if (!querys->is_array()) {
      reply.Refuse("querys 必须是数组");
      return;
    }
    // Checks the whole list before a query is taken from the pool, so a malformed item stops the
    // request before any sum runs. The message counts from 1: index 0 is reported as item 1.
    for (std::size_t i = 0; i < querys->size(); ++i)
      if (!(*querys)[i].is_object()) {
        reply.Refuse("querys 的第 " + std::to_string(i + 1) + " 项不是对象");
        return;
      }
    auto query = call.sys.SqlPool().PopQuery(call.params.database);
    reply.result = Json::array();
    std::string msg;
    const int code = GetAnalyseReport(call.sys, *query, call.params.operatorid, call.params.companyid,
                                      *querys, reply.result, msg);
    if (code == kDirectOk)
      reply.Succeed();
    else
      reply.Refuse(msg, code);
  });
}

}  // namespace torvik
