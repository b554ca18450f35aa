#pragma once
// The dashboard's figures ("getAnalyseReport"): for each query of the request, the sales, purchases,
// income or expenses of a period, summed from the bill lines the operator may see.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/sys_public.h"
#include "db/sql_pool.h"
#include "direct/direct_call.h"

namespace torvik {

// The period and filters of one query. Dates are texts in the form the lines' Date column holds; an
// empty filter selects everything, any other value the record and everything under it in its class
// tree (a prefix). A company id "00000" counts as empty.
struct AnalyseFilter {
  std::string companyID;
  std::string startDate, endDate;
  std::string wareID, clientID, personID, stockID, positionID, branchID;
  std::string accountID;
};

// What a sale or purchase sum answers. Missing values count as 0.
struct LineSums {
  std::int64_t totalNum = 0;  // bill lines
  double quantity = 0, costSumTo = 0, sumTo = 0, discountSumTo = 0, taxSumTo = 0;
};

// The sale lines (bill types 115, 116, 166, 152, 121, 120, 226, 227; shown as sold: stored sale
// quantities and amounts are negative) or purchase lines (112, 122, 113, 163, 156, 119, 224, 225, as
// stored) of the period that operator `pvOperatorID` may see, filtered by ware, client, staff member,
// stock, position, department and company. Throws what the database throws.
LineSums GetSaleSumTo(db::TQuery& pvQuery, std::string_view pvOperatorID, const AnalyseFilter& pvFilter);
LineSums GetBuySumTo(db::TQuery& pvQuery, std::string_view pvOperatorID, const AnalyseFilter& pvFilter);

// The amounts of the account lines of the period, filtered by account, client, staff member,
// department and company. Throws what the database throws.
double GetAccountSumTo(db::TQuery& pvQuery, std::string_view pvOperatorID, const AnalyseFilter& pvFilter);

// Appends to the array `pvData` one object per item of `pvQuerys` (an array of objects {"id",
// "type", "StartDate", "EndDate", "WareID", "ClientID", "PersonID", "StockID", "PositionID",
// "BranchID"}, members matched without regard to case): "id", then by "type" (compared exactly)
// "sale"/"buy": "TotalNum", "Quantity", "CostSumTo", "SumTo", "DiscountSumTo", "TaxSumTo";
// "income"/"outlay": "SumTo" of the income or expense account; any other type nothing more. Answers
// 0, or -102001 with the reason in `pvMsg` (logged) when an item fails: the answers before it stay.
int GetAnalyseReport(TSysPublic& sys, db::TQuery& pvQuery, std::string_view pvOperatorID,
                     std::string_view pvCompanyID, const Json& pvQuerys, Json& pvData, std::string& pvMsg);

// data {"querys": [...]} (absent or empty: no items); result: the array of GetAnalyseReport, also
// when it fails. "querys" that is not an array, or an item that is not an object, is refused.
std::string DirectGetAnalyseReport(DirectCall& call);

}  // namespace torvik
